#pragma once

#include "core/store/file_error.h"

#include <QString>

#include <sys/types.h>

struct stat;

namespace sleevebox {

// The identity of a file at one moment, from lstat (a link is not followed).
// An unchanged stamp is taken to mean an unchanged file, so every field that a
// replacement or an in-place write would move is kept, the device number whole.
struct FileStamp {
    dev_t device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    // The stamp of a regular file; anything else (a link, a folder, nothing) fails
    // with the Corrupt kind, as a file whose identity can't be vouched for.
    static FileResult<FileStamp> read(const QString &path);
    static FileStamp fromStat(const struct stat &info);

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

} // namespace sleevebox
