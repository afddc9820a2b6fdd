#pragma once

#include "core/backup/collection_backup.h"
#include "core/store/file_stamp.h"
#include "core/store/releasable_buffer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <stop_token>

namespace sleevebox {

// What both archive versions and the artwork map share: the blob name rule,
// the hex digest, the private scratch folder, and reading an archive file.
namespace ArchiveFiles {

// Bytes read or written in one piece: cancellation is checked before each.
inline constexpr qint64 sliceBytes = 1'048'576;
inline constexpr qint64 maximumBlobBytes = 268'435'456;
inline constexpr qsizetype maximumBlobCount = 100'000;
// Magic, length field and manifest digest.
inline constexpr qint64 headerBytes = 64;

// Exactly 64 characters of 0-9 and a-f; checked before a hash names any path.
bool isBlobHash(QStringView text);
// SHA-256 as 64 lower-case hexadecimal digits.
QString blobHash(QByteArrayView bytes);
QString hexText(const std::array<uchar, 32> &sha256);

// A folder of the user's cache (0700) for archive bytes on their way to or
// from memory; the system's temporary folder is often memory itself.
Result<QString, CollectionBackupFailure> scratchFolder();

// Called once an archive's manifest is read, before its blobs: tests grow or
// cut the file there.
using ManifestReadHook = void (*)(const QString &path);
void setManifestReadHook(ManifestReadHook hook);

} // namespace ArchiveFiles

// An archive file open for reading, whose identity is compared with the stamp
// taken before it was opened, so a file swapped in between is never read.
class ArchiveInput {
public:
    explicit ArchiveInput(std::stop_token stop)
        : m_stop(std::move(stop))
    { }
    ~ArchiveInput();
    ArchiveInput(const ArchiveInput &) = delete;
    ArchiveInput &operator=(const ArchiveInput &) = delete;

    Status<CollectionBackupFailure> open(const QString &path, const FileStamp &stamp);
    // Fills `data` with exactly `count` bytes in 1 MiB pieces; a file that ends
    // first is `invalid`.
    Status<CollectionBackupFailure> readExactly(char *data, qint64 count);
    // The framing both versions share: the magic (a short file is `invalid`,
    // another start `unsupported`), the manifest length (0 or over
    // `maximumLength` is `lengthError`), the manifest's digest and the manifest
    // itself, which must fit in the file's `size` before any of it is read.
    // Its parts can be handed back once decoded.
    Result<ReleasableBuffer, CollectionBackupFailure> readManifest(
        const QByteArray &magic, qint64 maximumLength, CollectionBackupError::Kind lengthError, qint64 size);
    // Whether any byte follows.
    Result<bool, CollectionBackupFailure> hasMore();
    // The path and the open file still carry the stamp.
    bool unchanged(const QString &path, const FileStamp &stamp) const;
    bool isCancelled() const { return m_stop.stop_requested(); }

private:
    int m_fd = -1;
    QString m_path;
    std::stop_token m_stop;
};

} // namespace sleevebox
