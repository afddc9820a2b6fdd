#pragma once

#include "core/backup/collection_backup.h"
#include "core/base/clock.h"
#include "core/store/file_stamp.h"
#include "core/values/timestamp.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// The receipt of one backup file that was read back completely, passed every
// check of its kind and did not change while it was read.
struct BackupVerification {
    QString path; // the verified file
    Timestamp verifiedAt; // the moment given to the check
    Timestamp fileModifiedAt; // whole seconds, from the stamp taken before reading
    qint64 records = 0;
    qint64 wanted = 0;
    qint64 sales = 0;
    qint64 loans = 0;
    qint64 unavailableCovers = 0;
    bool requiresSharedArtwork = false; // a library snapshot, which needs the shared image folder
    // The file's whole identity when it was verified. A whole-second date alone
    // cannot tell a replaced or rewritten file from the verified one; receipts
    // written before it was kept have none.
    std::optional<FileStamp> stamp;

    static constexpr qint64 maximumReceiptBytes = 65'535;
    static const QString receiptFileName; // "VerifiedBackup.json"

    // Reads `path` back as a backup of its kind, between two identity stamps
    // that must agree (else collectionChanged). With `expected`, what was read
    // must also equal it (document, date and covers; else invalid). `known`:
    // records in memory that the file's equal ones share (CollectionBackup::read);
    // with `expected` and no `known`, the expected backup's records. A file
    // holding the bytes of `written` is not decoded again (CollectionBackup::read).
    // Freed memory is handed back to the system once the file's reading is over.
    static Result<BackupVerification, CollectionBackupFailure> check(const QString &path, Timestamp at,
        std::stop_token stop = {}, const Clock &clock = SystemClock::instance(),
        const CollectionBackup *expected = nullptr, const QList<RecordItem> &known = {},
        const std::optional<LibraryEncoding> &written = std::nullopt);

    // Whether the file at `path` is still the one that was verified: same
    // identity stamp, or for an old receipt the same whole-second date.
    bool isCurrent() const;
    // The same, given the file's stamp now (nothing: the file is gone or unreadable).
    bool isCurrent(const std::optional<FileStamp> &now) const;

    // The nine keys in declared order ("url" as a file URL), then the stamp's.
    void encode(JsonWriter &writer) const;
    static BackupVerification decode(const JsonObjectReader &reader);

    // The receipt file: nothing when it is missing, over 65,535 bytes, not a
    // plain file, undecodable or a snapshot's receipt.
    static std::optional<BackupVerification> readReceipt(const QString &path);
    // The receipt in the file's bytes, under the same rules.
    static std::optional<BackupVerification> decodeReceipt(const QByteArray &bytes);
    // Written atomically, readable by the owner only; the folder is made first.
    static FileStatus writeReceipt(const QString &path, const BackupVerification &receipt);

    friend bool operator==(const BackupVerification &, const BackupVerification &) = default;
};

} // namespace sleevebox
