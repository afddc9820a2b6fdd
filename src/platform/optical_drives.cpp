#include "platform/optical_drives.h"

#include "platform/outside_text.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QMap>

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
    QByteArray bytes = value.toByteArray();
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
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
    if (m_started)
        return true;
    if (!m_bus.isConnected()) {
        qCInfo(drivesLog) << "No system bus: audio CDs are not detected.";
        return false;
    }
    m_started = true;
    const QString objectManager = u"org.freedesktop.DBus.ObjectManager"_s;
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
    const quint64 ticket = ++m_generation;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, root, u"org.freedesktop.DBus.ObjectManager"_s, u"GetManagedObjects"_s);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ticket](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (ticket != m_generation)
            return;
        const QDBusMessage reply = finished->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            if (!m_warned)
                qCInfo(drivesLog) << "No udisks2 on the system bus: audio CDs are not detected." << reply.errorName();
            m_warned = true;
        }
        const QList<OpticalDisc> discs = discsOfManagedObjects(reply);
        if (discs != m_discs) {
            m_discs = discs;
            Q_EMIT changed();
        }
    });
}

QList<OpticalDisc> UDisksOpticalDrives::discsOfManagedObjects(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"a{oa{sa{sv}}}"_s
        || reply.arguments().size() != 1)
        return {};
    const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
    QStringList audioDrives;
    QMap<QString, QString> deviceOfDrive; // the first block device in text order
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
            objects.endMapEntry();
            if (interface == driveInterface) {
                const QVariant tracks = properties.value(u"OpticalNumAudioTracks"_s);
                if (tracks.metaType() == QMetaType::fromType<uint>() && tracks.toUInt() > 0)
                    audioDrives.append(path.path());
            } else if (interface == blockInterface) {
                const QVariant drive = properties.value(u"Drive"_s);
                const std::optional<QString> device = devicePath(properties.value(u"Device"_s));
                if (drive.metaType() != QMetaType::fromType<QDBusObjectPath>() || !device)
                    continue;
                const QString driveName = drive.value<QDBusObjectPath>().path();
                const auto known = deviceOfDrive.constFind(driveName);
                if (known == deviceOfDrive.constEnd() || *device < *known)
                    deviceOfDrive.insert(driveName, *device);
            }
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();

    QList<OpticalDisc> discs;
    for (const QString &drive : std::as_const(audioDrives)) {
        const auto device = deviceOfDrive.constFind(drive);
        if (device != deviceOfDrive.constEnd())
            discs.append(OpticalDisc { .drive = drive, .device = *device });
    }
    std::sort(discs.begin(), discs.end(), [](const OpticalDisc &a, const OpticalDisc &b) {
        return a.device < b.device || (a.device == b.device && a.drive < b.drive);
    });
    return discs;
}

std::optional<QString> UDisksOpticalDrives::eject(const OpticalDisc &disc)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, disc.drive, driveInterface, u"Eject"_s);
    call.setArguments({ QVariant::fromValue(QVariantMap()) });
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return std::nullopt;
    return cappedOutsideText(reply.errorMessage());
}

} // namespace sleevebox
