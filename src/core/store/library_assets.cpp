/*
 * Keeps images as blobs, files named by the SHA-256 of their content, and returns one only when
 * its type, size, bytes and stamp agree with the reference. The encoder hook stores an image and
 * writes its reference into the JSON; the decoder hook turns a reference, or inline Base64, back
 * into bytes. Between beginVerification() and endVerification() images stay in memory beside their
 * stamps, so a blob whose stamp has not moved is not read again. The lock must be recursive, as
 * encode() and decode() call read() while holding it.
 */
#include "core/store/library_assets.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/folder.h"
#include "core/values/json_reader.h"
#include "core/values/strict_base64.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

LibraryAssets::LibraryAssets(QString folder)
    : m_folder(std::move(folder))
{ }

void LibraryAssets::setDecodeBudget(std::optional<qint64> bytes)
{
    // No value means no limit. Otherwise decodeBase64() and decode() count this down until an
    // image no longer fits.
    QMutexLocker locker(&m_lock);
    m_remainingDecodeBytes = bytes;
}

std::optional<qint64> LibraryAssets::remainingDecodeBytes() const
{
    QMutexLocker locker(&m_lock);
    return m_remainingDecodeBytes;
}

void LibraryAssets::setMapRecoveryCopies(bool on)
{
    QMutexLocker locker(&m_lock);
    m_mapRecoveryCopies = on;
}

void LibraryAssets::setStopToken(std::stop_token token)
{
    QMutexLocker locker(&m_lock);
    m_stopToken = std::move(token);
}

// Upper-case digits are refused, so a digest has one spelling and one file name. Slashes and dots
// cannot pass either, which keeps blobPath() inside the folder.
bool LibraryAssets::isDigest(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString LibraryAssets::digestOf(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString LibraryAssets::digest(const QByteArray &bytes)
{
    // The key is the image's content. Entries are added here only during a verification, and
    // endVerification() clears them, so images are not kept alive afterwards.
    const auto known = m_digests.constFind(bytes);
    if (known != m_digests.constEnd())
        return *known;
    const QString result = digestOf(bytes);
    if (m_verified)
        m_digests.insert(bytes, result);
    return result;
}

QString LibraryAssets::blobPath(const QString &digest) const
{
    return m_folder + u'/' + digest;
}

FileStatus LibraryAssets::checkFolder() const
{
    struct stat info { };
    if (::lstat(QFile::encodeName(m_folder).constData(), &info) != 0)
        return FileError::fromErrno(errno, m_folder);
    if (!S_ISDIR(info.st_mode))
        return FileError::corrupt(m_folder);
    return std::nullopt;
}

namespace {

// QByteArrayLiteral takes its length from the literal, so the zero bytes at both ends count. Built
// from a plain char pointer it would end at the first one, and an empty prefix would match every
// image.
const QByteArray missingPrefix = QByteArrayLiteral("\0sleevebox-missing-blob\0");

} // namespace

QByteArray LibraryAssets::missingImage(const Reference &reference)
{
    return missingPrefix + reference.sha256.toLatin1() + ':' + QByteArray::number(reference.byteCount);
}

std::optional<LibraryAssets::Reference> LibraryAssets::missingReference(QByteArrayView bytes)
{
    // The prefix, 64 digest digits, ':' and up to 10 decimal digits.
    if (!bytes.startsWith(missingPrefix) || bytes.size() > missingPrefix.size() + 64 + 1 + 10)
        return std::nullopt;
    const QByteArrayView rest = bytes.sliced(missingPrefix.size());
    // 64 digits, the colon and at least one digit of the count make 66.
    if (rest.size() < 66 || rest.at(64) != ':')
        return std::nullopt;
    const QString digest = QString::fromLatin1(rest.first(64));
    const QByteArrayView count = rest.sliced(65);
    // "0" is accepted but "007" is not, so a reference has only one written form.
    if (!isDigest(digest) || (count.size() > 1 && count.front() == '0'))
        return std::nullopt;
    qint64 byteCount = 0;
    for (const char c : count) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The length check above leaves at most ten digits, so the count stays below ten thousand
        // million and cannot overflow.
        byteCount = byteCount * 10 + (c - '0');
    }
    if (byteCount > maximumImageBytes)
        return std::nullopt;
    return Reference { digest, byteCount };
}

bool LibraryAssets::isMissing(const Reference &reference) const
{
    // Gone, not damaged: nothing at the folder's path, or a real folder
    // without the blob.
    struct stat info { };
    // Other errors, such as denied access, do not show that the folder is gone and so do not count
    // as missing.
    if (::lstat(QFile::encodeName(m_folder).constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode) || !isDigest(reference.sha256))
        return false;
    return ::lstat(QFile::encodeName(blobPath(reference.sha256)).constData(), &info) != 0 && errno == ENOENT;
}

// Stores the image unless a blob with the same bytes is there already. A blob that fails its check
// is replaced only when preserveFolder names a place for the damaged bytes; otherwise its error is
// returned and the file stays as it is.
Result<LibraryAssets::Reference, StoreError> LibraryAssets::encode(
    const QByteArray &bytes, const QString &preserveFolder)
{
    QMutexLocker locker(&m_lock);
    // A missing image keeps its reference; there is nothing to store.
    if (const std::optional<Reference> missing = missingReference(bytes))
        return *missing;
    if (bytes.size() > maximumImageBytes)
        return CollectionBackupError(CollectionBackupError::Kind::TooLarge);
    const Reference reference { digest(bytes), bytes.size() };
    if (FileStatus failed = Folder::makePath(m_folder))
        return *failed;
    // makePath() accepts a link to a folder; this check does not.
    if (FileStatus failed = checkFolder())
        return *failed;

    const QString path = blobPath(reference.sha256);
    struct stat info { };
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return FileError::fromErrno(errno, path);
        if (auto written = writeAndCheck(path, bytes, reference); !written)
            return written.error();
        return reference;
    }

    const auto existing = read(reference);
    if (existing && *existing == bytes)
        return reference;
    // A blob that read well but differs from the given bytes has no error of its own, so it is
    // reported as corrupt; otherwise the error of read() is passed on.
    const auto damage = [&]() -> Result<Reference, StoreError> {
        if (existing)
            return FileError::corrupt(path);
        return existing.error();
    };
    if (preserveFolder.isEmpty())
        return damage();

    // Set the damaged bytes aside, proven readable, before the blob is rewritten.
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumImageBytes)
        return damage();
    const auto damaged = BoundedFile::read(path, maximumImageBytes);
    if (!damaged)
        return damaged.error();
    if (FileStatus failed = Folder::makePath(preserveFolder))
        return *failed;
    const QString preserved = preserveFolder + u'/' + reference.sha256;
    if (FileStatus failed = AtomicFile::write(preserved, *damaged, AtomicFile::Access::Private))
        return *failed;
    const auto copy = BoundedFile::read(preserved, maximumImageBytes);
    if (!copy)
        return copy.error();
    if (*copy != *damaged)
        return FileError(FileError::Kind::WriteUnverified, preserved);
    if (auto written = writeAndCheck(path, bytes, reference); !written)
        return written.error();
    return reference;
}

