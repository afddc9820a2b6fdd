#pragma once

// Crash tests run this test program again as a child that a stage hook kills
// (a forked child would inherit a thread pool without its threads).

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <utility>

namespace sleevebox::test {

// Runs only the test `filter` with these environment variables set; true when
// the child ended by a signal, as a killed one does.
inline bool runKilledChild(const QString &filter, const QList<std::pair<const char *, QString>> &variables)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + filter });
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::CrashExit;
}

} // namespace sleevebox::test
