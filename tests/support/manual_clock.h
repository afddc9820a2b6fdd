/*
 * Keeps wall time and elapsed time as separate values, so tests can move them together or apart.
 */
#pragma once

#include "core/base/clock.h"

#include <QTimeZone>

namespace sleevebox::test {

// A clock that moves only when a test says so.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
        : m_now(start)
    {
    }

    QDateTime now() const override { return m_now; }
    std::chrono::milliseconds elapsed() const override { return m_elapsed; }

    void advance(std::chrono::milliseconds by)
    {
        m_elapsed += by;
        m_now = m_now.addMSecs(by.count());
    }
    // Leaves elapsed() as it was, like a system clock being reset, and may also move the time
    // backwards.
    void setNow(const QDateTime &now) { m_now = now; }

private:
    QDateTime m_now;
    std::chrono::milliseconds m_elapsed{0};
};

} // namespace sleevebox::test
