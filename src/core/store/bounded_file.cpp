#include "core/store/bounded_file.h"

#include <QFile>

#include <cerrno>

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

FileResult<QByteArray> BoundedFile::read(const QString &path, qint64 maximumBytes, Links links)
{
    // O_NONBLOCK keeps opening a pipe from waiting for a writer; fstat refuses it next.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP && links == Links::Refuse)
            return FileError(FileError::Kind::NotRegularFile, path, ELOOP);
        return FileError::fromErrno(errno, path);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return FileError::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        return FileError(FileError::Kind::NotRegularFile, path);
    if (info.st_size < 0 || info.st_size > maximumBytes)
        return FileError(FileError::Kind::TooLarge, path, 0, maximumBytes);

    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qint64 count = 0;
    if (!readInto(fd, bytes.data(), info.st_size, count))
        return FileError::fromErrno(errno, path);
    bytes.truncate(qsizetype(count));
    if (count < info.st_size)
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
