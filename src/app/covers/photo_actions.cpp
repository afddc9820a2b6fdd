/*
 * Runs each photo edit through editPhotos, which applies it to a copy of the record's photo list,
 * checks the result and builds a changed library document from it. The backup size is then
 * measured on a worker, and back on the main thread the document is saved if the library still
 * equals the one the edit started from. The static functions build the edits that callers pass in,
 * and savePhotoCaption wraps one of its own. Refusals raised here go through refuse, which sets
 * the alert and returns the same message as the outcome.
 */
#include "app/covers/photo_actions.h"

#include "app/model/app_model.h"
#include "core/base/main_thread.h"
#include "core/backup/collection_backup.h"
#include "core/base/clock.h"
#include "core/model/record_item.h"
#include "core/values/coding_error.h"

#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace sleevebox {

PhotoActions::PhotoActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
{ }

PhotoActions::~PhotoActions() = default;

QString PhotoActions::staleCaptionMessage()
{
    return tr("This photo or its caption changed. Revert the caption draft and review the saved photo before trying "
              "again.");
}

QString PhotoActions::stalePhotoMessage()
{
    return tr("This photo was changed or removed since it was shown. Nothing was saved.");
}

QString PhotoActions::collectionChangedMessage()
{
    return tr("The collection changed while this change was being prepared. Nothing was overwritten. Please try "
              "again. If this repeats, reopen Sleevebox to load the latest saved collection.");
}

ChangeOutcome PhotoActions::refuse(const QString &message)
{
    const AlertMessage alert = AlertMessage::make(tr("Photos could not be saved"), message);
    m_model.setAlert(alert);
    return ChangeOutcome::failed(alert);
}

void PhotoActions::editPhotos(
    const QUuid &recordID, const QString &actionName, PhotoEdit change, Done done, const Cancellation &cancel)
{
    // Holds done by reference, which is fine for the calls made before this method returns; the
    // later callbacks capture their own copy.
    const auto finish = [&done](const ChangeOutcome &outcome) {
        if (done)
            done(outcome);
    };
    const QList<RecordItem> &records = m_model.records();
    const auto found
        = std::find_if(records.cbegin(), records.cend(), [&](const RecordItem &r) { return r.id() == recordID; });
    // A missing record ends the change without an alert.
    if (found == records.cend())
        return finish(false);
    const qsizetype index = found - records.cbegin();
    // The starting point for both the new document and the later comparison. The index found in
    // records() is used on this document's records too, so both lists must have the same order.
    const LibraryDocument baseline = m_model.libraryDocument();

    QList<RecordPhoto> photos = found->photos();
    // The edit works on a copy, so a throw from it or from validation leaves the model as it was.
    try {
        change(photos);
        RecordPhoto::validate(photos);
    } catch (const PhotoEditError &error) {
        return finish(refuse(error.message));
    } catch (const CodingError &error) {
        return finish(refuse(error.debugDescription()));
    }
    // An edit without effect, such as moving the first photo up, counts as success but adds no
    // save, no undo step and no new update time.
    if (photos == found->photos())
        return finish(true);

    RecordItem changed = *found;
    changed.setPhotos(photos);
    changed.setUpdatedAt(Timestamp::now(m_clock));
    LibraryDocument document = baseline;
    QList<RecordItem> updated = document.records();
    updated[index] = changed;
    document.setRecords(updated);

    // Photos make the library large: refuse a change after which it could no
    // longer be written as a complete backup, measured without building it.
    const Timestamp now = Timestamp::now(m_clock);
    // The worker gets copies of the document, time and limit, so it touches no member while the
    // main thread carries on.
    auto check = QtConcurrent::run([document, now, limit = m_backupLimit]() -> std::optional<QString> {
        if (auto refused = CollectionBackup(document, {}, now).checkPayloadSize(limit))
            return refused->message();
        return std::nullopt;
    });
    deliverToMainThread(
        std::move(check), this,
        [this, baseline, document, actionName, done, cancel](std::optional<QString> failure) {
            const auto finish = [&done](const ChangeOutcome &outcome) {
                if (done)
                    done(outcome);
            };
            if (failure)
                return finish(refuse(*failure));
            // The whole document is compared, so a change to another record refuses this one as
            // well. The prepared document was built from the baseline, and saving it would undo
            // whatever came in between.
            if (m_model.libraryDocument() != baseline)
                return finish(refuse(collectionChangedMessage()));
            if (cancel.isCancelled()) {
                const AlertMessage alert = AlertMessage::make(
                    tr("Change was not saved"), tr("Wait for the current save to finish, then try again."));
                m_model.setAlert(alert);
                return finish(ChangeOutcome::failed(alert));
            }
            // The pipeline is given an empty function when the caller passed none. If the save
            // does not start, the outcome is reported right here.
            const bool started = m_model.saveDocumentInBackground(
                document, actionName, false, true, {}, done ? done : Done([](const ChangeOutcome &) {}));
            if (!started)
                finish(m_model.refusedChange());
        },
        [this, done](const QString &message) {
            // A check that ends in an error is reported like any other refusal, so the caller
            // still gets an answer.
            const ChangeOutcome refused = refuse(message);
            if (done)
                done(refused);
        });
}

