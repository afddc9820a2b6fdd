/*
 * Finds optical drives and audio discs through UDisks2 on the system bus. Starting, and each
 * change signal after it, triggers a full read of the service's objects instead of patching the
 * known state. The reply is reduced to drives and their block devices, from which the lists of
 * discs and devices are built, and changed() goes out when the discs or the detection state differ
 * from before. If no device is known this way, device nodes in a folder are listed instead.
 */
#include "platform/optical_drives.h"

#include "platform/outside_text.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

Q_LOGGING_CATEGORY(drivesLog, "sleevebox.audiocd")

const QString service = u"org.freedesktop.UDisks2"_s;
const QString root = u"/org/freedesktop/UDisks2"_s;
const QString driveInterface = u"org.freedesktop.UDisks2.Drive"_s;
const QString blockInterface = u"org.freedesktop.UDisks2.Block"_s;

// A path of at most PATH_MAX bytes in /dev; a longer one would name another file once cut.
std::optional<QString> devicePath(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QByteArray>())
        return std::nullopt;
    // UDisks2 sends paths as bytes with a closing NUL, which would otherwise become part of the
    // string.
    QByteArray bytes = value.toByteArray();
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    // The prefix alone would accept "/dev/../etc/x", so a path that climbs with "/../" is refused.
    if (bytes.size() > 4096 || !bytes.startsWith("/dev/") || bytes.contains("/../"))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace

UDisksOpticalDrives::UDisksOpticalDrives(const QDBusConnection &bus, QObject *parent)
    : OpticalDrives(parent)
    , m_bus(bus)
{ }

bool UDisksOpticalDrives::start()
{
    // Connecting again would run refresh() twice for each signal. Without a bus m_started stays
    // false, so a later start() tries anew. True means that the signals are being watched, not
    // that UDisks2 has answered.
    if (m_started)
        return true;
    if (!m_bus.isConnected()) {
        qCInfo(drivesLog) << "No system bus: audio CDs are not detected.";
        m_detection = DriveDetection::noSystemBus;
        return false;
    }
    m_started = true;
    const QString objectManager = u"org.freedesktop.DBus.ObjectManager"_s;
    // Connected before the first read, so a disc inserted while that read is under way still
    // causes another one.
    m_bus.connect(service, root, objectManager, u"InterfacesAdded"_s, this, SLOT(refresh()));
    m_bus.connect(service, root, objectManager, u"InterfacesRemoved"_s, this, SLOT(refresh()));
    // Any object of the service: a drive's medium changes its own properties.
    m_bus.connect(
        service, QString(), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this, SLOT(refresh()));
    refresh();
    return true;
}

void UDisksOpticalDrives::refresh()
{
    // Signals can come in bursts, each starting a read, and only the newest may store its result.
    // With reads 4 and 5 open, the reply to 4 finds m_generation at 5 and is dropped.
    const quint64 ticket = ++m_generation;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, root, u"org.freedesktop.DBus.ObjectManager"_s, u"GetManagedObjects"_s);
    // The watcher is a child of this object, which is also the connection's context, so no reply
    // is handled once the object is gone.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ticket](QDBusPendingCallWatcher *finished) {
        // Placed before the ticket check, so the watcher of an outdated read is freed too.
        finished->deleteLater();
        if (ticket != m_generation)
            return;
        const QDBusMessage reply = finished->reply();
        const DriveDetection detection
            = reply.type() == QDBusMessage::ReplyMessage ? DriveDetection::working : DriveDetection::noUDisks;
        if (detection == DriveDetection::noUDisks) {
            if (!m_warned)
                qCInfo(drivesLog) << "No udisks2 on the system bus: audio CDs are not detected." << reply.errorName();
            m_warned = true;
        }
        // An error reply gives empty lists, so discs found earlier disappear when the service
        // does.
        const QList<OpticalDisc> discs = discsOfManagedObjects(reply);
        m_devices = opticalDevicesOfManagedObjects(reply);
        if (discs != m_discs || detection != m_detection) {
            // Stored before the signal, so a receiver that asks at once gets the new state.
            m_discs = discs;
            m_detection = detection;
            Q_EMIT changed();
        }
    });
}

