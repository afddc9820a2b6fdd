#include "platform/file_search_index.h"

#include "core/values/text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

SystemRecord indexedCopy(int n, const QString &title)
{
    return { QUuid(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0'))), u"Artist %1"_s.arg(n), title,
        u"Vinyl \u00B7 Mint \u00B7 Active"_s, u"50999%1"_s.arg(n) };
}

// Runs one operation of the client and waits for its answer.
template <typename Operation> std::optional<QString> awaitIndex(Operation operation)
{
    std::optional<std::optional<QString>> answer;
    operation([&](const std::optional<QString> &error) { answer = error; });
    QDeadlineTimer deadline(20000);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(u"no answer"_s);
}

QList<SystemRecord> indexOnDisk(const QString &path)
{
    const auto read = SearchIndexFile::read(path);
    EXPECT_TRUE(read.ok()) << (read.ok() ? std::string() : read.error().toStdString());
    return read.ok() ? read.value() : QList<SystemRecord>();
}

TEST(SearchIndexFile, ReadsBackWhatItWrites)
{
    const QList<SystemRecord> records { indexedCopy(1, u"Kind of Blue"_s),
        { QUuid::createUuid(), QString(), u"Ünïcode \"quoted\" / slash"_s, QString(), QString() } };
    EXPECT_EQ(SearchIndexFile::decode(SearchIndexFile::encode(records)), records);
    EXPECT_EQ(SearchIndexFile::decode(SearchIndexFile::encode({})), QList<SystemRecord>());
}

TEST(SearchIndexFile, RefusesWhatIsNotAnIndex)
{
    const QString id = u"\"id\":\"00000000-0000-0000-0000-000000000001\""_s;
    const QString fields = u"\"artist\":\"A\",\"barcode\":\"\",\"detail\":\"\",\"title\":\"T\","_s;
    const QStringList refused {
        QString(),
        u"[]"_s,
        u"{\"records\":[],\"version\":2}"_s,
        u"{\"records\":[]}"_s,
        u"{\"records\":{},\"version\":1}"_s,
        u"{\"records\":[{"_s + fields + u"\"id\":\"not-a-uuid\"}],\"version\":1}"_s,
        u"{\"records\":[{"_s + fields + u"\"id\":\"{00000000-0000-0000-0000-000000000001}\"}],\"version\":1}"_s,
        u"{\"records\":[{\"artist\":\"A\","_s + id + u"}],\"version\":1}"_s, // keys missing
        u"{\"records\":[{"_s + fields + id + u"},{"_s + fields + id + u"}],\"version\":1}"_s, // one id twice
        u"{\"records\":[{"_s + QString(fields).replace(u"\"A\""_s, u"7"_s) + id + u"}],\"version\":1}"_s,
        u"{\"records\":[],\"version\":1"_s,
    };
    for (const QString &text : refused)
        EXPECT_FALSE(SearchIndexFile::decode(text.toUtf8()).has_value()) << text.toStdString();
}

TEST(SearchIndexFile, AMissingFileIsEmptyAndADamagedOneSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SearchIndexFile::fileName);
    EXPECT_TRUE(indexOnDisk(path).isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"records\":");
    file.close();
    const auto read = SearchIndexFile::read(path);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().contains(path));
    // A folder where the file should be is no index either.
    QFile::remove(path);
    ASSERT_TRUE(QDir(dir.path()).mkdir(SearchIndexFile::fileName));
    EXPECT_FALSE(SearchIndexFile::read(path).ok());
}

// Operations change the index in memory; a commit rewrites the whole file,
// owner-only; adding an id that is there replaces it in place; an empty index
// is no file.
TEST(FileSearchIndex, KeepsTheFileInStepAtEachCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Support/"_s + SearchIndexFile::fileName);
    FileSearchIndex index(path);
    const auto commit = [&] { return awaitIndex([&](auto done) { index.commit(done); }); };
    EXPECT_EQ(awaitIndex([&](auto done) { index.clear(done); }), std::nullopt);
    EXPECT_EQ(commit(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));

    EXPECT_EQ(awaitIndex([&](auto done) {
        index.add({ indexedCopy(1, u"One"_s), indexedCopy(2, u"Two"_s) }, done);
    }),
        std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) {
        index.add({ indexedCopy(3, u"Three"_s), indexedCopy(1, u"Uno"_s) }, done);
    }),
        std::nullopt);
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written before the commit";
    EXPECT_EQ(commit(), std::nullopt);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(indexOnDisk(path),
        (QList<SystemRecord> { indexedCopy(1, u"Uno"_s), indexedCopy(2, u"Two"_s), indexedCopy(3, u"Three"_s) }));

    EXPECT_EQ(awaitIndex([&](auto done) {
        index.remove({ Text::uuidString(indexedCopy(2, {}).id), Text::uuidString(QUuid::createUuid()) }, done);
    }),
        std::nullopt);
    EXPECT_EQ(indexOnDisk(path).size(), 3);
    EXPECT_EQ(commit(), std::nullopt);
    EXPECT_EQ(indexOnDisk(path), (QList<SystemRecord> { indexedCopy(1, u"Uno"_s), indexedCopy(3, u"Three"_s) }));

    // A commit with nothing changed leaves the file alone.
    QFile::remove(path);
    EXPECT_EQ(commit(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(awaitIndex([&](auto done) { index.add({ indexedCopy(4, u"Four"_s) }, done); }), std::nullopt);
    EXPECT_EQ(commit(), std::nullopt);

    // A later process that adds without clearing first keeps what the file holds.
    FileSearchIndex later(path);
    EXPECT_EQ(awaitIndex([&](auto done) { later.add({ indexedCopy(5, u"Five"_s) }, done); }), std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) { later.commit(done); }), std::nullopt);
    EXPECT_EQ(indexOnDisk(path).size(), 4);

    EXPECT_EQ(awaitIndex([&](auto done) { later.clear(done); }), std::nullopt);
    EXPECT_TRUE(QFile::exists(path)) << "a clear shows only at the commit";
    EXPECT_EQ(awaitIndex([&](auto done) { later.commit(done); }), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
}

