/*
 * Converts between moments and dates in a given zone; isEarlierDay compares whole dates, so 09:00
 * is not earlier than 23:00 of one day.
 */
#include "core/library/calendar_day.h"

#include <QDateTime>
#include <QTime>

namespace sleevebox::CalendarDay {

QDate of(Timestamp moment, const QTimeZone &zone)
{
    return moment.toDateTime().toTimeZone(zone).date();
}

bool isEarlierDay(Timestamp a, Timestamp b, const QTimeZone &zone)
{
    return of(a, zone) < of(b, zone);
}

Timestamp noon(QDate day, const QTimeZone &zone)
{
    return Timestamp::fromDateTime(QDateTime(day, QTime(12, 0), zone));
}

} // namespace sleevebox::CalendarDay
