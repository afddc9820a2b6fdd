/*
 * Checks CD control from the device up to the widgets, with fakes that record what reaches them. A
 * click goes from the button row to the controls model, which runs one command at a time through
 * an execute function; the device controller checks that the disc is there and passes the command
 * to the player or the drive. The answer comes back as an optional text, where an empty optional
 * means success and a text is the failure to show. The status line reads the playback on its own
 * timer and again after a finished command. That timer is tested with a clock moved by hand.
 */
#include "audio_cd_harness.h"

#include "app/audiocd/audio_cd_controls.h"
#include "app/audiocd/audio_cd_controls_model.h"
#include "app/audiocd/audio_cd_device_controller.h"
#include "core/remote/manual_scheduler.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The controller gives this one answer both for a disc that is not present and for a present one
// whose tracks can't be read.
const QString gone = u"This audio CD is no longer available. Insert it again and retry."_s;

// Runs one command on the controller and waits for its answer.
std::optional<QString> run(AudioCDDeviceController &device, AudioCDCommand command, const OpticalDisc &disc)
{
    // The wait blocks this thread without running its event loop, so the controller must be able
    // to finish a command without that loop.
    QFuture<std::optional<QString>> future = device.perform(command, disc);
    future.waitForFinished();
    return future.result();
}

TEST(AudioCDDeviceController, EveryCommandNeedsTheDiscStillInItsDrive)
{
    // The test keeps its own shared pointers to the fakes, so it can change their answers and read
    // their records while the controller uses them.
    const auto drives = std::make_shared<FakeOpticalDrives>();
    const auto reader = std::make_shared<FakeDiscReader>();
    const auto player = std::make_shared<FakeMediaPlayer>();
    // setPresent is not called in this test, so the controller knows of no disc and must refuse
    // each command before it reaches the player or the drive.
    AudioCDDeviceController device(drives, reader, player);
    for (const AudioCDCommand command : allAudioCDCommands)
        EXPECT_EQ(run(device, command, firstDrive), gone) << audioCDCommandName(command).toStdString();
    EXPECT_TRUE(player->commands.isEmpty());
    EXPECT_TRUE(drives->ejected.isEmpty());
    auto reading = device.readPlayback(firstDrive);
    reading.waitForFinished();
    // A reading has no failure text: a missing disc gives an empty result, and the player is not
    // even asked.
    EXPECT_FALSE(reading.result().has_value());
    EXPECT_EQ(player->readings, 0);
}

TEST(AudioCDDeviceController, CommandsGoToThePlayerAndEjectToTheDrive)
{
    const auto drives = std::make_shared<FakeOpticalDrives>();
    const auto reader = std::make_shared<FakeDiscReader>();
    reader->setDisc(firstDrive.device, DiscContents { .cd = fixtureDisc(), .name = u"Album"_s });
    const auto player = std::make_shared<FakeMediaPlayer>();
    AudioCDDeviceController device(drives, reader, player);
    // The reader knowing the disc is not enough. The controller accepts commands for the discs
    // listed here.
    device.setPresent({ firstDrive });

    // Play or pause needs no track range; previous and next read it.
    EXPECT_EQ(run(device, AudioCDCommand::playPause, firstDrive), std::nullopt);
    EXPECT_EQ(reader->reads, 0);
    EXPECT_EQ(run(device, AudioCDCommand::next, firstDrive), std::nullopt);
    EXPECT_EQ(reader->reads, 1);
    ASSERT_EQ(player->commands.size(), 2);
    EXPECT_EQ(player->commands.at(0).first, MediaPlayerCommand::playPause);
    // The player gets the device path along with the command, which tells it the drive that is
    // meant.
    EXPECT_EQ(player->commands.at(1), std::pair(MediaPlayerCommand::next, u"/dev/sr0"_s));

    player->failure = u"Playback changed. Please retry."_s;
    // The player's own failure text comes back unchanged, without a prefix.
    EXPECT_EQ(run(device, AudioCDCommand::previous, firstDrive), player->failure);

    // The drive answers eject without the player.
    EXPECT_EQ(run(device, AudioCDCommand::eject, firstDrive), std::nullopt);
    drives->ejectFailure = u"The drive is busy"_s;
    // Here the drive's reason is appended to a fixed text, unlike the player's failure above.
    EXPECT_EQ(run(device, AudioCDCommand::eject, firstDrive),
        u"The CD could not be ejected. Stop playback or any import using this disc, then retry. The drive is busy"_s);
    // The fake also records the eject that failed, which makes two. The three player commands are
    // play or pause, next and the failed previous; neither eject added one.
    EXPECT_EQ(drives->ejected.size(), 2);
    EXPECT_EQ(player->commands.size(), 3);

    // A disc that is no longer readable counts as gone for previous and next.
    reader->setDisc(firstDrive.device, AudioCDReadError::noAudio);
    EXPECT_EQ(run(device, AudioCDCommand::previous, firstDrive), gone);
}

