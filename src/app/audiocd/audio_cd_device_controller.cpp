/*
 * Carries out CD commands and playback readings on the driveCommands() thread pool, so the caller
 * gets a future at once. Each piece of work holds a shared Devices object with the drives, the
 * disc reader, the player and the list of discs present, and checks its disc against that list
 * when it runs, not when it was asked for. A mutex guards the list and the player, which the
 * setters replace while work may be running; drives and reader are set once in the constructor.
 * track() keeps the futures so that the destructor can cancel them.
 */
#include "app/audiocd/audio_cd_device_controller.h"

#include "app/audiocd/drive_workers.h"
#include "platform/disc_reader.h"
#include "platform/media_player.h"

#include <QMutex>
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

// Compares with the names audioCDCommandName() gives, so the two stay inverse; the match is exact,
// and "Eject" finds nothing.
std::optional<AudioCDCommand> audioCDCommandNamed(const QString &name)
{
    for (const AudioCDCommand command : allAudioCDCommands) {
        if (audioCDCommandName(command) == name)
            return command;
    }
    return std::nullopt;
}

// What the work uses, shared with it so that it outlives the controller.
struct AudioCDDeviceController::Devices {
    std::shared_ptr<OpticalDrives> drives;
    std::shared_ptr<const DiscReader> reader;
    mutable QMutex mutex;
    QList<OpticalDisc> present;
    std::shared_ptr<MediaPlayer> player;

    bool isPresent(const OpticalDisc &disc) const
    {
        QMutexLocker lock(&mutex);
        return present.contains(disc);
    }
    std::shared_ptr<MediaPlayer> currentPlayer() const
    {
        // Hands out a shared pointer and releases the lock, so a long call on the player does not
        // block the setters, and a replaced player lives until that call ends.
        QMutexLocker lock(&mutex);
        return player;
    }
    std::optional<QString> run(AudioCDCommand command, const OpticalDisc &disc) const;
};

AudioCDDeviceController::AudioCDDeviceController(std::shared_ptr<OpticalDrives> drives,
    std::shared_ptr<const DiscReader> reader, std::shared_ptr<MediaPlayer> player)
    : m_devices(std::make_shared<Devices>())
{
    m_devices->drives = std::move(drives);
    m_devices->reader = std::move(reader);
    m_devices->player = std::move(player);
}

AudioCDDeviceController::~AudioCDDeviceController()
{
    // A canceled future that has not started never runs; one running keeps
    // no answer it gives.
    for (QFuture<void> &work : m_work)
        work.cancel();
}

void AudioCDDeviceController::setPresent(const QList<OpticalDisc> &discs)
{
    QMutexLocker lock(&m_devices->mutex);
    m_devices->present = discs;
}

void AudioCDDeviceController::setMediaPlayer(std::shared_ptr<MediaPlayer> player)
{
    QMutexLocker lock(&m_devices->mutex);
    m_devices->player = std::move(player);
}

void AudioCDDeviceController::waitForDone()
{
    // Blocks until the whole pool is idle, not just the work of this controller.
    driveCommands().waitForDone();
}

template <typename T> QFuture<T> AudioCDDeviceController::track(QFuture<T> future)
{
    // Finished futures are dropped here, or the repeated playback readings would let the list grow
    // without end.
    m_work.removeIf([](const QFuture<void> &work) { return work.isFinished(); });
    // The void future shares its state with the one returned, so canceling one cancels both.
    m_work.append(QFuture<void>(future));
    return future;
}

QFuture<std::optional<QString>> AudioCDDeviceController::perform(AudioCDCommand command, const OpticalDisc &disc)
{
    return track(QtConcurrent::run(
        &driveCommands(), [devices = m_devices, command, disc] { return devices->run(command, disc); }));
}

std::optional<QString> AudioCDDeviceController::Devices::run(AudioCDCommand command, const OpticalDisc &disc) const
{
    const QString gone = u"This audio CD is no longer available. Insert it again and retry."_s;
    if (!isPresent(disc))
        return gone;
    if (command == AudioCDCommand::eject) {
        if (const std::optional<QString> failure = drives->eject(disc))
            return u"The CD could not be ejected. Stop playback or any import using this disc, then retry. "_s
                + *failure;
        return std::nullopt;
    }
    // Nothing is played past either end of the disc, so its track range is read first.
    int firstTrack = 0;
    int lastTrack = 0;
    // A disc with tracks 1 to 12 passes 1 and 12 to the player for previous and next; playPause
    // skips the read and passes 0 and 0.
    if (command != AudioCDCommand::playPause) {
        // A failed read is reported with the same text as an absent disc.
        const Result<DiscContents, AudioCDReadError> contents = reader->read(disc.device);
        if (!contents.ok())
            return gone;
        firstTrack = contents.value().cd.firstTrack();
        lastTrack = contents.value().cd.lastTrack();
    }
    const MediaPlayerCommand playerCommand = command == AudioCDCommand::previous ? MediaPlayerCommand::previous
        : command == AudioCDCommand::next                                        ? MediaPlayerCommand::next
                                                                                 : MediaPlayerCommand::playPause;
    return currentPlayer()->control(playerCommand, disc.device, firstTrack, lastTrack);
}

QFuture<std::optional<AudioCDPlayback>> AudioCDDeviceController::readPlayback(const OpticalDisc &disc)
{
    return track(QtConcurrent::run(&driveCommands(), [devices = m_devices, disc]() -> std::optional<AudioCDPlayback> {
        if (!devices->isPresent(disc))
            return std::nullopt;
        return devices->currentPlayer()->playback(disc.device);
    }));
}

} // namespace sleevebox
