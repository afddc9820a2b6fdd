/*
 * Exercises the private PostgreSQL server behind PgServer: its socket, folder, streams, separate
 * databases, cleanup and failure report. Cases that need a second process have a PgServerChild
 * case run in it, and environment variables tell that child which part to play. The parent learns
 * the child's folder from lines on its output or from a file, then looks at the server through
 * SQL, the file system and /proc. Most checks use the process-wide server from PgServer::shared(),
 * while those about startup itself construct a PgServer of their own.
 */
#include "support/killed_child.h"
#include "support/pg_connection.h"
#include "support/pg_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox::test;
using ::testing::HasSubstr;

namespace {

// The child's role: "hold" keeps a server until input ends, "kill" leaves one running behind a
// killed process. Without the matching value a child case skips itself, so a plain run of the
// whole suite passes over both.
const char *childVariable = "SLEEVEBOX_PG_CHILD";
// Path of the file where the "kill" child leaves its server's folder, to be read once that child
// is gone.
const char *childFileVariable = "SLEEVEBOX_PG_CHILD_FILE";

// A file that is absent or can't be opened reads the same as an empty one. postmasterOf then gives
// 0 and isRunning gives false.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The postmaster's id, from the cluster's lock file.
pid_t postmasterOf(const QString &folder)
{
    // The id is the file's first line. With no file, toInt on empty text gives 0, so callers
    // require a result above 0 before they build a /proc path from it.
    return pid_t(readFile(folder + u"/data/postmaster.pid"_s).split('\n').value(0).toInt());
}

// A process that has ended but is not reaped yet (a zombie) counts as ended.
bool isRunning(pid_t pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(pid));
    // The process name may itself contain spaces or ')', so the search runs from the end. In "412
    // (postgres) S 1" the last ')' is at index 13, and mid(15) begins with the state letter S. A
    // process that is gone has no stat text, which gives -1 and counts as not running.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd > 0 && !stat.mid(nameEnd + 2).startsWith('Z') && !stat.mid(nameEnd + 2).startsWith('X');
}

// What a /proc link names, as the kernel says it ("pipe:[1234]" stays as it is).
QByteArray linkTarget(const QString &path)
{
    char target[4096];
    // readlink adds no terminating zero, so the result is built from the returned length. A
    // failure returns -1 and becomes an empty array.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

QByteArray setting(PgConnection &connection, const QByteArray &name)
{
    const PgResult result = connection.exec("SELECT current_setting($1)", { name });
    // A failed query returns its error in parentheses, so the caller's EXPECT_EQ fails with the
    // server's message in view.
    return result.ok() && result.rows() == 1 ? result.value(0, 0) : "(" + result.error().toUtf8() + ")";
}

// Runs only as a child of TwoProcessesStartedAtOnceEachGetTheirOwnServer:
// starts its server, names it, and keeps it until its input ends.
TEST(PgServerChild, HoldsItsServer)
{
    if (qgetenv(childVariable) != "hold")
        GTEST_SKIP() << "runs only as the child of TwoProcessesStartedAtOnceEachGetTheirOwnServer";
    const QString uri = PgServer::shared().freshDatabase();
    ASSERT_FALSE(uri.isEmpty()) << PgServer::shared().error().toStdString();
    // The uri goes first because the parent stops reading as soon as it has a folder.
    std::printf("uri: %s\nfolder: %s\n", qPrintable(uri), qPrintable(PgServer::shared().folder()));
    // Output to a pipe is held in a buffer. Without the flush the parent would wait for these
    // lines while this child waits for its input to end.
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) { }
}

// Runs only as a child of AServerLeftByAKilledProcessIsRemovedByTheNextStart:
// starts its server, names its folder and is killed with it running.
TEST(PgServerChild, IsKilledWithItsServer)
{
    const QString file = qEnvironmentVariable(childFileVariable);
    if (qgetenv(childVariable) != "kill" || file.isEmpty())
        GTEST_SKIP() << "runs only as the child of AServerLeftByAKilledProcessIsRemovedByTheNextStart";
    ASSERT_TRUE(PgServer::shared().isRunning()) << PgServer::shared().error().toStdString();
    QFile named(file);
    ASSERT_TRUE(named.open(QIODevice::WriteOnly));
    named.write(PgServer::shared().folder().toUtf8());
    // Closing writes out what QFile still buffers, since the kill leaves no later moment for it.
    named.close();
    killThisProcess();
}

