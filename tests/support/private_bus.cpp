#include "support/private_bus.h"

#include "support/programs.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

QString busAddressIn(const QString &folder)
{
    // Bytes outside [-0-9A-Za-z_/.\*] are written %XX in an address.
    return u"unix:dir="_s + QString::fromLatin1(QFile::encodeName(folder).toPercentEncoding("/\\*", "~"));
}

PrivateBus::PrivateBus()
    : m_folder(systemTempPath() + u"/sleevebox-bus-XXXXXX"_s)
{
    const QString daemon = requiredProgram(u"dbus-daemon"_s, "dbus-daemon");
    if (daemon.isEmpty() || !m_folder.isValid())
        return;
    // The session configuration listens in /tmp, where a socket outlives a
    // daemon that is killed: this one listens in the bus's own folder.
    m_daemon.start(daemon,
        { u"--session"_s, u"--nofork"_s, u"--print-address"_s, u"--address="_s + busAddressIn(m_folder.path()) });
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
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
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
