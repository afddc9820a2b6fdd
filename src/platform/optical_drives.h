#pragma once

#include "platform/fake_gate.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

// A drive holding a disc with audio tracks: its udisks2 object and its block
// device ("/dev/sr0").
struct OpticalDisc {
    QString drive;
    QString device;

    bool operator==(const OpticalDisc &other) const = default;
};

// Whether the drives can be followed, and if not, why.
enum class DriveDetection {
    working, // or not known yet
    noSystemBus,
    noUDisks,
};

// The optical drives of the computer that hold an audio CD.
class OpticalDrives : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts following the drives; false when there is nothing to follow.
    virtual bool start() = 0;
    // The drives holding an audio CD, ascending by device path.
    virtual QList<OpticalDisc> audioDiscs() const = 0;
    // Whether following the drives works (known once started).
    virtual DriveDetection detection() const = 0;
    // The device nodes of the computer's optical drives, with or without a
    // disc, ascending: udisks2's, else the system's /dev/sr* and /dev/cdrom.
    virtual QStringList driveDevices() const = 0;
    // Ejects the disc; the failure's text, or none. Blocks while the drive
    // answers: callers run it off the main thread; safe from any thread.
    virtual std::optional<QString> eject(const OpticalDisc &disc) = 0;

Q_SIGNALS:
    // audioDiscs() or detection() changed.
    void changed();
};

// The optical drive nodes in `folder`: "sr" and a number, and "cdrom" (the
// name a link to one often has), ascending, each drive once.
QStringList opticalDeviceNodes(const QString &folder = QStringLiteral("/dev"));

// udisks2 on the system bus: drives whose OpticalNumAudioTracks is above 0 with
// their block device. Every object added or removed and every property change
// lists the drives again; a list overtaken by a later one is dropped.
class UDisksOpticalDrives final : public OpticalDrives {
    Q_OBJECT
public:
    // The system bus when not given (tests pass a private one).
    explicit UDisksOpticalDrives(const QDBusConnection &bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    bool start() override;
    QList<OpticalDisc> audioDiscs() const override { return m_discs; }
    DriveDetection detection() const override { return m_detection; }
    QStringList driveDevices() const override;
    std::optional<QString> eject(const OpticalDisc &disc) override;

    // The audio discs of a GetManagedObjects reply (a{oa{sa{sv}}}); values of
    // the wrong type count as absent.
    static QList<OpticalDisc> discsOfManagedObjects(const QDBusMessage &reply);
    // The block devices of every drive there that takes optical media, ascending.
    static QStringList opticalDevicesOfManagedObjects(const QDBusMessage &reply);

private Q_SLOTS:
    void refresh();

private:
    QDBusConnection m_bus;
    QList<OpticalDisc> m_discs;
    QStringList m_devices;
    DriveDetection m_detection = DriveDetection::working;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_warned = false;
};

// Drives set by the test; eject() records the disc and answers as told, held
// while its gate is closed.
class FakeOpticalDrives final : public OpticalDrives {
    Q_OBJECT
public:
    using OpticalDrives::OpticalDrives;

    bool start() override
    {
        started = true;
        return available;
    }
    QList<OpticalDisc> audioDiscs() const override { return m_discs; }
    DriveDetection detection() const override { return available ? detectionState : DriveDetection::noSystemBus; }
    QStringList driveDevices() const override { return devices; }
    std::optional<QString> eject(const OpticalDisc &disc) override
    {
        return ejectGate.pass([&] {
            ejected.append(disc);
            return ejectFailure;
        });
    }
    void setDiscs(const QList<OpticalDisc> &discs)
    {
        m_discs = discs;
        Q_EMIT changed();
    }

    bool available = true;
    DriveDetection detectionState = DriveDetection::working;
    QStringList devices;
    bool started = false;
    QList<OpticalDisc> ejected;
    std::optional<QString> ejectFailure;
    FakeGate ejectGate;

private:
    QList<OpticalDisc> m_discs;
};

} // namespace sleevebox
