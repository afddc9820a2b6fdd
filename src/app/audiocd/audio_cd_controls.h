#pragma once

#include "app/audiocd/audio_cd_device_controller.h"
#include "core/audiocd/audio_cd_playback.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;

class QProgressBar;
class QToolButton;

namespace sleevebox {

class AppModel;
class AudioCDControlsModel;

// Previous, play or pause, next and eject for one disc, with a busy indicator
// and the alert of a failed command.
class AudioCDControls : public QWidget {
    Q_OBJECT
public:
    AudioCDControls(const OpticalDisc &volume, AudioCDControlsModel &controls, std::function<void()> didEject,
        QWidget *parent = nullptr);

    QToolButton *button(AudioCDCommand command) const { return m_buttons.at(size_t(command)); }
    QProgressBar *busyIndicator() const { return m_busy; }
    QMessageBox *alert() const { return m_alert; }

private:
    void showState();
    void showError();

    OpticalDisc m_volume;
    AudioCDControlsModel &m_controls;
    std::function<void()> m_didEject;
    QProgressBar *m_busy = nullptr;
    std::array<QToolButton *, 4> m_buttons {};
    QPointer<QMessageBox> m_alert;
};

// Two lines: the disc's name, and what the player plays from it (or the
// suggested artist, or nothing).
class AudioCDStatusLabel : public QWidget {
    Q_OBJECT
public:
    explicit AudioCDStatusLabel(QWidget *parent = nullptr);

    void display(const QString &name, const std::optional<AudioCDPlayback> &playback,
        const std::optional<QString> &suggestedArtist);

    // The second line's text, or none when it is blank.
    static std::optional<QString> detail(
        const std::optional<AudioCDPlayback> &playback, const std::optional<QString> &suggestedArtist);

    QLabel *nameLine() const { return m_name; }
    QLabel *detailLine() const { return m_detail; }
    QLabel *detailSymbol() const { return m_symbol; }

private:
    QLabel *m_nameSymbol = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_detail = nullptr;
};

// The status line of one disc: reads the player while shown, again 2 s after
// each reading ends and at once after every command.
class AudioCDStatus : public QWidget {
    Q_OBJECT
public:
    AudioCDStatus(AppModel &model, const OpticalDisc &volume, QWidget *parent = nullptr);
    ~AudioCDStatus() override;

    void setName(const QString &name);
    void setSuggestedArtist(const std::optional<QString> &artist);
    const std::optional<AudioCDPlayback> &playback() const { return m_playback; }
    AudioCDStatusLabel *label() const { return m_label; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restart();
    void stop();
    void readNow(quint64 ticket);
    void redraw();

    AppModel &m_model;
    OpticalDisc m_volume;
    QString m_name;
    std::optional<QString> m_suggestedArtist;
    std::optional<AudioCDPlayback> m_playback;
    AudioCDStatusLabel *m_label = nullptr;
    // Renewed on every start and stop: a reading or pause of an older run is dropped.
    quint64 m_ticket = 0;
    std::optional<quint64> m_pause;
};

} // namespace sleevebox