TEST(AudioCDDeviceController, CommandNamesRoundTrip)
{
    for (const AudioCDCommand command : allAudioCDCommands)
        EXPECT_EQ(audioCDCommandNamed(audioCDCommandName(command)), command);
    // "Next" shows that the lookup respects case. The empty and the unknown name give no command
    // instead of a default one.
    for (const QString &other : { u"Next"_s, u""_s, u"stop"_s })
        EXPECT_FALSE(audioCDCommandNamed(other).has_value());
}

// An execute that holds each command until the test answers it.
struct HeldExecute {
    // Take an entry out and call its second part to answer that command: std::nullopt for success,
    // a text for failure. Until then the model stays busy.
    QList<std::pair<AudioCDCommand, std::function<void(const std::optional<QString> &)>>> waiting;

    AudioCDControlsModel::Execute execute()
    {
        // The returned function points back to this object, so the object must outlive the model
        // that calls it. The tests declare it first for that reason.
        return [this](AudioCDCommand command, const OpticalDisc &, auto done) {
            waiting.append({ command, std::move(done) });
        };
    }
};

TEST(AudioCDControlsModel, OneCommandAtATimeAndEveryEndCounts)
{
    HeldExecute held;
    AudioCDControlsModel controls(held.execute());
    std::optional<bool> first;
    controls.perform(AudioCDCommand::playPause, firstDrive, [&](bool done) { first = done; });
    EXPECT_TRUE(controls.busy());

    // A second command while one runs is dropped at once.
    std::optional<bool> second;
    controls.perform(AudioCDCommand::next, firstDrive, [&](bool done) { second = done; });
    // An empty optional is not equal to false, so this proves that the callback of the dropped
    // command has run. The held list still has one entry, as the command was not queued.
    EXPECT_EQ(second, false);
    EXPECT_EQ(held.waiting.size(), 1);

    held.waiting.takeFirst().second(std::nullopt);
    EXPECT_EQ(first, true);
    EXPECT_FALSE(controls.busy());
    EXPECT_EQ(controls.playbackRevision(), 1);
    EXPECT_FALSE(controls.error().has_value());

    std::optional<bool> third;
    controls.perform(AudioCDCommand::next, firstDrive, [&](bool done) { third = done; });
    held.waiting.takeFirst().second(u"Start this CD before choosing a previous or next track."_s);
    EXPECT_EQ(third, false);
    // The failed command counts as well, as it may have changed the playback. The dropped one does
    // not: three calls so far, two of them run, revision 2.
    EXPECT_EQ(controls.playbackRevision(), 2);
    EXPECT_EQ(controls.error(), u"Start this CD before choosing a previous or next track."_s);

    // The next command starts without the old failure.
    controls.perform(AudioCDCommand::playPause, firstDrive);
    // The command is still held here, so the error is cleared at the start and not by a later
    // success.
    EXPECT_FALSE(controls.error().has_value());
}

