/*
 * Drives the optical-drive, media-player and disc-reader classes against fake D-Bus services on a
 * private bus, next to plain tests of device nodes and disc URLs. The fakes live on the test's own
 * thread, so they answer only while its event loop spins. A call that blocks for a fake's answer
 * therefore runs on a worker while the test spins until its future is finished. Each fake's object
 * is registered before its service name, so a client that sees the name finds the object behind
 * it.
 */
#include "platform/disc_reader.h"
#include "platform/fake_disc_reader.h"
#include "platform/media_player.h"
#include "platform/optical_drives.h"
#include "support/private_bus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace sleevebox;
using sleevebox::test::PrivateBus;
using sleevebox::test::spinUntilBus;
using namespace Qt::StringLiterals;

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

namespace {

// udisks2's object manager with the objects the test puts in.
class FakeUDisks : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    // What GetManagedObjects hands out. add() and remove() change it before they emit, so a client
    // that lists again on the signal sees the new state.
    ManagedObjects objects;
    // Lets a test wait until the client has taken its first listing before it adds drives.
    int listings = 0;

    void add(const QString &path, const InterfaceMap &interfaces)
    {
        objects.insert(QDBusObjectPath(path), interfaces);
        Q_EMIT InterfacesAdded(QDBusObjectPath(path), interfaces);
    }
    void remove(const QString &path)
    {
        // The names are taken before the removal: afterwards value() would give an empty map and
        // the signal would name no interfaces.
        const QStringList names = objects.value(QDBusObjectPath(path)).keys();
        objects.remove(QDBusObjectPath(path));
        Q_EMIT InterfacesRemoved(QDBusObjectPath(path), names);
    }

public Q_SLOTS:
    Q_SCRIPTABLE QMap<QDBusObjectPath, QMap<QString, QVariantMap>> GetManagedObjects()
    {
        ++listings;
        return objects;
    }

Q_SIGNALS:
    Q_SCRIPTABLE void InterfacesAdded(const QDBusObjectPath &path, const QMap<QString, QVariantMap> &interfaces);
    Q_SCRIPTABLE void InterfacesRemoved(const QDBusObjectPath &path, const QStringList &interfaces);
};

// One drive's Eject.
class FakeDrive : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Drive")
public:
    int ejects = 0;

public Q_SLOTS:
    // Returning from the slot sends the empty reply that ends the caller's wait.
    Q_SCRIPTABLE void Eject(const QVariantMap &) { ++ejects; }
};

// An MPRIS player: records its commands and serves its properties.
class FakePlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
public:
    QString status = u"Playing"_s;
    QVariantMap meta;
    // The commands in the order they came; OpenUri is kept together with its URI.
    QStringList calls;

    QString playbackStatus() const { return status; }
    QVariantMap metadata() const { return meta; }

public Q_SLOTS:
    Q_SCRIPTABLE void PlayPause() { calls.append(u"PlayPause"_s); }
    Q_SCRIPTABLE void Next() { calls.append(u"Next"_s); }
    Q_SCRIPTABLE void Previous() { calls.append(u"Previous"_s); }
    Q_SCRIPTABLE void OpenUri(const QString &uri) { calls.append(u"OpenUri "_s + uri); }
};

// A player whose properties have the wrong types.
class WrongPlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(int PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString Metadata READ metadata)
public:
    int playbackStatus() const { return 7; }
    // The text is the URL of the very disc the test asks about, so a client that accepted a string
    // in place of the metadata map could report a match.
    QString metadata() const { return u"cdda:///dev/sr0"_s; }
};

// The count is a QVariant so that a test can pass a string where udisks2 sends an unsigned number.
InterfaceMap driveObject(const QVariant &audioTracks)
{
    return { { u"org.freedesktop.UDisks2.Drive"_s, { { u"OpticalNumAudioTracks"_s, audioTracks } } } };
}

