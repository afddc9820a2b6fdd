// The cloud transport against a private PostgreSQL server.
#include "cloud/pg_cloud_records.h"
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "cloud/pg_notify_listener.h"
#include "cloud/phone_cloud_retry.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "cloud_test_support.h"
#include "support/manual_clock.h"
#include "support/pg_connection.h"
#include "support/pg_server.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace sleevebox {
namespace {

using namespace cloudtest;

// Each test gets its own object and so its own database. The transport and the sql helper share
// one PgConnection, which lets a test alter stored rows directly and then see how the transport
// reads them. The zones are not made in SetUp, so a test that needs an account calls createZones
// first.
class PgCloudTransportTest : public ::testing::Test {
protected:
    // The assertion on the URI is fatal, and GoogleTest skips the test body after a fatal failure
    // in SetUp, so no test runs with a null transport.
    void SetUp() override
    {
        uri = test::PgServer::shared().freshDatabase();
        ASSERT_FALSE(uri.isEmpty()) << test::PgServer::shared().error().toStdString();
        connection = std::make_shared<PgConnection>(uri, QString());
        transport = std::make_unique<PgCloudTransport>(connection, clock);
    }

    // Gives the account ID that the later calls take. On failure it records a non-fatal error and
    // returns an empty string, so the test goes on and its own checks fail too.
    QString createZones()
    {
        PhoneCloudResult<QString> account = wait(transport->ensureZones(true));
        EXPECT_TRUE(account.ok());
        return account ? *account : QString();
    }

    // Runs one statement on the test's connection; the error or nothing.
    std::optional<PgError> sql(const char *statement, const QList<PgValue> &values = {})
    {
        // The lambda captures the arguments by reference, which holds because wait hands back the
        // result before this function returns. An empty optional means success, which is why
        // callers write ASSERT_FALSE(sql(...)).
        return wait(connection->run([&](PgConnection &c) { return c.command(statement, values); }));
    }

    // Declared before transport, so it is destroyed after it. Tests also move this clock between
    // calls on the same transport to give recovery points different dates.
    test::ManualClock clock;
    QString uri;
    std::shared_ptr<PgConnection> connection;
    std::unique_ptr<PgCloudTransport> transport;
};

TEST_F(PgCloudTransportTest, ZonesAreMadeOnlyWhenAllowedAndKeepTheirAccount)
{
    // This has to run before createZones: once the zones exist, the same call with false succeeds
    // and gives the account back.
    PhoneCloudResult<QString> refused = wait(transport->ensureZones(false));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(PhoneCloudError::missingContent));
    EXPECT_TRUE(wait(transport->accountID()).error().is(PhoneCloudError::missingContent));

    const QString account = createZones();
    EXPECT_EQ(account.size(), 36);
    EXPECT_EQ(*wait(transport->ensureZones(false)), account);
    EXPECT_EQ(*wait(transport->accountID()), account);
    // The outer result is good and the inner optional is empty: a collection with no head yet is a
    // normal answer, not an error.
    EXPECT_FALSE(wait(transport->head(account))->has_value());

    // Another database is another account.
    const QString otherUri = test::PgServer::shared().freshDatabase();
    // Both transports work, but an account ID belongs to one database. Passing the first one's ID
    // to the second must fail with accountChanged rather than report an empty collection.
    PgCloudTransport other(std::make_shared<PgConnection>(otherUri, QString()), clock);
    const QString otherAccount = *wait(other.ensureZones(true));
    EXPECT_NE(otherAccount, account);
    EXPECT_TRUE(wait(other.head(account)).error().is(PhoneCloudError::accountChanged));

    // A schema newer than ours is refused.
    ASSERT_FALSE(sql("INSERT INTO schema_version (version) VALUES (2)"));
    EXPECT_TRUE(wait(transport->ensureZones(true)).error().is(PhoneCloudError::unsupported));
}

