#pragma once

#include "core/audiocd/audio_cd_playback.h"
#include "platform/optical_drives.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class QThreadPool;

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
// that thread.
class AudioCDDeviceController {
public:
    // None of them is owned; all outlive the controller.
    AudioCDDeviceController(OpticalDrives &drives, const DiscReader &reader, MediaPlayer &player);
    ~AudioCDDeviceController();

    // The discs still in their drives; main thread. A command for any other
    // disc fails and a reading gives nothing.
    void setPresent(const QList<OpticalDisc> &discs);
    // Where commands and readings go from now on (tests give a fake).
    void setMediaPlayer(MediaPlayer &player);

    // The failure's text, or none when done.
    QFuture<std::optional<QString>> perform(AudioCDCommand command, const OpticalDisc &disc);
    // What the player plays from this disc, or none.
    QFuture<std::optional<AudioCDPlayback>> readPlayback(const OpticalDisc &disc);

    // Runs the work queued so far to its end (tests and teardown).
    void waitForDone();

private:
    bool isPresent(const OpticalDisc &disc) const;
    std::optional<QString> run(AudioCDCommand command, const OpticalDisc &disc);

    OpticalDrives &m_drives;
    const DiscReader &m_reader;
    std::atomic<MediaPlayer *> m_player;
    mutable QMutex m_mutex;
    QList<OpticalDisc> m_present;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace sleevebox
