/*
 * Writes version 2 archives and reads them back. Writing streams the backup as JSON into a file in
 * a folder beside the destination, while an Artwork hook swaps each image for a hash and size and
 * keeps its bytes; the blob list, the blobs and at last the header follow, and the file takes the
 * destination's name only after process() has accepted it. Reading decodes the manifest with a
 * matching hook, first without image bytes, then checks the blobs as they stream past, and decodes
 * a second time with the real images when restoring. Blobs lie in the order of the manifest's
 * list.
 */
#include "core/backup/collection_archive_v2.h"

#include "core/backup/archive_input.h"
#include "core/store/atomic_file.h"
#include "core/store/file_digest.h"
#include "core/store/file_stamp.h"
#include "core/store/staging_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

std::atomic<CollectionArchiveV2::StageHook> g_stageHook { nullptr };

void reach(CollectionArchiveV2::Stage stage, const QString &destination)
{
    if (const auto hook = g_stageHook.load(std::memory_order_acquire))
        hook(stage, destination);
}

constexpr QLatin1StringView replacementPrefix(".sleevebox-backup-");

// write() may take only part of the bytes, so the loop goes on from where it stopped; an
// interrupted call is simply repeated. On false, errno still holds the reason.
bool writeAll(int fd, const char *data, qint64 count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, data, size_t(count));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        count -= written;
    }
    return true;
}

CollectionBackupFailure cancelled()
{
    return FileError::cancelled();
}

// Bytes on their way to a file, gathered into slices of at most 1 MiB so a
// large archive is written in few calls and never held whole. The first
// failed write is kept (its errno) and everything after it is dropped.
class SlicedOutput {
public:
    explicit SlicedOutput(int fd)
        : m_fd(fd)
        , m_slice(new char[ArchiveFiles::sliceBytes])
    { }

    // Fills the slice and writes it out whenever it is full; the remainder waits for the next
    // append or flush. With an empty 1 MiB slice, 2.5 MiB causes two writes and leaves 0.5 MiB
    // behind.
    void append(QByteArrayView bytes)
    {
        while (!bytes.isEmpty() && m_error == 0) {
            const qsizetype taken = std::min(qsizetype(ArchiveFiles::sliceBytes) - m_size, bytes.size());
            std::memcpy(m_slice.get() + m_size, bytes.data(), size_t(taken));
            m_size += taken;
            bytes = bytes.sliced(taken);
            if (m_size == ArchiveFiles::sliceBytes)
                flush();
        }
    }

    // Append reports nothing, so this result or error() is where a failed write shows. Callers
    // must flush before they rely on the file's content.
    bool flush()
    {
        if (m_error == 0 && !writeAll(m_fd, m_slice.get(), m_size))
            m_error = errno;
        m_size = 0;
        return m_error == 0;
    }

    // Over bytes written before (the header's room).
    bool writeAt(qint64 offset, QByteArrayView bytes)
    {
        // pwrite leaves the file position alone and bypasses the slice, so bytes still waiting
        // there are not covered; write() flushes first.
        while (m_error == 0 && !bytes.isEmpty()) {
            const ssize_t written = ::pwrite(m_fd, bytes.data(), size_t(bytes.size()), off_t(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                m_error = errno;
            } else {
                bytes = bytes.sliced(written);
                offset += written;
            }
        }
        return m_error == 0;
    }

    int error() const { return m_error; }

private:
    int m_fd;
    std::unique_ptr<char[]> m_slice;
    qsizetype m_size = 0;
    int m_error = 0;
};

// The replacement folder of one write: made private beside the destination,
// locked while the write runs, removed with its content on every way out.
class ReplacementFolder {
public:
    ~ReplacementFolder()
    {
        if (m_fileFd >= 0)
            ::close(m_fileFd);
    }

    Status<CollectionBackupFailure> create(const QString &folder)
    {
        if (FileStatus failed = m_folder.create(folder, replacementPrefix))
            return *failed;
        m_filePath = m_folder.encodedPath() + "/Sleevebox.backup";
        m_fileFd = ::open(m_filePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fileFd < 0)
            return FileError::fromErrno(errno, QFile::decodeName(m_filePath));
        return std::nullopt;
    }

    int fd() const { return m_fileFd; }
    QString filePath() const { return QFile::decodeName(m_filePath); }
    const QByteArray &fileName() const { return m_filePath; }

