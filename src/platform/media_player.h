#pragma once

#include "core/audiocd/audio_cd_playback.h"

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace sleevebox {

enum class MediaPlayerCommand {
    previous,
    playPause,
    next,
};

// The desktop's music player, asked about and told to play one disc. Every
// call blocks until the player answers: callers run them one at a time off the
// main thread.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    // The failure's text, or none when done. The disc is the drive's device
    // and the range of its track numbers (nothing is played past either end).
    virtual std::optional<QString> control(
        MediaPlayerCommand command, const QString &device, int firstTrack, int lastTrack)
        = 0;
    // What a player plays or pauses from this disc, or none.
    virtual std::optional<AudioCDPlayback> playback(const QString &device) = 0;
};

// The disc's address for players ("cdda:///dev/sr0").
QUrl discAddress(const QString &device);
// Whether a player's xesam:url names a track of the disc in this drive.
bool urlNamesDisc(const QString &url, const QString &device);

// MPRIS players (org.mpris.MediaPlayer2.*) on the session bus. Metadata and
// properties are checked for their types, and texts are cut at 4 KiB.
class MprisMediaPlayer final : public MediaPlayer {
public:
    using Opener = std::function<void(const QUrl &)>;

    // The session bus and QDesktopServices when not given (tests pass theirs).
    explicit MprisMediaPlayer(const QDBusConnection &bus = QDBusConnection::sessionBus(), Opener open = {});

    std::optional<QString> control(
        MediaPlayerCommand command, const QString &device, int firstTrack, int lastTrack) override;
    std::optional<AudioCDPlayback> playback(const QString &device) override;

    // A player's state as read from its properties.
    struct PlayerState {
        QString service;
        QString status; // "playing", "paused", "stopped" or what the player said
        QString url;
        std::optional<qint64> trackNumber;
        QString title;
        QString artist;
    };

private:
    QStringList players() const;
    std::optional<PlayerState> state(const QString &service, QString *failure) const;
    std::optional<QString> call(const QString &service, const QString &method, const QVariantList &arguments) const;

    QDBusConnection m_bus;
    Opener m_open;
};

// Records what it is told and answers as set.
class FakeMediaPlayer final : public MediaPlayer {
public:
    std::optional<QString> control(MediaPlayerCommand command, const QString &device, int, int) override
    {
        commands.append({ command, device });
        return failure;
    }
    std::optional<AudioCDPlayback> playback(const QString &) override
    {
        ++readings;
        return playing;
    }

    QList<std::pair<MediaPlayerCommand, QString>> commands;
    std::optional<QString> failure;
    std::optional<AudioCDPlayback> playing;
    int readings = 0;
};

} // namespace sleevebox
