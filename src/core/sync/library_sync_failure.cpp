/*
 * Builds the readable text of a sync failure. When a root file is recorded and the reason is no
 * file error, the cause selects one of four sentences quoting that file; otherwise the stored
 * reason supplies its own message.
 */
#include "core/sync/library_sync_failure.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString LibrarySyncFailure::message() const
{
    // A file error names its path already.
    if (m_file && !as<FileError>()) {
        const auto *sync = as<LibrarySyncError>();
        const auto *backup = as<CollectionBackupError>();
        if (sync && *sync == LibrarySyncError::waiting)
            return u"Still waiting for the sync file “%1” to finish downloading. Your local edits are safe."_s.arg(
                *m_file);
        if ((sync && *sync == LibrarySyncError::limit)
            || (backup
                && (backup->kind() == CollectionBackupError::Kind::TooLarge
                    || backup->kind() == CollectionBackupError::Kind::PayloadTooLarge)))
            return u"The sync file “%1” is too large to read. Your local library was kept."_s.arg(*m_file);
        if (backup && backup->kind() == CollectionBackupError::Kind::Unsupported)
            return u"The sync file “%1” requires a newer version of Sleevebox. Your local library was kept."_s.arg(
                *m_file);
        // Every cause not picked out above lands here, LibrarySyncError::invalid among them, so a
        // new cause that needs other wording needs its branch before this line.
        return u"The sync file “%1” is damaged. Your local library was kept."_s.arg(*m_file);
    }
    return std::visit([](const auto &failure) { return failure.message(); }, m_reason);
}

} // namespace sleevebox