TEST(PgServer, RunsOnItsOwnSocketOnlyAndKeepsOffTheTestsPipes)
{
    PgServer &server = PgServer::shared();
    const QString uri = server.freshDatabase();
    ASSERT_FALSE(uri.isEmpty()) << server.error().toStdString();
    const QString folder = server.folder();
    const QFileInfo info(folder);
    EXPECT_EQ(info.absolutePath(), QDir::tempPath());
    EXPECT_TRUE(info.fileName().startsWith(u"sleevebox-pg-"_s)) << folder.toStdString();
    EXPECT_EQ(readFile(folder + u"/owner.pid"_s).split(' ').value(0), QByteArray::number(::getpid()));
    struct stat folderStat { };
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &folderStat), 0);
    // The mask also covers the setuid, setgid and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(folderStat.st_mode & 07777, 0700u);
    // PostgreSQL refuses to run as root, so under root the folder must belong to the postgres
    // account.
    if (::geteuid() == 0) {
        const passwd *postgres = ::getpwnam("postgres");
        ASSERT_NE(postgres, nullptr);
        EXPECT_EQ(folderStat.st_uid, postgres->pw_uid);
    }

    PgConnection connection(uri);
    ASSERT_TRUE(connection.isOpen()) << connection.error().toStdString();
    EXPECT_EQ(setting(connection, "listen_addresses"), "");
    EXPECT_EQ(setting(connection, "unix_socket_directories"), folder.toUtf8());
    EXPECT_EQ(setting(connection, "data_directory"), (folder + u"/data"_s).toUtf8());
    // With no listen address the port only names the socket file, so servers in different folders
    // can share the number without a clash.
    EXPECT_EQ(setting(connection, "port"), "5432");
    EXPECT_TRUE(QFileInfo::exists(folder + u"/.s.PGSQL.5432"_s));

    // ctest waits until every holder of the test's output pipes has closed them.
    const pid_t postmaster = postmasterOf(folder);
    ASSERT_GT(postmaster, 0);
    const QString streams = u"/proc/%1/fd/"_s.arg(postmaster);
    // The kernel reports resolved paths, so the log's path is resolved too, or a symbolic link in
    // the temporary path would break the comparison.
    const QByteArray log = QFile::encodeName(QFileInfo(folder + u"/server.log"_s).canonicalFilePath());
    EXPECT_EQ(linkTarget(streams + u'0'), "/dev/null");
    EXPECT_EQ(linkTarget(streams + u'1'), log);
    EXPECT_EQ(linkTarget(streams + u'2'), log);
    const QByteArray testOutputs[] = { linkTarget(u"/proc/self/fd/1"_s), linkTarget(u"/proc/self/fd/2"_s) };
    // Links to pipes and sockets point at no real path, and QDir lists such entries only with the
    // System filter.
    const QStringList held = QDir(streams).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    ASSERT_FALSE(held.isEmpty());
    for (const QString &fd : held) {
        const QByteArray target = linkTarget(streams + fd);
        // /dev/null is exempt because the test's own output may go there, as the server's input
        // does.
        for (const QByteArray &output : testOutputs)
            EXPECT_TRUE(target != output || target == "/dev/null") << "the server holds " << target.constData();
    }
}

TEST(PgServer, GivesEachTestADatabaseOfItsOwn)
{
    PgServer &server = PgServer::shared();
    const QString first = server.freshDatabase();
    const QString second = server.freshDatabase();
    ASSERT_FALSE(first.isEmpty()) << server.error().toStdString();
    ASSERT_FALSE(second.isEmpty()) << server.error().toStdString();
    EXPECT_NE(first, second);
    PgConnection one(first);
    PgConnection other(second);
    ASSERT_TRUE(one.isOpen()) << one.error().toStdString();
    ASSERT_TRUE(other.isOpen()) << other.error().toStdString();
    ASSERT_TRUE(one.exec("CREATE TABLE marks (mark text)").ok());
    // pg_tables covers only the connected database, so a count of 0 shows that the table made
    // through the first one stayed there.
    const PgResult tables = other.exec("SELECT count(*) FROM pg_tables WHERE schemaname = $1", { "public" });
    ASSERT_TRUE(tables.ok()) << tables.error().toStdString();
    EXPECT_EQ(tables.value(0, 0), "0");
}

