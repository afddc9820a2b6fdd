#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        return;
    m_daemon.start(daemon, { u"--session"_s, u"--nofork"_s, u"--print-address"_s });
    if (!m_daemon.waitForStarted(10000))
        return;
    QByteArray line;
    QDeadlineTimer deadline(10000);
    while (!line.contains('\n') && m_daemon.waitForReadyRead(int(deadline.remainingTime())))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line.trimmed());
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : m_names)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Connection names are process-wide; one per bus keeps buses of several tests apart.
    const QString unique = name + u'@' + m_address;
    m_names.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

bool spinUntilBus(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace sleevebox::test
