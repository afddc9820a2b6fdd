/*
 * Makes, locks and removes the temporary folders in which new files are prepared. An flock on the
 * folder's own descriptor marks it as in use: create() keeps that descriptor open in m_lockFd, and
 * removeAbandoned() deletes a folder only after getting the same lock without waiting. Both
 * removal paths share removeFolder(), which empties a folder through descriptors before removing
 * it by path.
 */
#include "core/store/staging_folder.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

bool isStagingName(QStringView name, QLatin1StringView prefix)
{
    // mkdtemp's six letters and digits.
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    const QStringView random = name.sliced(prefix.size());
    return std::all_of(random.begin(), random.end(),
        [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

// Removes the entries under the open folder `fd` (never following a link, at
// most `depth` folders down), then closes it.
void removeEntries(int fd, int depth)
{
    // On success the stream owns `fd`, so closedir() closes it; only the failure path closes it
    // directly.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Plain files and links go at once. A folder makes this call fail and is opened below,
        // unless the depth is used up.
        if (::unlinkat(fd, entry->d_name, 0) == 0 || depth <= 0)
            continue;
        const int inner = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            removeEntries(inner, depth - 1);
            ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
        }
    }
    ::closedir(dir);
}

void removeFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With 2, files in the folder, in a/ and in a/b/ are removed, but a folder a/b/c/ stays, and
    // then its parents stay too.
    if (fd >= 0)
        removeEntries(fd, 2);
    ::rmdir(path.constData());
}

} // namespace

StagingFolder::~StagingFolder()
{
    remove();
}

void StagingFolder::remove()
{
    // The content goes while the lock is still held, so no clean-up works on the same folder
    // meanwhile.
    if (!m_path.isEmpty())
        removeFolder(m_path);
    m_path.clear();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

FileStatus StagingFolder::create(const QString &parent, QLatin1StringView prefix)
{
    remove();
    // A clean-up may take a folder between its making and its locking; a
    // folder found removed once locked is given up for a new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern = QFile::encodeName(parent + u'/' + prefix + u"XXXXXX"_s);
        if (!::mkdtemp(pattern.data()))
            return FileError::fromErrno(errno, parent);
        const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info { };
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0) {
            // Saved first, because close() and rmdir() may overwrite errno.
            const int error = errno;
            ::close(fd);
            ::rmdir(pattern.constData());
            return FileError::fromErrno(error, QFile::decodeName(pattern));
        }
        // An open descriptor outlives its folder's name; no links left means the folder was
        // deleted before the lock was won.
        if (info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_path = pattern;
        m_lockFd = fd;
        return std::nullopt;
    }
    return FileError::fromErrno(ENOENT, parent);
}

int StagingFolder::removeAbandoned(const QString &parent, QLatin1StringView prefix)
{
    const QStringList names = QDir(parent).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : names) {
        if (!isStagingName(name, prefix))
            continue;
        const QByteArray path = QFile::encodeName(parent + u'/' + name);
        struct stat info { };
        // Never through a link, never another user's folder, never a live writer's.
        if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live writer's lock makes this fail at once, and its folder is skipped.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeFolder(path);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

} // namespace sleevebox