    Status<CollectionBackupFailure> syncAndClose()
    {
        if (::fsync(m_fileFd) != 0)
            return FileError::fromErrno(errno, filePath());
        const int result = ::close(m_fileFd);
        // Cleared before the result is looked at: after close() the number may already belong to
        // another file, and the destructor must not close it again.
        m_fileFd = -1;
        if (result != 0)
            return FileError::fromErrno(errno, filePath());
        return std::nullopt;
    }

private:
    StagingFolder m_folder;
    QByteArray m_filePath;
    int m_fileFd = -1;
};

} // namespace

const QByteArray &CollectionArchiveV2::magic()
{
    static const QByteArray bytes("ZQ8-Sleevebox-Archive-2\n");
    return bytes;
}

bool CollectionArchiveV2::Blob::isValid() const
{
    return ArchiveFiles::isBlobHash(sha256) && byteCount >= 0 && byteCount <= ArchiveFiles::maximumBlobBytes;
}

void CollectionArchiveV2::Blob::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("byteCount", byteCount);
    writer.field("sha256", sha256);
    writer.endObject();
}

CollectionArchiveV2::Blob CollectionArchiveV2::Blob::decode(const JsonObjectReader &reader)
{
    return Blob { reader.required<QString>("sha256"), reader.required<qint64>("byteCount") };
}

CollectionArchiveV2::Index CollectionArchiveV2::Index::decode(const JsonObjectReader &manifest)
{
    return Index { manifest.required<QList<Blob>>("blobs") };
}

Status<CollectionBackupFailure> CollectionArchiveV2::Index::validate() const
{
    using Kind = CollectionBackupError::Kind;
    if (blobs.size() > ArchiveFiles::maximumBlobCount)
        return Kind::Invalid;
    if (!std::all_of(blobs.begin(), blobs.end(), [](const Blob &blob) { return blob.isValid(); }))
        return Kind::Invalid;
    // Artwork keeps one entry for each hash, so a repeated hash would take up room twice in the
    // file yet be found only once.
    QSet<QString> seen;
    seen.reserve(blobs.size());
    for (const Blob &blob : blobs) {
        if (seen.contains(blob.sha256))
            return Kind::Invalid;
        seen.insert(blob.sha256);
    }
    qint64 remaining = artworkLimit;
    for (const Blob &blob : blobs) {
        if (blob.byteCount > remaining)
            return Kind::ArchiveArtworkTooLarge;
        remaining -= blob.byteCount;
    }
    return std::nullopt;
}

// Only the references are filled in; the bytes arrive through the encoder hook or setBytes. A
// writer starts with an empty list, a reader with the validated index.
CollectionArchiveV2::Artwork::Artwork(const QList<Blob> &blobs)
{
    for (const Blob &blob : blobs)
        m_references.insert(blob.sha256, blob);
}

// The returned hook keeps `this` and `failure`, so both must outlive the writing. An image becomes
// a small object with its hash and size, and equal images are stored once. After the first failure
// it writes null for every further image, since the writer still needs a value in that place; the
// caller must check `failure` before using the output.
JsonWriter::BinaryWriter CollectionArchiveV2::Artwork::encoderHook(
    std::optional<CollectionBackupFailure> *failure, std::stop_token stop)
{
    return [this, failure, stop](JsonWriter &writer, const QByteArray &value) {
        QMutexLocker locker(&m_lock);
        const auto fail = [&](CollectionBackupFailure error) {
            if (!*failure)
                *failure = std::move(error);
            writer.writeNull();
        };
        if (*failure)
            return writer.writeNull();
        if (stop.stop_requested())
            return fail(cancelled());
        if (value.size() > ArchiveFiles::maximumBlobBytes)
            return fail(CollectionBackupError::Kind::ArchiveBackupTooLarge);
        // The data's address is a shortcut: an image met before at the same address and with the
        // same size takes its earlier hash instead of being hashed again. The size is compared
        // because arrays of different lengths can start at one address.
        const auto known = m_hashes.constFind(value.constData());
        const QString sha256 = known != m_hashes.constEnd() && known->bytes.size() == value.size()
            ? known->sha256
            : ArchiveFiles::blobHash(value);
        if (!m_bytes.contains(sha256)) {
            // Only a new hash counts against the limits; a repeated image costs nothing more. With
            // 500 bytes left, a new image of 501 fails, while one of that size already stored
            // passes.
            if (m_references.size() >= ArchiveFiles::maximumBlobCount || m_remaining < value.size())
                return fail(CollectionBackupError::Kind::ArchiveBackupTooLarge);
            m_remaining -= value.size();
            m_bytes.insert(sha256, value);
            m_references.insert(sha256, Blob { sha256, value.size() });
        }
        m_hashes.insert(value.constData(), Known { value, sha256 });
        m_references.value(sha256).encode(writer);
    };
}

