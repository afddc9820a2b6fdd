// A client killed in the middle of sending or fetching a blob leaves the
// server with complete blobs only, and the next pass finishes.
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "cloud_test_support.h"
#include "support/killed_child.h"
#include "support/manual_clock.h"
#include "support/pg_server.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Kills a real client process at chosen pieces of a transfer and then checks what the server
// holds. The parent test starts this same program again for the child test and passes the
// database, the account and the kill point through these environment variables. The child moves
// the blobs until a stage hook ends it, and the parent checks over its own connection that the
// stored blobs are whole and no large object is left over. Kills during sending come first,
// because the later kills during fetching need a full server.
const char *crashUriVariable = "SLEEVEBOX_CLOUD_CRASH_URI";
const char *crashAtVariable = "SLEEVEBOX_CLOUD_CRASH_AT";
const char *crashAccountVariable = "SLEEVEBOX_CLOUD_CRASH_ACCOUNT";

constexpr int blobCount = 4;
// Three pieces each.
constexpr qsizetype blobBytes = 2 * PgCloudTransport::pieceBytes + 1000;

QList<QByteArray> crashBlobs()
{
    // Seeds 1 to 4 give the same blobs in every process, so parent and child agree on bytes and
    // hashes without passing them along.
    QList<QByteArray> blobs;
    for (int n = 0; n < blobCount; ++n)
        blobs.append(cloudtest::randomBytes(blobBytes, quint32(n + 1)));
    return blobs;
}

using cloudtest::wait;

// The hook is a plain function and cannot carry state, so its countdown and its stage live here.
// Both are set in the child before the transport is made.
std::atomic_int piecesLeft { 0 };
PgCloudTransport::Stage killStage = PgCloudTransport::Stage::uploadPiece;

void killAtPiece(PgCloudTransport::Stage stage)
{
    // Pieces of the other stage do not count. With 5 left, the fifth matching piece ends the
    // process, which is the second piece of the second blob.
    if (stage == killStage && --piecesLeft == 0)
        test::killThisProcess();
}

// The child: sends (or fetches) every blob and is killed at the chosen piece.
TEST(PgCloudCrashChild, MovesBlobs)
{
    const QString uri = qEnvironmentVariable(crashUriVariable);
    if (uri.isEmpty())
        GTEST_SKIP() << "run by AKilledClientLeavesOnlyCompleteBlobs";
    // The form is stage:piece, as in upload:5. Any other stage word than upload means download,
    // and a missing number becomes 0, which the countdown never meets, so the child would end in
    // the failure below.
    const QStringList at = qEnvironmentVariable(crashAtVariable).split(u':');
    killStage
        = at.value(0) == u"upload"_s ? PgCloudTransport::Stage::uploadPiece : PgCloudTransport::Stage::downloadPiece;
    piecesLeft = at.value(1).toInt();
    PgCloudTransport::setStageHook(&killAtPiece);
    test::ManualClock clock;
    PgCloudTransport transport(std::make_shared<PgConnection>(uri, QString()), clock);
    const QString account = qEnvironmentVariable(crashAccountVariable);
    // Results are dropped on purpose: this process exists to be killed, and the parent judges what
    // remains.
    for (const QByteArray &blob : crashBlobs()) {
        if (killStage == PgCloudTransport::Stage::uploadPiece)
            (void)wait(transport.upload(PhoneCloudSnapshot::digest(blob), blob, account));
        else
            (void)wait(transport.download(PhoneCloudSnapshot::digest(blob), account));
    }
    FAIL() << "not killed";
}

TEST(PgCloudCrash, AKilledClientLeavesOnlyCompleteBlobs)
{
    const QString uri = test::PgServer::shared().freshDatabase();
    ASSERT_FALSE(uri.isEmpty()) << test::PgServer::shared().error().toStdString();
    test::ManualClock clock;
    auto connection = std::make_shared<PgConnection>(uri, QString());
    PgCloudTransport transport(connection, clock);
    const QString account = *wait(transport.ensureZones(true));
    const QList<QByteArray> blobs = crashBlobs();
    const int pieces = blobCount * 3;

    const auto checkServer = [&](int kill) {
        // Every stored blob is whole and matches its hash; no large object is left over.
        const PgRows rows = wait(connection->run([](PgConnection &c) {
            // Each row carries the count of all large objects and the count of blobs. As each blob
            // owns one large object, a greater first count means that a killed upload left one
            // behind.
            return c.exec("SELECT hash, (SELECT count(*) FROM pg_largeobject_metadata), "
                          "(SELECT count(*) FROM content) FROM content");
        }));
        ASSERT_TRUE(rows.ok());
        for (int row = 0; row < rows.rows(); ++row) {
            EXPECT_EQ(rows.int8(row, 1), rows.int8(row, 2)) << "kill " << kill;
            const QString hash = rows.text(row, 0);
            const auto bytes = wait(transport.download(hash, account));
            ASSERT_TRUE(bytes.ok()) << "kill " << kill << ": " << bytes.error().message().toStdString();
            EXPECT_EQ(PhoneCloudSnapshot::digest(*bytes), hash);
        }
    };

    // Kills 0 to 24 hit sending and 25 to 49 hit fetching.
    for (int kill = 0; kill < 50; ++kill) {
        const bool upload = kill < 25;
        // True at kills 0, 12 and 24, when the kill point is back at piece 1. In between, blobs
        // from earlier kills stay on the server.
        if (upload && kill % pieces == 0) {
            // Start the sending over from an empty server.
            ASSERT_FALSE(wait(
                connection->run([](PgConnection &c) { return c.command("SELECT lo_unlink(blob) FROM content"); })));
            // The large objects are unlinked first, while the rows still name them; deleting a row
            // does not delete its object.
            ASSERT_FALSE(wait(connection->run([](PgConnection &c) { return c.command("DELETE FROM content"); })));
        }
        // Runs from 1 to 12 and starts again: kill 11 stops at piece 12, kill 12 at piece 1.
        const int piece = kill % pieces + 1;
        ASSERT_TRUE(test::runKilledChild(u"PgCloudCrashChild.MovesBlobs"_s,
            { { crashUriVariable, uri }, { crashAccountVariable, account },
                { crashAtVariable, (upload ? u"upload:"_s : u"download:"_s) + QString::number(piece) } }));
        checkServer(kill);
        if (!upload)
            continue;
        // Blobs sent before the kill are there; the next pass sends the rest.
        const int whole = (piece - 1) / 3;
        const PgRows count
            = wait(connection->run([](PgConnection &c) { return c.exec("SELECT count(*) FROM content"); }));
        // At least and not exactly, since earlier kills of the same round may have stored more. A
        // missing count becomes -1 and fails.
        EXPECT_GE(count.int8(0, 0).value_or(-1), qint64(std::min(whole, blobCount))) << "kill " << kill;
        // Ends each round at kills 11, 23 and 24 with a full pass, which must also accept blobs
        // already stored. The one at 24 leaves the complete server that the fetching kills read
        // from.
        if (kill % pieces == pieces - 1 || kill == 24) {
            for (const QByteArray &blob : blobs)
                ASSERT_FALSE(wait(transport.upload(PhoneCloudSnapshot::digest(blob), blob, account)));
            checkServer(kill);
        }
    }
    for (const QByteArray &blob : blobs)
        EXPECT_EQ(*wait(transport.download(PhoneCloudSnapshot::digest(blob), account)), blob);
}

} // namespace
} // namespace sleevebox
