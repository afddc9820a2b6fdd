/*
 * Reads archive files in bounded pieces and supplies the digest text and scratch folder that
 * archive code shares. An ArchiveInput is used in file order: open, readManifest, then readExactly
 * for what follows and hasMore for the end, all moving one file position. It owns the descriptor
 * until it is destroyed. Failures come back as values, and unchanged() can be asked at any time
 * after opening, as it does not move the position.
 */
#include "core/backup/archive_input.h"

#include "core/store/file_digest.h"
#include "core/store/folder.h"
#include "core/store/library_assets.h"

#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {
std::atomic<ArchiveFiles::ManifestReadHook> g_manifestReadHook { nullptr };
} // namespace

void ArchiveFiles::setManifestReadHook(ManifestReadHook hook)
{
    // The release store pairs with the acquire load in readManifest, so a thread that sees the
    // hook also sees what was written before it was set.
    g_manifestReadHook.store(hook, std::memory_order_release);
}

bool ArchiveFiles::isBlobHash(QStringView text)
{
    return LibraryAssets::isDigest(text);
}

QString ArchiveFiles::hexText(const std::array<uchar, 32> &sha256)
{
    static constexpr char digits[] = "0123456789abcdef";
    // The characters start uninitialized, which holds only because 32 bytes of two digits each
    // fill all 64.
    QString text(64, Qt::Uninitialized);
    QChar *out = text.data();
    for (const uchar byte : sha256) {
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0xf]);
    }
    return text;
}

QString ArchiveFiles::blobHash(QByteArrayView bytes)
{
    return hexText(FileDigest::of(bytes).sha256);
}

Result<QString, CollectionBackupFailure> ArchiveFiles::scratchFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Without this check an empty location would make the folder "/sleevebox-archives", at the
    // root of the file system.
    if (cache.isEmpty())
        return FileError(FileError::Kind::NotFound, u"~/.cache"_s, ENOENT);
    const QString folder = cache + u"/sleevebox-archives"_s;
    if (FileStatus failed = Folder::makePath(folder, 0700))
        return *failed;
    if (!Folder::isRealFolder(folder))
        return FileError(FileError::Kind::NotRegularFile, folder);
    return folder;
}

ArchiveInput::~ArchiveInput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Status<CollectionBackupFailure> ArchiveInput::open(const QString &path, const FileStamp &stamp)
{
    m_path = path;
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting when the path names a FIFO without a writer.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0)
        return FileError::fromErrno(errno, path);
    // Compared after opening, when the descriptor is fixed to one file. On a mismatch the
    // descriptor stays with the object and the destructor closes it.
    if (!unchanged(path, stamp))
        return CollectionBackupError::Kind::CollectionChanged;
    return std::nullopt;
}

Status<CollectionBackupFailure> ArchiveInput::readExactly(char *data, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        if (m_stop.stop_requested())
            return FileError::cancelled();
        const qint64 piece = std::min(ArchiveFiles::sliceBytes, count - done);
        const ssize_t got = ::read(m_fd, data + done, size_t(piece));
        // An interrupted read delivered nothing, so `done` stands and the loop passes the
        // cancellation check again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileError::fromErrno(errno, m_path);
        if (got == 0)
            return CollectionBackupError::Kind::Invalid;
        // read() may return less than asked, so the next piece is measured from what arrived. For
        // 2.5 MiB the pieces are at least three: 1, 1 and 0.5 MiB.
        done += got;
    }
    return std::nullopt;
}

Result<ReleasableBuffer, CollectionBackupFailure> ArchiveInput::readManifest(
    const QByteArray &magic, qint64 maximumLength, CollectionBackupError::Kind lengthError, qint64 size)
{
    char start[24];
    // The three header reads take 24 + 8 + 32 = 64 bytes, which is headerBytes, so the manifest
    // starts right after them.
    if (auto failed = readExactly(start, sizeof start))
        return *failed;
    if (QByteArrayView(start, sizeof start) != magic)
        return CollectionBackupError::Kind::Unsupported;
    uchar field[8];
    if (auto failed = readExactly(reinterpret_cast<char *>(field), sizeof field))
        return *failed;
    quint64 length = 0;
    // The length is stored highest byte first: a field ending in the bytes 1 and 0 gives 1 * 256 +
    // 0 = 256.
    for (const uchar byte : field)
        length = (length << 8) | byte;
    // Compared as unsigned before any cast to qint64, so a length with its top bit set is refused
    // here instead of turning negative in the sum below.
    if (length == 0 || length > quint64(maximumLength))
        return lengthError;
    std::array<uchar, 32> expected;
    if (auto failed = readExactly(reinterpret_cast<char *>(expected.data()), 32))
        return *failed;
    // A short file declaring a large manifest costs no buffer of that size.
    if (ArchiveFiles::headerBytes + qint64(length) > size)
        return CollectionBackupError::Kind::Invalid;
    ReleasableBuffer manifest;
    if (!manifest.resize(qsizetype(length)))
        return FileError::fromErrno(ENOMEM, m_path);
    if (auto failed = readExactly(manifest.data(), manifest.size()))
        return *failed;
    // The digest is checked before the manifest is handed out, so a caller never decodes bytes
    // that differ from it.
    if (FileDigest::of(manifest.bytes()).sha256 != expected)
        return CollectionBackupError::Kind::Invalid;
    if (const auto hook = g_manifestReadHook.load(std::memory_order_acquire))
        hook(m_path);
    return manifest;
}

// Uses up the byte it finds, so call it only where the archive should end.
Result<bool, CollectionBackupFailure> ArchiveInput::hasMore()
{
    char extra;
    for (;;) {
        const ssize_t got = ::read(m_fd, &extra, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileError::fromErrno(errno, m_path);
        return got > 0;
    }
}

// The two checks cover different files: fstat looks at the one that is open, the second at
// whatever the path names now, which may be a new file put in its place.
bool ArchiveInput::unchanged(const QString &path, const FileStamp &stamp) const
{
    struct stat open { };
    if (::fstat(m_fd, &open) != 0 || FileStamp::fromStat(open) != stamp)
        return false;
    const auto now = FileStamp::read(path);
    return now && *now == stamp;
}

} // namespace sleevebox