TEST(AudioCDControls, ButtonsFollowTheModelAndAFailureShowsItsAlert)
{
    HeldExecute held;
    AudioCDControlsModel controls(held.execute());
    int ejected = 0;
    QWidget window;
    // The window owns the row and is declared after the model, so the row is gone before the model
    // it refers to.
    auto *row = new AudioCDControls(
        firstDrive, controls, [&] { ++ejected; }, &window);
    window.show();
    // The enum value is the index into this list, so the order of the names must follow the order
    // of the commands.
    const QStringList names { u"cd-previous"_s, u"cd-play-pause"_s, u"cd-next"_s, u"cd-eject"_s };
    for (const AudioCDCommand command : allAudioCDCommands) {
        EXPECT_EQ(row->button(command)->objectName(), names.at(qsizetype(command)));
        EXPECT_EQ(row->button(command)->accessibleName(), names.at(qsizetype(command)));
    }
    EXPECT_EQ(row->button(AudioCDCommand::playPause)->toolTip(), u"Play or pause CD in the music player"_s);
    EXPECT_FALSE(row->busyIndicator()->isVisible());

    row->button(AudioCDCommand::eject)->click();
    EXPECT_TRUE(row->busyIndicator()->isVisible());
    // The whole row is locked while a command runs, not just the button that was clicked, as the
    // model would drop a second command anyway.
    for (const AudioCDCommand command : allAudioCDCommands)
        EXPECT_FALSE(row->button(command)->isEnabled());
    // A failed eject shows its text and calls nothing.
    held.waiting.takeFirst().second(u"The CD could not be ejected. Stop playback or any import using this disc, "
                                    u"then retry. busy"_s);
    EXPECT_EQ(ejected, 0);
    EXPECT_TRUE(row->button(AudioCDCommand::eject)->isEnabled());
    ASSERT_NE(row->alert(), nullptr);
    EXPECT_EQ(row->alert()->windowTitle(), u"CD control unavailable"_s);
    EXPECT_TRUE(row->alert()->text().startsWith(u"The CD could not be ejected."_s));
    // Closing the alert must also clear the error in the model. Otherwise the two would disagree
    // about whether a failure is still to be shown.
    row->alert()->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_FALSE(controls.error().has_value());
    EXPECT_EQ(row->alert(), nullptr);

    row->button(AudioCDCommand::eject)->click();
    held.waiting.takeFirst().second(std::nullopt);
    // The callback runs once in the whole test: the failed eject before did not count.
    EXPECT_EQ(ejected, 1);
    EXPECT_EQ(row->alert(), nullptr);
}

TEST(AudioCDStatusLabel, TheSecondLineNamesThePlaybackOrTheSuggestedArtist)
{
    struct Case {
        std::optional<AudioCDPlayback> playback;
        std::optional<QString> artist;
        QString text;
        QString symbol;
        QString help;
        QString spoken;
    };
    const AudioCDPlayback paused { .paused = true, .trackNumber = 3, .title = u"Intro"_s, .artist = u"Band"_s };
    const AudioCDPlayback playing { .paused = false, .trackNumber = 0, .title = QString(), .artist = QString() };
    // Playback wins over the suggested artist, so "Other" does not appear in the first case. Track
    // number 0 and empty texts are left out, which leaves "CD track" in the second. An empty
    // artist counts as none and gives a single space without a symbol.
    const QList<Case> cases {
        { paused, u"Other"_s, u"3. Intro · Band · Paused"_s, u"pause.fill"_s, u"3. Intro · Band · Paused"_s,
            u"Paused: 3. Intro · Band · Paused"_s },
        { playing, std::nullopt, u"CD track"_s, u"music.note"_s, u"CD track"_s, u"Playing: CD track"_s },
        { std::nullopt, u"Band"_s, u"Band"_s, u"person"_s, u"Suggested artist: Band"_s, u"Suggested artist: Band"_s },
        { std::nullopt, u""_s, u" "_s, QString(), QString(), QString() },
        { std::nullopt, std::nullopt, u" "_s, QString(), QString(), QString() },
    };
    for (const Case &item : cases) {
        AudioCDStatusLabel label;
        label.display(u"Album"_s, item.playback, item.artist);
        EXPECT_EQ(label.nameLine()->text(), u"Album"_s);
        EXPECT_EQ(label.detailLine()->text(), item.text);
        // The symbol's name is read from a dynamic property. If it is unset, toString() gives an
        // empty string, which equals the expected QString().
        EXPECT_EQ(label.detailSymbol()->property("symbol").toString(), item.symbol);
        EXPECT_EQ(label.detailLine()->toolTip(), item.help);
        EXPECT_EQ(label.detailLine()->accessibleName(), item.spoken);
    }
}

