#include "core/store/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

std::atomic<AtomicFile::StageHook> g_stageHook { nullptr };

void reach(AtomicFile::Stage stage, const QString &path)
{
    if (const auto hook = g_stageHook.load(std::memory_order_acquire))
        hook(stage, path);
}

// At the file's offset, or at `at` without moving it.
bool writeAll(int fd, QByteArrayView bytes, std::optional<qint64> at = std::nullopt)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // Large writes are split so one call never exceeds what the system accepts.
        const size_t chunk = size_t(std::min<qsizetype>(left, qsizetype(1) << 30));
        const ssize_t written = at ? ::pwrite(fd, data, chunk, off_t(*at)) : ::write(fd, data, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
        if (at)
            *at += written;
    }
    return true;
}

constexpr qsizetype stagingBytes = 1024 * 1024;
constexpr qint64 writeOutEvery = 8 * 1024 * 1024;
constexpr qsizetype stagedFrom = 64 * 1024;

// Large bytes go to the file through one buffer the stream keeps and reuses.
// Memory just made (a document encoded a moment ago) is slow for the system to
// copy from on some virtual machines, several times slower than a buffer it
// has copied from before; copying into the buffer first costs far less.
bool writeStaged(int fd, QByteArrayView bytes, QByteArray &staging)
{
    if (bytes.size() < stagedFrom)
        return writeAll(fd, bytes);
    if (staging.size() != stagingBytes)
        staging.resize(stagingBytes);
    for (qsizetype offset = 0; offset < bytes.size(); offset += stagingBytes) {
        const QByteArrayView part = bytes.sliced(offset, std::min(stagingBytes, bytes.size() - offset));
        std::copy(part.begin(), part.end(), staging.data());
        if (!writeAll(fd, QByteArrayView(staging).first(part.size())))
            return false;
    }
    return true;
}

// Direct writes need their memory, offsets and lengths in whole blocks of the
// device; a page is one on every common disk.
constexpr qsizetype directBlock = 4096;

struct FreeAligned {
    void operator()(char *memory) const { std::free(memory); }
};

// Writes the whole blocks of `bytes` at the file's offset (a whole number of
// blocks) past the file cache, through a buffer each thread keeps, so its
// memory is never new; gives how many bytes went, all of them or fewer when
// the file system takes no direct writes. Leaves the descriptor as it was.
qsizetype writeDirect(int fd, QByteArrayView bytes, qint64 offset)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || offset % directBlock != 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
        return 0;
    thread_local std::unique_ptr<char, FreeAligned> buffer(
        static_cast<char *>(std::aligned_alloc(size_t(directBlock), size_t(stagingBytes))));
    qsizetype written = 0;
    const qsizetype whole = bytes.size() / directBlock * directBlock;
    // Bytes that start a block go as they are, the others through the buffer.
    const bool aligned = reinterpret_cast<quintptr>(bytes.data()) % directBlock == 0;
    const qsizetype partBytes = aligned ? qsizetype(1) << 30 : stagingBytes;
    while ((aligned || buffer) && written < whole) {
        const qsizetype part = std::min(partBytes, whole - written);
        const char *from = bytes.data() + written;
        if (!aligned) {
            std::memcpy(buffer.get(), from, size_t(part));
            from = buffer.get();
        }
        const ssize_t wrote = ::write(fd, from, size_t(part));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A refusal (EINVAL where direct writes are not supported) or a short
        // write leaves the rest to the cached writes.
        if (wrote <= 0)
            break;
        written += wrote;
        if (wrote != part)
            break;
    }
    const int error = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = error;
    return written;
}

int syncFolderEntries(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    // Some file systems can't sync a folder (EINVAL); the rename is then as safe as they allow.
    if (::fsync(fd) != 0 && errno != EINVAL)
        result = errno;
    ::close(fd);
    return result;
}

// ".<name>.<random in base 36>.tmp", as write() names them.
QString temporaryPath(const QString &folder, const QString &fileName)
{
    return folder + u"/."_s + fileName + u'.' + QString::number(QRandomGenerator::global()->generate64(), 36)
        + u".tmp"_s;
}

