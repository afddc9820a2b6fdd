#pragma once

#include "core/values/timestamp.h"

#include <QObject>

namespace sleevebox {

class Clock;
class Scheduler;

// The reference time of a loan view: read when the view appears and again
// every 60 seconds after, so a loan falling due turns overdue on screen within
// a minute without any input.
class LoanTimeline : public QObject {
    Q_OBJECT

public:
    LoanTimeline(const Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~LoanTimeline() override;

    Timestamp now() const { return m_now; }

Q_SIGNALS:
    void ticked();

private:
    void schedule();

    const Clock &m_clock;
    Scheduler &m_scheduler;
    Timestamp m_now;
    quint64 m_pending = 0;
};

} // namespace sleevebox
