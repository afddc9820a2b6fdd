#include "core/store/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using sleevebox::AtomicFile;
using sleevebox::FileError;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

AtomicFile::Stage g_killAt;

void killAtStage(AtomicFile::Stage stage, const QString &)
{
    if (stage == g_killAt)
        ::raise(SIGKILL);
}

} // namespace

TEST(AtomicFileTest, ReplacesWholeFileAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"collection.json"_s);
    ASSERT_FALSE(AtomicFile::write(path, "first"));
    ASSERT_FALSE(AtomicFile::write(path, "second"));
    EXPECT_EQ(contents(path), "second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"collection.json"_s });
}

TEST(AtomicFileTest, PrivateFilesAreOwnerOnlyWhateverTheUmask)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"secret.json"_s);
    const mode_t saved = ::umask(0);
    const auto failed = AtomicFile::write(path, "x", AtomicFile::Access::Private);
    ::umask(saved);
    ASSERT_FALSE(failed);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AtomicFileTest, MissingFolderFailsWithoutCreatingAnything)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"absent"_s);
    const auto failed = AtomicFile::write(folder + u"/collection.json"_s, "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), FileError::Kind::NotFound);
    EXPECT_FALSE(QFile::exists(folder));
}

// A process killed at any moment of a write leaves the old file or the new one.
TEST(AtomicFileTest, KilledWriterLeavesOldOrNewFile)
{
    const struct {
        AtomicFile::Stage stage;
        QByteArray expected;
    } cases[] = {
        { AtomicFile::Stage::Created, "old content" },
        { AtomicFile::Stage::Written, "old content" },
        { AtomicFile::Stage::Renamed, "new content, longer than the old one" },
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"collection.json"_s);
        ASSERT_FALSE(AtomicFile::write(path, "old content"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = c.stage;
            AtomicFile::setStageHook(killAtStage);
            AtomicFile::write(path, "new content, longer than the old one");
            ::_exit(0); // not reached: the hook kills the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(contents(path), c.expected) << int(c.stage);
        // A left-over temporary file is hidden and never read as the library.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name != u"collection.json"_s) {
                EXPECT_TRUE(name.startsWith(u".collection.json."_s) && name.endsWith(u".tmp"_s)) << qPrintable(name);
            }
        }
    }
}
