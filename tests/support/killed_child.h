#pragma once

// Crash tests run this test program again as a child that kills itself at a
// chosen moment of a write (a forked child would inherit a thread pool without
// its threads), then check what the write left behind.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <utility>

#include <unistd.h>

namespace sleevebox::test {

// Ends this process the way a power cut or a kill would: no clean-up runs.
[[noreturn]] inline void killThisProcess()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(3); // not reached
}

// A writer's stage hook that kills the process when the write reaches
// `stage`: `AtomicFile::setStageHook(test::killAt(stage))`.
template <typename Stage> struct KillAtStage {
    static inline Stage stage {};
    static void hook(Stage reached, const QString &)
    {
        if (reached == stage)
            killThisProcess();
    }
};
template <typename Stage> auto killAt(Stage stage)
{
    KillAtStage<Stage>::stage = stage;
    return &KillAtStage<Stage>::hook;
}

// Runs only the test `filter` with these environment variables set; succeeds
// when the child ended by a signal, as a killed one does.
inline ::testing::AssertionResult runKilledChild(const QString &filter,
    const QList<std::pair<const char *, QString>> &variables, int timeoutMs = 120000)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + filter });
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return ::testing::AssertionFailure() << "the child " << filter.toStdString() << " did not finish";
    }
    if (child.exitStatus() != QProcess::CrashExit)
        return ::testing::AssertionFailure() << "the child " << filter.toStdString() << " was not killed: exit code "
                                             << child.exitCode() << "\n" << child.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace sleevebox::test
