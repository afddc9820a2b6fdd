#pragma once

#include "app/audiocd/audio_cd_device_controller.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace sleevebox {

// The one model behind the CD buttons of every strip: one command at a time,
// the last failure until the user dismisses it, and a count of finished
// commands that makes every shown status read the player again at once.
// Main thread.
class AudioCDControlsModel : public QObject {
    Q_OBJECT
public:
    // Carries out a command and hands back its failure's text, or none, on the main thread.
    using Execute = std::function<void(
        AudioCDCommand, const OpticalDisc &, std::function<void(const std::optional<QString> &failure)> done)>;

    explicit AudioCDControlsModel(Execute execute, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    qint64 playbackRevision() const { return m_playbackRevision; }
    const std::optional<QString> &error() const { return m_error; }
    void clearError();

    // `done` learns whether the command was carried out: false when it failed
    // (its text is then in error()) or, at once, when another command runs.
    void perform(AudioCDCommand command, const OpticalDisc &disc, std::function<void(bool)> done = {});

Q_SIGNALS:
    void busyChanged();
    void playbackRevisionChanged();
    void errorChanged();

private:
    Execute m_execute;
    bool m_busy = false;
    qint64 m_playbackRevision = 0;
    std::optional<QString> m_error;
};

} // namespace sleevebox
