// What the cloud transport relies on the engine for, shown on the private server.
#include "support/pg_connection.h"
#include "support/pg_server.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <libpq/libpq-fs.h>

#include <chrono>

#include <poll.h>

using namespace sleevebox::test;

namespace {

// Shows on a real PostgreSQL server the behaviour that the cloud transport builds on: guarded
// updates, sequence order, notifications and large objects. Each test gets a fresh database from
// this fixture and opens its connections on that one URI, mostly two of them to stand for two
// computers. The tests use plain SQL and libpq with tables of their own, so a failure here points
// at the engine or its setup and not at the transport.
class EngineFacts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty URI means the server or the database could not be made. A fatal failure in
        // SetUp makes GoogleTest leave out the test body, so no test runs against a missing
        // database.
        uri = PgServer::shared().freshDatabase();
        ASSERT_FALSE(uri.isEmpty()) << PgServer::shared().error().toStdString();
    }

    QString uri;
};

// Macros and not functions, because a fatal assertion returns from the function it stands in. In a
// helper it would leave the helper alone and the test would go on with a dead connection.
#define ASSERT_OPEN(connection) ASSERT_TRUE((connection).isOpen()) << (connection).error().toStdString()
#define ASSERT_RAN(result) ASSERT_TRUE((result).ok()) << (result).error().toStdString()

TEST_F(EngineFacts, AGuardedUpdateChangesTheRowOnlyForTheCurrentTag)
{
    PgConnection first(uri);
    PgConnection second(uri);
    ASSERT_OPEN(first);
    ASSERT_OPEN(second);
    ASSERT_RAN(first.exec("CREATE TABLE head (generation bigint NOT NULL, change_tag text NOT NULL)"));
    ASSERT_RAN(first.exec("INSERT INTO head VALUES ($1, $2)", { "1", "tag-1" }));

    // Both writers read tag-1; the first to write wins, the other's tag is stale.
    const char *guarded = "UPDATE head SET generation = $2, change_tag = $3 WHERE change_tag = $1 "
                          "RETURNING generation, change_tag";
    // The tag is compared and replaced in one statement, so no other writer can slip in between.
    // Parameters and results travel as text, which is why the numbers are compared as strings.
    const PgResult won = first.exec(guarded, { "tag-1", "2", "tag-2" });
    ASSERT_RAN(won);
    EXPECT_EQ(won.changedRows(), "1");
    ASSERT_EQ(won.rows(), 1);
    EXPECT_EQ(won.value(0, 0), "2");
    EXPECT_EQ(won.value(0, 1), "tag-2");

    // A stale tag is no error: the statement succeeds and matches no row. A writer must therefore
    // look at the row count to learn that it lost.
    const PgResult stale = second.exec(guarded, { "tag-1", "3", "tag-3" });
    ASSERT_RAN(stale);
    EXPECT_EQ(stale.changedRows(), "0");
    EXPECT_EQ(stale.rows(), 0);

    const PgResult kept = second.exec("SELECT generation, change_tag FROM head");
    ASSERT_RAN(kept);
    ASSERT_EQ(kept.rows(), 1);
    EXPECT_EQ(kept.value(0, 0), "2");
    EXPECT_EQ(kept.value(0, 1), "tag-2");
}

TEST_F(EngineFacts, OneSequenceNumbersTheWritesOfTwoConnectionsInOneIncreasingOrder)
{
    PgConnection a(uri);
    PgConnection b(uri);
    ASSERT_OPEN(a);
    ASSERT_OPEN(b);
    ASSERT_RAN(a.exec("CREATE SEQUENCE write_order"));
    ASSERT_RAN(a.exec("CREATE TABLE writes (position bigint PRIMARY KEY DEFAULT nextval('write_order'), "
                      "writer text NOT NULL)"));

    // The transactions overlap and commit in the other order than they began.
    ASSERT_RAN(a.exec("BEGIN"));
    // Both transactions stay open during the inserts, so the numbers are drawn while neither has
    // committed.
    ASSERT_RAN(b.exec("BEGIN"));
    const QList<std::pair<PgConnection *, QByteArray>> writes
        = { { &a, "a" }, { &b, "b" }, { &b, "b" }, { &a, "a" }, { &b, "b" } };
    // A sequence starts at 1 by default, so the first position already passes the check against 0.
    qlonglong last = 0;
    for (const auto &[connection, writer] : writes) {
        const PgResult written
            = connection->exec("INSERT INTO writes (writer) VALUES ($1) RETURNING position", { writer });
        ASSERT_RAN(written);
        // nextval hands out its number at the insert and does not wait for other transactions, so
        // positions rise across both connections in the order of the writes.
        const qlonglong position = written.value(0, 0).toLongLong();
        EXPECT_GT(position, last) << writer.constData();
        last = position;
    }
    // b began second and commits first. If the commit decided the order, the letters read below
    // would not come out as abbab, the order of the inserts.
    ASSERT_RAN(b.exec("COMMIT"));
    ASSERT_RAN(a.exec("COMMIT"));

    const PgResult order = a.exec("SELECT writer FROM writes ORDER BY position");
    ASSERT_RAN(order);
    QByteArray writers;
    for (int row = 0; row < order.rows(); ++row)
        writers += order.value(row, 0);
    EXPECT_EQ(writers, "abbab");
}

