#include "core/store/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using sleevebox::AtomicFileStream;
using sleevebox::FileError;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The old file stays whole while the new one is streamed, and only the commit replaces it.
TEST(AtomicFileStreamTest, ReplacesOnlyOnCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"report.pdf"_s);
    ASSERT_FALSE(sleevebox::AtomicFile::write(path, "old"));
    AtomicFileStream stream(path);
    ASSERT_FALSE(stream.open());
    EXPECT_TRUE(stream.append("new "));
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(dir).size(), 2); // the destination and the hidden temporary file
    EXPECT_TRUE(stream.append("bytes"));
    ASSERT_FALSE(stream.commit());
    EXPECT_EQ(contents(path), "new bytes");
    EXPECT_EQ(entries(dir), QStringList { u"report.pdf"_s });
}

// Pieces small and large, over and under the stream's own buffer, arrive in
// order and whole; a stream opened again after a commit starts afresh.
TEST(AtomicFileStreamTest, PiecesOfEverySizeArriveWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.md"_s);
    QByteArray expected;
    AtomicFileStream stream(path);
    for (int round = 0; round < 2; ++round) {
        ASSERT_FALSE(stream.open());
        expected.clear();
        int fill = round;
        for (const qsizetype size : { 10, 64 * 1024 - 1, 64 * 1024, 1024 * 1024, 3 * 1024 * 1024 + 7, 1 }) {
            QByteArray piece(size, Qt::Uninitialized);
            for (char &c : piece)
                c = char('a' + fill++ % 26);
            EXPECT_TRUE(stream.append(piece));
            expected += piece;
        }
        ASSERT_FALSE(stream.commit());
        EXPECT_EQ(contents(path), expected) << round;
    }
}

// A placeholder whose text is known only at the end is written over where it
// lies, in a small piece or inside a large one; a write past what was appended
// fails, and the commit reports it and leaves nothing behind.
TEST(AtomicFileStreamTest, PlaceholdersAreWrittenOverInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.csv"_s);
    AtomicFileStream stream(path);
    ASSERT_FALSE(stream.open());
    const QByteArray large(3 * 1024 * 1024, 'x');
    EXPECT_TRUE(stream.append("digest: 0000\n"));
    EXPECT_TRUE(stream.append(large));
    EXPECT_TRUE(stream.writeAt(8, "beef"));
    EXPECT_TRUE(stream.writeAt(13 + 2 * 1024 * 1024, "middle"));
    EXPECT_TRUE(stream.append("end"));
    ASSERT_FALSE(stream.commit());
    QByteArray expected = "digest: beef\n" + large + "end";
    expected.replace(13 + 2 * 1024 * 1024, 6, "middle");
    EXPECT_EQ(contents(path), expected);

    for (const qint64 offset : { qint64(-1), qint64(1), qint64(4) }) {
        ASSERT_FALSE(stream.open());
        EXPECT_TRUE(stream.append("abcd"));
        EXPECT_FALSE(stream.writeAt(offset, "abcd")) << offset;
        EXPECT_FALSE(stream.append("more")) << offset;
        const auto failed = stream.commit();
        ASSERT_TRUE(failed) << offset;
        EXPECT_EQ(contents(path), expected) << offset;
        EXPECT_EQ(entries(dir), QStringList { u"backup.csv"_s }) << offset;
    }
}

TEST(AtomicFileStreamTest, DiscardingOrDroppingKeepsTheOldFile)
{
    for (const bool explicitly : { true, false }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"report.pdf"_s);
        ASSERT_FALSE(sleevebox::AtomicFile::write(path, "old"));
        {
            AtomicFileStream stream(path);
            ASSERT_FALSE(stream.open());
            stream.append("half");
            if (explicitly)
                stream.discard();
        }
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(entries(dir), QStringList { u"report.pdf"_s });
    }
}

TEST(AtomicFileStreamTest, FailuresAreReported)
{
    QTemporaryDir dir;
    AtomicFileStream missingFolder(dir.filePath(u"no folder/report.pdf"_s));
    const auto opened = missingFolder.open();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind(), FileError::Kind::NotFound);
    EXPECT_FALSE(missingFolder.append("x"));
    EXPECT_TRUE(missingFolder.commit());

    const QString path = dir.filePath(u"report.pdf"_s);
    AtomicFileStream refused(path);
    ASSERT_FALSE(refused.open());
    refused.append("new");
    const auto status = refused.commit([] { return false; });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind(), FileError::Kind::Cancelled);
    EXPECT_TRUE(entries(dir).isEmpty());
}

} // namespace