TEST_F(PgCloudTransportTest, BlobsTravelInPiecesAndAreCheckedBothWays)
{
    const QString account = createZones();
    // Three full pieces and 17 bytes over, so the round trip needs a fourth, short piece and shows
    // that the pieces are joined in order.
    const QByteArray blob = randomBytes(3 * PgCloudTransport::pieceBytes + 17, 7);
    const QString hash = PhoneCloudSnapshot::digest(blob);

    EXPECT_FALSE(wait(transport->upload(hash, blob, account)));
    EXPECT_EQ(*wait(transport->download(hash, account)), blob);
    // Sending it again is fine and stores nothing new.
    EXPECT_FALSE(wait(transport->upload(hash, blob, account)));
    const PgRows count = wait(connection->run([](PgConnection &c) { return c.exec("SELECT count(*) FROM content"); }));
    EXPECT_EQ(count.int8(0, 0), 1);

    struct Case {
        const char *name;
        QString hash;
        QByteArray data;
    };
    // The hash is compared exactly as text: the upper-case form spells the same hex digest and is
    // still invalid. A status is true when it holds an error, so the assertion must pass before
    // the error is read.
    for (const Case &c :
        { Case { "digest differs", hashOf(1), blob }, Case { "upper-case hash", hash.toUpper(), blob } }) {
        const PhoneCloudStatus status = wait(transport->upload(c.hash, c.data, account));
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->is(PhoneCloudError::invalid)) << c.name;
    }
    // A well-formed hash with no row is missingContent, while text that cannot be a digest is
    // invalid. Callers can so tell an absent blob from a bad request.
    EXPECT_TRUE(wait(transport->download(hashOf(2), account)).error().is(PhoneCloudError::missingContent));
    EXPECT_TRUE(wait(transport->download(u"abc"_s, account)).error().is(PhoneCloudError::invalid));
    EXPECT_TRUE(wait(transport->upload(hash, blob, u"other"_s))->is(PhoneCloudError::accountChanged));

    // A stored size that does not match the blob, or one over the limit, is refused.
    ASSERT_FALSE(sql("UPDATE content SET size = size - 1"));
    // The UPDATE needs no WHERE, because the earlier count showed that the table holds this one
    // row.
    EXPECT_TRUE(wait(transport->download(hash, account)).error().is(PhoneCloudError::invalid));
    ASSERT_FALSE(sql("UPDATE content SET size = $1", { PgValue::int8(PhoneCloudSnapshot::maximumBlobBytes + 1) }));
    EXPECT_TRUE(wait(transport->download(hash, account)).error().is(PhoneCloudError::invalid));
}

TEST_F(PgCloudTransportTest, ABatchStoresEachBlobOnceAndIsCheckedAsOneUploadIs)
{
    const QString account = createZones();
    QList<PhoneCloudBlob> blobs;
    // The sizes cover a blob within one piece, one of exactly a piece, one that needs a third
    // piece for 5 bytes, an empty one and another small one. Seeding with size + 1 makes the
    // contents differ, so there are five distinct hashes and five rows to expect.
    for (const qsizetype size : { qsizetype(40), PgCloudTransport::pieceBytes, 2 * PgCloudTransport::pieceBytes + 5,
             qsizetype(0), qsizetype(3000) }) {
        const QByteArray bytes = randomBytes(size, quint32(size + 1));
        blobs.append({ PhoneCloudSnapshot::digest(bytes), bytes });
    }
    // Counts the rows afresh at each call. A null count becomes -1, which can never equal a number
    // of blobs, so a failed read cannot pass for a match.
    const auto stored = [&] {
        return wait(connection->run([](PgConnection &c) { return c.exec("SELECT count(*) FROM content"); }))
            .int8(0, 0)
            .value_or(-1);
    };
    // One of them is there already; each is stored once, and again is fine.
    ASSERT_FALSE(wait(transport->upload(blobs[4].hash, blobs[4].bytes, account)));
    // The first batch mixes the blob stored just above with four new ones; the second finds all
    // five in place. Neither may fail or add a second row.
    ASSERT_FALSE(wait(transport->uploadBatch(blobs, account)));
    ASSERT_FALSE(wait(transport->uploadBatch(blobs, account)));
    EXPECT_EQ(stored(), blobs.size());
    for (const PhoneCloudBlob &blob : std::as_const(blobs))
        EXPECT_EQ(*wait(transport->download(blob.hash, account)), blob.bytes) << blob.bytes.size();

    // A bad batch stores none of its blobs.
    const QByteArray fresh = randomBytes(100, 99);
    const PhoneCloudBlob good { PhoneCloudSnapshot::digest(fresh), fresh };
    struct Case {
        const char *name;
        QList<PhoneCloudBlob> batch;
        QString account;
        PhoneCloudError error;
    };
    // In the first case the good blob stands ahead of the bad one. The unchanged count of 5
    // afterwards shows that a valid blob is not kept when a later one in its batch is refused.
    const QList<Case> cases {
        { "a digest differs", { good, { hashOf(1), fresh } }, account, PhoneCloudError::invalid },
        { "another account", { good }, u"other"_s, PhoneCloudError::accountChanged },
    };
    for (const Case &c : cases) {
        const PhoneCloudStatus status = wait(transport->uploadBatch(c.batch, c.account));
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->is(c.error)) << c.name;
        EXPECT_EQ(stored(), blobs.size()) << c.name;
    }
    // A blob stored under its hash with other bytes is refused, and the
    // batch's new blob goes with it.
    ASSERT_FALSE(sql("UPDATE content SET blob = lo_from_bytea(0, 'x'), size = 1 WHERE hash = $1",
        { PgValue::text(blobs[0].hash) }));
    // The altered row is consistent in itself, one byte with a size of 1, so the refusal has to
    // come from comparing it with the 40-byte blob being sent. The good blob again comes first,
    // and the count must stay at 5.
    const PhoneCloudStatus changed = wait(transport->uploadBatch({ good, blobs[0] }, account));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->is(PhoneCloudError::invalid));
    EXPECT_EQ(stored(), blobs.size());
}

