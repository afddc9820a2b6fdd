#pragma once

#include "core/audiocd/audio_cd_playback.h"
#include "platform/optical_drives.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace sleevebox {

class DiscReader;
class MediaPlayer;

// The CD buttons, in their order on screen.
enum class AudioCDCommand {
    previous,
    playPause,
    next,
    eject,
};

inline constexpr std::array<AudioCDCommand, 4> allAudioCDCommands { AudioCDCommand::previous, AudioCDCommand::playPause,
    AudioCDCommand::next, AudioCDCommand::eject };

// "previous", "playPause", "next", "eject"; none for any other text.
QString audioCDCommandName(AudioCDCommand command);
std::optional<AudioCDCommand> audioCDCommandNamed(const QString &name);

// Carries out the CD commands and the playback readings on one worker thread,
// one at a time: a command waits for a reading in progress and the other way
// round, across every disc. A player or drive that does not answer holds only
// that thread, which nothing waits for: the work shares the drives, the reader
// and the player, and its answer is dropped once the controller is gone.
class AudioCDDeviceController {
public:
    AudioCDDeviceController(std::shared_ptr<OpticalDrives> drives, std::shared_ptr<const DiscReader> reader,
        std::shared_ptr<MediaPlayer> player);
    // Waits for nothing: work queued is dropped, work running ends on its own
    // and every future handed out is canceled, so it carries no answer.
    ~AudioCDDeviceController();

    // The discs still in their drives; main thread. A command for any other
    // disc fails and a reading gives nothing.
    void setPresent(const QList<OpticalDisc> &discs);
    // Where commands and readings go from now on (tests give a fake).
    void setMediaPlayer(std::shared_ptr<MediaPlayer> player);

    // The failure's text, or none when done. Main thread.
    QFuture<std::optional<QString>> perform(AudioCDCommand command, const OpticalDisc &disc);
    // What the player plays from this disc, or none. Main thread.
    QFuture<std::optional<AudioCDPlayback>> readPlayback(const OpticalDisc &disc);

    // Runs the CD work queued so far, of every controller, to its end (tests).
    void waitForDone();

private:
    struct Devices;

    // Keeps the future, to cancel it at the end.
    template <typename T> QFuture<T> track(QFuture<T> future);

    std::shared_ptr<Devices> m_devices;
    // Work not finished when last looked at.
    QList<QFuture<void>> m_work;
};

} // namespace sleevebox
