#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

namespace sleevebox::TypedDay {

// The format days are shown and typed in: the locale's short date format with
// the year written in full, so a shown day reads back as the same day.
QString format(const QLocale &locale);

// A day typed in the locale's short date format. The day, month and year are
// read in the format's order between any separators; a year is written in
// four digits or in two, which name the year within 80 years before and 19
// after `today`'s year.
// Anything else (a missing or extra field, letters, a day the calendar does
// not hold) is refused, never guessed. A format naming the month in words is
// read by the locale in its full-year form.
std::optional<QDate> parse(const QString &text, const QLocale &locale, QDate today);

} // namespace sleevebox::TypedDay
