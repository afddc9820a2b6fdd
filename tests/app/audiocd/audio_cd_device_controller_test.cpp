#include "app/audiocd/audio_cd_controls_model.h"
#include "app/audiocd/audio_cd_device_controller.h"
#include "app/audiocd/audio_cd_monitor.h"
#include "app/model/app_model_edits_support.h"
#include "core/base/main_thread.h"
#include "platform/fake_disc_reader.h"
#include "platform/media_player.h"
#include "support/held_call_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

const OpticalDisc disc { u"/org/freedesktop/UDisks2/drives/A"_s, u"/dev/sr0"_s };

// A drive that does not answer: previous and next wait in the disc's read,
// eject in the drive's. Whether the controller ends meanwhile or lives on.
TEST(AudioCDDeviceController, ItsEndNeverWaitsForADriveAndDropsTheAnswer)
{
    struct Case {
        AudioCDCommand command;
        bool controllerEnds;
    };
    QList<Case> cases;
    for (const AudioCDCommand command : { AudioCDCommand::previous, AudioCDCommand::next, AudioCDCommand::eject }) {
        for (const bool ends : { true, false })
            cases.append({ command, ends });
    }
    for (const Case &item : cases) {
        SCOPED_TRACE(audioCDCommandName(item.command).toStdString() + (item.controllerEnds ? " ends" : " lives"));
        auto drives = std::make_shared<FakeOpticalDrives>();
        auto reader = std::make_shared<FakeDiscReader>();
        auto player = std::make_shared<FakeMediaPlayer>();
        reader->setDisc(disc.device, DiscContents { .cd = *AudioCD::make(1, { 150, 9000 }, 20000), .name = {} });
        FakeGate &gate = item.command == AudioCDCommand::eject ? drives->ejectGate : reader->readGate;
        gate.closed = true;
        auto controller = std::make_unique<AudioCDDeviceController>(drives, reader, player);
        controller->setPresent({ disc });
        // From here only the controller and its work hold the drive, the reader and the player.
        const std::weak_ptr<FakeOpticalDrives> heldDrives = std::exchange(drives, nullptr);
        const std::weak_ptr<FakeDiscReader> heldReader = std::exchange(reader, nullptr);
        const std::weak_ptr<FakeMediaPlayer> heldPlayer = std::exchange(player, nullptr);
        const auto allHeld = [&] { return !heldDrives.expired() && !heldReader.expired() && !heldPlayer.expired(); };

        QObject receiver;
        std::optional<std::optional<QString>> answer;
        QFuture<std::optional<QString>> work = controller->perform(item.command, disc);
        deliverToMainThread(
            work, &receiver, [&](const std::optional<QString> &failure) { answer = failure; },
            [&](const QString &failure) { answer = failure; });
        gate.entered.acquire();

        if (!item.controllerEnds) {
            gate.open.release();
            ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, std::nullopt);
            if (item.command == AudioCDCommand::eject)
                EXPECT_EQ(heldDrives.lock()->ejected, QList<OpticalDisc> { disc });
            else
                EXPECT_EQ(heldPlayer.lock()->commands.size(), 1);
            continue;
        }
        EXPECT_TRUE(returnsWhileHeld(gate, [&] { controller.reset(); })) << "the controller's end waited for the drive";
        // The work still runs on what it shares.
        EXPECT_TRUE(allHeld());
        // The gate lives as long as the work: nothing here touches it after this.
        gate.open.release();
        work.waitForFinished();
        // The work lets go of what it shared once it ends, and its answer reaches no one.
        ASSERT_TRUE(spinUntil([&] { return heldDrives.expired() && heldReader.expired() && heldPlayer.expired(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(work.isCanceled());
        EXPECT_FALSE(answer.has_value());
    }
}

// The user's road: an eject from the CD buttons while the drive does not
// answer, then the model ends as it does when the app quits.
TEST(AudioCDDeviceController, TheModelsEndNeverWaitsForADrive)
{
    FakeOpticalDrives drives;
    drives.ejectGate.closed = true;
    ModelHarness h;
    h.opticalDrives = &drives;
    AppModel &model = h.start();
    model.audioCD().start();
    drives.setDiscs({ disc });
    std::optional<bool> done;
    model.audioCD().controls().perform(AudioCDCommand::eject, disc, [&](bool ok) { done = ok; });
    drives.ejectGate.entered.acquire();

    EXPECT_TRUE(returnsWhileHeld(drives.ejectGate, [&] { h.model.reset(); })) << "the model's end waited for the drive";
    EXPECT_TRUE(drives.ejected.isEmpty());
    drives.ejectGate.open.release();
    drives.ejectGate.left.acquire();
    QCoreApplication::processEvents();
    EXPECT_EQ(drives.ejected, QList<OpticalDisc> { disc });
    EXPECT_FALSE(done.has_value());
}

} // namespace