Result<QByteArray, StoreError> LibraryAssets::writeAndCheck(
    const QString &path, const QByteArray &bytes, const Reference &reference)
{
    if (FileStatus failed = AtomicFile::write(path, bytes))
        return *failed;
    // Reading back through read() checks the digest and, during a verification, also puts the
    // image and its stamp into the tables.
    auto back = read(reference);
    if (!back)
        return back.error();
    if (*back != bytes)
        return FileError(FileError::Kind::WriteUnverified, path);
    return back;
}

Result<QByteArray, StoreError> LibraryAssets::decodeBase64(QStringView text)
{
    QMutexLocker locker(&m_lock);
    auto bytes = strictBase64(text);
    if (!bytes)
        return FileError::corrupt(m_folder);
    if (m_remainingDecodeBytes) {
        // The size is known only after decoding, so the charge comes here. A refused image leaves
        // the budget as it was.
        if (*m_remainingDecodeBytes < bytes->size())
            return CollectionBackupError(CollectionBackupError::Kind::SnapshotArtworkTooLarge);
        *m_remainingDecodeBytes -= bytes->size();
    }
    return std::move(*bytes);
}

Result<QByteArray, StoreError> LibraryAssets::decode(const Reference &reference)
{
    QMutexLocker locker(&m_lock);
    // An image referenced several times in one pass is charged once.
    const bool known = m_verified && m_verified->contains(reference.sha256)
        && m_verified->value(reference.sha256).size() == reference.byteCount;
    // The stated size is charged before reading, and read() then holds the file to it. With 10 MB
    // left, a 6 MB image leaves 4; a second use is free if a verification holds it, and refused
    // otherwise.
    if (!known && m_remainingDecodeBytes) {
        if (reference.byteCount < 0 || reference.byteCount > *m_remainingDecodeBytes)
            return CollectionBackupError(CollectionBackupError::Kind::SnapshotArtworkTooLarge);
        *m_remainingDecodeBytes -= reference.byteCount;
    }
    return read(reference);
}

