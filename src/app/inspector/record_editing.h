#pragma once

#include "app/model/app_model.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class Clock;
struct PriceRange;
struct RecordEditDraft;

// Record editing: the write paths of the inspector's field controls and the
// save of the edit form. Every write is a field-level change of the copy as it
// is stored at that moment, through the app model's change pipeline or its
// synchronous save, under one undo name per write.
class RecordEditing : public QObject {
    Q_OBJECT

public:
    using ValueEdit = std::function<void(PriceRange &)>;
    using Done = AppModel::Completion;

    RecordEditing(AppModel &model, const Clock &clock);

    // The first copy of the list with this id.
    std::optional<RecordItem> record(const QUuid &id) const;

    // Text fields, menus, tags and notes: through the pipeline as "Edit Record";
    // waits while another change is being prepared.
    void editInBackground(const QUuid &id, AppModel::RecordEdit edit);
    // Numbers, amounts and currencies: written at once and saved as "Edit
    // Record". While another change is being prepared it waits behind it
    // instead, so that neither change overwrites the other.
    void editNow(const QUuid &id, const AppModel::RecordEdit &edit);
    // The recorded value of a copy, marked as typed by the user.
    void editValue(const QUuid &id, const ValueEdit &edit);
    // editValue for the selected copy; nothing without a selection.
    void updateSelectedValue(const ValueEdit &edit);

    // The edit form's save: refused ("Record changed") when the stored copy no
    // longer matches `original`, refused ("Check record details") when the draft
    // does not apply; otherwise the whole library goes through the pipeline as
    // "Edit Record Details". `done` learns whether the copy is saved (also when
    // nothing needed to change) and, when not, the alert this save posted; it is
    // always called, possibly before this returns.
    void saveRecordDetails(const RecordEditDraft &draft, const RecordItem &original, Done done);

private:
    AppModel &m_model;
    const Clock &m_clock;
};

} // namespace sleevebox
