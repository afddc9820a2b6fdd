#pragma once

#include <QObject>

namespace sleevebox {

// Tells when the computer woke from sleep.
class WakeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void woke();
};

// logind's PrepareForSleep(false) on the system bus. Without a system bus or
// logind it stays silent, and timers alone drive what waits for a wake.
class LogindWakeNotifier final : public WakeNotifier {
    Q_OBJECT
public:
    explicit LogindWakeNotifier(QObject *parent = nullptr);

    // Whether the signal is subscribed.
    bool isListening() const { return m_listening; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool m_listening = false;
};

// Wakes on request, for tests.
class ManualWakeNotifier final : public WakeNotifier {
    Q_OBJECT
public:
    using WakeNotifier::WakeNotifier;
    void wake() { Q_EMIT woke(); }
};

} // namespace sleevebox
