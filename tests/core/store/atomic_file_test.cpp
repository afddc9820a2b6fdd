#include "core/store/atomic_file.h"
#include "support/killed_child.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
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

// The last word before the rename: asked once the new bytes are synced (the
// file still holds the old ones), and a no leaves the old file and nothing else.
TEST(AtomicFileTest, ReplacesOnlyWhenTheLastCheckAllows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"collection.json"_s);
    ASSERT_FALSE(AtomicFile::write(path, "old"));
    for (const bool allow : { false, true }) {
        QByteArray seen;
        const auto status = AtomicFile::write(path, "new", AtomicFile::Access::Shared, [&] {
            seen = contents(path);
            return allow;
        });
        EXPECT_EQ(seen, "old");
        EXPECT_EQ(contents(path), allow ? "new" : "old");
        EXPECT_EQ(status.has_value(), !allow);
        if (status) {
            EXPECT_EQ(status->kind(), FileError::Kind::Cancelled);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"collection.json"_s });
    }
}

TEST(AtomicFileTest, PrivateFilesAreOwnerOnlyWhateverTheUmask)
{
    using Writer = sleevebox::FileStatus (*)(const QString &, QByteArrayView, AtomicFile::Access);
    for (const Writer write : { Writer(&AtomicFile::write), Writer(&AtomicFile::writeUnsyncedNew) }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"secret.json"_s);
        const mode_t saved = ::umask(0);
        const auto failed = write(path, "x", AtomicFile::Access::Private);
        ::umask(saved);
        ASSERT_FALSE(failed);
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(contents(path), "x");
    }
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
            AtomicFile::setStageHook(sleevebox::test::killAt(c.stage));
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

TEST(AtomicFileTest, RemovesOnlyItsOwnStaleTemporaryFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"collection.json"_s);
    ASSERT_FALSE(AtomicFile::write(path, "library"));
    const auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
    };
    // A write killed after creating its temporary file, as the real writer names it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile::setStageHook(sleevebox::test::killAt(AtomicFile::Stage::Written));
        AtomicFile::write(path, "new library");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    touch(u".collection.json.1a2b3c.tmp"_s);
    const QStringList kept = {
        u"collection.json"_s,
        u".collection.json.1A2B.tmp"_s, // not base 36 in lower case
        u".collection.json..tmp"_s,
        u".collection.json.12345678901234.tmp"_s, // longer than 64 bits in base 36
        u".other.json.1a2b.tmp"_s, // another file's
        u"collection.json.1a2b.tmp"_s, // not hidden
        u".collection.json.1a2b.tmp.keep"_s,
    };
    for (const QString &name : kept.sliced(1))
        touch(name);
    ASSERT_TRUE(QFile::link(dir.filePath(u"collection.json"_s), dir.filePath(u".collection.json.zz.tmp"_s)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u".collection.json.yy.tmp"_s));

    EXPECT_EQ(AtomicFile::removeStaleTemporaryFiles(path), 2);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected = kept + QStringList { u".collection.json.zz.tmp"_s, u".collection.json.yy.tmp"_s };
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(contents(path), "library");

    // In a folder only the app writes, any file's temporary files go.
    EXPECT_EQ(AtomicFile::removeStaleTemporaryFilesIn(dir.path()), 1); // ".other.json.1a2b.tmp"
}

// Written without syncs, a file is still whole, private and alone in its
// folder; the syncs that make it durable afterwards report a missing file.
TEST(AtomicFileTest, UnsyncedWritesAreWholeAndSyncedAfterwards)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(u"a"_s);
    const QString second = dir.filePath(u"b"_s);
    ASSERT_FALSE(AtomicFile::writeUnsynced(first, "first", AtomicFile::Access::Private));
    ASSERT_FALSE(AtomicFile::writeUnsynced(second, "second", AtomicFile::Access::Private));
    ASSERT_FALSE(AtomicFile::writeUnsynced(second, "again", AtomicFile::Access::Private));
    EXPECT_EQ(contents(first), "first");
    EXPECT_EQ(contents(second), "again");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(second).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { u"a"_s, u"b"_s }));

    EXPECT_FALSE(AtomicFile::syncFiles({ first, second }));
    EXPECT_FALSE(AtomicFile::syncFileSystem(dir.path()));
    const auto missing = AtomicFile::syncFiles({ first, dir.filePath(u"gone"_s) });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), FileError::Kind::NotFound);
    EXPECT_TRUE(AtomicFile::syncFileSystem(dir.filePath(u"gone"_s)));
    EXPECT_TRUE(AtomicFile::writeUnsynced(dir.filePath(u"none/c"_s), "c", AtomicFile::Access::Private));
}

// A new file leaves nothing else; one already there is refused and kept as
// it was.
TEST(AtomicFileTest, UnsyncedNewFilesNeverReplaceOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a"_s);
    ASSERT_FALSE(AtomicFile::writeUnsyncedNew(path, "first", AtomicFile::Access::Private));
    const auto refused = AtomicFile::writeUnsyncedNew(path, "second", AtomicFile::Access::Private);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorNumber(), EEXIST);
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { u"a"_s });

    const auto missing = AtomicFile::writeUnsyncedNew(dir.filePath(u"none/b"_s), "b", AtomicFile::Access::Private);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), FileError::Kind::NotFound);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"none"_s)));
}

// Past the file cache in whole blocks and the rest through it: every byte
// lands, from memory at any address or at a page's start, in a private file,
// also where the file system takes no direct writes (memory-backed folders
// on older systems).
TEST(AtomicFileTest, UncachedWritesHoldEveryByte)
{
    QByteArray source(3 * 1024 * 1024 + 3 * 4096 + 9, Qt::Uninitialized);
    for (qsizetype i = 0; i < source.size(); ++i)
        source[i] = char((i * 131 + i / 4096) % 251);
    QByteArray aligned = AtomicFile::pageAlignedBytes(source.size());
    aligned.append(source);
    ASSERT_EQ(reinterpret_cast<quintptr>(aligned.constData()) % 4096, 0u);
    QTemporaryDir disk;
    QTemporaryDir memory(u"/dev/shm/atomic-file-test-XXXXXX"_s);
    for (const QString &folder : { disk.path(), memory.isValid() ? memory.path() : disk.path() }) {
        for (const auto &[size, start] : { std::pair<qsizetype, const char *>(0, source.constData() + 1),
                 { 1, source.constData() + 1 }, { 4096, source.constData() + 1 },
                 { 1024 * 1024 + 1, source.constData() + 1 }, { source.size() - 1, source.constData() + 1 },
                 { 4096, aligned.constData() }, { source.size(), aligned.constData() } }) {
            SCOPED_TRACE(folder.toStdString() + " " + std::to_string(size));
            const QString path = folder + u"/manifest"_s;
            const QByteArrayView bytes(start, size); // at an odd address or a page's start
            ASSERT_FALSE(AtomicFile::writeUncached(path, bytes, AtomicFile::Access::Private));
            EXPECT_TRUE(contents(path) == bytes);
            struct stat info { };
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { u"manifest"_s });
        }
    }
}
