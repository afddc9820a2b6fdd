// The backup's JSON behind the recovery text of every text kind. The digest
// and base64 text are made here for the input, so the bytes reach the decoder
// instead of stopping at the digest check. A payload that reads gives a valid
// backup that writes back in the same kind and reads back equal.
#include "core/backup/archive_input.h"
#include "backup_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

// The file of the kind around the payload's digest and base64 text.
QByteArray fileAround(CollectionBackupFormat format, const QByteArray &digest, const QByteArray &text)
{
    switch (format) {
    case CollectionBackupFormat::markdown:
        return "# Backup\n\n```sleevebox-backup-v1\n" + digest + '\n' + text + "\n```\n";
    case CollectionBackupFormat::csv: {
        QByteArray file = "\"Section\",\"Entry\",\"Value\"\r\n\"Backup\",\"Version\",\"1\"\r\n\"Backup\",\"SHA256\",\""
            + digest + "\"\r\n";
        qsizetype index = 0;
        for (qsizetype at = 0; at < text.size(); at += 24'000)
            file += "\"ZQ8-Sleevebox-Backup\",\"" + QByteArray::number(index++) + "\",\"" + text.mid(at, 24'000)
                + "\"\r\n";
        return file;
    }
    case CollectionBackupFormat::json:
    case CollectionBackupFormat::archive:
        break;
    }
    return fuzz::jsonBackupAround(digest, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the kind.
    const CollectionBackupFormat formats[]
        = { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv };
    const CollectionBackupFormat format = formats[data[0] % 3];
    const QByteArray payload(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const QByteArray digest = ArchiveFiles::blobHash(payload).toLatin1();
    const QByteArray text = payload.toBase64();
    const auto opened = CollectionBackup::openRecoveryPayload(digest, text);
    const auto read
        = CollectionBackup::decode(fileAround(format, digest, text), fileExtension(format), fuzz::fixedClock());
    if (bool(opened) != bool(read) || (read && !(*opened == *read)))
        std::abort();
    fuzz::checkReadRoundTrip(read, format);
    return 0;
}