// A block object ties a device node to its drive through the drive's object path; the drive object
// itself carries no device name.
InterfaceMap blockObject(const QString &drive, const QByteArray &device)
{
    // udisks2 sends device paths as bytes with a closing NUL, so "/dev/sr1" goes out as 9 bytes.
    // The expected devices below have no NUL: the client must drop it.
    return { { u"org.freedesktop.UDisks2.Block"_s,
        { { u"Drive"_s, QVariant::fromValue(QDBusObjectPath(drive)) }, { u"Device"_s, QVariant(device + '\0') } } } };
}

class AudioCDBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt D-Bus can only marshal the nested maps once their types are registered, so this comes
        // before any fake is put on the bus.
        qRegisterMetaType<QDBusObjectPath>();
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        ASSERT_TRUE(bus.available());
    }
    // The fixture is built anew for each test, so service names from one test do not reach the
    // next.
    PrivateBus bus;
};

const QString drives = u"/org/freedesktop/UDisks2/drives/"_s;

TEST_F(AudioCDBus, UDisksDrivesComeAndGoOrderedByDevice)
{
    QDBusConnection server = bus.connect(u"udisks"_s);
    FakeUDisks udisks;
    FakeDrive drive;
    ASSERT_TRUE(server.registerObject(u"/org/freedesktop/UDisks2"_s, &udisks,
        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals));
    // Only drive B gets an object with Eject. Drive A will be listed but has nothing at its path
    // to answer, which gives the failing eject below.
    ASSERT_TRUE(server.registerObject(drives + u"B"_s, &drive, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(server.registerService(u"org.freedesktop.UDisks2"_s));

    UDisksOpticalDrives optical(bus.connect(u"client"_s));
    QSignalSpy changed(&optical, &OpticalDrives::changed);
    ASSERT_TRUE(optical.start());

    // Each addition after the first listing lists the drives again.
    ASSERT_TRUE(spinUntilBus([&] { return udisks.listings > 0; }));
    // A comes first but owns sr1, and B comes later with sr0, so the order of arrival differs from
    // the order by device.
    udisks.add(drives + u"A"_s, driveObject(12u));
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sr1"_s, blockObject(drives + u"A"_s, "/dev/sr1"));
    ASSERT_TRUE(spinUntilBus([&] { return optical.audioDiscs().size() == 1; }));
    udisks.add(drives + u"B"_s, driveObject(3u));
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sr0"_s, blockObject(drives + u"B"_s, "/dev/sr0"));
    // A data disc, and drives whose values have the wrong type or size.
    udisks.add(drives + u"C"_s, driveObject(0u));
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sr2"_s, blockObject(drives + u"C"_s, "/dev/sr2"));
    // The text "12" where an unsigned count belongs: it must not be converted into 12 tracks.
    udisks.add(drives + u"D"_s, driveObject(u"12"_s));
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sr3"_s, blockObject(drives + u"D"_s, "/dev/sr3"));
    // Five audio tracks would make E a valid disc; the device path of more than 1 MiB is what
    // rules it out.
    udisks.add(drives + u"E"_s, driveObject(5u));
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sr4"_s,
        blockObject(drives + u"E"_s, "/dev/" + QByteArray(1 << 20, 'x')));

    // An empty CD drive and a hard disk: only the drive is offered for a disc chosen by hand.
    InterfaceMap emptyDrive = driveObject(0u);
    // operator[] gives a reference into the map, so the insert changes emptyDrive itself and keeps
    // its track count of 0.
    emptyDrive[u"org.freedesktop.UDisks2.Drive"_s].insert(
        u"MediaCompatibility"_s, QStringList { u"optical_cd"_s, u"optical_dvd"_s });
    udisks.add(drives + u"F"_s, emptyDrive);
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sr5"_s, blockObject(drives + u"F"_s, "/dev/sr5"));
    udisks.add(drives + u"G"_s,
        { { u"org.freedesktop.UDisks2.Drive"_s, { { u"MediaCompatibility"_s, QStringList() } } } });
    udisks.add(u"/org/freedesktop/UDisks2/block_devices/sda"_s, blockObject(drives + u"G"_s, "/dev/sda"));

    // Sorted by device: B with sr0 before A with sr1. C, D and E must be absent.
    const QList<OpticalDisc> both { { drives + u"B"_s, u"/dev/sr0"_s }, { drives + u"A"_s, u"/dev/sr1"_s } };
    ASSERT_TRUE(spinUntilBus([&] { return optical.audioDiscs() == both && udisks.listings >= 3; }));
    // C has no audio tracks either, but it names no compatible media, so only F's sr5 is offered.
    ASSERT_TRUE(spinUntilBus([&] { return optical.driveDevices() == QStringList { u"/dev/sr5"_s }; }));
    EXPECT_EQ(optical.audioDiscs(), both);
    EXPECT_EQ(optical.detection(), DriveDetection::working);

    // Eject blocks until the drive answers, and the fake answers on this thread.
    const auto eject = [&](const OpticalDisc &disc) {
        auto future = QtConcurrent::run([&] { return optical.eject(disc); });
        spinUntilBus([&] { return future.isFinished(); });
        return future.result();
    };
    // No value means the eject worked; a failure comes back as a text.
    EXPECT_EQ(eject(both.first()), std::nullopt);
    EXPECT_EQ(drive.ejects, 1);
    const std::optional<QString> failure = eject(both.last());
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());

    // Only the drive object goes. The block object for sr0 stays listed, and without its drive it
    // must no longer count as a disc.
    udisks.remove(drives + u"B"_s);
    ASSERT_TRUE(spinUntilBus([&] { return optical.audioDiscs().size() == 1; }));
    EXPECT_EQ(optical.audioDiscs().first().device, u"/dev/sr1"_s);
    // A lower bound, as several bus signals may end in one change.
    EXPECT_GE(changed.size(), 2);
}

