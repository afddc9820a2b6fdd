#pragma once

#include "core/backup/backup_verification.h"

#include <QString>

#include <optional>

namespace sleevebox {

// Writing a backup over a file the user chose without ever losing the backup
// that is there: the new file is written beside it, under the destination's
// name in a hidden folder locked while the write runs, read back completely
// as a restore of the destination would read it, and only then renamed over
// the destination, the folder synced. A failed write or read-back leaves the
// destination as it was and removes the new file.
class VerifiedBackupWrite {
public:
    // What the read-back demands: a valid backup of the kind, or one identical
    // to the backup written (document, date and covers), for a backup that
    // must come back exactly as it was received.
    enum class ReadBack { valid, identical };

    // The receipt names `destination` and carries its identity after the rename.
    // `readingBack` is set once the new file is complete, so a caller can tell
    // a file that did not read back from one that could not be written.
    static Result<BackupVerification, CollectionBackupFailure> write(const CollectionBackup &backup,
        const QString &destination, CollectionBackupFormat format, Timestamp at, std::stop_token stop = {},
        const Clock &clock = SystemClock::instance(), bool *readingBack = nullptr, ReadBack readBack = ReadBack::valid);

    // Why `destination` must not receive a backup, or nothing: it is the library
    // file (by path after resolving links and "..", or by device and inode, so
    // a hard link is caught too), or it lies in the support folder, among the
    // library's snapshots, blobs, receipt and recovery copies.
    enum class Refusal { libraryFile, supportFolder };
    static std::optional<Refusal> refusal(
        const QString &destination, const QString &libraryFile, const QString &supportFolder);

    // What writes killed before their rename left in `folder`: hidden folders
    // of this writer's and the archive writer's naming whose writer is gone
    // (a running write holds a lock on its own), and the loose hidden files of
    // earlier versions once they are a day old. Returns how many were removed.
    static int removeStaleFiles(const QString &folder, Timestamp now);

    // Moments at which tests stop the process.
    enum class Stage {
        Written, // new file complete beside the destination
        Verified, // new file read back
        Renamed, // destination replaced, folder not yet synced
    };
    using StageHook = void (*)(Stage stage, const QString &destination);
    static void setStageHook(StageHook hook);
    // Runs between the write and the read-back (tests damage the new file).
    using WrittenHook = void (*)(const QString &temporaryPath);
    static void setWrittenHook(WrittenHook hook);
};

} // namespace sleevebox
