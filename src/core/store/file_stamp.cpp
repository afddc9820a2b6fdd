/*
 * Takes a file's identity from its stat data, so that comparing two stamps shows whether it was
 * replaced or written in between.
 */
#include "core/store/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

namespace sleevebox {

FileStamp FileStamp::fromStat(const struct stat &info)
{
    FileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedSeconds = info.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = info.st_mtim.tv_nsec;
    // The change time moves even when a program sets the modification time back after writing.
    stamp.changedSeconds = info.st_ctim.tv_sec;
    stamp.changedNanoseconds = info.st_ctim.tv_nsec;
    return stamp;
}

FileResult<FileStamp> FileStamp::read(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileError::corrupt(path);
    return fromStat(info);
}

} // namespace sleevebox
