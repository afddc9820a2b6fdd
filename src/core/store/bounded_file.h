#pragma once

#include "core/store/file_digest.h"
#include "core/store/file_error.h"
#include "core/store/releasable_buffer.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>

namespace sleevebox {

// Reads outside files only when they are plain files whose size is known and
// within a limit, checked before any byte is read, so a huge file, a pipe or a
// device can never make the program hang or exhaust its memory.
class BoundedFile {
public:
    enum class Links {
        Refuse, // a symbolic link at the path fails as NotRegularFile
        Follow, // a link to a plain file is read like the file
    };

    // NotFound when nothing is there; NotRegularFile for links (unless followed),
    // folders, pipes and devices; TooLarge when the file holds more than
    // maximumBytes, also when it grew while being read.
    static FileResult<QByteArray> read(const QString &path, qint64 maximumBytes, Links links = Links::Refuse);

    // read() into memory whose parts can be given back once used.
    static FileResult<ReleasableBuffer> readReleasable(
        const QString &path, qint64 maximumBytes, Links links = Links::Refuse);

    // Whether the file holds exactly the bytes of `expected` (nothing there, for
    // no digest), read in chunks, so checking a large file costs no buffer of
    // its size. Errors as read() gives them, except that a missing file is an answer.
    // Each chunk read is also handed to `copy`, so the bytes can go on
    // elsewhere without a buffer of the file's size.
    // Without `copy`, the file's blocks are read and digested on several threads.
    static FileResult<bool> holds(const QString &path, const std::optional<BlockDigest> &expected, qint64 maximumBytes,
        Links links = Links::Refuse, const std::function<void(QByteArrayView)> &copy = {});

    // Called once the file is open and its size taken, before any byte is
    // read: tests grow or cut the file there.
    using OpenedHook = void (*)(const QString &path);
    static void setOpenedHook(OpenedHook hook);
};

// A file read in order on a thread of its own, at most a window ahead of
// what its user has asked for, its BlockDigest taken on the way, into memory
// whose used parts can be given back: a user that gives back what it has used
// never holds a large file whole. The checks and errors of BoundedFile::read().
class FileInPieces {
public:
    // A few digest blocks: more read ahead only stayed resident beside the
    // library during the start-up's check of the newest snapshot.
    static constexpr qsizetype defaultWindow = qsizetype(4) << 20;

    // Nothing is read before the first fill().
    static FileResult<std::unique_ptr<FileInPieces>> open(const QString &path, qint64 maximumBytes,
        BoundedFile::Links links = BoundedFile::Links::Refuse, qsizetype window = defaultWindow);
    // Stops the reading and waits for it.
    ~FileInPieces();
    FileInPieces(const FileInPieces &) = delete;
    FileInPieces &operator=(const FileInPieces &) = delete;

    // Where the bytes are put; it never moves.
    const char *data() { return m_buffer.data(); }
    char *writableData() { return m_buffer.data(); }
    // The size the file had when it was opened.
    qint64 openedSize() const { return m_openedSize; }
    // Waits until the bytes before `wanted` are read or the file has ended
    // or failed; gives how many bytes are there.
    qsizetype fill(qsizetype wanted);
    // How many bytes are read so far.
    qsizetype size();
    // Gives back the whole pages inside `part`.
    void release(QByteArrayView part);
    // Reads to the end, then the digest of every byte; the first failure of
    // the read (TooLarge when the file grew past the limit) instead.
    FileResult<BlockDigest> finish();
    // Stops the reading where it is; its failure so far, if any.
    std::optional<FileError> stop();

private:
    FileInPieces() = default;
    void readAll();

    QString m_path;
    int m_fd = -1;
    qint64 m_maximumBytes = 0;
    qint64 m_openedSize = 0;
    qsizetype m_window = defaultWindow;
    ReleasableBuffer m_buffer;
    BlockDigester m_digester;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_count = 0;
    qsizetype m_digested = 0;
    qsizetype m_wanted = 0;
    bool m_ended = false;
    bool m_stopping = false;
    std::optional<FileError> m_failure;
    std::thread m_reader;
};

} // namespace sleevebox