bool isTemporaryName(QStringView name, QStringView fileName)
{
    // The shortest is ".a.0.tmp".
    if (name.size() < 8 || !name.startsWith(u'.') || !name.endsWith(u".tmp"))
        return false;
    const QStringView inner = name.sliced(1, name.size() - 5); // "<name>.<random>"
    const qsizetype dot = inner.lastIndexOf(u'.');
    if (dot <= 0 || (!fileName.isEmpty() && inner.first(dot) != fileName))
        return false;
    const QStringView random = inner.sliced(dot + 1);
    // 64 bits take at most 13 digits in base 36.
    if (random.isEmpty() || random.size() > 13)
        return false;
    return std::all_of(random.begin(), random.end(),
        [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'); });
}

int removeTemporaryFiles(const QString &folder, const QString &fileName)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : names) {
        if (!isTemporaryName(name, fileName))
            continue;
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        struct stat info { };
        // Never through a link, and never another user's file.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

int AtomicFile::removeStaleTemporaryFiles(const QString &path)
{
    const QFileInfo info(path);
    return removeTemporaryFiles(info.absolutePath(), info.fileName());
}

int AtomicFile::removeStaleTemporaryFilesIn(const QString &folder)
{
    return removeTemporaryFiles(folder, QString());
}

FileStatus AtomicFile::syncFolder(const QString &folder)
{
    if (const int error = syncFolderEntries(QFile::encodeName(folder)))
        return FileError::fromErrno(error, folder);
    return std::nullopt;
}

void AtomicFile::setStageHook(StageHook hook)
{
    g_stageHook.store(hook, std::memory_order_release);
}

namespace {

enum class WholeWrite { synced, unsynced, uncached };

// The bytes through one stream, in the way `how` names.
FileStatus writeWhole(const QString &path, QByteArrayView bytes, AtomicFile::Access access, WholeWrite how,
    const std::function<bool()> &mayReplace = {})
{
    AtomicFileStream stream(path, access);
    if (FileStatus opened = stream.open())
        return opened;
    if (how == WholeWrite::uncached)
        stream.appendUncached(bytes);
    else
        stream.append(bytes);
    return how == WholeWrite::unsynced ? stream.commitUnsynced() : stream.commit(mayReplace);
}

} // namespace

FileStatus AtomicFile::writeUnsynced(const QString &path, QByteArrayView bytes, Access access)
{
    return writeWhole(path, bytes, access, WholeWrite::unsynced);
}

namespace {

// Names the unnamed file open at `fd` (made with O_TMPFILE) `name`, which
// must not exist: errno when it fails.
int linkUnnamed(int fd, const QByteArray &name)
{
    std::array<char, 32> self {};
    std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self.data(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

bool exists(const QByteArray &name)
{
    struct stat info { };
    return ::lstat(name.constData(), &info) == 0;
}

} // namespace

FileStatus AtomicFile::writeUnsyncedNew(const QString &path, QByteArrayView bytes, Access access)
{
    const QByteArray name = QFile::encodeName(path);
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.first(slash);
    const int fd
        = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, access == Access::Private ? 0600 : 0666);
    if (fd < 0 && errno == ENOENT)
        return FileError::fromErrno(ENOENT, QFile::decodeName(folder));
    if (fd >= 0) {
        reach(Stage::Created, path);
        const auto fail = [&](int error) -> FileStatus {
            ::close(fd);
            return FileError::fromErrno(error, path);
        };
        if (!writeAll(fd, bytes))
            return fail(errno);
        // The umask may have taken bits off, and a private file must be
        // exactly 0600; looking costs less than changing it every time.
        struct stat info { };
        if (access == Access::Private
            && (::fstat(fd, &info) != 0 || ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)))
            return fail(errno);
        reach(Stage::Written, path);
        const int error = linkUnnamed(fd, name);
        if (error == 0) {
            ::close(fd);
            reach(Stage::Renamed, path);
            return std::nullopt;
        }
        if (error == EEXIST)
            return fail(EEXIST);
        // Where the name cannot be given (no /proc), the ordinary way.
        ::close(fd);
    }
    // Where unnamed files cannot be made or named: a look, then the
    // ordinary write.
    if (exists(name))
        return FileError::fromErrno(EEXIST, path);
    return writeUnsynced(path, bytes, access);
}

FileStatus AtomicFile::syncFiles(const QStringList &paths)
{
    QSet<QString> folders;
    for (const QString &path : paths) {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return FileError::fromErrno(errno, path);
        const int result = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
        ::close(fd);
        if (result != 0)
            return FileError::fromErrno(result, path);
        folders.insert(QFileInfo(path).absolutePath());
    }
    for (const QString &folder : std::as_const(folders)) {
        if (FileStatus failure = syncFolder(folder))
            return failure;
    }
    return std::nullopt;
}

FileStatus AtomicFile::syncFileSystem(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileError::fromErrno(errno, folder);
    const int result = ::syncfs(fd) != 0 ? errno : 0;
    ::close(fd);
    if (result != 0)
        return FileError::fromErrno(result, folder);
    return std::nullopt;
}

FileStatus AtomicFile::write(const QString &path, QByteArrayView bytes, Access access)
{
    return write(path, bytes, access, {});
}

FileStatus AtomicFile::writeUncached(const QString &path, QByteArrayView bytes, Access access)
{
    return writeWhole(path, bytes, access, WholeWrite::uncached);
}

QByteArray AtomicFile::pageAlignedBytes(qsizetype capacity)
{
    // The array counts the room before the page as free space at its front,
    // out of its capacity, so a block more is asked for.
    QArrayData *header = nullptr;
    void *data = QArrayData::allocate(&header, 1, directBlock, capacity + directBlock + 1, QArrayData::KeepSize);
    if (!header)
        return QByteArray();
    QByteArray bytes(QByteArray::DataPointer(static_cast<QTypedArrayData<char> *>(header), static_cast<char *>(data), 0));
    *bytes.data() = '\0';
    return bytes;
}

FileStatus AtomicFile::write(
    const QString &path, QByteArrayView bytes, Access access, const std::function<bool()> &mayReplace)
{
    return writeWhole(path, bytes, access, WholeWrite::synced, mayReplace);
}

AtomicFileStream::AtomicFileStream(QString path, AtomicFile::Access access)
    : m_path(std::move(path))
    , m_access(access)
{
}

AtomicFileStream::~AtomicFileStream()
{
    discard();
}

FileStatus AtomicFileStream::open()
{
    discard();
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    const mode_t mode = m_access == AtomicFile::Access::Private ? 0600 : 0666;
    // Hidden and without the destination's extension, so no reader of the folder
    // mistakes a left-over temporary file for a real one.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = QFile::encodeName(temporaryPath(folder, info.fileName()));
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0 && errno != EEXIST) {
            const int error = errno;
            m_temporary.clear();
            return FileError::fromErrno(error, error == ENOENT ? folder : m_path);
        }
    }
    if (m_fd < 0) {
        m_temporary.clear();
        return FileError::fromErrno(EEXIST, m_path);
    }
    m_writeError = 0;
    m_size = 0;
    m_writingFrom = 0;
    reach(AtomicFile::Stage::Created, m_path);
    return std::nullopt;
}

