#include "update_test_support.h"

#include "updater/package_manifest.h"
#include "updater/self_updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;

// Every cp, mv, rm, mkdir and rmdir of the script counts as two steps
// (before, after); the prelude kills the shell with SIGKILL at step KILL_AT,
// or makes the command at step FAIL_AT fail without running it.
const QByteArray prelude = R"(step=0
count() { step=$((step+1)); [ "$step" = "${KILL_AT:-0}" ] && kill -KILL $$; }
run() { count; if [ "$step" = "${FAIL_AT:-0}" ]; then count; return 1; fi; command "$@"; s=$?; count; return $s; }
cp() { run cp "$@"; }
mv() { run mv "$@"; }
rm() { run rm "$@"; }
mkdir() { run mkdir "$@"; }
rmdir() { run rmdir "$@"; }
)";

// The steps of a swap that runs through: mkdir, cp, two mv, the marker's rm,
// the old files' rm and folders' rmdir, the backup marker's rm and rmdir, and
// the two final rm.
constexpr int swapSteps = 2 * 11;

struct SwapFixture {
    QTemporaryDir root;
    QString work;

    SwapFixture()
    {
        writeInstalled(installed(), u"2.0.1"_s);
        work = root.path() + u"/cache/zq8-update-test"_s;
        writeInstalled(work + u"/unpacked/sleevebox"_s, u"9.0"_s);
        // The process the script waits for has ended already.
        QProcess ended;
        ended.start(u"sleep"_s, { u"60"_s });
        EXPECT_TRUE(ended.waitForStarted());
        const qint64 pid = ended.processId();
        ended.kill();
        ended.waitForFinished();
        QByteArray script = SelfUpdater::swapScript(pid, *PackageManifest::read(installed())).toUtf8();
        script.insert(script.indexOf('\n') + 1, prelude);
        QFile file(work + u"/swap.sh"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
    }

    QString installed() const { return root.path() + u"/opt/sleevebox"_s; }

    // Runs the script; true when it was killed.
    bool run(const char *variable, int step)
    {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), QString::number(step));
        shell.setProcessEnvironment(environment);
        shell.start(u"/bin/sh"_s, { work + u"/swap.sh"_s, work + u"/unpacked/sleevebox"_s, installed() });
        EXPECT_TRUE(shell.waitForFinished(60000));
        return shell.exitStatus() == QProcess::CrashExit;
    }

    // What the program at the installed place writes when started.
    QByteArray startInstalled() const
    {
        QFile::remove(root.path() + u"/opt/marker"_s);
        QProcess program;
        program.start(installed() + u"/bin/sleevebox"_s, {});
        if (!program.waitForFinished(30000) || program.exitCode() != 0)
            return "not runnable";
        QFile marker(root.path() + u"/opt/marker"_s);
        return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray("no marker");
    }

    void nextLaunch() const
    {
        SelfUpdateInstallation installation;
        installation.folder = installed();
        installation.cacheFolder = root.path() + u"/cache"_s;
        SelfUpdater::removeLeftovers(installation);
    }

    bool leftovers() const
    {
        return QFileInfo::exists(installed() + u".bak"_s) || QFileInfo::exists(installed() + u".new"_s);
    }
};

TEST(SwapScript, KilledAtAnyStepLeavesTheOldOrTheNewVersion)
{
    int killed = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE(step);
        SwapFixture f;
        const bool wasKilled = f.run("KILL_AT", step);
        if (!wasKilled) {
            // Past the last step: the script ran through and started the new program.
            EXPECT_EQ(f.startInstalled(), "9.0");
            EXPECT_FALSE(f.leftovers());
            EXPECT_FALSE(QFileInfo::exists(f.work));
            break;
        }
        ++killed;
        f.nextLaunch();
        const QByteArray version = f.startInstalled();
        EXPECT_TRUE(version == "2.0.1" || version == "9.0") << version.toStdString();
        EXPECT_FALSE(f.leftovers());
        ASSERT_LT(step, 100);
    }
    EXPECT_EQ(killed, swapSteps);
}

TEST(SwapScript, AFailedStepNeverCostsTheInstalledVersion)
{
    for (int step = 1; step <= swapSteps; step += 2) {
        SCOPED_TRACE(step);
        SwapFixture f;
        EXPECT_FALSE(f.run("FAIL_AT", step));
        f.nextLaunch();
        const QByteArray version = f.startInstalled();
        EXPECT_TRUE(version == "2.0.1" || version == "9.0") << version.toStdString();
        EXPECT_FALSE(f.leftovers());
    }
}

TEST(SwapScript, AMissingNewFolderKeepsTheInstalledOne)
{
    SwapFixture f;
    QDir(f.work + u"/unpacked"_s).removeRecursively();
    EXPECT_FALSE(f.run("KILL_AT", 0));
    EXPECT_EQ(f.startInstalled(), "2.0.1");
    EXPECT_FALSE(f.leftovers());
}

TEST(SwapScript, RemovesOnlyWhatTheOldPackageInstalled)
{
    // A file the user put into the installed folder after the check, and
    // folders of the user's own at the swap's names.
    struct Case {
        const char *what;
        QString userFile;
        bool swaps;
    };
    const Case cases[] = {
        { "a file in the installed folder", u"/opt/sleevebox/lib/notes.txt"_s, true },
        { "a backup of the user's own", u"/opt/sleevebox.bak/library.json"_s, false },
        { "a folder of the user's at the copy's name", u"/opt/sleevebox.new/library.json"_s, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SwapFixture f;
        const QString path = f.root.path() + c.userFile;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
        file.close();
        EXPECT_FALSE(f.run("KILL_AT", 0));
        EXPECT_EQ(f.startInstalled(), c.swaps ? "9.0" : "2.0.1");
        f.nextLaunch();
        QFile kept(QString(path).replace(u"/opt/sleevebox/"_s, u"/opt/sleevebox.bak/"_s));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
        EXPECT_EQ(kept.readAll(), "mine");
        EXPECT_EQ(f.startInstalled(), c.swaps ? "9.0" : "2.0.1");
    }
}

} // namespace
} // namespace sleevebox::test
