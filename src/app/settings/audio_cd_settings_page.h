#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace sleevebox {

class AppModel;
class AudioCDMonitor;
class AudioCDView;

// The "Audio CDs" pane: whether CDs in the drives are detected, and
// "Find CD in Drive…" for a drive chosen by hand.
class AudioCDSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit AudioCDSettingsPage(AppModel &model, QWidget *parent = nullptr);

    QCheckBox *detectToggle() const { return m_detect; }
    QPushButton *findButton() const { return m_find; }
    AudioCDView *identification() const;

    // Opens the identification window for the drive node at this path; the
    // window tells when it is no drive with an audio CD.
    void identify(const QString &device);

private:
    void chooseDrive();

    AppModel &m_model;
    AudioCDMonitor &m_monitor;
    QCheckBox *m_detect = nullptr;
    QPushButton *m_find = nullptr;
    QPointer<AudioCDView> m_view;
};

} // namespace sleevebox
