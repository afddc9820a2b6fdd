/*
 * Checks how AudioCDMonitor follows drives, reads discs and ends, using fake drives and a fake
 * reader. Changes of the setting and of the drives have to show in volumes() at once, while
 * answers to reads come through the event loop and need spinUntil. Tests hold a read at the
 * reader's readGate: entered tells that the read has arrived, open lets it go on and left tells
 * that it is out. One test runs this same program again as a child, to see that a stuck read does
 * not keep the process from ending.
 */
#include "app/audiocd/audio_cd_monitor.h"
#include "core/base/settings_store.h"
#include "platform/fake_disc_reader.h"
#include "support/held_call_guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <optional>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

bool spinUntil(const std::function<bool()> &done)
{
    // Only a hung test uses up these 20 seconds; the last call of done() then returns false.
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const OpticalDisc first { u"/org/freedesktop/UDisks2/drives/A"_s, u"/dev/sr0"_s };
const OpticalDisc second { u"/org/freedesktop/UDisks2/drives/B"_s, u"/dev/sr1"_s };

TEST(AudioCDMonitor, DetectionIsOnUnlessStoredOff)
{
    struct Case {
        QVariant stored;
        bool enabled;
    };
    // Only a stored boolean false turns detection off. The text "false" and the number 0 would
    // both become false through QVariant::toBool, yet they have to count as on, so a plain
    // conversion in the monitor would break the last two cases.
    for (const Case &item : { Case { QVariant(), true }, Case { QVariant(false), false }, Case { QVariant(true), true },
             Case { QVariant(u"false"_s), true }, Case { QVariant(0), true } }) {
        MemorySettingsStore settings;
        // An invalid QVariant stands for a setting that was never stored.
        if (item.stored.isValid())
            settings.setValue(AudioCDMonitor::detectSettingKey, item.stored);
        const auto drives = std::make_shared<FakeOpticalDrives>();
        AudioCDMonitor monitor(settings, drives, std::make_shared<FakeDiscReader>());
        EXPECT_EQ(monitor.enabled(), item.enabled) << item.stored.toString().toStdString();
    }
}

TEST(AudioCDMonitor, FollowsDrivesOnlyWhileOn)
{
    MemorySettingsStore settings;
    settings.setValue(AudioCDMonitor::detectSettingKey, false);
    const auto drives = std::make_shared<FakeOpticalDrives>();
    AudioCDMonitor monitor(settings, drives, std::make_shared<FakeDiscReader>());
    monitor.start();
    // Starting twice has to leave the monitor working as after one start.
    monitor.start();
    EXPECT_TRUE(drives->started);
    EXPECT_TRUE(monitor.isAvailable());
    drives->setDiscs({ first, second });
    EXPECT_TRUE(monitor.volumes().isEmpty());

    // The discs that came while detection was off have to appear now, without another call of
    // setDiscs.
    monitor.setEnabled(true);
    EXPECT_EQ(settings.value(AudioCDMonitor::detectSettingKey), QVariant(true));
    EXPECT_EQ(monitor.volumes(), (QList<OpticalDisc> { first, second }));
    drives->setDiscs({ second });
    EXPECT_EQ(monitor.volumes(), QList<OpticalDisc> { second });

    monitor.setEnabled(false);
    EXPECT_EQ(settings.value(AudioCDMonitor::detectSettingKey), QVariant(false));
    EXPECT_TRUE(monitor.volumes().isEmpty());
    // A disc that arrives after switching off must not bring the list back.
    drives->setDiscs({ first });
    EXPECT_TRUE(monitor.volumes().isEmpty());
}

TEST(AudioCDMonitor, WithoutDrivesToFollowNothingShows)
{
    MemorySettingsStore settings;
    const auto drives = std::make_shared<FakeOpticalDrives>();
    drives->available = false;
    AudioCDMonitor monitor(settings, drives, std::make_shared<FakeDiscReader>());
    monitor.start();
    EXPECT_FALSE(monitor.isAvailable());
    EXPECT_TRUE(monitor.volumes().isEmpty());
}

TEST(AudioCDMonitor, AReadOvertakenByAMediumChangeIsDropped)
{
    MemorySettingsStore settings;
    const auto drives = std::make_shared<FakeOpticalDrives>();
    const auto shared = std::make_shared<FakeDiscReader>();
    FakeDiscReader &reader = *shared;
    reader.readGate.closed = true;
    const AudioCD cd = *AudioCD::make(1, { 150, 9000 }, 20000);
    reader.setDisc(first.device, DiscContents { .cd = cd, .name = u"Album"_s });
    AudioCDMonitor monitor(settings, drives, shared);
    monitor.start();
    drives->setDiscs({ first });

    std::optional<AudioCDMonitor::ReadResult> answer;
    QObject context;
    monitor.read(first, &context, [&](const AudioCDMonitor::ReadResult &result) { answer = result; });
    // The permit stays in the semaphore, so it does not matter whether the read has reached the
    // gate yet.
    reader.readGate.open.release();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value().cd, cd);
    EXPECT_EQ(answer->value().name, u"Album"_s);

    // The disc leaves while the drive is still read: the answer is dropped,
    // and the reader hears so.
    bool late = false;
    bool dropped = false;
    monitor.read(
        first, &context, [&](const AudioCDMonitor::ReadResult &) { late = true; }, [&] { dropped = true; });
    // Nothing has taken the first read's count from entered, so waiting for 2 means the first read
    // plus this one. Waiting for 1 could return before the second read has begun.
    reader.readGate.entered.acquire(2);
    drives->setDiscs({});
    reader.readGate.open.release();
    std::optional<AudioCDMonitor::ReadResult> next;
    drives->setDiscs({ second });
    monitor.read(second, &context, [&](const AudioCDMonitor::ReadResult &result) { next = result; });
    reader.readGate.open.release();
    // The two events may come in either order. Waiting for both makes the check of late below
    // meaningful, because the overtaken read is over by then.
    ASSERT_TRUE(spinUntil([&] { return next.has_value() && dropped; }));
    // The reader was given no disc for the second device, so this read ends with noAudio. An
    // answer holding the album would have come from the overtaken read.
    EXPECT_FALSE(next->ok());
    EXPECT_EQ(next->error(), AudioCDReadError::noAudio);
    EXPECT_FALSE(late);
}

