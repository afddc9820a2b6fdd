#include "core/store/bounded_file.h"

#include "core/store/file_digest.h"

#include <QFile>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sleevebox {

namespace {

// Reads until the buffer is full or the file ends; false on an error. From
// `offset` when given (the file position left alone), else from the position.
bool readInto(int fd, char *data, qint64 capacity, qint64 &count, std::optional<qint64> offset = std::nullopt)
{
    count = 0;
    while (count < capacity) {
        const size_t chunk = size_t(std::min<qint64>(capacity - count, qint64(1) << 30));
        const ssize_t got = offset ? ::pread(fd, data + count, chunk, off_t(*offset + count))
                                   : ::read(fd, data + count, chunk);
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

// Whether the open file holds the bytes `expected` names, its size already
// found equal: the blocks are read and digested on several threads at once.
FileResult<bool> holdsInBlocks(int fd, const QString &path, const BlockDigest &expected)
{
    const qint64 blocks = (expected.size + BlockDigest::blockBytes - 1) / BlockDigest::blockBytes;
    QByteArray digests(qsizetype(blocks) * 32, Qt::Uninitialized);
    std::atomic<int> failedErrno { 0 };
    std::atomic<bool> shorter { false };
    BlockDigest::forEachBlock(blocks, [&](qint64 i) {
        if (failedErrno.load(std::memory_order_relaxed) != 0 || shorter.load(std::memory_order_relaxed))
            return;
        const qint64 offset = i * BlockDigest::blockBytes;
        const qint64 length = std::min<qint64>(BlockDigest::blockBytes, expected.size - offset);
        const std::unique_ptr<char[]> block(new char[size_t(length)]);
        qint64 count = 0;
        if (!readInto(fd, block.get(), length, count, offset)) {
            int none = 0;
            failedErrno.compare_exchange_strong(none, errno);
            return;
        }
        if (count < length) {
            shorter = true;
            return;
        }
        BlockDigest::digestBlock(QByteArrayView(block.get(), qsizetype(length)), digests.data() + i * 32);
    });
    if (const int error = failedErrno.load())
        return FileError::fromErrno(error, path);
    if (shorter)
        return false;
    // A file that grew since fstat holds other bytes.
    char more = 0;
    qint64 extra = 0;
    if (!readInto(fd, &more, 1, extra, expected.size))
        return FileError::fromErrno(errno, path);
    return extra == 0 && BlockDigest::of(expected.size, digests) == expected;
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

FileResult<bool> BoundedFile::holds(const QString &path, const std::optional<BlockDigest> &expected,
    qint64 maximumBytes, Links links, const std::function<void(QByteArrayView)> &copy)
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
    if (!copy)
        return holdsInBlocks(closer.fd, path, *expected);

    // Read in order for the copy, a few blocks at a time, each group's blocks
    // digested side by side.
    constexpr qint64 blockBytes = BlockDigest::blockBytes;
    constexpr qint64 groupBytes = 8 * blockBytes;
    const std::unique_ptr<char[]> group(new char[groupBytes]);
    QByteArray digests;
    qint64 offset = 0;
    for (;;) {
        qint64 count = 0;
        if (!readInto(closer.fd, group.get(), groupBytes, count))
            return FileError::fromErrno(errno, path);
        if (count == 0)
            return BlockDigest::of(offset, digests) == *expected;
        // Also catches a file that grew since fstat.
        if (offset + count > expected->size)
            return false;
        const qsizetype first = digests.size();
        const qint64 blocks = (count + blockBytes - 1) / blockBytes;
        digests.resize(first + qsizetype(blocks) * 32);
        BlockDigest::forEachBlock(blocks, [&](qint64 i) {
            const qint64 at = i * blockBytes;
            BlockDigest::digestBlock(QByteArrayView(group.get() + at, qsizetype(std::min(blockBytes, count - at))),
                digests.data() + first + i * 32);
        });
        copy(QByteArrayView(group.get(), qsizetype(count)));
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

FileResult<std::unique_ptr<FileInPieces>> FileInPieces::open(
    const QString &path, qint64 maximumBytes, BoundedFile::Links links, qsizetype window)
{
    qint64 size = 0;
    const auto opened = openPlainFile(path, maximumBytes, links, size);
    if (!opened)
        return opened.error();
    std::unique_ptr<FileInPieces> file(new FileInPieces);
    file->m_path = path;
    file->m_fd = *opened;
    file->m_maximumBytes = maximumBytes;
    file->m_openedSize = size;
    file->m_window = std::max<qsizetype>(window, 1);
    if (const auto hook = g_openedHook.load(std::memory_order_acquire))
        hook(path);
    // Room up to the limit, one byte past it to see a file that grew beyond.
    if (!file->m_buffer.reserve(qsizetype(maximumBytes) + 1))
        return FileError::fromErrno(ENOMEM, path);
    file->m_reader = std::thread([raw = file.get()] { raw->readAll(); });
    return file;
}

FileInPieces::~FileInPieces()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileInPieces::readAll()
{
    // Pieces of one digest block: each is digested as soon as it is read.
    const qsizetype piece = std::min(BlockDigest::blockBytes, m_window);
    qsizetype count = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || count - m_wanted < m_window; });
            if (m_stopping)
                return;
        }
        qint64 got = 0;
        const qint64 room = m_maximumBytes + 1 - count;
        const bool read = readInto(m_fd, m_buffer.data() + count, std::min<qint64>(piece, room), got);
        const int error = errno;
        std::optional<FileError> failure;
        if (!read)
            failure = FileError::fromErrno(error, m_path);
        else if (count + got > m_maximumBytes)
            failure = FileError(FileError::Kind::TooLarge, m_path, 0, m_maximumBytes);
        if (failure || got == 0) {
            const std::lock_guard lock(m_mutex);
            m_failure = failure;
            m_ended = true;
            m_changed.notify_all();
            return;
        }
        // Handed on first, digested while the parse goes on; given back only once digested.
        {
            const std::lock_guard lock(m_mutex);
            m_count = count + qsizetype(got);
            m_changed.notify_all();
        }
        m_digester.add(QByteArrayView(m_buffer.data() + count, qsizetype(got)));
        count += qsizetype(got);
        const std::lock_guard lock(m_mutex);
        m_digested = count;
        m_changed.notify_all();
    }
}

void FileInPieces::release(QByteArrayView part)
{
    {
        std::unique_lock lock(m_mutex);
        const qsizetype end = qsizetype(part.data() + part.size() - m_buffer.data());
        m_changed.wait(lock, [&] { return m_digested >= end || m_ended || m_stopping; });
    }
    m_buffer.release(part);
}

qsizetype FileInPieces::fill(qsizetype wanted)
{
    std::unique_lock lock(m_mutex);
    if (wanted > m_wanted) {
        m_wanted = wanted;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return m_count >= wanted || m_ended; });
    // A failed read ends the bytes where it failed; finish() or stop() tells why.
    return m_count;
}

qsizetype FileInPieces::size()
{
    const std::lock_guard lock(m_mutex);
    return m_count;
}

std::optional<FileError> FileInPieces::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    // A file that grew past the limit fails as a whole read of it does.
    struct stat info { };
    if (!m_failure && ::fstat(m_fd, &info) == 0 && info.st_size > m_maximumBytes)
        m_failure = FileError(FileError::Kind::TooLarge, m_path, 0, m_maximumBytes);
    return m_failure;
}

FileResult<BlockDigest> FileInPieces::finish()
{
    fill(std::numeric_limits<qsizetype>::max());
    if (m_reader.joinable())
        m_reader.join();
    if (m_failure)
        return *m_failure;
    return m_digester.result();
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