void PhotoActions::savePhotoCaption(
    const QString &caption, const QUuid &recordID, const RecordPhoto &original, Done done, const Cancellation &cancel)
{
    editPhotos(
        recordID, tr("Edit Photo Caption"),
        [caption, original](QList<RecordPhoto> &photos) {
            const auto photo
                = std::find_if(photos.begin(), photos.end(), [&](const RecordPhoto &p) { return p.id == original.id; });
            // A new category or date does not matter; the caption and the image do.
            if (photo == photos.end() || photo->caption != original.caption || photo->data != original.data)
                throw PhotoEditError { staleCaptionMessage() };
            // Saving the caption the photo already has leaves the list equal, which editPhotos
            // reports as success without a save.
            photo->caption = caption;
        },
        std::move(done), cancel);
}

PhotoActions::PhotoEdit PhotoActions::appending(const QList<RecordPhoto> &added)
{
    return [added](QList<RecordPhoto> &photos) { photos.append(added); };
}

PhotoActions::PhotoEdit PhotoActions::editing(const RecordPhoto &shown, std::function<void(RecordPhoto &)> mutation)
{
    return [shown, mutation = std::move(mutation)](QList<RecordPhoto> &photos) {
        const auto photo
            = std::find_if(photos.begin(), photos.end(), [&](const RecordPhoto &p) { return p.id == shown.id; });
        // Stricter than the caption edit: any difference from the shown photo, its category
        // included, refuses the change.
        if (photo == photos.end() || *photo != shown)
            throw PhotoEditError { stalePhotoMessage() };
        mutation(*photo);
    };
}

PhotoActions::PhotoEdit PhotoActions::moving(const QUuid &photoID, int offset)
{
    return [photoID, offset](QList<RecordPhoto> &photos) {
        const auto photo
            = std::find_if(photos.begin(), photos.end(), [&](const RecordPhoto &p) { return p.id == photoID; });
        // A photo that is gone leaves the list unchanged, so the move ends as a success, where
        // editing would refuse.
        if (photo == photos.end())
            return;
        const qsizetype from = photo - photos.begin();
        const qsizetype to = from + offset;
        // With three photos, index 2 and offset 1 gives 3 and nothing moves; offset -1 swaps
        // indexes 2 and 1. A larger offset also swaps the two photos and does not shift those
        // between.
        if (to >= 0 && to < photos.size())
            photos.swapItemsAt(from, to);
    };
}

PhotoActions::PhotoEdit PhotoActions::removing(const QUuid &photoID)
{
    return [photoID](
               QList<RecordPhoto> &photos) { photos.removeIf([&](const RecordPhoto &p) { return p.id == photoID; }); };
}

} // namespace sleevebox