Result<QByteArray, StoreError> LibraryAssets::read(const Reference &reference)
{
    QMutexLocker locker(&m_lock);
    // A malformed reference never reaches the file system.
    if (!isDigest(reference.sha256) || reference.byteCount < 0 || reference.byteCount > maximumImageBytes)
        return FileError::corrupt(m_folder);
    if (FileStatus failed = checkFolder())
        return *failed;

    const QString path = blobPath(reference.sha256);
    struct stat info { };
    // A wrong size is found here without opening the blob.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size != reference.byteCount)
        return FileError::corrupt(path);
    const LibraryAssetStamp before = LibraryAssetStamp::fromStat(info);
    // Noted before the content is checked, so a blob counts as used even when its read fails.
    // verificationStamps() and endVerification() go by this set.
    m_usedHashes.insert(reference.sha256);

    const QByteArray *inMemory = nullptr;
    if (m_verified) {
        const auto found = m_verified->constFind(reference.sha256);
        if (found != m_verified->constEnd() && found->size() == reference.byteCount)
            inMemory = &*found;
    }
    // The file is skipped only when both the image and a matching stamp are held. An image handed
    // in by reuseData() with no stamp yet is read once and compared.
    if (inMemory) {
        const auto stamp = m_stamps.constFind(reference.sha256);
        if (stamp != m_stamps.constEnd() && *stamp == before)
            return *inMemory;
    }

    FileResult<QByteArray> bytes = m_mapRecoveryCopies ? readPrivateCopy(path, reference.byteCount)
                                                       : BoundedFile::read(path, reference.byteCount);
    if (!bytes) {
        // Cancelling stays apart, so a stopped read is not taken for damage. Other failures become
        // Corrupt, whatever their cause.
        if (bytes.error().kind() == FileError::Kind::Cancelled)
            return bytes.error();
        return FileError::corrupt(path);
    }
    // Bytes already held under this digest are compared directly, which spares hashing the file
    // again.
    const bool matches = inMemory ? *bytes == *inMemory : digestOf(*bytes) == reference.sha256;
    if (!matches || bytes->size() != reference.byteCount)
        return FileError::corrupt(path);
    const auto after = LibraryAssetStamp::read(path);
    // A write or replacement during the read moves the stamp, so the bytes could be a mix of two
    // states and are refused.
    if (!after || *after != before)
        return FileError::corrupt(path);

    if (!m_verified)
        return std::move(bytes).value();
    // Taken before the insert, since inMemory points into m_verified and must not be used once
    // that changes. Preferring the held image lets its users share one buffer.
    const QByteArray result = inMemory ? *inMemory : *bytes;
    m_verified->insert(reference.sha256, result);
    m_stamps.insert(reference.sha256, before);
    m_digests.insert(result, reference.sha256);
    return result;
}