TEST(AudioCDStatus, ReadsWhileShownEveryTwoSecondsAndAtOnceAfterACommand)
{
    // Time moves when the test advances the scheduler, so the two seconds can be checked to the
    // millisecond without real waiting.
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    FakeOpticalDrives drives;
    FakeDiscReader reader;
    FakeMediaPlayer player;
    AppModel::Options options;
    options.servicesEnabled = false;
    // The options hold plain pointers to these locals. They are declared before the model so that
    // they are destroyed after it.
    options.settings = &settings;
    options.batchDefaults = &batchDefaults;
    options.secrets = &secrets;
    options.supportFolder = dir.path() + u"/"_s;
    options.opticalDrives = &drives;
    options.discReader = &reader;
    options.clock = &clock;
    options.scheduler = &scheduler;
    AppModel model(options);
    // The player lives on the stack, so the model gets a pointer that must not delete it. It is
    // set before start() so that the first reading already goes to the fake.
    model.audioCD().setMediaPlayer(unowned<MediaPlayer>(player));
    model.audioCD().start();
    drives.setDiscs({ firstDrive });
    player.playing = AudioCDPlayback { .paused = false, .trackNumber = 3, .title = u"Intro"_s, .artist = u"Band"_s };

    auto status = std::make_unique<AudioCDStatus>(model, firstDrive);
    status->setName(u"Album"_s);
    // Creating the status reads nothing; showing it starts the first reading.
    EXPECT_EQ(player.readings, 0);
    status->show();
    ASSERT_TRUE(spinUntil([&] { return status->playback().has_value(); }));
    EXPECT_EQ(status->label()->detailLine()->text(), u"3. Intro · Band"_s);
    EXPECT_EQ(player.readings, 1);

    // The next reading waits 2 s after the last one ended.
    player.playing.reset();
    settle();
    EXPECT_EQ(player.readings, 1);
    // 1999 ms must not be enough, and the one further millisecond completes the 2000. settle()
    // gives a reading that came too early the time to show up in the count.
    scheduler.advance(std::chrono::milliseconds(1999));
    settle();
    EXPECT_EQ(player.readings, 1);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return !status->playback().has_value(); }));
    EXPECT_EQ(player.readings, 2);
    EXPECT_EQ(status->label()->detailLine()->text(), u" "_s);

    // A finished command reads at once.
    player.playing = AudioCDPlayback { .paused = true, .trackNumber = 4, .title = u"Song"_s, .artist = QString() };
    std::optional<bool> done;
    model.audioCD().controls().perform(AudioCDCommand::playPause, firstDrive, [&](bool ok) { done = ok; });
    // The clock is not advanced here, so the new playback can't come from the timer. The wait
    // covers both the command's answer and the reading that follows it.
    ASSERT_TRUE(spinUntil([&] { return done.has_value() && status->playback().has_value(); }));
    EXPECT_EQ(status->label()->detailLine()->text(), u"4. Song · Paused"_s);

    // Hidden, it reads no more.
    status->hide();
    // The count is taken after hiding and compared with itself, since ten seconds would otherwise
    // bring several more readings.
    const int readings = player.readings;
    scheduler.advance(std::chrono::seconds(10));
    settle();
    EXPECT_EQ(player.readings, readings);
    // The status goes first, while its model still exists. Waiting for the device then lets
    // running work end before the fakes it uses are destroyed.
    status.reset();
    model.audioCD().device().waitForDone();
}

} // namespace
