/*
 * Puts copies from a cloud recovery point back into the open library in two steps.
 * recoverCloudCopies() fetches the current library in the background, refuses if it differs from
 * the reviewed one, and builds the new document; save() hands that document to the model's change
 * pipeline with one more comparison. A refusal at either step reaches the caller through the same
 * callback, as text to show.
 */
#include "app/sync/cloud_recovery_actions.h"

#include "app/model/app_model.h"
#include "core/library/phone_library_error.h"
#include "core/phone/phone_library.h"

#include <QPointer>

namespace sleevebox {

using namespace Qt::StringLiterals;

const QString CloudRecoveryActions::actionName = u"Recover Cloud Copies"_s;
const QString CloudRecoveryActions::saveFailedText
    = u"The cloud changes could not be saved. Your previous collection and cloud history are retained."_s;

CloudRecoveryActions::CloudRecoveryActions(AppModel &model)
    : QObject(&model)
    , m_model(model)
{ }

void CloudRecoveryActions::recoverCloudCopies(const CollectionBackup &backup, const QSet<QUuid> &ids,
    const LibraryDocument &expected, bool wholeCollection, Done done)
{
    QPointer<CloudRecoveryActions> self(this);
    m_model.synchronizableLibraryInBackground(
        [self, backup, ids, expected, wholeCollection, done](SyncLibraryResult current) {
            if (!self)
                return;
            if (!current)
                return done(current.error().message());
            // Any change since the point was opened (an edit, a sync, another
            // restore) makes the user's review worthless.
            if (*current != expected)
                return done(errorMessage(PhoneLibraryError::staleEdit));
            if (const auto invalid = backup.validate())
                return done(invalid->message());
            // The library equals `expected` by now, so testing `expected` for emptiness tests the
            // open library too.
            if (wholeCollection) {
                if (!PhoneLibrary::canImportBackup(expected))
                    return done(errorMessage(PhoneLibraryError::nonEmptyImport));
                return self->save(backup.document(), expected, done);
            }
            // The result is a full document built from `expected` and the chosen copies, so save()
            // can treat both modes alike.
            auto restored = backup.restoringCopies(ids, expected);
            if (!restored)
                return done(restored.error().message());
            self->save(*restored, expected, done);
        });
}

void CloudRecoveryActions::save(const LibraryDocument &document, const LibraryDocument &expected, const Done &done)
{
    // The save runs in the background, so an edit can land after the first comparison. Without
    // this second one the edit would be overwritten by a document built from the older library.
    const AppModel::BeforeCommit stillExpected = [this, expected]() -> std::optional<ChangeError> {
        if (m_model.libraryDocument() != expected)
            return ChangeError::failed(errorMessage(PhoneLibraryError::staleEdit));
        return std::nullopt;
    };
    // The copies keep their artist names as the recovery point stored them.
    const bool accepted = m_model.saveDocumentInBackground(
        document, actionName, true, false, stillExpected, [done](const ChangeOutcome &outcome) {
            // Done takes a failure text, so success has to be turned into an empty optional.
            done(outcome.saved ? std::nullopt : std::optional<QString>(saveFailedText));
        });
    // Refused at once: the pipeline has posted its alert; answered from the
    // event loop like every other outcome.
    if (!accepted)
        QMetaObject::invokeMethod(
            this, [done] { done(saveFailedText); }, Qt::QueuedConnection);
}

} // namespace sleevebox
