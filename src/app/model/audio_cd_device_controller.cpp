/*
 * Runs CD commands and playback readings off the main thread and returns each answer as a future.
 * Both kinds of work go through a pool of one thread and check, when their turn comes, that the
 * disc is still in the present list. Eject goes to the drive, the other commands to the current
 * player. The disc list is shared under a mutex and the player through an atomic pointer, so
 * either can be replaced while work is queued.
 */
#include "app/model/audio_cd_device_controller.h"

#include "platform/disc_reader.h"
#include "platform/media_player.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString audioCDCommandName(AudioCDCommand command)
{
    switch (command) {
    case AudioCDCommand::previous:
        return u"previous"_s;
    case AudioCDCommand::playPause:
        return u"playPause"_s;
    case AudioCDCommand::next:
        return u"next"_s;
    case AudioCDCommand::eject:
        return u"eject"_s;
    }
    return {};
}

// Searches allAudioCDCommands with an exact, case-sensitive match, so "playpause" finds nothing
// and a new command must be added to that array too.
std::optional<AudioCDCommand> audioCDCommandNamed(const QString &name)
{
    for (const AudioCDCommand command : allAudioCDCommands) {
        if (audioCDCommandName(command) == name)
            return command;
    }
    return std::nullopt;
}

AudioCDDeviceController::AudioCDDeviceController(OpticalDrives &drives, const DiscReader &reader, MediaPlayer &player)
    : m_drives(drives)
    , m_reader(reader)
    , m_player(&player)
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
}

AudioCDDeviceController::~AudioCDDeviceController()
{
    // Queued work captures this, so what has not begun is dropped and the running task is waited
    // for before the members go.
    m_pool->clear();
    m_pool->waitForDone();
}

void AudioCDDeviceController::setPresent(const QList<OpticalDisc> &discs)
{
    QMutexLocker lock(&m_mutex);
    m_present = discs;
}

void AudioCDDeviceController::setMediaPlayer(MediaPlayer &player)
{
    // A task loads the pointer when it reaches the player, so commands already queued go to the
    // new one; a call in progress stays with the old player, which must live until it returns.
    m_player = &player;
}

bool AudioCDDeviceController::isPresent(const OpticalDisc &disc) const
{
    QMutexLocker lock(&m_mutex);
    return m_present.contains(disc);
}

void AudioCDDeviceController::waitForDone()
{
    m_pool->waitForDone();
}

QFuture<std::optional<QString>> AudioCDDeviceController::perform(AudioCDCommand command, const OpticalDisc &disc)
{
    return QtConcurrent::run(m_pool.get(), [this, command, disc] { return run(command, disc); });
}

std::optional<QString> AudioCDDeviceController::run(AudioCDCommand command, const OpticalDisc &disc)
{
    const QString gone = u"This audio CD is no longer available. Insert it again and retry."_s;
    if (!isPresent(disc))
        return gone;
    if (command == AudioCDCommand::eject) {
        if (const std::optional<QString> failure = m_drives.eject(disc))
            return u"The CD could not be ejected. Stop playback or any import using this disc, then retry. "_s
                + *failure;
        return std::nullopt;
    }
    // Nothing is played past either end of the disc, so its track range is read first.
    int firstTrack = 0;
    int lastTrack = 0;
    // Play/pause moves to no other track, so it skips the read and passes 0 for both ends; on a
    // disc with tracks 1 to 12, next passes 1 and 12.
    if (command != AudioCDCommand::playPause) {
        const Result<DiscContents, AudioCDReadError> contents = m_reader.read(disc.device);
        if (!contents.ok())
            return gone;
        firstTrack = contents.value().cd.firstTrack();
        lastTrack = contents.value().cd.lastTrack();
    }
    const MediaPlayerCommand playerCommand = command == AudioCDCommand::previous ? MediaPlayerCommand::previous
        : command == AudioCDCommand::next                                        ? MediaPlayerCommand::next
                                                                                 : MediaPlayerCommand::playPause;
    return m_player.load()->control(playerCommand, disc.device, firstTrack, lastTrack);
}

QFuture<std::optional<AudioCDPlayback>> AudioCDDeviceController::readPlayback(const OpticalDisc &disc)
{
    return QtConcurrent::run(m_pool.get(), [this, disc]() -> std::optional<AudioCDPlayback> {
        if (!isPresent(disc))
            return std::nullopt;
        return m_player.load()->playback(disc.device);
    });
}

} // namespace sleevebox
