/*
 * Checks what a collection archive write leaves behind when its process dies, and which leftovers
 * a cleanup may delete. The first test forks a writer for each stage, lets a hook kill it there,
 * then reads the archive and writes again over the remains. The second sets up folders by hand and
 * runs the cleanup twice, with a lock held on one of them and then without.
 */
#include "core/backup/collection_archive_v2.h"

#include "archive_samples.h"
#include "support/killed_child.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Stage = CollectionArchiveV2::Stage;

// Hidden and System bring in dot folders and broken links. QDir sorts by name by default, so a
// name that starts with a dot comes before "backup".
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

CollectionBackup oldBackup()
{
    return CollectionBackup(documentOf({ copy(7) }), {}, Timestamp(1));
}

} // namespace

TEST(CollectionArchiveCrash, KilledWriterLeavesTheOldOrTheCompleteNewArchive)
{
    // Only the rename puts the new archive in place; a death at any earlier stage must leave the
    // old one readable.
    const struct {
        Stage stage;
        bool replaced;
    } cases[] = {
        { Stage::Created, false },
        { Stage::Blob, false },
        { Stage::Synced, false },
        { Stage::Verified, false },
        { Stage::Renamed, true },
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"backup.sleeveboxbackup"_s);
        ASSERT_FALSE(CollectionArchiveV2::write(oldBackup(), path));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set after the fork, the hook exists in the child alone, so the parent's own writes
            // run to their end.
            CollectionArchiveV2::setStageHook(test::killAt(c.stage));
            CollectionArchiveV2::write(imageBackup(), path);
            ::_exit(0); // not reached: the hook kills the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that got past its stage would reach _exit(0) and fail here, so the check also
        // proves that the hook ran.
        ASSERT_TRUE(WIFSIGNALED(status)) << int(c.stage);
        const auto read = CollectionArchiveV2::process(path, true);
        ASSERT_TRUE(read) << int(c.stage) << qPrintable(read.error().message());
        EXPECT_TRUE(**read == (c.replaced ? imageBackup() : oldBackup())) << int(c.stage);

        // The killed write left its hidden folder; the next write removes it.
        const QStringList left = entries(dir.path());
        ASSERT_EQ(left.size(), 2) << int(c.stage);
        EXPECT_TRUE(left.first().startsWith(u".sleevebox-backup-"_s)) << qPrintable(left.first());
        ASSERT_FALSE(CollectionArchiveV2::write(oldBackup(), path));
        EXPECT_EQ(entries(dir.path()), QStringList { u"backup.sleeveboxbackup"_s }) << int(c.stage);
    }
}

TEST(CollectionArchiveCrash, CleanupSparesLiveWritersLinksAndOtherNames)
{
    QTemporaryDir dir;
    const QString live = dir.filePath(u".sleevebox-backup-Live01"_s);
    const QString stale = dir.filePath(u".sleevebox-backup-Stale1"_s);
    // Each name misses the pattern in one way: seven characters after the prefix instead of six,
    // no leading dot, or a dot among the six.
    const QStringList kept
        = { u".sleevebox-backup-toolong"_s, u"sleevebox-backup-abcdef"_s, u".sleevebox-backup-ab.def"_s };
    for (const QString &name : QStringList { live, stale } + kept) {
        const QString folder = name.startsWith(u'/') ? name : dir.filePath(name);
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(writeFile(folder + u"/Sleevebox.backup"_s, "partial"));
    }
    const QString target = dir.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(writeFile(target + u"/keep"_s, "keep"));
    // The link's name fits the pattern, but neither it nor the folder it points to may be treated
    // as a leftover.
    ASSERT_TRUE(QFile::link(target, dir.filePath(u".sleevebox-backup-Link01"_s)));

    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so it also holds against another open of
    // the folder within this same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(CollectionArchiveV2::removeStaleReplacementFolders(dir.path()), 1);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live + u"/Sleevebox.backup"_s));
    EXPECT_TRUE(QFile::exists(target + u"/keep"_s));
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << qPrintable(name);
    ::close(held);
    // Closing the descriptor released the lock, so the folder spared before is now the one
    // removed.
    EXPECT_EQ(CollectionArchiveV2::removeStaleReplacementFolders(dir.path()), 1);
    EXPECT_FALSE(QFile::exists(live));
}
