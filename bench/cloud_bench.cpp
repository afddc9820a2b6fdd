// A 50 MiB blob sent to and fetched from a private PostgreSQL server through
// the cloud transport, held to three times psql's own \lo_import and
// \lo_export of the same bytes.
#include "bench_goals.h"
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "core/base/clock.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "support/pg_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Times one upload and one download of the same random bytes through PgCloudTransport against a
// floor taken first in the same run and the same fresh database: the fastest of three psql round
// trips through files. The content table is emptied before each timed round, so every upload has
// to send the bytes again. The counter vs_goal divides the best round by three times the floor, so
// the goal is met at 1 or below. A failure in any step ends the benchmark with an error instead of
// a figure.
constexpr qsizetype blobBytes = 50 * 1024 * 1024;

// Blocks the calling thread until the future has finished, so a timer around it covers the whole
// operation.
template <class T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// If pg_config cannot be run, bin stays empty, the file check looks for "/psql", and the search
// falls back to the PATH. The result is empty when neither place has psql.
QString psqlProgram()
{
    QProcess config;
    config.start(u"pg_config"_s, { u"--bindir"_s });
    config.waitForFinished();
    const QString bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
    const QString inBin = bin + u"/psql"_s;
    return QFile::exists(inBin) ? inBin : QStandardPaths::findExecutable(u"psql"_s);
}

// Seconds psql takes for one statement line; nothing when it failed.
std::optional<double> runPsql(const QString &program, const QString &uri, const QString &command, QString *output)
{
    QProcess psql;
    QElapsedTimer timer;
    timer.start();
    // The -X option keeps a personal psqlrc from changing the output or the time. Process start
    // and login count towards the seconds, as the timer already runs.
    psql.start(program, { u"-X"_s, u"-d"_s, uri, u"-c"_s, command });
    if (!psql.waitForFinished(120000) || psql.exitCode() != 0)
        return std::nullopt;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (output)
        *output = QString::fromLocal8Bit(psql.readAllStandardOutput());
    return seconds;
}

void BM_FiftyMebibyteBlobUpAndDown(benchmark::State &state)
{
    test::PgServer &server = test::PgServer::shared();
    const QString uri = server.freshDatabase();
    if (uri.isEmpty()) {
        state.SkipWithError(qPrintable(server.error()));
        return;
    }
    QByteArray blob(blobBytes, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run. The size divides by four, so 13,107,200
    // words fill the uninitialised buffer to its last byte.
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(blob.data()), blobBytes / 4);
    const QString hash = PhoneCloudSnapshot::digest(blob);

    // The floor: psql moving the same bytes from and to a file.
    const QString psql = psqlProgram();
    QTemporaryDir folder;
    const QString in = folder.filePath(u"in"_s);
    const QString out = folder.filePath(u"out"_s);
    QFile file(in);
    if (psql.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(blob) != blob.size()) {
        state.SkipWithError("psql or the temporary file is missing");
        return;
    }
    file.close();
    double floor = 1e9;
    for (int round = 0; round < 3; ++round) {
        QString imported;
        const auto up = runPsql(psql, uri, u"\\lo_import '%1'"_s.arg(in), &imported);
        // psql answers an import with a line such as "lo_import 16403"; the second word is the
        // object id that the export needs.
        const QString oid = imported.section(u' ', 1, 1).trimmed();
        const auto down = runPsql(psql, uri, u"\\lo_export %1 '%2'"_s.arg(oid, out), nullptr);
        if (!up || !down) {
            state.SkipWithError("psql failed");
            return;
        }
        floor = std::min(floor, *up + *down);
    }

    SystemClock &clock = SystemClock::instance();
    auto connection = std::make_shared<PgConnection>(uri, QString());
    PgCloudTransport transport(connection, clock);
    const PhoneCloudResult<QString> account = wait(transport.ensureZones(true));
    if (!account) {
        state.SkipWithError(qPrintable(account.error().message()));
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        // A fresh blob each time: the same hash would be found already stored.
        (void)wait(connection->run([](PgConnection &c) {
            (void)c.command("SELECT lo_unlink(blob) FROM content");
            // Large objects live outside the table's rows, so they are unlinked while the rows
            // still hold their ids.
            return c.command("DELETE FROM content");
        }));
        QElapsedTimer timer;
        timer.start();
        // A status that holds a value is an error, so sent must be empty for success, while
        // fetched must hold one.
        const PhoneCloudStatus sent = wait(transport.upload(hash, blob, *account));
        const PhoneCloudResult<QByteArray> fetched = wait(transport.download(hash, *account));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (sent || !fetched || *fetched != blob) {
            state.SkipWithError("the blob did not travel");
            return;
        }
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    state.counters["psql_floor_s"] = floor;
    // With a floor of 2 s and a best round of 4.5 s this gives 4.5 / 6 = 0.75.
    state.counters["vs_goal"] = best / (3 * floor);
}

} // namespace

BENCHMARK(BM_FiftyMebibyteBlobUpAndDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
