#pragma once

#include "cloud/phone_cloud_sync_status.h"

#include <QTimer>
#include <QWidget>

class QLabel;

namespace sleevebox {

class Clock;
class SteppedBusyBar;

// How far the running cloud sync pass has come: the stage with a bar (or a
// busy indicator when the stage counts nothing), the item count, the time
// since the pass started and, once nothing moved for 30 s, how long it has
// stalled. Empty, and taking no room, unless a pass runs.
class SyncProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr double stallSeconds = 30.0;

    explicit SyncProgressView(const Clock &clock, QWidget *parent = nullptr);

    void setStatus(const PhoneCloudSyncStatus &status);
    // "59s", "1m 0s", "62m 5s": whole seconds, no hours.
    static QString duration(double seconds);

    QLabel *titleLabel() const { return m_title; }
    SteppedBusyBar *bar() const { return m_bar; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QLabel *stallLabel() const { return m_stall; }
    // Draws the timing lines again for the clock's present moment.
    void refreshTiming();

private:
    const Clock &m_clock;
    PhoneCloudSyncStatus m_status;
    bool m_shown = false;
    QLabel *m_title = nullptr;
    SteppedBusyBar *m_bar = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_stall = nullptr;
    QTimer m_tick;
};

} // namespace sleevebox