// A process's first commit clears or replaces only an index it can read as
// one: someone else's file at the path survives, and the commit says why.
TEST(FileSearchIndex, LeavesAFileThatIsNoIndexAsItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"Support"_s));
    const QString path = dir.filePath(u"Support/"_s + SearchIndexFile::fileName);
    {
        // An index an earlier process wrote is cleared by the next one's first pass.
        FileSearchIndex earlier(path);
        EXPECT_EQ(awaitIndex([&](auto done) { earlier.add({ indexedCopy(1, u"One"_s) }, done); }), std::nullopt);
        EXPECT_EQ(awaitIndex([&](auto done) { earlier.commit(done); }), std::nullopt);
    }
    FileSearchIndex next(path);
    EXPECT_EQ(awaitIndex([&](auto done) { next.clear(done); }), std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) { next.commit(done); }), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));

    const QByteArray mine = "{\"my\": \"notes\"}";
    for (const bool adding : { false, true }) {
        QFile user(path);
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write(mine);
        user.close();
        FileSearchIndex index(path);
        EXPECT_EQ(awaitIndex([&](auto done) { index.clear(done); }), std::nullopt);
        if (adding)
            EXPECT_EQ(awaitIndex([&](auto done) { index.add({ indexedCopy(2, u"Two"_s) }, done); }), std::nullopt);
        const std::optional<QString> error = awaitIndex([&](auto done) { index.commit(done); });
        ASSERT_TRUE(error.has_value()) << adding;
        EXPECT_TRUE(error->contains(u"left as it is"_s)) << error->toStdString();
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), mine) << adding;
        user.close();
    }
}

// With nothing at the path when the process began, its first pass has nothing
// of its own to clear: an index that turns up there later is not removed.
TEST(FileSearchIndex, AFirstPassRemovesNoFileThatCameAfterItsStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Support/"_s + SearchIndexFile::fileName);
    FileSearchIndex index(path);
    EXPECT_EQ(awaitIndex([&](auto done) { index.commit(done); }), std::nullopt); // nothing to write
    {
        FileSearchIndex other(path);
        EXPECT_EQ(awaitIndex([&](auto done) { other.add({ indexedCopy(1, u"One"_s) }, done); }), std::nullopt);
        EXPECT_EQ(awaitIndex([&](auto done) { other.commit(done); }), std::nullopt);
    }
    EXPECT_EQ(awaitIndex([&](auto done) { index.clear(done); }), std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) { index.commit(done); }), std::nullopt);
    EXPECT_EQ(indexOnDisk(path), QList<SystemRecord> { indexedCopy(1, u"One"_s) });

    // Its own index, when it adds, is written in its place, and cleared again.
    EXPECT_EQ(awaitIndex([&](auto done) { index.add({ indexedCopy(2, u"Two"_s) }, done); }), std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) { index.commit(done); }), std::nullopt);
    EXPECT_EQ(indexOnDisk(path), QList<SystemRecord> { indexedCopy(2, u"Two"_s) });
    EXPECT_EQ(awaitIndex([&](auto done) { index.clear(done); }), std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) { index.commit(done); }), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(FileSearchIndex, ReportsAFailedWrite)
{
    QTemporaryDir dir;
    // The support folder cannot be made: a plain file stands in its place.
    QFile blocker(dir.filePath(u"Support"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileSearchIndex index(dir.filePath(u"Support/"_s + SearchIndexFile::fileName));
    EXPECT_EQ(awaitIndex([&](auto done) { index.clear(done); }), std::nullopt);
    EXPECT_EQ(awaitIndex([&](auto done) { index.add({ indexedCopy(1, u"One"_s) }, done); }), std::nullopt);
    const std::optional<QString> error = awaitIndex([&](auto done) { index.commit(done); });
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}

} // namespace
