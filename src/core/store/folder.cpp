/*
 * Creates a folder by trying the deepest one first and climbing to its parent only when that is
 * missing, then trying again on the way down.
 */
#include "core/store/folder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace sleevebox {

FileStatus Folder::makePath(const QString &path, mode_t mode)
{
    // A clean absolute path has no trailing slash or "..", so cutting at the last slash gives the
    // parent.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray name = QFile::encodeName(clean);
    if (::mkdir(name.constData(), mode) == 0) {
        // mkdir() takes the umask off the mode; chmod() does not.
        if ((mode & 0077) == 0 && ::chmod(name.constData(), mode) != 0)
            return FileError::fromErrno(errno, clean);
        return std::nullopt;
    }
    if (errno == EEXIST) {
        struct stat info { };
        // stat() follows links, so a link to a folder counts as an existing folder here, unlike in
        // isRealFolder().
        if (::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return std::nullopt;
        return FileError::fromErrno(ENOTDIR, clean);
    }
    if (errno != ENOENT)
        return FileError::fromErrno(errno, clean);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash <= 0)
        return FileError::fromErrno(ENOENT, clean);
    if (FileStatus failed = makePath(clean.left(slash), 0777))
        return failed;
    if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST)
        return FileError::fromErrno(errno, clean);
    if ((mode & 0077) == 0 && ::chmod(name.constData(), mode) != 0)
        return FileError::fromErrno(errno, clean);
    return std::nullopt;
}

bool Folder::isRealFolder(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace sleevebox