// A drive that does not answer while the app quits: the monitor's end does
// not wait for its read, which ends later on its own with its answer dropped.
TEST(AudioCDMonitor, ItsEndNeverWaitsForADrive)
{
    MemorySettingsStore settings;
    const auto reader = std::make_shared<FakeDiscReader>();
    reader->readGate.closed = true;
    // The test keeps its own share of the reader, so the gate can still be used after the monitor
    // is gone.
    auto monitor = std::make_unique<AudioCDMonitor>(settings, std::make_shared<FakeOpticalDrives>(), reader);
    bool answered = false;
    QObject context;
    monitor->read(first, &context, [&](const AudioCDMonitor::ReadResult &) { answered = true; });
    // Without this wait the monitor could end before its read has begun, and the test would prove
    // nothing.
    reader->readGate.entered.acquire();

    EXPECT_TRUE(returnsWhileHeld(reader->readGate, [&] { monitor.reset(); }))
        << "the monitor's end waited for the drive";
    reader->readGate.open.release();
    // Once the read is out, one more round of events gives an answer that was wrongly queued the
    // chance to arrive.
    reader->readGate.left.acquire();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// The child: a read that never ends while the program returns from main.
TEST(AudioCDMonitor, QuitChild)
{
    // An ordinary run of all tests skips this one, since it leaves a read stuck for good.
    if (qEnvironmentVariableIsEmpty("SLEEVEBOX_CD_QUIT_CHILD"))
        GTEST_SKIP() << "run by AudioCDMonitor.QuittingNeverWaitsForADrive";
    MemorySettingsStore settings;
    const auto reader = std::make_shared<FakeDiscReader>();
    reader->readGate.closed = true; // and never opens
    AudioCDMonitor monitor(settings, std::make_shared<FakeOpticalDrives>(), reader);
    QObject context;
    monitor.read(first, &context, [](const AudioCDMonitor::ReadResult &) {});
    // The read is surely stuck inside the reader when the monitor is destroyed and the program
    // goes on to its exit.
    reader->readGate.entered.acquire();
}

TEST(AudioCDMonitor, QuittingNeverWaitsForADrive)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this variable the child would skip its test and exit with 0, and the parent would
    // pass without having checked anything.
    environment.insert(u"SLEEVEBOX_CD_QUIT_CHILD"_s, u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter has to follow any renaming of the child's test: when nothing matches, gtest by
    // default runs no test and still exits with 0.
    child.start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=AudioCDMonitor.QuitChild"_s });
    ASSERT_TRUE(child.waitForStarted());
    // A guard against a hang, not a measure: the child's drive never answers.
    const bool ended = child.waitForFinished(120000);
    // The child is ended before the assertion, which returns from the test when it fails.
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program waited for the drive at its end";
    // The exit status tells a crash during shutdown, the exit code a failed check in the child.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

} // namespace

#include "app/model/app_model.h"
#include "platform/memory_secret_store.h"

#include <QTemporaryDir>

namespace {

// Shows that the model makes the monitor but leaves it unstarted while services are off, and that
// it hands the monitor the drives from its options: the disc set on them appears after a start by
// hand.
TEST(AudioCDMonitor, TheModelMakesOneAndStartsItOnlyWithServices)
{
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    FakeOpticalDrives drives;
    FakeDiscReader reader;
    AppModel::Options options;
    options.servicesEnabled = false;
    options.settings = &settings;
    options.batchDefaults = &batchDefaults;
    options.secrets = &secrets;
    options.supportFolder = dir.path() + u"/"_s;
    options.opticalDrives = &drives;
    options.discReader = &reader;
    AppModel model(options);
    EXPECT_FALSE(model.audioCD().isStarted());
    EXPECT_FALSE(drives.started);
    model.audioCD().start();
    drives.setDiscs({ first });
    EXPECT_EQ(model.audioCD().volumes(), QList<OpticalDisc> { first });
}

} // namespace
