#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace sleevebox::test {

// A bus daemon of the test's own (session configuration), so no desktop
// service of the user answers and tests can stand in for system services. Its
// socket lies in a temporary folder of its own, removed with the bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // False when the daemon did not start; without dbus-daemon the test has
    // failed already, naming the package.
    bool available() const { return !m_address.isEmpty(); }
    // The address other processes (gdbus, a service under test) connect to.
    const QString &address() const { return m_address; }
    // A new connection under a name unique to this bus.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// The D-Bus address of a socket a bus daemon makes in `folder`.
QString busAddressIn(const QString &folder);

// Runs the event loop until `done` holds or 20 s passed; whether it holds.
bool spinUntilBus(const std::function<bool()> &done);

} // namespace sleevebox::test