bool AtomicFileStream::failedBefore()
{
    if (m_fd < 0 && m_writeError == 0)
        m_writeError = EBADF;
    return m_writeError != 0;
}

bool AtomicFileStream::append(QByteArrayView bytes)
{
    if (failedBefore())
        return false;
    if (!writeStaged(m_fd, bytes, m_staging)) {
        m_writeError = errno;
        return false;
    }
    m_size += bytes.size();
    // The system is asked to start writing each few megabytes out as they
    // come, so the sync at the end has less left to wait for.
    if (m_size - m_writingFrom >= writeOutEvery) {
        ::sync_file_range(m_fd, m_writingFrom, m_size - m_writingFrom, SYNC_FILE_RANGE_WRITE);
        m_writingFrom = m_size;
    }
    return true;
}

bool AtomicFileStream::appendUncached(QByteArrayView bytes)
{
    if (failedBefore())
        return false;
    const qsizetype direct = writeDirect(m_fd, bytes, m_size);
    m_size += direct;
    m_writingFrom = m_size;
    return append(bytes.sliced(direct));
}

bool AtomicFileStream::writeAt(qint64 offset, QByteArrayView bytes)
{
    if (failedBefore())
        return false;
    if (offset < 0 || offset > m_size - bytes.size()) {
        m_writeError = EINVAL;
        return false;
    }
    if (!writeAll(m_fd, bytes, offset)) {
        m_writeError = errno;
        return false;
    }
    return true;
}

void AtomicFileStream::sync()
{
    if (m_fd >= 0 && m_writeError == 0 && ::fsync(m_fd) != 0)
        m_writeError = errno;
}

FileStatus AtomicFileStream::commit(const std::function<bool()> &mayReplace)
{
    return finish(mayReplace, true);
}

FileStatus AtomicFileStream::commitUnsynced()
{
    return finish({}, false);
}

FileStatus AtomicFileStream::finish(const std::function<bool()> &mayReplace, bool synced)
{
    const auto fail = [&](int errorNumber) -> FileStatus {
        discard();
        return FileError::fromErrno(errorNumber, m_path);
    };
    if (m_fd < 0)
        return fail(m_writeError != 0 ? m_writeError : EBADF);
    if (m_writeError != 0)
        return fail(m_writeError);
    // open() masked the mode with the umask; a private file must be exactly 0600.
    if (m_access == AtomicFile::Access::Private && ::fchmod(m_fd, 0600) != 0)
        return fail(errno);
    m_staging = QByteArray();
    reach(AtomicFile::Stage::Written, m_path);
    if (synced && ::fsync(m_fd) != 0)
        return fail(errno);
    const int closeResult = ::close(m_fd);
    m_fd = -1;
    if (closeResult != 0)
        return fail(errno);
    if (mayReplace && !mayReplace()) {
        discard();
        return FileError::cancelled();
    }
    if (::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(errno);
    m_temporary.clear();
    reach(AtomicFile::Stage::Renamed, m_path);
    if (!synced)
        return std::nullopt;
    if (const int error = syncFolderEntries(QFile::encodeName(QFileInfo(m_path).absolutePath())))
        return FileError::fromErrno(error, m_path);
    return std::nullopt;
}

void AtomicFileStream::discard()
{
    m_staging = QByteArray();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

} // namespace sleevebox
