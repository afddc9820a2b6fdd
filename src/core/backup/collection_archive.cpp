/*
 * Reads archives of both versions and turns backups into archive bytes and back. Reading a path
 * looks at the leading bytes first, hands version 2 files to CollectionArchiveV2 and leaves the
 * rest to the version 1 reader here. The in-memory forms pass through a scratch file, because the
 * writer and the readers work on paths. The version 1 reader goes strictly front to back:
 * manifest, validation, exact size, then the blobs in manifest order, so limits and size are
 * settled before blob memory is set aside.
 */
#include "core/backup/collection_archive.h"

#include "core/backup/archive_input.h"
#include "core/backup/collection_archive_v2.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/file_digest.h"
#include "core/store/file_stamp.h"

#include <QFile>
#include <QSet>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using Kind = CollectionBackupError::Kind;

// A fresh file name in the scratch folder, removed again on every way out.
class ScratchFile {
public:
    // Only the name is made here; the file appears when a caller writes to path(). On failure
    // m_path stays empty, and the destructor then has nothing to remove.
    Status<CollectionBackupFailure> create()
    {
        auto folder = ArchiveFiles::scratchFolder();
        if (!folder)
            return folder.error();
        m_path = *folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return std::nullopt;
    }
    ~ScratchFile()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

const QByteArray &CollectionArchive::magic()
{
    static const QByteArray bytes("ZQ8-Sleevebox-Archive-1\n");
    return bytes;
}

CollectionArchive::Blob CollectionArchive::Blob::decode(const JsonObjectReader &reader)
{
    return Blob { reader.required<QString>("hash"), reader.required<qint64>("byteCount") };
}

Status<CollectionBackupFailure> CollectionArchive::Manifest::validate() const
{
    const qint64 version = backup.document().formatVersion();
    if (version < CollectionBackup::minimumFormatVersion || version > CollectionBackup::maximumFormatVersion)
        return Kind::Unsupported;
    if (blobs.size() > ArchiveFiles::maximumBlobCount)
        return Kind::Invalid;
    QSet<QString> hashes;
    for (const Blob &blob : blobs) {
        if (hashes.contains(blob.hash))
            return Kind::Invalid;
        hashes.insert(blob.hash);
    }
    const QStringList referenced = artwork.referencedHashes();
    // Equality works both ways: a blob that no artwork entry refers to is refused, and so is a
    // reference without a blob.
    if (hashes != QSet<QString>(referenced.begin(), referenced.end()))
        return Kind::Invalid;
    for (const Blob &blob : blobs) {
        if (!ArchiveFiles::isBlobHash(blob.hash))
            return Kind::Invalid;
    }
    // Each count is compared with what is left of the budget instead of adding up a total, so the
    // arithmetic cannot overflow. With 10 bytes left, a blob of 10 passes and leaves 0, while one
    // of 11 is refused. The lower bound matters too, as a negative count would enlarge the budget.
    qint64 remaining = maximumArtworkBytes;
    for (const Blob &blob : blobs) {
        if (blob.byteCount < 0 || blob.byteCount > ArchiveFiles::maximumBlobBytes || blob.byteCount > remaining)
            return Kind::ArchiveTooLarge;
        remaining -= blob.byteCount;
    }
    return std::nullopt;
}

Result<CollectionBackup, CollectionBackupFailure> CollectionArchive::read(
    const QString &path, std::stop_token stop, const QList<RecordItem> &known)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return stamp.error();
    QByteArray start;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return FileError::fromErrno(errno ? errno : EIO, path);
        start = file.read(24);
    }
    // Anything without the version 2 magic, a file shorter than 24 bytes included, goes to the
    // version 1 reader, which passes its own magic() to readManifest. The known records reach only
    // the version 2 reader.
    const auto result = start == CollectionArchiveV2::magic() ? CollectionArchiveV2::process(path, true, stop, known)
                                                              : process(path, true, stop);
    if (!result)
        return result.error();
    // An empty result belongs to a run that does not restore; both readers were called with
    // restoring set, so a backup is expected here.
    if (!*result)
        return Kind::Invalid;
    return **result;
}

Result<CollectionBackup, CollectionBackupFailure> CollectionArchive::decode(
    const QByteArray &bytes, std::stop_token stop)
{
    // Archives in memory stay within the backup reading limit; larger ones are read as files.
    if (bytes.size() > CollectionBackupError::maximumBytes)
        return Kind::ArchiveRequiresFile;
    ScratchFile file;
    if (auto failed = file.create())
        return *failed;
    if (FileStatus failed = AtomicFile::write(file.path(), bytes, AtomicFile::Access::Private))
        return *failed;
    return read(file.path(), std::move(stop));
}

