#pragma once

#include "app/model/app_model.h"
#include "core/judgement/bulk_value_entry.h"

#include <QList>
#include <QObject>

#include <memory>

namespace sleevebox {

class BulkValueReview;

// The bulk value review and the library: the one runner of the process on
// "ValueReview.json", its start with the marketplace loader, and the save of
// the chosen values as one undoable change.
class ValueReviewActions : public QObject {
    Q_OBJECT

public:
    ~ValueReviewActions() override;

    // The model's one instance, made on first use as the model's child.
    static ValueReviewActions &of(AppModel &model);

    // Made on first use, kept for the life of the model.
    BulkValueReview &review();

    // Starts the runner with the loader below; the runner refuses on its own terms.
    void startBulkValueReview();

    // One entry's lookup, only while the copy in the library is still the
    // reviewed one (checked before and after the request).
    void loadValue(const BulkValueEntry &entry, const Cancellation &cancel,
                   std::function<void(std::variant<BulkValueResult, BulkValueError, RemoteError>)> done);

    // Writes the entries' values into the library as one change "Update
    // Recorded Values", all or nothing. Refused without a word for no entries
    // or one copy twice; with the alert "Value was not saved" when an entry can
    // no longer be applied. Saved (true) also when nothing would change.
    void applyBulkValues(const QList<BulkValueEntry> &entries, AppModel::Completion done);

private:
    explicit ValueReviewActions(AppModel &model);

    AppModel &m_model;
    std::unique_ptr<BulkValueReview> m_review;
};

} // namespace sleevebox