TEST(PgServer, TwoProcessesStartedAtOnceEachGetTheirOwnServer)
{
    // setProcessEnvironment replaces the child's whole environment, so this starts from the
    // current one. The child needs PATH to find the PostgreSQL programs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), u"hold"_s);
    struct Child {
        QProcess process;
        QString uri;
        QString folder;
    };
    std::unique_ptr<Child> children[2] = { std::make_unique<Child>(), std::make_unique<Child>() };
    // Both children start before either is waited for, so that their startups overlap.
    for (auto &child : children) {
        child->process.setProcessEnvironment(environment);
        child->process.start(
            QCoreApplication::applicationFilePath(), { u"--gtest_filter=PgServerChild.HoldsItsServer"_s });
    }
    for (auto &child : children) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (child->folder.isEmpty() && child->process.state() != QProcess::NotRunning
            && std::chrono::steady_clock::now() < deadline) {
            // No event loop runs here, so this call is what takes in output and notices an exit.
            // It returns after a second at most, which lets the deadline be checked.
            child->process.waitForReadyRead(1000);
            // Only whole lines are taken; a partial one waits for the next pass. Lines printed by
            // the test framework match neither prefix and are dropped.
            while (child->process.canReadLine()) {
                const QString line = QString::fromUtf8(child->process.readLine()).trimmed();
                if (line.startsWith(u"uri: "_s))
                    child->uri = line.mid(5);
                else if (line.startsWith(u"folder: "_s))
                    child->folder = line.mid(8);
            }
        }
        ASSERT_FALSE(child->folder.isEmpty()) << "a child did not start its server:\n"
                                              << child->process.readAllStandardOutput().toStdString()
                                              << child->process.readAllStandardError().toStdString();
    }

    // Both servers run at this moment, each in its own folder on its own socket.
    EXPECT_NE(children[0]->folder, children[1]->folder);
    // The parent's shared server makes a third one running beside the two children's.
    EXPECT_NE(children[0]->folder, PgServer::shared().folder());
    for (auto &child : children) {
        PgConnection connection(child->uri);
        ASSERT_TRUE(connection.isOpen()) << connection.error().toStdString();
        EXPECT_EQ(setting(connection, "data_directory"), (child->folder + u"/data"_s).toUtf8());
    }

    // A child that ends normally stops its server and removes its folder.
    for (auto &child : children) {
        // This gives the child end of input, which ends its fgetc loop and lets it finish
        // normally.
        child->process.closeWriteChannel();
        ASSERT_TRUE(child->process.waitForFinished(60000));
        EXPECT_EQ(child->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->process.exitCode(), 0) << child->process.readAllStandardOutput().toStdString();
        EXPECT_FALSE(QFileInfo::exists(child->folder)) << child->folder.toStdString();
    }
}

TEST(PgServer, AServerLeftByAKilledProcessIsRemovedByTheNextStart)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString named = scratch.filePath(u"folder"_s);
    ASSERT_TRUE(runKilledChild(
        u"PgServerChild.IsKilledWithItsServer"_s, { { childVariable, u"kill"_s }, { childFileVariable, named } }));
    const QString folder = QString::fromUtf8(readFile(named));
    ASSERT_FALSE(folder.isEmpty());
    const pid_t postmaster = postmasterOf(folder);
    ASSERT_GT(postmaster, 0);
    // The server must have outlived its owner, or the checks below would prove nothing about
    // cleanup.
    ASSERT_TRUE(isRunning(postmaster)) << "the killed child's server is not running";

    // A new object is used because shared() may have started its server in an earlier case, and it
    // is the start that removes leftovers.
    PgServer next;
    ASSERT_TRUE(next.isRunning()) << next.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_FALSE(isRunning(postmaster));
}

TEST(PgServer, WithoutThePackagesTheStartFailsNamingThem)
{
    QTemporaryDir emptyFolder;
    ASSERT_TRUE(emptyFolder.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyFolder.path()));
    PgServer server;
    // PATH is put back before the first check, so a failing assertion can't leave it changed for
    // later cases.
    qputenv("PATH", path);

    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(server.folder().isEmpty());
    EXPECT_THAT(server.error().toStdString(), HasSubstr("postgresql-15"));
    EXPECT_THAT(server.error().toStdString(), HasSubstr("libpq-dev"));
    EXPECT_TRUE(server.freshDatabase().isEmpty());
}

} // namespace
