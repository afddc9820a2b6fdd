/*
 * Gives each recovery a fresh folder of its own and stores copies there that count as written only
 * once they have been read back equal.
 */
#include "core/store/recovery_folder.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/folder.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString RecoveryFolder::folderName = u"Recovery"_s;

FileResult<QString> RecoveryFolder::create(const QString &libraryFolder)
{
    const QString root = libraryFolder + u'/' + folderName;
    if (FileStatus failed = Folder::makePath(root, 0700))
        return *failed;
    // The random name keeps recoveries of the same library apart, so one never writes over
    // another's copies.
    const QString folder = root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (FileStatus failed = Folder::makePath(folder, 0700))
        return *failed;
    return folder;
}

FileStatus RecoveryFolder::writeVerified(const QString &path, QByteArrayView bytes)
{
    if (FileStatus failed = AtomicFile::write(path, bytes, AtomicFile::Access::Private))
        return failed;
    const FileResult<QByteArray> back = BoundedFile::read(path, bytes.size());
    // A failed read and differing bytes give the same error kind, so callers can't tell the two
    // apart.
    if (!back || QByteArrayView(*back) != bytes)
        return FileError(FileError::Kind::WriteUnverified, path);
    return std::nullopt;
}

} // namespace sleevebox
