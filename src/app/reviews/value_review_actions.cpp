/*
 * Connects the bulk value review to the library in both directions. The runner asks for one entry
 * at a time through loadValue(), which passes the request to the scan session and drops answers
 * for copies that changed meanwhile. The chosen results come back through applyBulkValues(), which
 * works on a copy of the records and hands the whole document to one background save. Each refusal
 * comes before that save, so a refused call leaves the library as it was.
 */
#include "app/reviews/value_review_actions.h"

#include "app/reviews/bulk_value_review.h"
#include "app/scan/scan_session.h"
#include "core/library/library_document.h"
#include "core/reviews/bulk_value_store.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>

namespace sleevebox {

ValueReviewActions::ValueReviewActions(AppModel &model)
    : QObject(&model)
    , m_model(model)
{ }

ValueReviewActions &ValueReviewActions::of(AppModel &model)
{
    if (auto *actions = model.findChild<ValueReviewActions *>(QString(), Qt::FindDirectChildrenOnly))
        return *actions;
    // The constructor makes the model the parent, so the next call finds this instance above and
    // the model deletes it.
    return *new ValueReviewActions(model);
}

ValueReviewActions::~ValueReviewActions() = default;

BulkValueReview &ValueReviewActions::review()
{
    if (!m_review) {
        const QString path
            = QDir(m_model.supportFolder()).filePath(QString::fromLatin1(BulkValueStore::fileName));
        m_review = std::make_unique<BulkValueReview>(path, m_model.clock());
    }
    return *m_review;
}

void ValueReviewActions::startBulkValueReview()
{
    // The loader may be called after this object is gone; the pointer is null by then and the
    // entry is answered with `changed`.
    QPointer<ValueReviewActions> self(this);
    review().start([self](const BulkValueEntry &entry, const Cancellation &cancel,
                          std::function<void(BulkValueReview::LoadOutcome)> done) {
        if (!self) {
            done(BulkValueError::changed);
            return;
        }
        self->loadValue(entry, cancel, std::move(done));
    });
}

void ValueReviewActions::loadValue(const BulkValueEntry &entry, const Cancellation &cancel,
                                   std::function<void(std::variant<BulkValueResult, BulkValueError, RemoteError>)> done)
{
    // Searches the records anew on each call, since the list can differ before and after the
    // request. A deleted copy counts as not current.
    const auto stillCurrent = [](AppModel &model, const BulkValueEntry &entry) {
        for (const RecordItem &copy : model.records()) {
            if (copy.id() == entry.id())
                return entry.isCurrent(copy);
        }
        return false;
    };
    if (!stillCurrent(m_model, entry)) {
        // Queued so that `done` does not run inside the caller's own call. With `this` as context,
        // the answer is dropped if the object is destroyed first.
        QMetaObject::invokeMethod(this, [done] { done(BulkValueError::changed); }, Qt::QueuedConnection);
        return;
    }
    QPointer<ValueReviewActions> self(this);
    m_model.scan().lookupBulkValue(entry, cancel, [self, entry, stillCurrent, done](
                                                      RemoteResult<BulkValueResult> result) {
        // An edit or deletion made during the request drops the answer.
        if (!self || !stillCurrent(self->m_model, entry)) {
            done(BulkValueError::changed);
            return;
        }
        if (!result)
            done(result.error());
        else
            done(result.value());
    });
}

void ValueReviewActions::applyBulkValues(const QList<BulkValueEntry> &entries, AppModel::Completion done)
{
    if (entries.isEmpty()) {
        done(false);
        return;
    }
    QSet<QUuid> ids;
    for (const BulkValueEntry &entry : entries) {
        if (ids.contains(entry.id())) {
            done(false);
            return;
        }
        ids.insert(entry.id());
    }
    const QList<RecordItem> &current = m_model.records();
    // Entries are applied to this copy, so a failure halfway through leaves nothing to roll back.
    QList<RecordItem> working = current;
    QHash<QUuid, qsizetype> positions;
    positions.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        positions.insert(current[i].id(), i);
    // One time for the whole batch, so all copies updated together carry the same moment.
    const Timestamp now = Timestamp::now(m_model.clock());
    for (const BulkValueEntry &entry : entries) {
        const auto position = positions.constFind(entry.id());
        const auto applied = position == positions.cend()
            ? Result<RecordItem, BulkValueError>(BulkValueError::changed)
            : entry.applying(current[*position], now);
        if (!applied) {
            done(m_model.refuse(tr("Value was not saved"),
                                entry.record.artist() + QStringLiteral(" - ") + entry.record.title()
                                    + QStringLiteral(": ") + toString(applied.error())
                                    + QStringLiteral(" No values were changed. Deselect this copy or start a new "
                                                     "review.")));
            return;
        }
        // `working` has the order and size of `current`, so positions found in one are valid in
        // the other.
        working[*position] = applied.value();
    }
    // Returning early keeps an empty step out of the undo history, and works even while another
    // save is being prepared.
    if (working == current) {
        done(true);
        return;
    }
    if (m_model.isPreparingRecordChange()) {
        done(m_model.refuse(tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));
        return;
    }
    LibraryDocument document = m_model.libraryDocument();
    document.setRecords(working);
    m_model.saveDocumentInBackground(document, tr("Update Recorded Values"), false, true, {}, std::move(done));
}

} // namespace sleevebox
