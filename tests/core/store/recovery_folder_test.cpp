/*
 * Checks on the real file system that a recovery folder and the file written into it are open to
 * their owner alone, and that a plain file occupying the folder's name gives an error with a
 * message.
 */
#include "core/store/recovery_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using sleevebox::RecoveryFolder;

namespace {

mode_t modeOf(const QString &path)
{
    // The mask drops the file type and keeps the permission bits. A failed lstat gives 0, which
    // matches none of the modes expected below.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST(RecoveryFolderTest, FoldersAndFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    // Under 022 a plain mkdir would typically give 0755, so 0700 has to come from create(). The
    // mask belongs to the whole process and is put back before the first ASSERT can return.
    const mode_t saved = ::umask(022);
    const auto first = RecoveryFolder::create(dir.path());
    const auto second = RecoveryFolder::create(dir.path());
    ::umask(saved);
    ASSERT_TRUE(first) << qPrintable(first.error().message());
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).dir().path(), dir.filePath(u"Recovery"_s));
    EXPECT_EQ(modeOf(dir.filePath(u"Recovery"_s)), 0700u);
    EXPECT_EQ(modeOf(*first), 0700u);

    const QString file = *first + u"/damaged-collection.json"_s;
    ASSERT_FALSE(RecoveryFolder::writeVerified(file, "damaged bytes"));
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(RecoveryFolderTest, AFileInTheWayIsAnError)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(u"Recovery"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto folder = RecoveryFolder::create(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().message().isEmpty());
}
