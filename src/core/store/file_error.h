#pragma once

#include "core/base/result.h"

#include <QString>

namespace sleevebox {

// A failure of the file system or of a file's content, as a value. The kinds are
// the distinctions callers act on: a missing file is often not an error at all,
// and a corrupt or changed file must never be mistaken for a plain I/O failure.
class FileError {
public:
    enum class Kind {
        NotFound, // nothing exists at the path
        NotRegularFile, // a link, folder, pipe or device where a plain file was expected
        TooLarge, // the file is larger than the reader's limit
        Corrupt, // content or identity is not what was expected
        WriteUnverified, // bytes just written did not read back the same
        Cancelled, // the operation was asked to stop
        System, // any other error of the system, with its errno
    };

    FileError() = default;
    FileError(Kind kind, QString path, int errorNumber = 0, qint64 limit = 0);

    static FileError fromErrno(int errorNumber, const QString &path);
    static FileError corrupt(const QString &path) { return FileError(Kind::Corrupt, path); }
    static FileError cancelled() { return FileError(Kind::Cancelled, QString()); }

    Kind kind() const { return m_kind; }
    const QString &path() const { return m_path; }
    // The errno behind a System error (and behind NotFound when it came from one).
    int errorNumber() const { return m_errorNumber; }
    qint64 limit() const { return m_limit; }

    // A plain sentence for the user naming the file involved.
    QString message() const;

    friend bool operator==(const FileError &, const FileError &) = default;

private:
    Kind m_kind = Kind::System;
    QString m_path;
    int m_errorNumber = 0;
    qint64 m_limit = 0;
};

template <typename T> using FileResult = Result<T, FileError>;
using FileStatus = Status<FileError>;

} // namespace sleevebox
