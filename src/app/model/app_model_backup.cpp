// The recovery of a damaged or missing library file from a backup.
#include "app/model/app_model.h"

#include "core/store/library_store.h"

namespace sleevebox {

StoreResult<QString> AppModel::recoverLibrary(
    const LibraryDocument &document, const LibraryDocument &preserving, const std::optional<QByteArray> &expectedFile)
{
    StoreResult<QString> folder = [&]() -> StoreResult<QString> {
        // One writer: no preparation of the worker touches the file meanwhile.
        const std::lock_guard writing(m_libraryFileLock);
        return m_store->recover(document, preserving, LibraryStore::RecoveryState { expectedFile });
    }();
    if (!folder)
        return folder;
    // What the file reads back as, so the next change finds its baseline there.
    auto stored = m_store->loadDocument();
    publish(stored ? *stored : document);
    m_lastSaved = m_document;
    forgetUndoHistory();
    ++m_historyRevision;
    announce(Member::historyRevision);
    m_recoveryArchiveURL = *folder;
    announce(Member::recoveryArchiveURL);
    return folder;
}

} // namespace sleevebox
