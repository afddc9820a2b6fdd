// The synchronous save: direct edits of the published parts are written at once
// on the main thread, recorded for undo, and taken back in the model when the
// write fails, so the windows never show a library that is not on disk.
#include "app/model/app_model.h"

#include "core/base/clock.h"
#include "core/store/library_store.h"

namespace sleevebox {

namespace {
QString overwriteRefusedMessage()
{
    return QStringLiteral("The collection file was changed outside Sleevebox since it was last saved. Nothing was "
                          "overwritten. Reopen Sleevebox to load the latest saved collection, then make the change "
                          "again.");
}
} // namespace

bool AppModel::save(const QString &actionName, bool forceBackup)
{
    m_saveStatus = CollectionSaveStatus::saving(actionName);
    announce(Member::saveStatus);

    std::optional<LibraryDocument> stored;
    const std::optional<QString> failure = [&]() -> std::optional<QString> {
        if (auto missing = verifyLibraryPresence())
            return missing;
        // The same compare-and-replace as the pipeline's commit: written only
        // while the file still holds the last saved library, so a change made
        // by anyone else is never overwritten. A change being prepared in the
        // background holds the lock only while its store works on the file; it
        // then fails on the advanced revision.
        const std::lock_guard writing(m_libraryFileLock);
        auto prepared = m_store->prepareSave(libraryDocument(), lastSavedDocument(), forceBackup);
        std::optional<StoreError> failed
            = prepared ? m_store->commit(*prepared) : std::optional<StoreError>(prepared.error());
        if (!failed) {
            stored = prepared->document;
            return std::nullopt;
        }
        if (failed->isLibraryError(LibraryStoreError::Kind::recoveryChanged))
            return overwriteRefusedMessage();
        return failed->message();
    }();

    if (failure) {
        rollBackToLastSaved();
        setAlert(AlertMessage::make(tr("Collection could not be saved"), *failure));
        m_saveStatus = CollectionSaveStatus::failed(*failure);
        announce(Member::saveStatus);
        return false;
    }
    // The model shows what the file reads back as, or the next save would find
    // the file changed (decoding tidies tags).
    if (*stored != libraryDocument())
        publish(*stored);
    recordSavedChange(actionName);
    m_saveStatus = CollectionSaveStatus::saved(m_clock->now());
    announce(Member::saveStatus);
    return true;
}

void AppModel::rollBackToLastSaved()
{
    publish(m_lastSaved);
}

} // namespace sleevebox