// Reads a blob into memory of its own in chunks, checking for cancellation
// between them and for a file shorter or longer than stated.
FileResult<QByteArray> LibraryAssets::readPrivateCopy(const QString &path, qint64 count)
{
    constexpr qint64 chunk = 1'048'576;
    // O_NOFOLLOW refuses a link put at the path since the lstat() in read(), and O_NONBLOCK keeps
    // the open from waiting on a pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return FileError::fromErrno(errno, path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        if (m_stopToken.stop_requested())
            return FileError::cancelled();
        // A count of 2.5 MiB asks for 1, 1 and 0.5 MiB. A short read only moves done less far, and
        // the loop asks for the rest.
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(std::min(chunk, count - done)));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the stated count.
        if (got <= 0)
            return FileError::corrupt(path);
        done += got;
    }
    char extra;
    ssize_t more;
    do {
        // One byte more is asked for; anything but the end of the file means it is longer than
        // stated, or failed.
        more = ::read(fd, &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
        return FileError::corrupt(path);
    return bytes;
}

JsonWriter::BinaryWriter LibraryAssets::encoderHook(std::optional<StoreError> *failure, const QString &preserveFolder)
{
    // The hook keeps pointers to this object and to failure, so both must outlive it.
    return [this, failure, preserveFolder](JsonWriter &writer, const QByteArray &bytes) {
        // After the first failure later images are written as null without being stored. The JSON
        // stays well formed but lacks images, so the caller must look at failure before using it.
        if (*failure) {
            writer.writeNull();
            return;
        }
        const auto reference = encode(bytes, preserveFolder);
        if (!reference) {
            *failure = reference.error();
            writer.writeNull();
            return;
        }
        writer.beginObject();
        writer.field("byteCount", reference->byteCount);
        writer.field("sha256", reference->sha256);
        writer.endObject();
    };
}

std::function<QByteArray(const JsonValueReader &)> LibraryAssets::decoderHook(
    std::optional<StoreError> *failure, std::atomic<qsizetype> *missing)
{
    return [this, failure, missing](const JsonValueReader &value) -> QByteArray {
        // Only a starting value; both branches below replace it.
        Result<QByteArray, StoreError> bytes = FileError::corrupt(m_folder);
        if (value.type() == JsonTree::Type::string) {
            bytes = decodeBase64(value.toString());
        } else {
            const JsonObjectReader object = value.toObject();
            const Reference reference { object.required<QString>("sha256"), object.required<qint64>("byteCount") };
            bytes = decode(reference);
            // A well-formed reference whose blob is gone becomes a placeholder when the caller
            // counts missing images, and encode() later turns that back into the same reference.
            // With a null counter it is a failure like the others.
            if (!bytes && missing && isDigest(reference.sha256) && reference.byteCount >= 0
                && reference.byteCount <= maximumImageBytes && isMissing(reference)) {
                ++*missing;
                return missingImage(reference);
            }
        }
        if (!bytes) {
            // The first failure is kept; later ones do not replace it.
            if (!*failure)
                *failure = bytes.error();
            value.corrupt(u"Invalid image data."_s, bytes.error().message());
        }
        return std::move(bytes).value();
    };
}

void LibraryAssets::beginVerification(bool reset)
{
    QMutexLocker locker(&m_lock);
    // Without a reset the earlier stamps stay, so images handed to reuseData() whose blobs have
    // not changed need no reading. With it, each blob is read at least once.
    if (reset)
        m_stamps.clear();
    m_verified.emplace();
    m_digests.clear();
    m_usedHashes.clear();
}

void LibraryAssets::reuseData(const QList<QByteArray> &images)
{
    QMutexLocker locker(&m_lock);
    if (!m_verified)
        return;
    // digest() also remembers each result, so encoding the same image during this verification
    // does not hash it again.
    for (const QByteArray &image : images)
        m_verified->insert(digest(image), image);
}

void LibraryAssets::reuseData(const QHash<QString, QByteArray> &verified)
{
    QMutexLocker locker(&m_lock);
    if (!m_verified)
        return;
    // The keys are taken as the digests of their images without hashing, so the caller must pass
    // pairs that were checked before, such as those from verifiedData().
    for (auto it = verified.constBegin(); it != verified.constEnd(); ++it) {
        m_verified->insert(it.key(), it.value());
        m_digests.insert(it.value(), it.key());
    }
}

QHash<QString, LibraryAssetStamp> LibraryAssets::verificationStamps() const
{
    QMutexLocker locker(&m_lock);
    QHash<QString, LibraryAssetStamp> result;
    for (const QString &hash : m_usedHashes) {
        const auto stamp = m_stamps.constFind(hash);
        if (stamp != m_stamps.constEnd())
            result.insert(hash, *stamp);
    }
    return result;
}

QHash<QString, QByteArray> LibraryAssets::verifiedData() const
{
    QMutexLocker locker(&m_lock);
    // Empty outside a verification, so it has to be called before endVerification().
    return m_verified ? *m_verified : QHash<QString, QByteArray>();
}

void LibraryAssets::endVerification()
{
    QMutexLocker locker(&m_lock);
    // The images are let go but the stamps of used blobs stay for the next pass. m_usedHashes is
    // kept as well, so verificationStamps() still answers until the next beginVerification().
    m_verified.reset();
    for (auto it = m_stamps.begin(); it != m_stamps.end();) {
        if (m_usedHashes.contains(it.key()))
            ++it;
        else
            it = m_stamps.erase(it);
    }
    m_digests.clear();
}

bool LibraryAssets::isVerifying() const
{
    QMutexLocker locker(&m_lock);
    return m_verified.has_value();
}

QHash<QString, LibraryAssetStamp> LibraryAssets::stamps() const
{
    QMutexLocker locker(&m_lock);
    return m_stamps;
}

} // namespace sleevebox
