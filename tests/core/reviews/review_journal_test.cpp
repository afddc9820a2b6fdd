/*
 * Checks how a ReviewJournal is written, read back, limited and removed, on real files in a
 * temporary directory that each test gets afresh from the fixture. A writer calls begin() with a
 * job and revision, which puts down a header line, then append() adds one line per record; read()
 * hands the records back only for the same job and revision. Several tests build a good journal
 * with journalOf(), then alter its bytes or open it with other settings. Calls that return an
 * optional error are checked with EXPECT_FALSE, so false there means success.
 */
#include "core/reviews/review_journal.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

const QUuid g_job = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);

QJsonObject payload(int n) { return QJsonObject { { u"status"_s, u"Ready to review"_s }, { u"n"_s, n } }; }

// Only the first field varies, which makes ids predictable: entryId(6) is
// 00000006-0001-0002-0304-05060708090A, the id typed by hand in the half line of the fork test.
QUuid entryId(int n) { return QUuid(uint(n), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class ReviewJournalTest : public ::testing::Test {
protected:
    QString path() const { return ReviewJournal::pathBeside(m_dir.filePath(u"Review.json"_s)); }

    // A journal at revision 4 of the job holding records 1 to `count`.
    QByteArray journalOf(int count)
    {
        ReviewJournal journal(path(), 1 << 20);
        EXPECT_FALSE(journal.begin(g_job, 4));
        for (int n = 1; n <= count; ++n)
            EXPECT_FALSE(journal.append(entryId(n), payload(n)));
        // Read while `journal` still exists, so these are bytes that begin() and append() have
        // already handed to the file.
        return contentsOf(path());
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ReviewJournalTest, RecordsReadBackInOrderFromAnOwnerOnlyFile)
{
    // The stale file has a foreign line and a looser mode. Mode 0600 and four newlines, one for
    // the header and three for records, show that neither survives begin().
    writeFile(path(), "left over from another job\n");
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    const QByteArray bytes = journalOf(3);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(bytes.count('\n'), 4);

    const auto read = ReviewJournal(path(), 1 << 20).read(g_job, 4);
    ASSERT_TRUE(read.ok()) << read.error().message().toStdString();
    const QList<ReviewJournal::Record> expected {
        { entryId(1), payload(1) }, { entryId(2), payload(2) }, { entryId(3), payload(3) } };
    EXPECT_EQ(read.value(), expected);
}

TEST_F(ReviewJournalTest, AJournalOfAnotherJobOrRevisionHoldsNothing)
{
    journalOf(2);
    const ReviewJournal journal(path(), 1 << 20);
    EXPECT_TRUE(journal.read(g_job, 5).value().isEmpty());
    EXPECT_TRUE(journal.read(QUuid::createUuid(), 4).value().isEmpty());
    EXPECT_EQ(journal.read(g_job, 4).value().size(), 2);
    ASSERT_FALSE(ReviewJournal(path(), 1 << 20).remove());
    EXPECT_FALSE(QFile::exists(path()));
    // The same object found two records a moment ago, so read() must look at the file again and
    // take a missing one as empty.
    EXPECT_TRUE(journal.read(g_job, 4).value().isEmpty());
    EXPECT_FALSE(ReviewJournal(path(), 1 << 20).remove()) << "no journal is no error";
}

TEST_F(ReviewJournalTest, ATornLastLineIsDroppedAndADamagedEarlierLineRefused)
{
    const QByteArray whole = journalOf(3);
    // Starting at size - 2 steps over the final newline, so the search finds the one ending the
    // second record; + 1 gives the first byte of the third.
    const qsizetype lastLine = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    struct Case {
        const char *name;
        QByteArray bytes;
        qsizetype records; // -1: refused as damaged
    };
    // An interrupted append can only spoil the end, so a bad last line costs just that record,
    // even if nothing but its newline is absent. The last two cases have a valid line after the
    // bad one, which rules that cause out and makes read() fail.
    const Case cases[] = {
        { "intact", whole, 3 },
        { "last line cut short", whole.left(whole.size() - 7), 2 },
        { "last line without its newline", whole.chopped(1), 2 },
        { "last line zeros", whole.left(lastLine) + QByteArray(40, '\0') + '\n', 2 },
        { "header cut short", whole.left(10), 0 },
        { "empty", QByteArray(), 0 },
        { "middle line damaged", whole.left(lastLine - 5) + "}\n" + whole.mid(lastLine), -1 },
        { "wrong id form", whole + "{\"id\":\"{x}\",\"entry\":{}}\n" + whole.mid(lastLine), -1 },
    };
    for (const Case &c : cases) {
        writeFile(path(), c.bytes);
        const auto read = ReviewJournal(path(), 1 << 20).read(g_job, 4);
        if (c.records < 0) {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error().kind(), FileError::Kind::Corrupt) << c.name;
        } else {
            ASSERT_TRUE(read.ok()) << c.name;
            EXPECT_EQ(read.value().size(), c.records) << c.name;
        }
    }
}

TEST_F(ReviewJournalTest, TheLimitHoldsForWritingAndReading)
{
    const QByteArray twoRecords = journalOf(2);
    // Equal ids and payloads give equal bytes, so the second append below lands exactly on this
    // size and the third goes past it.
    const qint64 limit = twoRecords.size();
    {
        ReviewJournal journal(path(), limit);
        ASSERT_FALSE(journal.begin(g_job, 4));
        ASSERT_FALSE(journal.append(entryId(1), payload(1)));
        ASSERT_FALSE(journal.append(entryId(2), payload(2))) << "exactly at the limit";
        const auto refused = journal.append(entryId(3), payload(3));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), FileError::Kind::TooLarge);
        EXPECT_EQ(journal.size(), limit);
    }
    EXPECT_EQ(contentsOf(path()), twoRecords) << "a refused record writes nothing";
    EXPECT_TRUE(ReviewJournal(path(), limit).read(g_job, 4).ok());
    // One byte too many refuses the whole journal; read() does not return the records that would
    // fit.
    const auto tooLarge = ReviewJournal(path(), limit - 1).read(g_job, 4);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().kind(), FileError::Kind::TooLarge);
}

