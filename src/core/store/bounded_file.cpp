#include "core/store/bounded_file.h"

#include "core/store/file_digest.h"

#include <QFile>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sleevebox {

namespace {

// Reads until the buffer is full or the file ends; false on an error.
bool readInto(int fd, char *data, qint64 capacity, qint64 &count)
{
    count = 0;
    while (count < capacity) {
        const size_t chunk = size_t(std::min<qint64>(capacity - count, qint64(1) << 30));
        const ssize_t got = ::read(fd, data + count, chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        count += got;
    }
    return true;
}

std::atomic<BoundedFile::OpenedHook> g_openedHook { nullptr };

} // namespace

void BoundedFile::setOpenedHook(OpenedHook hook)
{
    g_openedHook.store(hook, std::memory_order_release);
}

namespace {

// Opens a plain file for reading, refusing anything else before a byte is read.
FileResult<int> openPlainFile(const QString &path, qint64 maximumBytes, BoundedFile::Links links, qint64 &size)
{
    // O_NONBLOCK keeps opening a pipe from waiting for a writer; fstat refuses it next.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == BoundedFile::Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP && links == BoundedFile::Links::Refuse)
            return FileError(FileError::Kind::NotRegularFile, path, ELOOP);
        return FileError::fromErrno(errno, path);
    }
    struct stat info { };
    const auto refuse = [fd](FileError error) -> FileResult<int> {
        ::close(fd);
        return error;
    };
    if (::fstat(fd, &info) != 0)
        return refuse(FileError::fromErrno(errno, path));
    if (!S_ISREG(info.st_mode))
        return refuse(FileError(FileError::Kind::NotRegularFile, path));
    if (info.st_size < 0 || info.st_size > maximumBytes)
        return refuse(FileError(FileError::Kind::TooLarge, path, 0, maximumBytes));
    size = info.st_size;
    return fd;
}

// Reads the whole file into a buffer that `grow(n)` makes n bytes long (its
// data, or nullptr without memory), within the limit also when it grows.
template <class Grow>
FileResult<qint64> readWhole(int fd, qint64 size, qint64 maximumBytes, const QString &path, Grow grow)
{
    if (const auto hook = g_openedHook.load(std::memory_order_acquire))
        hook(path);
    char *data = grow(size);
    if (!data && size > 0)
        return FileError::fromErrno(ENOMEM, path);
    qint64 count = 0;
    if (!readInto(fd, data, size, count))
        return FileError::fromErrno(errno, path);
    if (count < size)
        return count;
    // The file may have grown since fstat: take the rest, still within the limit.
    char chunk[65536];
    for (;;) {
        qint64 more = 0;
        if (!readInto(fd, chunk, qint64(sizeof chunk), more))
            return FileError::fromErrno(errno, path);
        if (more == 0)
            return count;
        if (count + more > maximumBytes)
            return FileError(FileError::Kind::TooLarge, path, 0, maximumBytes);
        data = grow(count + more);
        if (!data)
            return FileError::fromErrno(ENOMEM, path);
        std::memcpy(data + count, chunk, size_t(more));
        count += more;
    }
}

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

} // namespace

FileResult<bool> BoundedFile::holds(const QString &path, const std::optional<FileDigest> &expected, qint64 maximumBytes,
    Links links, const std::function<void(QByteArrayView)> &copy)
{
    qint64 size = 0;
    const auto opened = openPlainFile(path, maximumBytes, links, size);
    if (!opened) {
        if (opened.error().kind() == FileError::Kind::NotFound)
            return !expected.has_value();
        return opened.error();
    }
    const Closer closer { *opened };
    if (!expected || size != expected->size)
        return false;

    constexpr qint64 chunkBytes = qint64(1) << 20;
    const std::unique_ptr<char[]> chunk(new char[chunkBytes]);
    FileDigester digester;
    qint64 offset = 0;
    for (;;) {
        qint64 count = 0;
        if (!readInto(closer.fd, chunk.get(), chunkBytes, count))
            return FileError::fromErrno(errno, path);
        if (count == 0)
            return digester.result() == *expected;
        // Also catches a file that grew since fstat.
        if (offset + count > expected->size)
            return false;
        const QByteArrayView part(chunk.get(), qsizetype(count));
        digester.add(part);
        if (copy)
            copy(part);
        offset += count;
    }
}

FileResult<QByteArray> BoundedFile::read(const QString &path, qint64 maximumBytes, Links links)
{
    qint64 size = 0;
    const auto opened = openPlainFile(path, maximumBytes, links, size);
    if (!opened)
        return opened.error();
    const Closer closer { *opened };
    QByteArray bytes;
    const auto count = readWhole(closer.fd, size, maximumBytes, path, [&](qint64 length) {
        bytes.resize(qsizetype(length));
        return bytes.data();
    });
    if (!count)
        return count.error();
    bytes.truncate(qsizetype(*count));
    return bytes;
}

FileResult<ReleasableBuffer> BoundedFile::readReleasable(const QString &path, qint64 maximumBytes, Links links)
{
    qint64 size = 0;
    const auto opened = openPlainFile(path, maximumBytes, links, size);
    if (!opened)
        return opened.error();
    const Closer closer { *opened };
    ReleasableBuffer buffer;
    const auto count = readWhole(closer.fd, size, maximumBytes, path,
        [&](qint64 length) { return buffer.resize(qsizetype(length)) ? buffer.data() : nullptr; });
    if (!count)
        return count.error();
    buffer.resize(qsizetype(*count));
    return buffer;
}

} // namespace sleevebox
