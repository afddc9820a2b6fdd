#pragma once

#include <QWidget>

class QCheckBox;

namespace sleevebox {

class AudioCDMonitor;

// The "Audio CDs" pane: whether CDs in the drives are detected.
class AudioCDSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit AudioCDSettingsPage(AudioCDMonitor &monitor, QWidget *parent = nullptr);

    QCheckBox *detectToggle() const { return m_detect; }

private:
    AudioCDMonitor &m_monitor;
    QCheckBox *m_detect = nullptr;
};

} // namespace sleevebox