// The returned hook turns a blob reference back into image bytes. The reference must match the
// listed blob in hash and size, and each match is noted in m_used so that the reader can find
// listed blobs that nothing refers to.
std::function<QByteArray(const JsonValueReader &)> CollectionArchiveV2::Artwork::decoderHook(
    std::optional<CollectionBackupFailure> *failure)
{
    return [this, failure](const JsonValueReader &value) -> QByteArray {
        QMutexLocker locker(&m_lock);
        const Blob blob = Blob::decode(value.toObject());
        const auto listed = m_references.constFind(blob.sha256);
        const bool known = listed != m_references.constEnd() && *listed == blob;
        if (known)
            m_used.insert(blob.sha256);
        // This mode needs no stored image, so a single zero byte takes an image's place. An image
        // of 0 bytes stays empty, so empty and non-empty images can still be told apart.
        if (known && m_metadataOnly)
            return blob.byteCount == 0 ? QByteArray() : QByteArray(1, '\0');
        const auto stored = m_bytes.constFind(blob.sha256);
        if (!known || stored == m_bytes.constEnd() || stored->size() != blob.byteCount) {
            if (!*failure)
                *failure = CollectionBackupError(CollectionBackupError::Kind::Invalid);
            value.corrupt(u"Invalid image data."_s);
        }
        return *stored;
    };
}

QList<CollectionArchiveV2::Blob> CollectionArchiveV2::Artwork::sortedReferences() const
{
    QMutexLocker locker(&m_lock);
    QList<Blob> references = m_references.values();
    // Sorting by hash makes the layout independent of the hash table's own order. write() uses
    // this one list for the manifest and for the blobs, so the two agree.
    std::sort(references.begin(), references.end(), [](const Blob &a, const Blob &b) { return a.sha256 < b.sha256; });
    return references;
}

std::optional<QByteArray> CollectionArchiveV2::Artwork::bytes(const QString &sha256) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_bytes.constFind(sha256);
    if (found == m_bytes.constEnd())
        return std::nullopt;
    return *found;
}

void CollectionArchiveV2::Artwork::setBytes(const QString &sha256, const QByteArray &bytes)
{
    QMutexLocker locker(&m_lock);
    m_bytes.insert(sha256, bytes);
}

QSet<QString> CollectionArchiveV2::Artwork::used() const
{
    QMutexLocker locker(&m_lock);
    return m_used;
}

void CollectionArchiveV2::Artwork::setMetadataOnly(bool on)
{
    QMutexLocker locker(&m_lock);
    m_metadataOnly = on;
}

void CollectionArchiveV2::setStageHook(StageHook hook)
{
    g_stageHook.store(hook, std::memory_order_release);
}

int CollectionArchiveV2::removeStaleReplacementFolders(const QString &folder)
{
    return StagingFolder::removeAbandoned(folder, replacementPrefix);
}

