#include "platform/instance_handover.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace sleevebox {

const QString DBusInstanceHandover::serviceName = QStringLiteral("app.zq8.Sleevebox");
const QString DBusInstanceHandover::objectPath = QStringLiteral("/app/zq8/Sleevebox");

namespace {
// A running program answers at once; one that hangs must not keep the new process waiting long.
constexpr int handOverTimeoutMilliseconds = 5000;
// Links are screened by the receiver; this only bounds what crosses the bus.
constexpr qsizetype maximumLinkLength = 8192;
} // namespace

QString InstanceHandover::linkArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).startsWith(u'-'))
            return arguments.at(i);
    }
    return QString();
}

DBusInstanceHandover::DBusInstanceHandover(QObject *parent)
    : InstanceHandover(parent)
{
}

DBusInstanceHandover::~DBusInstanceHandover()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(serviceName);
}

InstanceHandover::Role DBusInstanceHandover::claim(const QString &link)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::alone;
    if (bus.registerService(serviceName)) {
        m_registered = bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        return Role::primary;
    }
    if (link.isEmpty() || link.size() > maximumLinkLength)
        return Role::alone;
    QDBusInterface running(serviceName, objectPath, QStringLiteral("app.zq8.Sleevebox.Links"), bus);
    running.setTimeout(handOverTimeoutMilliseconds);
    const QDBusMessage reply = running.call(QStringLiteral("OpenLink"), link);
    return reply.type() == QDBusMessage::ReplyMessage ? Role::handedOver : Role::alone;
}

void DBusInstanceHandover::OpenLink(const QString &link)
{
    if (link.size() <= maximumLinkLength)
        Q_EMIT linkReceived(link);
}

} // namespace sleevebox
