/*
 * These tests check that a file's stamp stays equal while the file is untouched and differs once
 * it is replaced or its modification time moves, even if the bytes are the same. Stamps exist for
 * regular files only, and links are not followed.
 */
#include "core/store/file_stamp.h"

#include "core/store/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using sleevebox::AtomicFile;
using sleevebox::FileError;
using sleevebox::FileStamp;

TEST(FileStampTest, ChangesWithAnyReplacementOrTouch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"blob"_s);
    ASSERT_FALSE(AtomicFile::write(path, "same bytes"));
    const auto first = FileStamp::read(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(*FileStamp::read(path), *first);
    EXPECT_EQ(first->size, 10);

    // Same bytes written again: a new inode.
    ASSERT_FALSE(AtomicFile::write(path, "same bytes"));
    EXPECT_NE(*FileStamp::read(path), *first);

    // Only the modification time moves, by one nanosecond.
    const auto before = *FileStamp::read(path);
    // Flipping the lowest bit moves the time by one nanosecond and stays in the valid range: 500
    // becomes 501, and 999,999,999 becomes 999,999,998.
    const struct timespec times[2]
        = { { 0, UTIME_OMIT }, { time_t(before.modifiedSeconds), long(before.modifiedNanoseconds) ^ 1 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const auto after = *FileStamp::read(path);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.inode, before.inode);
}

TEST(FileStampTest, OnlyRegularFilesHaveStamps)
{
    QTemporaryDir dir;
    ASSERT_FALSE(AtomicFile::write(dir.filePath(u"file"_s), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath(u"file"_s), dir.filePath(u"link"_s)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    for (const QString &name : { u"link"_s, u"folder"_s, u"missing"_s }) {
        const auto stamp = FileStamp::read(dir.filePath(name));
        ASSERT_FALSE(stamp) << qPrintable(name);
        // A missing file gives the same kind of error as a link or a folder here, so callers can't
        // tell them apart by kind.
        EXPECT_EQ(stamp.error().kind(), FileError::Kind::Corrupt);
    }
}
