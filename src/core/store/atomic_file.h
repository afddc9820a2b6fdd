#pragma once

#include "core/store/file_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace sleevebox {

// Replaces a file whole or not at all: the bytes go to a hidden temporary file in
// the destination folder, are synced, renamed over the destination, and the folder
// is synced so the rename itself survives a crash. The folder must exist.
class AtomicFile {
public:
    enum class Access {
        Shared, // 0666 less the umask, like any new file
        Private, // 0600: the file holds the user's private data
    };

    static FileStatus write(const QString &path, QByteArrayView bytes, Access access = Access::Shared);
    // write() for large bytes that nothing reads back soon: they go to the
    // disk past the system's file cache where the file system allows it,
    // which costs the processor several times less than copying them into it.
    static FileStatus writeUncached(const QString &path, QByteArrayView bytes, Access access);
    // An empty array of room for `capacity` bytes whose first byte starts a
    // page: writeUncached() sends what it holds (while it was never grown
    // past that room) to the disk straight from it, without first copying it.
    static QByteArray pageAlignedBytes(qsizetype capacity);

    // write() without its syncs, for many small files stored together: the
    // file is complete or absent while the process lives, but only durable
    // after syncFiles() (or syncFileSystem()) returns. A file that names them
    // must be written only after that.
    static FileStatus writeUnsynced(const QString &path, QByteArrayView bytes, Access access);
    // writeUnsynced() for a file that is not there yet: the EEXIST error,
    // leaving the file as it is, when it is. Where the file system allows, the
    // file is made without a name and named once complete, so no temporary
    // name is made and renamed: the cheap way to add many files to a large
    // folder.
    static FileStatus writeUnsyncedNew(const QString &path, QByteArrayView bytes, Access access);
    // Makes files written by writeUnsynced() durable: each one and then the
    // folders they are in.
    static FileStatus syncFiles(const QStringList &paths);
    // Makes everything written on the file system holding `folder` durable at
    // once (the cheap way for thousands of files).
    static FileStatus syncFileSystem(const QString &folder);
    // write(), asking `mayReplace` once the new bytes are synced and just before
    // they replace the file: false leaves the file as it was, removes the new
    // bytes and gives the Cancelled error. Lets a check of the file run while
    // its replacement is being written, and still come before the rename.
    static FileStatus write(
        const QString &path, QByteArrayView bytes, Access access, const std::function<bool()> &mayReplace);

    // Flushes a folder's entries (a rename into it) to stable storage; a file
    // system that cannot sync folders counts as done.
    static FileStatus syncFolder(const QString &folder);

    // A write killed before its rename leaves its temporary file behind, as
    // large as the file itself. These remove such files, and only files of
    // exactly this writer's naming owned by this user: the ones of the file at
    // `path`, or those of any file in `folder` (a folder only this app writes).
    // Returns how many were removed.
    static int removeStaleTemporaryFiles(const QString &path);
    static int removeStaleTemporaryFilesIn(const QString &folder);

    // Moments of a write at which tests stop the process to prove that a crash
    // leaves either the old or the new file.
    enum class Stage {
        Created, // temporary file open, nothing written
        Written, // all bytes written, not yet synced
        Renamed, // destination replaced, folder not yet synced
    };
    using StageHook = void (*)(Stage stage, const QString &path);
    static void setStageHook(StageHook hook);
};

// The same write for a file made piece by piece (a long document streamed as it
// is drawn): open() creates the temporary file, append() adds bytes, commit()
// syncs and renames it over the destination. Until the rename the old file stays;
// a stream destroyed or discarded before it removes its temporary file.
class AtomicFileStream {
public:
    explicit AtomicFileStream(QString path, AtomicFile::Access access = AtomicFile::Access::Shared);
    ~AtomicFileStream();
    AtomicFileStream(const AtomicFileStream &) = delete;
    AtomicFileStream &operator=(const AtomicFileStream &) = delete;

    FileStatus open();
    // False once any append has failed; commit() then reports the error.
    bool append(QByteArrayView bytes);
    // append() past the file cache where the file system allows it (see
    // AtomicFile::writeUncached).
    bool appendUncached(QByteArrayView bytes);
    // Writes over bytes already appended: a placeholder whose text is known
    // only later. False, and the error left for commit(), when it fails.
    bool writeAt(qint64 offset, QByteArrayView bytes);
    // Makes what was appended durable now, so that commit() has little left
    // to wait for; a failure is left for commit() to report.
    void sync();
    FileStatus commit(const std::function<bool()> &mayReplace = {});
    // commit() without syncing the file or its folder (see AtomicFile::writeUnsynced).
    FileStatus commitUnsynced();
    void discard();

    const QString &path() const { return m_path; }

private:
    // Notes a file that is not open; true when a write already failed.
    bool failedBefore();
    FileStatus finish(const std::function<bool()> &mayReplace, bool synced);
    QString m_path;
    AtomicFile::Access m_access;
    QByteArray m_temporary;
    int m_fd = -1;
    int m_writeError = 0;
    QByteArray m_staging;
    qint64 m_size = 0;
    qint64 m_writingFrom = 0;
};

} // namespace sleevebox
