#pragma once

#include "core/backup/backup_verification.h"

#include <mutex>
#include <optional>

namespace sleevebox {

// Verifies the newest rollback snapshot of a folder and remembers the answer,
// so that asking again while nothing changed costs one listing and one lstat.
// Serial: the status object calls it from its one-thread pool.
class LocalBackupVerifier {
public:
    explicit LocalBackupVerifier(const Clock &clock = SystemClock::instance());

    // The receipt of the newest ".json" or ".sleeveboxsnapshot" file directly in
    // `folder` (hidden ones skipped; newest modification first, then the name
    // that sorts last), or nothing for a missing folder or no candidate. `force`
    // reads the file again even when its stamp is unchanged. `known`: the
    // library's records in memory, which the file's equal records share;
    // `written`: its file's bytes, which a file holding them reads as.
    Result<std::optional<BackupVerification>, CollectionBackupFailure> latest(const QString &folder, bool force,
        std::stop_token stop = {}, const QList<RecordItem> &known = {},
        const std::optional<LibraryEncoding> &written = std::nullopt);

    // Whether a receipt is held (for tests of the cache).
    bool hasCachedReceipt() const;

private:
    struct Cached {
        FileStamp stamp;
        BackupVerification receipt;
    };

    const Clock &m_clock;
    mutable std::mutex m_mutex;
    std::optional<Cached> m_cached;
};

} // namespace sleevebox