Status<CollectionBackupFailure> CollectionArchiveV2::write(
    const CollectionBackup &backup, const QString &destination, std::stop_token stop)
{
    if (stop.stop_requested())
        return cancelled();
    if (auto invalid = backup.validate())
        return *invalid;

    const QString folder = QFileInfo(destination).absolutePath();
    // Runs before this write's own folder exists, so the sweep cannot meet it.
    removeStaleReplacementFolders(folder);
    // The folder lies beside the destination so that the final rename stays within one file
    // system, which rename() requires.
    ReplacementFolder replacement;
    if (auto failed = replacement.create(folder))
        return *failed;
    reach(Stage::Created, destination);

    // The manifest goes to the file as it is made, counted and digested on its
    // way, after room for the header, which is written once both are known.
    // One pass writes the backup and gathers its blobs; the blob list follows
    // it as the sorted writer would write it ("backup" before "blobs").
    SlicedOutput output(replacement.fd());
    output.append(QByteArray(ArchiveFiles::headerBytes, '\0'));
    qint64 length = 0;
    FileDigester manifestDigest;
    const auto manifestPiece = [&](QByteArrayView piece) {
        length += piece.size();
        // Past the limit nothing more is digested or written, yet length keeps the excess, which
        // the check after the closing brace turns into an error.
        if (length > maximumManifestBytes)
            return;
        manifestDigest.add(piece);
        output.append(piece);
    };
    Artwork artwork({});
    std::optional<CollectionBackupFailure> failure;
    manifestPiece("{\"backup\":");
    const std::optional<CodingError> unwritable = backup.encodeInPieces(manifestPiece, artwork.encoderHook(&failure, stop));
    // Looked at first, because the hook writes null on failure and the encoding itself may then
    // end without an error.
    if (failure)
        return *failure;
    if (unwritable)
        return *unwritable;
    if (stop.stop_requested())
        return cancelled();
    const QList<Blob> references = artwork.sortedReferences();
    JsonWriter blobList;
    blobList.value(references);
    manifestPiece(",\"blobs\":");
    manifestPiece(blobList.takeBytes());
    manifestPiece("}");
    if (length > maximumManifestBytes)
        return CollectionBackupError::Kind::ArchiveBackupTooLarge;

    for (const Blob &reference : references) {
        const std::optional<QByteArray> bytes = artwork.bytes(reference.sha256);
        if (!bytes || bytes->size() != reference.byteCount)
            return CollectionBackupError::Kind::Invalid;
        for (qint64 offset = 0; offset < bytes->size(); offset += ArchiveFiles::sliceBytes) {
            if (stop.stop_requested())
                return cancelled();
            const qint64 count = std::min(ArchiveFiles::sliceBytes, bytes->size() - offset);
            output.append(QByteArrayView(bytes->constData() + offset, count));
        }
        // Flushing after each blob lets a full disk end the write here instead of after the
        // remaining blobs, and puts the blob in the file before the stage is reported.
        if (!output.flush())
            return FileError::fromErrno(output.error(), replacement.filePath());
        reach(Stage::Blob, destination);
    }
    // The header is 24 bytes of magic, 8 of length with the highest byte first, and the 32 of the
    // manifest's SHA-256: 64 in all. A length of 1,000 (0x3E8) becomes six zero bytes, then 03 and
    // E8.
    QByteArray header = magic();
    for (int shift = 56; shift >= 0; shift -= 8)
        header.append(char((quint64(length) >> shift) & 0xff));
    header.append(reinterpret_cast<const char *>(manifestDigest.result().sha256.data()), 32);
    if (!output.flush() || !output.writeAt(0, header))
        return FileError::fromErrno(output.error(), replacement.filePath());
    if (auto failed = replacement.syncAndClose())
        return *failed;
    reach(Stage::Synced, destination);

    // Read back as its own records: equal ones share the backup's data.
    const auto verified = process(replacement.filePath(), false, stop, backup.document().records());
    if (!verified)
        return verified.error();
    reach(Stage::Verified, destination);
    if (stop.stop_requested())
        return cancelled();
    if (::rename(replacement.fileName().constData(), QFile::encodeName(destination).constData()) != 0)
        return FileError::fromErrno(errno, destination);
    reach(Stage::Renamed, destination);
    // The new archive counts as written only once its name survives a power loss.
    if (FileStatus failed = AtomicFile::syncFolder(folder))
        return *failed;
    return std::nullopt;
}