namespace {

// What a GetManagedObjects reply tells of the drives.
struct ManagedDrives {
    QStringList audioDrives; // holding a disc with audio tracks
    QStringList opticalDrives; // taking optical media at all
    QMap<QString, QString> deviceOfDrive; // the first block device in text order
};

ManagedDrives managedDrives(const QDBusMessage &reply)
{
    ManagedDrives drives;
    // Reading from a QDBusArgument relies on the expected types, so the whole signature is checked
    // first; a mismatch gives empty lists.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"a{oa{sa{sv}}}"_s
        || reply.arguments().size() != 1)
        return drives;
    const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        objects.beginMapEntry();
        QDBusObjectPath path;
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            objects.beginMapEntry();
            QString interface;
            QVariantMap properties;
            objects >> interface >> properties;
            // The entry is closed before its properties are examined, so the `continue` further
            // down leaves the reader at the start of the next entry.
            objects.endMapEntry();
            if (interface == driveInterface) {
                const QVariant tracks = properties.value(u"OpticalNumAudioTracks"_s);
                // A disc without audio tracks has a count of 0 and is not listed.
                if (tracks.metaType() == QMetaType::fromType<uint>() && tracks.toUInt() > 0)
                    drives.audioDrives.append(path.path());
                const QVariant media = properties.value(u"MediaCompatibility"_s);
                const QVariant optical = properties.value(u"Optical"_s);
                // The media list describes the drive itself, so an empty drive qualifies through
                // an entry such as "optical_cd". The Optical flag is the second way in.
                const bool takesOptical = (media.metaType() == QMetaType::fromType<QStringList>()
                                              && !media.toStringList().filter(QRegularExpression(u"^optical"_s)).isEmpty())
                    || (optical.metaType() == QMetaType::fromType<bool>() && optical.toBool());
                if (takesOptical)
                    drives.opticalDrives.append(path.path());
            } else if (interface == blockInterface) {
                const QVariant drive = properties.value(u"Drive"_s);
                const std::optional<QString> device = devicePath(properties.value(u"Device"_s));
                if (drive.metaType() != QMetaType::fromType<QDBusObjectPath>() || !device)
                    continue;
                const QString driveName = drive.value<QDBusObjectPath>().path();
                const auto known = drives.deviceOfDrive.constFind(driveName);
                // The smallest path in text order wins, whatever order the objects come in:
                // "/dev/sr0" is kept over "/dev/sr0p1".
                if (known == drives.deviceOfDrive.constEnd() || *device < *known)
                    drives.deviceOfDrive.insert(driveName, *device);
            }
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
    return drives;
}

} // namespace

QList<OpticalDisc> UDisksOpticalDrives::discsOfManagedObjects(const QDBusMessage &reply)
{
    const ManagedDrives drives = managedDrives(reply);
    QList<OpticalDisc> discs;
    for (const QString &drive : drives.audioDrives) {
        const auto device = drives.deviceOfDrive.constFind(drive);
        // A drive whose block device was not in the reply is left out, since there would be no
        // path to open.
        if (device != drives.deviceOfDrive.constEnd())
            discs.append(OpticalDisc { .drive = drive, .device = *device });
    }
    // refresh() compares the lists in order, so without sorting the same discs in another order
    // would count as a change.
    std::sort(discs.begin(), discs.end(), [](const OpticalDisc &a, const OpticalDisc &b) {
        return a.device < b.device || (a.device == b.device && a.drive < b.drive);
    });
    return discs;
}

QStringList UDisksOpticalDrives::opticalDevicesOfManagedObjects(const QDBusMessage &reply)
{
    const ManagedDrives drives = managedDrives(reply);
    QStringList devices;
    for (const QString &drive : drives.opticalDrives) {
        const auto device = drives.deviceOfDrive.constFind(drive);
        if (device != drives.deviceOfDrive.constEnd() && !devices.contains(*device))
            devices.append(*device);
    }
    devices.sort();
    return devices;
}

QStringList UDisksOpticalDrives::driveDevices() const
{
    // The fallback also serves before the first reply has arrived and when the service is absent.
    return m_devices.isEmpty() ? opticalDeviceNodes() : m_devices;
}

QStringList opticalDeviceNodes(const QString &folder)
{
    static const QRegularExpression numbered(u"^sr[0-9]{1,3}$"_s);
    QStringList names;
    // Device nodes are listed as system files; without QDir::System they would be missing.
    for (const QString &name : QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (numbered.match(name).hasMatch())
            names.append(name);
    }
    // "cdrom" last: where it links to an "sr" node, that drive is offered once.
    names.append(u"cdrom"_s);
    QStringList nodes;
    QSet<QString> drives;
    for (const QString &name : std::as_const(names)) {
        const QFileInfo entry(QDir(folder).filePath(name));
        // Empty for a missing file or a broken link, which is how "cdrom", added unchecked above,
        // drops out. If it links to "sr0", its target is already in the set and it is skipped.
        const QString target = entry.canonicalFilePath();
        if (target.isEmpty() || drives.contains(target))
            continue;
        drives.insert(target);
        // Keeps the entry's own path, not the target: a "cdrom" that links to something else is
        // offered as "cdrom".
        nodes.append(entry.absoluteFilePath());
    }
    nodes.sort();
    return nodes;
}

std::optional<QString> UDisksOpticalDrives::eject(const OpticalDisc &disc)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, disc.drive, driveInterface, u"Eject"_s);
    call.setArguments({ QVariant::fromValue(QVariantMap()) });
    // Blocks for up to 30 seconds, as ejecting waits for the hardware. No value means success.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return std::nullopt;
    return cappedOutsideText(reply.errorMessage());
}

} // namespace sleevebox