Result<QByteArray, CollectionBackupFailure> CollectionArchive::encoded(
    const CollectionBackup &backup, std::stop_token stop)
{
    ScratchFile file;
    if (auto failed = file.create())
        return *failed;
    if (auto failed = CollectionArchiveV2::write(backup, file.path(), std::move(stop)))
        return *failed;
    auto bytes = BoundedFile::read(file.path(), CollectionBackupError::maximumBytes);
    if (!bytes) {
        // Too large for memory does not mean a broken archive, so the caller is told to use a file
        // instead.
        if (bytes.error().kind() == FileError::Kind::TooLarge)
            return Kind::ArchiveRequiresFile;
        return bytes.error();
    }
    return std::move(bytes).value();
}

Result<std::optional<CollectionBackup>, CollectionBackupFailure> CollectionArchive::process(
    const QString &path, bool restoring, std::stop_token stop)
{
    if (stop.stop_requested())
        return FileError::cancelled();
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return Kind::Invalid;
    if (stamp->size > maximumFileBytes)
        return Kind::ArchiveTooLarge;

    ArchiveInput input(stop);
    if (auto failed = input.open(path, *stamp))
        return *failed;
    const auto manifestBytes = input.readManifest(magic(), maximumManifestBytes, Kind::ArchiveTooLarge, stamp->size);
    if (!manifestBytes)
        return manifestBytes.error();
    // The lambda can only return a manifest or nothing, so the reason for nothing leaves through
    // these two variables: an unsupported version or the artwork map's own error.
    std::optional<Result<LibrarySyncArtwork, CollectionBackupFailure>> artwork;
    bool unsupported = false;
    const auto decoded = decodeJsonWith(manifestBytes->bytes(), [&](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        unsupported = CollectionBackup::hasUnsupportedVersion(object.object("backup"));
        if (unsupported)
            return std::optional<Manifest>();
        artwork = LibrarySyncArtwork::decode(object.at("artwork"));
        if (!*artwork)
            return std::optional<Manifest>();
        return std::optional<Manifest>(Manifest {
            **artwork, CollectionBackup::decode(object.object("backup")), object.required<QList<Blob>>("blobs") });
    });
    // These checks must come before the double dereference below: the outer layer is the decoding
    // result, and the inner one is empty exactly in the two cases ruled out here.
    if (!decoded)
        return decoded.error();
    if (unsupported)
        return Kind::Unsupported;
    if (artwork && !*artwork)
        return artwork->error();
    const Manifest &manifest = **decoded;
    if (auto invalid = manifest.validate())
        return *invalid;
    // Header, manifest and blobs must fill the file exactly. A manifest of 1,000 bytes with blobs
    // of 300 and 200 needs 1,500 bytes after the header; one more or less is refused before a blob
    // is read.
    qint64 expectedSize = ArchiveFiles::headerBytes + manifestBytes->size();
    for (const Blob &blob : manifest.blobs)
        expectedSize += blob.byteCount;
    if (expectedSize != stamp->size)
        return Kind::Invalid;

    // Checked blobs go straight into the table the artwork map restores from:
    // no blob file is written, so none can be left behind or shrink.
    LibrarySyncArtwork::BlobTable blobs;
    for (const Blob &blob : manifest.blobs) {
        QByteArray bytes(qsizetype(blob.byteCount), Qt::Uninitialized);
        if (auto failed = input.readExactly(bytes.data(), bytes.size()))
            return *failed;
        if (ArchiveFiles::blobHash(bytes) != blob.hash)
            return Kind::Invalid;
        // Without restoring, the bytes are still read and hashed but then dropped, so the blobs do
        // not pile up in memory.
        if (restoring)
            blobs.insert(blob.hash, bytes);
    }
    // The size matched an earlier stamp; this catches bytes added to the file since then.
    const auto more = input.hasMore();
    if (!more)
        return more.error();
    if (*more)
        return Kind::Invalid;
    if (stop.stop_requested())
        return FileError::cancelled();
    if (!restoring)
        return std::optional<CollectionBackup>();
    auto restored = manifest.artwork.restore(manifest.backup, std::nullopt, blobs);
    if (!restored)
        return restored.error();
    if (stop.stop_requested())
        return FileError::cancelled();
    return std::optional<CollectionBackup>(std::move(restored).value());
}

} // namespace sleevebox