// Another client storing one of a batch's blobs while the batch is sent.
std::function<void()> batchRace;

// The hook is a plain function and cannot capture anything, so the test passes its work in through
// batchRace.
void raceBatchAtUploadPiece(PgCloudTransport::Stage stage)
{
    // The exchange empties batchRace before the call. The hook is set for the class, not for one
    // transport, so the other client's upload can reach this stage too; without the exchange it
    // would start the race again from inside itself.
    if (stage == PgCloudTransport::Stage::uploadPiece && batchRace)
        std::exchange(batchRace, {})();
}

TEST_F(PgCloudTransportTest, ABatchAnotherClientRacedOnIsSentAgainOneBlobAtATime)
{
    const QString account = createZones();
    const QByteArray small = randomBytes(64, 41);
    const QByteArray large = randomBytes(PgCloudTransport::pieceBytes + 8, 42);
    const QList<PhoneCloudBlob> blobs { { PhoneCloudSnapshot::digest(small), small },
        { PhoneCloudSnapshot::digest(large), large } };
    // The large blob's first piece is written before its row: the other
    // client stores the same blob then.
    PgCloudTransport other(std::make_shared<PgConnection>(uri, QString()), clock);
    // The other client needs its own connection, since the hook fires while the first transport is
    // in the middle of its batch.
    batchRace = [&] { EXPECT_FALSE(wait(other.upload(blobs[1].hash, blobs[1].bytes, account))); };
    PgCloudTransport::setStageHook(&raceBatchAtUploadPiece);
    const PhoneCloudStatus sent = wait(transport->uploadBatch(blobs, account));
    // The hook is cleared before any check, so a failing assertion cannot leave it set for later
    // tests.
    PgCloudTransport::setStageHook(nullptr);
    // An empty batchRace proves that the race took place. Without this check the test would also
    // pass if the stage were never reached.
    EXPECT_FALSE(batchRace);
    EXPECT_FALSE(sent);
    for (const PhoneCloudBlob &blob : blobs)
        EXPECT_EQ(*wait(transport->download(blob.hash, account)), blob.bytes);
    const PgRows count = wait(connection->run([](PgConnection &c) { return c.exec("SELECT count(*) FROM content"); }));
    EXPECT_EQ(count.int8(0, 0), 2);
}

