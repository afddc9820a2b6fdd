#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;
class AudioCDMonitor;
class AudioCDView;

// The "Audio CDs" pane: whether CDs in the drives are detected (or why they
// cannot be), and "Find CD in Drive…", which offers the computer's optical
// drives for one chosen by hand.
class AudioCDSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit AudioCDSettingsPage(AppModel &model, QWidget *parent = nullptr);

    QCheckBox *detectToggle() const { return m_detect; }
    QPushButton *findButton() const { return m_find; }
    QLabel *unavailableLabel() const { return m_unavailable; }
    AudioCDView *identification() const;

    // Opens the identification window for the drive node at this path; the
    // window tells when it is no drive with an audio CD.
    void identify(const QString &device);

private:
    void showDetection();
    void chooseDrive();

    AppModel &m_model;
    AudioCDMonitor &m_monitor;
    QCheckBox *m_detect = nullptr;
    QLabel *m_unavailable = nullptr;
    QPushButton *m_find = nullptr;
    QPointer<AudioCDView> m_view;
};

} // namespace sleevebox