TEST_F(AudioCDBus, WithoutUDisksNoDrivesAndNoBusNoStart)
{
    UDisksOpticalDrives lonely(bus.connect(u"lonely"_s));
    QSignalSpy changed(&lonely, &OpticalDrives::changed);
    // Nobody owns the udisks2 name here, yet start() succeeds because the bus itself is reachable.
    // The absence shows only after the event loop has run.
    EXPECT_TRUE(lonely.start());
    EXPECT_EQ(lonely.detection(), DriveDetection::working) << "not known before udisks2 answers";
    ASSERT_TRUE(spinUntilBus([&] { return lonely.detection() == DriveDetection::noUDisks; }));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(lonely.audioDiscs().isEmpty());

    // A QDBusConnection made from an unknown name is a disconnected one, so start() fails at once
    // and the detection needs no spinning.
    UDisksOpticalDrives unconnected(QDBusConnection(u"no such connection"_s));
    EXPECT_FALSE(unconnected.start());
    EXPECT_EQ(unconnected.detection(), DriveDetection::noSystemBus);
}

// Without udisks2 the system's own drive nodes are offered: "sr" and a
// number, and "cdrom" unless it links to one of them.
TEST(OpticalDeviceNodes, FindsTheDrivesOfAFolder)
{
    QTemporaryDir dir;
    // These are ordinary files, so the search goes by name. "sr0x" has the right start but no
    // plain number after it.
    for (const QString &name : { u"sr0"_s, u"sr1"_s, u"sda"_s, u"sr0x"_s, u"console"_s, u"loop0"_s }) {
        QFile node(dir.filePath(name));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    // cdrom resolves to sr1, which is already in the list, so the result stays at two entries.
    ASSERT_TRUE(QFile::link(dir.filePath(u"sr1"_s), dir.filePath(u"cdrom"_s)));
    EXPECT_EQ(opticalDeviceNodes(dir.path()), (QStringList { dir.filePath(u"sr0"_s), dir.filePath(u"sr1"_s) }));
    ASSERT_TRUE(QFile::remove(dir.filePath(u"cdrom"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"gone"_s), dir.filePath(u"cdrom"_s)));
    EXPECT_EQ(opticalDeviceNodes(dir.path()).size(), 2) << "a dangling link is no drive";
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(opticalDeviceNodes(dir.filePath(u"missing"_s)).isEmpty());
}

// The fragment #3 names the track; the part before it names the drive that playback() is asked
// about.
QVariantMap discMetadata(const QString &title)
{
    return { { u"xesam:url"_s, u"cdda:///dev/sr0#3"_s }, { u"xesam:trackNumber"_s, 3 }, { u"xesam:title"_s, title },
        { u"xesam:artist"_s, QStringList { u"Band"_s } } };
}

TEST_F(AudioCDBus, MprisPlayerStatusAndCommands)
{
    QDBusConnection server = bus.connect(u"player"_s);
    FakePlayer fake;
    fake.meta = discMetadata(u"Intro"_s);
    ASSERT_TRUE(server.registerObject(u"/org/mpris/MediaPlayer2"_s, &fake,
        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(server.registerService(u"org.mpris.MediaPlayer2.fake"_s));

    QList<QUrl> opened;
    // The callback takes the URLs that are opened outside a player. It must stay unused here,
    // because a player is on the bus throughout.
    MprisMediaPlayer player(bus.connect(u"client"_s), [&](const QUrl &url) { opened.append(url); });
    // The fake answers from this thread's event loop: calls run on a worker.
    const auto offThread = [](auto work) {
        auto future = QtConcurrent::run(work);
        spinUntilBus([&] { return future.isFinished(); });
        return future.result();
    };

    const auto playback = offThread([&] { return player.playback(u"/dev/sr0"_s); });
    ASSERT_TRUE(playback.has_value());
    EXPECT_EQ(playback->description(), u"3. Intro \u00B7 Band"_s);
    // The same player is asked about another drive: its URL names sr0, so there is no playback for
    // sr1.
    EXPECT_FALSE(offThread([&] { return player.playback(u"/dev/sr1"_s); }).has_value());

    EXPECT_EQ(
        offThread([&] { return player.control(MediaPlayerCommand::playPause, u"/dev/sr0"_s, 1, 12); }), std::nullopt);
    // Track 3 is playing and 3 is also the last track, so next reports no error but sends nothing
    // to the player.
    EXPECT_EQ(offThread([&] { return player.control(MediaPlayerCommand::next, u"/dev/sr0"_s, 1, 3); }), std::nullopt);
    EXPECT_EQ(fake.calls, QStringList { u"PlayPause"_s }); // nothing past the last track

    // Another disc plays: play/pause refuses, previous/next want this disc.
    EXPECT_EQ(offThread([&] { return player.control(MediaPlayerCommand::playPause, u"/dev/sr1"_s, 1, 12); }),
        u"The music player is playing or paused on something else. Select this CD in the music player first; no "
        u"playback was changed."_s);
    EXPECT_EQ(offThread([&] { return player.control(MediaPlayerCommand::next, u"/dev/sr1"_s, 1, 12); }),
        u"Start this CD before choosing a previous or next track."_s);
    // A stopped player has nothing to interrupt, so play/pause may now hand it the other disc
    // through OpenUri.
    fake.status = u"Stopped"_s;
    EXPECT_EQ(
        offThread([&] { return player.control(MediaPlayerCommand::playPause, u"/dev/sr1"_s, 1, 12); }), std::nullopt);
    EXPECT_EQ(fake.calls.last(), u"OpenUri cdda:///dev/sr1"_s);

    // A 1 MiB title is cut to 4 KiB.
    fake.status = u"Paused"_s;
    fake.meta = discMetadata(QString(1 << 20, u'x'));
    const auto huge = offThread([&] { return player.playback(u"/dev/sr0"_s); });
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->title.size(), 4096);
    // A paused disc still counts as playback, with the flag set.
    EXPECT_TRUE(huge->paused);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AudioCDBus, MprisWrongTypesAndNoPlayer)
{
    QList<QUrl> opened;
    MprisMediaPlayer player(bus.connect(u"client"_s), [&](const QUrl &url) { opened.append(url); });
    // No player is on the bus yet, so there is no fake to answer and the calls can run on this
    // thread.
    EXPECT_FALSE(player.playback(u"/dev/sr0"_s).has_value());
    EXPECT_EQ(player.control(MediaPlayerCommand::playPause, u"/dev/sr0"_s, 1, 12),
        u"The music player has not identified this CD yet. Open the CD in the music player, wait for its tracks, "
        u"then retry."_s);
    // Play/pause returned a message asking for a retry, but it also passed the disc's URL to the
    // opener, once.
    EXPECT_EQ(opened, QList<QUrl> { QUrl(u"cdda:///dev/sr0"_s) });
    EXPECT_EQ(player.control(MediaPlayerCommand::previous, u"/dev/sr0"_s, 1, 12),
        u"Start this CD in the music player before choosing a previous or next track."_s);

    QDBusConnection server = bus.connect(u"wrong"_s);
    WrongPlayer wrong;
    ASSERT_TRUE(server.registerObject(u"/org/mpris/MediaPlayer2"_s, &wrong, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(server.registerService(u"org.mpris.MediaPlayer2.wrong"_s));
    // WrongPlayer answers from this thread, so from here the call needs a worker.
    auto future = QtConcurrent::run([&] { return player.playback(u"/dev/sr0"_s); });
    ASSERT_TRUE(spinUntilBus([&] { return future.isFinished(); }));
    EXPECT_FALSE(future.result().has_value());
}

// The drive name must match whole: sr01 starts with sr0 and is still another drive. The name may
// stand in the path or in the host place, a track may follow it, and other schemes are refused.
TEST(AudioCDUrl, NamesTheDriveOnly)
{
    EXPECT_TRUE(urlNamesDisc(u"cdda:///dev/sr0"_s, u"/dev/sr0"_s));
    EXPECT_TRUE(urlNamesDisc(u"cdda:///dev/sr0#4"_s, u"/dev/sr0"_s));
    EXPECT_TRUE(urlNamesDisc(u"cdda://sr0/Track%204.wav"_s, u"/dev/sr0"_s));
    EXPECT_FALSE(urlNamesDisc(u"cdda:///dev/sr01"_s, u"/dev/sr0"_s));
    EXPECT_FALSE(urlNamesDisc(u"file:///dev/sr0"_s, u"/dev/sr0"_s));
    EXPECT_FALSE(urlNamesDisc(u"cdda:///dev/sr1"_s, u"/dev/sr0"_s));
}

TEST(DiscReader, OnlyDriveNodesAreRead)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("not a disc");
    file.flush();
    const DriveDiscReader reader;
    // A regular file, a character device that is no drive, a missing path and an empty one all end
    // in the same error.
    for (const QString &path : { file.fileName(), u"/dev/null"_s, u"/no/such/drive"_s, QString() }) {
        const auto read = reader.read(path);
        ASSERT_FALSE(read.ok()) << path.toStdString();
        EXPECT_EQ(read.error(), AudioCDReadError::noDrive) << path.toStdString();
    }

    FakeDiscReader fake;
    fake.setDisc(u"/dev/sr0"_s, DiscContents { .cd = *AudioCD::make(1, { 150 }, 300), .name = u"Album"_s });
    EXPECT_EQ(fake.read(u"/dev/sr0"_s)->name, u"Album"_s);
    EXPECT_FALSE(fake.read(u"/dev/sr1"_s).ok());
    // The failed read of sr1 is counted as well.
    EXPECT_EQ(fake.reads, 2);
}

} // namespace

#include "audio_cd_platform_test.moc"