TEST_F(PgCloudTransportTest, AStaleChangeTagTakesTheServerRecordChangedPath)
{
    const QString account = createZones();
    // The two nullopt arguments say that the caller knows of no earlier head and has no fields
    // from the server, which is how a first head is saved.
    const auto first = *wait(transport->saveHead(hashOf(1), 1, std::nullopt, std::nullopt, account));
    ASSERT_TRUE(first.saved);
    ASSERT_TRUE(first.server);
    EXPECT_EQ(first.server->head, hashOf(1));
    EXPECT_EQ(*wait(transport->head(account)), first.server);

    // A second first head loses and sees the server's.
    const auto again = *wait(transport->saveHead(hashOf(9), 1, std::nullopt, std::nullopt, account));
    // Losing is not an error: the result is good, saved is false and server holds the record that
    // won, so the caller can go on from it.
    EXPECT_FALSE(again.saved);
    EXPECT_EQ(again.server, first.server);

    // A later save names the head it replaces and passes back the serverFields it got with that
    // head. Those fields are the change tag: the save below that reuses first's fields, after this
    // one has succeeded, is turned down.
    const auto second = *wait(transport->saveHead(hashOf(2), 2, hashOf(1), first.server->serverFields, account));
    ASSERT_TRUE(second.saved);
    EXPECT_GT(second.seq, first.seq);

    // Saving from the first head's tag again is stale.
    const auto stale = *wait(transport->saveHead(hashOf(3), 2, hashOf(1), first.server->serverFields, account));
    EXPECT_FALSE(stale.saved);
    ASSERT_TRUE(stale.server);
    EXPECT_EQ(stale.server->head, hashOf(2));
    EXPECT_EQ(wait(transport->head(account))->value().head, hashOf(2));

    // The bound is exclusive. Asking after first.seq gives only the second head, and asking after
    // second.seq gives an empty list, not an error.
    const auto changes = *wait(transport->changesAfter(first.seq, account));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].head.head, hashOf(2));
    EXPECT_TRUE(wait(transport->changesAfter(second.seq, account))->isEmpty());

    // Fields that are not ours are refused before anything is sent.
    EXPECT_TRUE(
        wait(transport->saveHead(hashOf(4), 3, hashOf(2), "{}"_ba, account)).error().is(PhoneCloudError::invalid));
}

TEST_F(PgCloudTransportTest, RestorePointsAreKeptPerHeadOutOfTheCollectionsSight)
{
    const QString account = createZones();
    const auto saved = *wait(transport->saveHead(hashOf(1), 1, std::nullopt, std::nullopt, account));
    ASSERT_TRUE(saved.saved);
    // Asking before any restore point was recorded gives an empty optional, not missingContent,
    // even though their zone has not been made yet.
    EXPECT_FALSE(wait(transport->restorePoint(hashOf(2), account))->has_value());

    // A server from before restore points has no zone for them: the first record makes it.
    ASSERT_FALSE(wait(transport->recordRestorePoint(hashOf(2), { hashOf(7), 7 }, account)));
    EXPECT_EQ(*wait(transport->restorePoint(hashOf(2), account)), (PhoneCloudRestorePoint { hashOf(7), 7 }));
    // A second record for the same head replaces the first, so each head has one restore point.
    // Here 8 takes the place of 7, and hashOf(1) still has none.
    ASSERT_FALSE(wait(transport->recordRestorePoint(hashOf(2), { hashOf(8), 8 }, account)));
    EXPECT_EQ(*wait(transport->restorePoint(hashOf(2), account)), (PhoneCloudRestorePoint { hashOf(8), 8 }));
    EXPECT_FALSE(wait(transport->restorePoint(hashOf(1), account))->has_value());

    // The collection's head and its changes are what they were.
    EXPECT_EQ(wait(transport->head(account))->value().head, hashOf(1));
    EXPECT_TRUE(wait(transport->changesAfter(saved.seq, account))->isEmpty());

    // Bad values are refused before anything is sent; a row that is not ours reads as invalid.
    EXPECT_TRUE(wait(transport->recordRestorePoint(hashOf(3), { hashOf(7), 0 }, account)).value().is(
        PhoneCloudError::invalid));
    EXPECT_TRUE(wait(transport->recordRestorePoint(u"x"_s, { hashOf(7), 7 }, account)).value().is(
        PhoneCloudError::invalid));
    // Changes the row behind the transport's back. The read must report it as invalid and not as
    // an absent restore point.
    ASSERT_FALSE(sql("UPDATE record SET fields = '{}' WHERE zone = 'SleeveboxRestore'"));
    EXPECT_TRUE(wait(transport->restorePoint(hashOf(2), account)).error().is(PhoneCloudError::invalid));

    // Another account's server answers nothing of ours.
    const QString otherUri = test::PgServer::shared().freshDatabase();
    PgCloudTransport other(std::make_shared<PgConnection>(otherUri, QString()), clock);
    ASSERT_TRUE(wait(other.ensureZones(true)).ok());
    EXPECT_TRUE(wait(other.restorePoint(hashOf(2), account)).error().is(PhoneCloudError::accountChanged));
}

