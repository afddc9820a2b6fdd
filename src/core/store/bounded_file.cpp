#include "core/store/bounded_file.h"

#include <QFile>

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

} // namespace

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

} // namespace

FileResult<bool> BoundedFile::holds(
    const QString &path, const std::optional<QByteArrayView> &expected, qint64 maximumBytes, Links links)
{
    qint64 size = 0;
    const auto opened = openPlainFile(path, maximumBytes, links, size);
    if (!opened) {
        if (opened.error().kind() == FileError::Kind::NotFound)
            return !expected.has_value();
        return opened.error();
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { *opened };
    if (!expected || size != expected->size())
        return false;

    constexpr qint64 chunkBytes = qint64(1) << 20;
    const std::unique_ptr<char[]> chunk(new char[chunkBytes]);
    qint64 offset = 0;
    for (;;) {
        qint64 count = 0;
        if (!readInto(closer.fd, chunk.get(), chunkBytes, count))
            return FileError::fromErrno(errno, path);
        if (count == 0)
            return offset == expected->size();
        // Also catches a file that grew since fstat.
        if (offset + count > expected->size()
            || std::memcmp(chunk.get(), expected->data() + offset, size_t(count)) != 0)
            return false;
        offset += count;
    }
}

FileResult<QByteArray> BoundedFile::read(const QString &path, qint64 maximumBytes, Links links)
{
    qint64 size = 0;
    const auto opened = openPlainFile(path, maximumBytes, links, size);
    if (!opened)
        return opened.error();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { *opened };
    const int fd = closer.fd;

    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 count = 0;
    if (!readInto(fd, bytes.data(), size, count))
        return FileError::fromErrno(errno, path);
    bytes.truncate(qsizetype(count));
    if (count < size)
        return bytes;
    // The file may have grown since fstat: take the rest, still within the limit.
    char chunk[65536];
    for (;;) {
        qint64 more = 0;
        if (!readInto(fd, chunk, qint64(sizeof chunk), more))
            return FileError::fromErrno(errno, path);
        if (more == 0)
            return bytes;
        if (bytes.size() + more > maximumBytes)
            return FileError(FileError::Kind::TooLarge, path, 0, maximumBytes);
        bytes.append(chunk, qsizetype(more));
    }
}

} // namespace sleevebox
