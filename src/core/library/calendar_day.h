#pragma once

#include "core/values/timestamp.h"

#include <QDate>
#include <QTimeZone>

namespace sleevebox::CalendarDay {

// The calendar day a moment falls on in a time zone (the user's by default).
QDate of(Timestamp moment, const QTimeZone &zone = QTimeZone::systemTimeZone());

// Whether `a` falls on an earlier calendar day than `b`.
bool isEarlierDay(Timestamp a, Timestamp b, const QTimeZone &zone = QTimeZone::systemTimeZone());

// A picked day stored as its noon in `zone`, so a later shift of zone by up to
// twelve hours still falls on the same day.
Timestamp noon(QDate day, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace sleevebox::CalendarDay