// A second process saving from the same head as this one.
const char *saveChildVariable = "SLEEVEBOX_CLOUD_SAVE_CHILD";

// This is the child half of TwoProcessesSavingOneHeadEndWithOneWinner, which starts this same
// program with a filter for this test. In an ordinary run the variable is unset and the test skips
// itself.
TEST(PgCloudTransportChild, SavesOneHead)
{
    const QByteArray request = qgetenv(saveChildVariable);
    if (request.isEmpty())
        GTEST_SKIP() << "run by TwoProcessesSavingOneHeadEndWithOneWinner";
    // The parts are the database URI, the output path, the head to save and the server fields. The
    // fields travel as base64, so they cannot contain the newline that separates the parts.
    const QList<QByteArray> parts = request.split('\n');
    ASSERT_EQ(parts.size(), 4);
    test::ManualClock clock;
    PgCloudTransport transport(std::make_shared<PgConnection>(QString::fromUtf8(parts[0]), QString()), clock);
    const QString account = *wait(transport.accountID());
    const auto saved = wait(
        transport.saveHead(QString::fromLatin1(parts[2]), 2, hashOf(1), QByteArray::fromBase64(parts[3]), account));
    // Winning and losing both count as success here; only a transport error fails the child. The
    // parent reads which one it was from the file.
    ASSERT_TRUE(saved.ok());
    QFile out(QString::fromUtf8(parts[1]));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(saved->saved ? "won" : "lost");
}

TEST_F(PgCloudTransportTest, TwoProcessesSavingOneHeadEndWithOneWinner)
{
    const QString account = createZones();
    const auto first = *wait(transport->saveHead(hashOf(1), 1, std::nullopt, std::nullopt, account));
    QList<QProcess *> children;
    QStringList outputs;
    // Both children are started before either is waited for, so their saves can overlap. They get
    // the same server fields but different heads, hashOf(10) and hashOf(11).
    for (int n = 0; n < 2; ++n) {
        const QString output
            = QDir::temp().filePath(u"sleevebox-save-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(n));
        QFile::remove(output);
        outputs.append(output);
        auto *child = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(saveChildVariable),
            QStringList { uri, output, hashOf(10 + n), QString::fromLatin1(first.server->serverFields.toBase64()) }
                .join(u'\n'));
        child->setProcessEnvironment(environment);
        child->start(
            QCoreApplication::applicationFilePath(), { u"--gtest_filter=PgCloudTransportChild.SavesOneHead"_s });
        children.append(child);
    }
    QStringList results;
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(children[n]->waitForFinished(60000));
        EXPECT_EQ(children[n]->exitCode(), 0) << children[n]->readAll().toStdString();
        QFile file(outputs[n]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        results.append(QString::fromLatin1(file.readAll()));
        file.remove();
        delete children[n];
    }
    // One won and one lost, and the server holds the winner's head.
    ASSERT_EQ(results.count(u"won"_s), 1) << results.join(u' ').toStdString();
    ASSERT_EQ(results.count(u"lost"_s), 1);
    // The results were gathered in child order, so the index of "won" is the winner's n: at index
    // 1 the head must be hashOf(11).
    EXPECT_EQ(wait(transport->head(account))->value().head, hashOf(10 + int(results.indexOf(u"won"_s))));
}