Result<std::optional<CollectionBackup>, CollectionBackupFailure> CollectionArchiveV2::process(
    const QString &path, bool restoring, std::stop_token stop, const QList<RecordItem> &known)
{
    using Kind = CollectionBackupError::Kind;
    if (stop.stop_requested())
        return cancelled();
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return stamp.error();
    if (stamp->size > artworkLimit + maximumManifestBytes + ArchiveFiles::headerBytes)
        return Kind::ArchiveArtworkTooLarge;

    ArchiveInput input(stop);
    if (auto failed = input.open(path, *stamp))
        return *failed;
    auto manifest = input.readManifest(magic(), maximumManifestBytes, Kind::ArchiveV2TooLarge, stamp->size);
    if (!manifest)
        return manifest.error();
    const qint64 manifestSize = manifest->size();
    // The copies of the nested document stay bytes until each is decoded, so a
    // large library's whole tree never exists at once.
    auto parsed = JsonTree::parseDeferring(manifest->bytes(), JsonTree::nodeBudget(manifestSize), 4);
    if (!parsed)
        return parsed.error();
    std::optional<JsonTree> tree(std::move(parsed).value());
    // The blob list is decoded and validated on its own first, since its sizes give the expected
    // file size and its hashes feed the decoder hook.
    const auto index
        = decodeJsonWith(*tree, [](const JsonValueReader &root) { return Index::decode(root.toObject()); });
    if (!index)
        return index.error();
    if (auto invalid = index->validate())
        return *invalid;
    qint64 expectedSize = ArchiveFiles::headerBytes + manifestSize;
    for (const Blob &blob : index->blobs)
        expectedSize += blob.byteCount;
    if (expectedSize != stamp->size)
        return Kind::Invalid;

    Artwork artwork(index->blobs);
    std::optional<CollectionBackupFailure> failure;
    JsonReadOptions options;
    options.readBinary = artwork.decoderHook(&failure);
    // The copies' bytes go back to the system as they are decoded for the
    // last time: at once when only verifying, in the second pass restoring.
    const ReleasableBuffer &kept = *manifest;
    const auto release = [&kept](QByteArrayView part) { kept.release(part); };
    // Not set when restoring: the second pass still has to read the same bytes.
    if (!restoring)
        options.consumed = release;
    // Decoded, not yet validated.
    const auto decodeManifest = [&]() -> Result<CollectionBackup, CollectionBackupFailure> {
        auto decoded = decodeJsonWith(
            *tree,
            [&known](const JsonValueReader &root) {
                const JsonObjectReader object = root.toObject();
                (void)Index::decode(object);
                const JsonObjectReader backup = object.object("backup");
                if (CollectionBackup::hasUnsupportedVersion(backup))
                    return std::optional<CollectionBackup>();
                return std::optional<CollectionBackup>(CollectionBackup::decode(backup, known));
            },
            options);
        // A failure noted by the hook comes before the decoder's own error, which may only be its
        // consequence. An unsupported version is a decoding that succeeded but is empty, so it is
        // tested last.
        if (failure)
            return *failure;
        if (!decoded)
            return decoded.error();
        if (!*decoded)
            return Kind::Unsupported;
        return std::move(**decoded);
    };
    {
        // The first pass checks the structure and the image references, so a bad manifest is found
        // before a blob is read. The block ends the decoded backup's life before blob memory is
        // needed.
        auto metadata = decodeManifest();
        if (!metadata)
            return metadata.error();
        // Only verifying, the manifest is done with: validation encodes the
        // document once more, and the two never need to be held together.
        if (!restoring) {
            // The tree goes first because its deferred parts still rely on the buffer's bytes.
            tree.reset();
            *manifest = ReleasableBuffer();
        }
        if (auto invalid = metadata->validate())
            return *invalid;
    }
    QSet<QString> listed;
    for (const Blob &blob : index->blobs)
        listed.insert(blob.sha256);
    // The hook adds only listed hashes, so a difference means that a listed blob is never referred
    // to.
    if (artwork.used() != listed)
        return Kind::Invalid;

    // Only verifying, the blobs stream through one slice of memory.
    std::unique_ptr<char[]> scratch(restoring ? nullptr : new char[ArchiveFiles::sliceBytes]);
    for (const Blob &blob : index->blobs) {
        QByteArray bytes;
        if (restoring)
            bytes = QByteArray(qsizetype(blob.byteCount), Qt::Uninitialized);
        FileDigester digester;
        // A blob of 2.5 MiB is read as 1, 1 and 0.5 MiB. When only verifying, each slice
        // overwrites the one before, as the digest has already taken it in. An empty blob skips
        // the loop and is compared by the digest of no bytes.
        for (qint64 offset = 0; offset < blob.byteCount; offset += ArchiveFiles::sliceBytes) {
            const qint64 count = std::min(ArchiveFiles::sliceBytes, blob.byteCount - offset);
            char *slice = restoring ? bytes.data() + offset : scratch.get();
            if (auto failed = input.readExactly(slice, count))
                return *failed;
            digester.add(QByteArrayView(slice, qsizetype(count)));
        }
        if (ArchiveFiles::hexText(digester.result().sha256) != blob.sha256)
            return Kind::Invalid;
        if (restoring)
            artwork.setBytes(blob.sha256, bytes);
    }
    const auto more = input.hasMore();
    if (!more)
        return more.error();
    // Trailing bytes, or a file that no longer fits the first stamp, mean that it changed while it
    // was read, so the checks above no longer speak for it.
    if (*more || !input.unchanged(path, *stamp))
        return Kind::CollectionChanged;
    if (stop.stop_requested())
        return cancelled();
    if (!restoring)
        return std::optional<CollectionBackup>();

    // The blobs are in place now, so the hook returns the stored images instead of a single byte,
    // and the manifest's parts can be given back as they are decoded.
    artwork.setMetadataOnly(false);
    options.consumed = release;
    auto restored = decodeManifest();
    if (!restored)
        return restored.error();
    // Validated again, because the first validation saw single bytes where the images belong.
    if (auto invalid = restored->validate())
        return *invalid;
    return std::optional<CollectionBackup>(std::move(restored).value());
}

} // namespace sleevebox