TEST_F(ReviewJournalTest, CompactionIsAskedForOnceTheJournalIsAsLargeAsTheJob)
{
    ReviewJournal journal(path(), qint64(1) << 30);
    ASSERT_FALSE(journal.begin(g_job, 1));
    const QJsonObject large { { u"text"_s, QString(4000, u'x') } };
    int appended = 0;
    // With a job size of 0 only the floor counts. A record is a little over 4000 bytes, so the
    // append that ends the loop overshoots by less than one record, hence the margin of 5000.
    while (!journal.wantsCompaction(0)) {
        ASSERT_FALSE(journal.append(entryId(appended), large));
        ++appended;
    }
    EXPECT_GE(journal.size(), ReviewJournal::compactionFloor) << "small jobs compact at the floor";
    EXPECT_LT(journal.size(), ReviewJournal::compactionFloor + 5000);
    EXPECT_FALSE(journal.wantsCompaction(4 * ReviewJournal::compactionFloor));
}

TEST_F(ReviewJournalTest, AKillDuringAnAppendKeepsEveryEarlierRecord)
{
    // The child's begin() starts this journal over, so five records are expected at the end, not
    // seven.
    journalOf(2);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Results are ignored because a gtest failure in the child would not reach the parent,
        // which judges by the file alone.
        ReviewJournal journal(path(), 1 << 20);
        (void)journal.begin(g_job, 4);
        for (int n = 1; n <= 5; ++n)
            (void)journal.append(entryId(n), payload(n));
        // A sixth line that the kill cuts off half-way.
        QFile file(path());
        if (file.open(QIODevice::Append))
            file.write("{\"id\":\"00000006-0001-0002-0304-05060708090A\",\"entry\":{\"st");
        // Closing flushes QFile's buffer, which _exit() would lose. _exit() also skips
        // destructors, so `journal` gets no orderly end and the child never runs the fixture's
        // cleanup, which would delete the directory the parent still has to read.
        file.close();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto read = ReviewJournal(path(), 1 << 20).read(g_job, 4);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().size(), 5);
    EXPECT_EQ(read.value().last(), (ReviewJournal::Record { entryId(5), payload(5) }));
}