TEST_F(PgCloudTransportTest, RecoveryPagesNeverSkipOrRepeatPointsOfEqualDates)
{
    const QString account = createZones();
    // 130 points on 7 distinct dates, saved in a shuffled order.
    for (int n = 0; n < 130; ++n) {
        // 37 and 130 share no factor, so n * 37 % 130 takes each value from 0 to 129 once; n = 1
        // gives 37 and so date 2. Each date gets 18 or 19 points. Newest first, the first three
        // dates fill 54 places, so a page of 50 ends among points of equal date.
        clock.setNow(QDateTime::fromSecsSinceEpoch(1'700'000'000 + (n * 37 % 130) % 7, Qt::UTC));
        ASSERT_FALSE(wait(transport->preserveRecoveryPoint(hashOf(n), account)));
    }
    // A second checkpoint of a head keeps its first date.
    clock.setNow(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    // Had this changed the date, the point would sort first, since pages run from newest to
    // oldest. The check on the first entry below relies on that.
    ASSERT_FALSE(wait(transport->preserveRecoveryPoint(hashOf(0), account)));

    QList<PhoneCloudRecoveryPoint> all;
    std::optional<QByteArray> cursor;
    int pages = 0;
    do {
        PhoneCloudResult<PhoneCloudRecoveryPage> page = wait(transport->recoveryPoints(cursor, account));
        ASSERT_TRUE(page.ok());
        EXPECT_LE(page->points().size(), 50);
        all += page->points();
        cursor = page->cursor();
        ++pages;
    } while (cursor && pages < 10);
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(all.size(), 130);
    QSet<QString> heads;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // 130 entries and 130 distinct heads together rule out both a skipped and a repeated
        // point.
        heads.insert(all[i].head());
        if (i > 0) {
            const auto &a = all[i - 1];
            const auto &b = all[i];
            // Newest first, with equal dates in ascending order of head. The tie-break gives every
            // point a definite place for a cursor to resume from.
            EXPECT_TRUE(a.createdAt().unixSeconds() > b.createdAt().unixSeconds()
                || (a.createdAt().unixSeconds() == b.createdAt().unixSeconds() && a.head() < b.head()));
        }
    }
    EXPECT_EQ(heads.size(), 130);
    EXPECT_LT(all.constFirst().createdAt().unixSeconds(), 1'800'000'000);

    // An empty cursor is refused, unlike nullopt, which asks for the first page. The others are an
    // object without its fields, one just over 1 MiB, and a real cursor with one key renamed.
    for (const QByteArray &bad : { QByteArray(), "{}"_ba, QByteArray(1'048'577, ' '),
             PgCloudRecords::encodeCursor({ 1.0, hashOf(1) }).replace("createdAt", "createdBy") }) {
        EXPECT_TRUE(wait(transport->recoveryPoints(bad, account)).error().is(PhoneCloudError::invalid));
    }
}

TEST_F(PgCloudTransportTest, SqlStatesSortIntoTheTransportsFailures)
{
    using Kind = PhoneCloudTransportError::Kind;
    struct Case {
        QByteArray state;
        std::optional<Kind> kind;
    };
    // The whole code decides, not its first two characters: 53300 is transient while 53100 is
    // storageFull. 42P01 is PostgreSQL's code for an undefined table, so it becomes
    // missingContent, as when the zones are absent.
    for (const Case &c :
        { Case { "08006", Kind::connectivity }, Case { "57P01", Kind::connectivity },
            Case { "57P02", Kind::connectivity }, Case { "57P03", Kind::connectivity },
            Case { "53300", Kind::transient }, Case { "40001", Kind::transient },
            Case { "40P01", Kind::transient }, Case { "53100", Kind::storageFull }, Case { "28P01", Kind::refused },
            Case { "28000", Kind::refused }, Case { "42P01", std::nullopt }, Case { "22P02", Kind::other } }) {
        const PhoneCloudFailure failure = PgError { c.state, u"message"_s, false }.failure();
        if (c.kind) {
            ASSERT_TRUE(failure.as<PhoneCloudTransportError>()) << c.state.constData();
            EXPECT_EQ(failure.as<PhoneCloudTransportError>()->kind, *c.kind) << c.state.constData();
        } else {
            EXPECT_TRUE(failure.is(PhoneCloudError::missingContent));
        }
    }
}

TEST(PgError, TheSqlStateOfAVerboseMessageIsRead)
{
    struct Case {
        QString message;
        QByteArray state;
    };
    // A state is read only as five digits or capitals between a severity with two spaces and a
    // colon. The 5432 in the socket path must not be taken for one, and text that does not fit
    // gives an empty state.
    const Case cases[] = {
        { u"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: FATAL:  53300: too many connections "
          "for role \"a\"\nLOCATION:  InitializeSessionUserId, miscinit.c:774"_s,
            "53300" },
        { u"FATAL:  57P03: the database system is starting up"_s, "57P03" },
        // The last host's answer counts.
        { u"failed: FATAL:  28P01: password authentication failed\nfailed: FATAL:  57P03: shutting down"_s,
            "57P03" },
        { u"connection to server failed: Connection refused"_s, {} },
        { u"FATAL:  too many clients already"_s, {} },
        { u"FATAL:  5330: short"_s, {} },
        { u"FATAL:  53a00: lower case"_s, {} },
        { u":  53300: no severity"_s, {} },
        { u"FATAL:  53300"_s, {} },
        { QString(), {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(PgError::sqlStateIn(c.message), c.state) << c.message.toStdString();
}

TEST_F(PgCloudTransportTest, AServerFullAfterThePasswordIsTransientNotARefusedLogin)
{
    const QString loginUri = passwordLoginUri(uri);
    ASSERT_FALSE(loginUri.isEmpty());
    test::PgConnection admin(uri);
    ASSERT_TRUE(admin.exec("ALTER ROLE sleevebox_login CONNECTION LIMIT 0").ok());
    PgConnection full(loginUri, u"right-one"_s);
    const std::optional<PgError> error = wait(full.run([](PgConnection &c) { return c.open(); }));
    // Roles belong to the whole PostgreSQL server, not to one database, so the limit is lifted
    // before any check on the error can end the test. Otherwise later logins with this role would
    // fail.
    ASSERT_TRUE(admin.exec("ALTER ROLE sleevebox_login CONNECTION LIMIT -1").ok());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqlState, "53300"_ba);
    // The attempt fails during login, yet the password was right. Treating it as refused would
    // call for a new password when waiting is enough.
    EXPECT_FALSE(error->loginRefused);
    const PhoneCloudFailure failure = error->failure();
    ASSERT_TRUE(failure.as<PhoneCloudTransportError>());
    EXPECT_EQ(failure.as<PhoneCloudTransportError>()->kind, PhoneCloudTransportError::Kind::transient);
    EXPECT_EQ(PhoneCloudRetry::classify(failure).kind, PhoneCloudRetry::Failure::Kind::transient);
}

TEST_F(PgCloudTransportTest, AWrongPasswordIsARefusedLoginThatNeverShowsThePassword)
{
    const QString loginUri = passwordLoginUri(uri);
    ASSERT_FALSE(loginUri.isEmpty());
    PgConnection wrong(loginUri, u"wrong-secret-text"_s);
    const std::optional<PgError> error = wait(wrong.run([](PgConnection &c) { return c.open(); }));
    ASSERT_TRUE(error);
    const PhoneCloudFailure failure = error->failure();
    ASSERT_TRUE(failure.as<PhoneCloudTransportError>());
    EXPECT_EQ(failure.as<PhoneCloudTransportError>()->kind, PhoneCloudTransportError::Kind::refused);
    EXPECT_FALSE(failure.message().contains(u"wrong-secret-text"_s));

    PgConnection right(loginUri, u"right-one"_s);
    // The same role gets in with the right password, so the refusal above came from the password
    // and not from the role or the URI.
    EXPECT_FALSE(wait(right.run([](PgConnection &c) { return c.open(); })));
}

TEST_F(PgCloudTransportTest, ANotifyWakesAListenerWithinASecond)
{
    const QString account = createZones();
    PgNotifyListener listener(uri, QString());
    QSignalSpy listening(&listener, &PgNotifyListener::listening);
    QSignalSpy notified(&listener, &PgNotifyListener::notified);
    listener.start();
    // PostgreSQL delivers a notification only to sessions that are already listening, so the save
    // must not start before this signal. The spies are created before start so that neither signal
    // is missed.
    ASSERT_TRUE(listening.wait(10000));

    // Another connection's head change.
    auto writer = std::make_shared<PgConnection>(uri, QString());
    PgCloudTransport other(writer, clock);
    const auto started = std::chrono::steady_clock::now();
    const PhoneCloudResult<PgCloudTransport::HeadSave> saved
        = wait(other.saveHead(hashOf(1), 1, std::nullopt, std::nullopt, account));
    ASSERT_TRUE(saved && saved->saved);
    // The signal may already have arrived while the save was being waited for, and
    // QSignalSpy::wait reacts only to a new one, so the count is checked first.
    ASSERT_TRUE(notified.count() > 0 || notified.wait(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // The notification names the save's change number.
    EXPECT_EQ(notified.first().at(0).value<QList<qint64>>(), QList<qint64> { saved->seq });
    EXPECT_FALSE(notified.first().at(1).toBool());
}

} // namespace
} // namespace sleevebox
