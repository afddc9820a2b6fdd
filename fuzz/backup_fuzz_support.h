// What the backup readers' fuzz targets share: a fixed clock, and the check
// that a backup which reads also writes back in its kind and reads back equal.
#pragma once

#include "core/backup/archive_input.h"
#include "core/backup/collection_backup.h"

#include <cstdlib>

namespace sleevebox::fuzz {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC); }
    std::chrono::milliseconds elapsed() const override { return {}; }
};

inline const Clock &fixedClock()
{
    static const FixedClock clock;
    return clock;
}

// The JSON kind's file around a payload's digest and base64 text.
inline QByteArray jsonBackupAround(const QByteArray &digest, const QByteArray &text)
{
    QByteArray escaped = text;
    escaped.replace("/", "\\/");
    return "{\"kind\":\"ZQ8-Sleevebox-Backup\",\"payload\":\"" + escaped + "\",\"sha256\":\"" + digest
        + "\",\"version\":1}";
}

// The JSON kind's file holding `payload`, its digest made for it.
inline QByteArray jsonBackupHolding(const QByteArray &payload)
{
    return jsonBackupAround(ArchiveFiles::blobHash(payload).toLatin1(), payload.toBase64());
}

// A read that fails has a message; one that succeeds gives a valid backup that
// writes back in the kind (only one too large for it, file or library data, may fail) and reads back
// equal. Any other outcome stops the run.
inline void checkReadRoundTrip(
    const Result<CollectionBackup, CollectionBackupFailure> &read, CollectionBackupFormat format)
{
    if (!read) {
        if (read.error().message().isEmpty())
            std::abort();
        return;
    }
    if (read->validate())
        std::abort();
    const auto written = read->encoded(format);
    if (!written) {
        if (!written.error().isBackupError(CollectionBackupError::Kind::TooLarge)
            && !written.error().isBackupError(CollectionBackupError::Kind::PayloadTooLarge))
            std::abort();
        return;
    }
    const auto again = CollectionBackup::decode(*written, fileExtension(format), fixedClock());
    if (!again || !(*again == *read))
        std::abort();
}

} // namespace sleevebox::fuzz
