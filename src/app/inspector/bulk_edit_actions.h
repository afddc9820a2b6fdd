#pragma once

#include "app/model/app_model.h"
#include "core/model/media_format.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sleevebox {

class Clock;

// Sets the location, grades and storage status of several chosen copies and
// adds and removes their tags, all in one undoable change "Edit Selected
// Records" through the app model's pipeline.
class BulkEditActions : public QObject {
    Q_OBJECT

public:
    BulkEditActions(AppModel &model, const Clock &clock);

    // Absent choices keep each copy's own value; an empty `location` clears
    // it. Tags are taken as typed and cleaned here. `done` is always called,
    // possibly before this returns: saved, or nothing needed to change (true);
    // refused or failed (false, with the alert this edit posted, if any).
    void bulkEdit(const QSet<QUuid> &ids, const std::optional<QString> &location,
        std::optional<MediaCondition> condition, std::optional<MediaCondition> sleeve, const QStringList &addTags,
        const QStringList &removeTags, std::optional<RecordStorageStatus> storageStatus,
        AppModel::Completion done);

private:
    AppModel &m_model;
    const Clock &m_clock;
};

} // namespace sleevebox
