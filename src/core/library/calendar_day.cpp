#include "core/library/calendar_day.h"

namespace sleevebox::CalendarDay {

QDate of(Timestamp moment, const QTimeZone &zone)
{
    return moment.toDateTime().toTimeZone(zone).date();
}

bool isEarlierDay(Timestamp a, Timestamp b, const QTimeZone &zone)
{
    return of(a, zone) < of(b, zone);
}

} // namespace sleevebox::CalendarDay