TEST_F(EngineFacts, ANotificationWakesAListeningConnection)
{
    PgConnection writer(uri);
    PgConnection listener(uri);
    ASSERT_OPEN(writer);
    ASSERT_OPEN(listener);
    // Must come before the notification, since PostgreSQL delivers to the sessions that are
    // listening when it is sent. The check after it makes sure that nothing is waiting yet.
    ASSERT_RAN(listener.exec("LISTEN head_changed"));
    ASSERT_EQ(PQnotifies(listener.handle()), nullptr);

    ASSERT_RAN(writer.exec("SELECT pg_notify($1, $2)", { "head_changed", "generation 2" }));

    // Wait for the socket as the transport will: no polling of the server.
    PGnotify *notification = nullptr;
    // Bounds the whole wait at 30 seconds, while each poll gives up after one second so that the
    // deadline is looked at again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!notification && std::chrono::steady_clock::now() < deadline) {
        pollfd socket { PQsocket(listener.handle()), POLLIN, 0 };
        // A timeout returns 0 and is fine; a negative result is a real error.
        ASSERT_GE(::poll(&socket, 1, 1000), 0);
        // PQnotifies looks just at input already read, so the socket has to be emptied into libpq
        // first. Without this call the loop would never see the message.
        ASSERT_EQ(PQconsumeInput(listener.handle()), 1) << listener.error().toStdString();
        notification = PQnotifies(listener.handle());
    }
    ASSERT_NE(notification, nullptr) << "the listener was not woken";
    EXPECT_STREQ(notification->relname, "head_changed");
    EXPECT_STREQ(notification->extra, "generation 2");
    // The sender's backend process comes with the message, so a listener can tell its own
    // notifications from those of others.
    EXPECT_EQ(notification->be_pid, PQbackendPID(writer.handle()));
    // libpq allocated the notification and the caller frees it. The name and payload belong to it,
    // so this has to follow the checks on them.
    PQfreemem(notification);
}

TEST_F(EngineFacts, ALargeObjectReadsBackInPiecesAsItsBytes)
{
    constexpr int piece = 1024 * 1024;
    QByteArray bytes(5 * piece, Qt::Uninitialized);
    // Filled as 32-bit words, which fits because 5 MiB is a multiple of 4. The fixed seed gives
    // the same bytes on every run.
    QRandomGenerator(79).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);

    PgConnection writer(uri);
    ASSERT_OPEN(writer);
    // A large object's descriptor is valid only within its transaction, so opening, writing and
    // closing all happen before the commit. The reader needs a transaction for the same reason.
    ASSERT_RAN(writer.exec("BEGIN"));
    // InvalidOid asks the server to choose a free id, which is then the one way to find the object
    // again.
    const Oid object = lo_create(writer.handle(), InvalidOid);
    ASSERT_NE(object, InvalidOid) << writer.error().toStdString();
    const int output = lo_open(writer.handle(), object, INV_WRITE);
    ASSERT_GE(output, 0) << writer.error().toStdString();
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        ASSERT_EQ(lo_write(writer.handle(), output, bytes.constData() + at, piece), piece) << at;
    ASSERT_EQ(lo_close(writer.handle(), output), 0);
    ASSERT_RAN(writer.exec("COMMIT"));

    // Read by another connection, so the bytes come from what was committed.
    PgConnection reader(uri);
    ASSERT_OPEN(reader);
    ASSERT_RAN(reader.exec("BEGIN"));
    const int input = lo_open(reader.handle(), object, INV_READ);
    ASSERT_GE(input, 0) << reader.error().toStdString();
    QByteArray read;
    QByteArray buffer(piece, Qt::Uninitialized);
    int pieces = 0;
    // lo_read gives 0 at the end and -1 on an error. The -1 enters the loop and fails the size
    // check, so an error cannot pass for the end.
    for (int got = 0; (got = lo_read(reader.handle(), input, buffer.data(), piece)) != 0; ++pieces) {
        ASSERT_EQ(got, piece) << reader.error().toStdString();
        read += buffer;
    }
    ASSERT_EQ(lo_close(reader.handle(), input), 0);
    ASSERT_RAN(reader.exec("COMMIT"));
    EXPECT_EQ(pieces, 5);
    EXPECT_EQ(read.size(), bytes.size());
    // Compared inside the macro as one truth value, so a failure does not print 5 MiB twice.
    EXPECT_TRUE(read == bytes) << "the object's bytes differ";
}

} // namespace
