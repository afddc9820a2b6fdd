/*
 * Subscribes to logind's sleep signal on the system bus and passes on its waking half as woke().
 */
#include "platform/wake_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace sleevebox {

LogindWakeNotifier::LogindWakeNotifier(QObject *parent)
    : WakeNotifier(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // SLOT looks the method up by its text, so name and parameter type must match the declared
    // slot.
    m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
}

void LogindWakeNotifier::prepareForSleep(bool start)
{
    // true before sleeping, false after waking.
    if (!start)
        Q_EMIT woke();
}

} // namespace sleevebox
