/*
 * Converts between moments held as seconds since 2001, QDateTime and strict ISO 8601 text. Parsing
 * checks the shape and every field, turns the date into a day count from 1970, applies the zone
 * offset and shifts the result to the 2001 reference. Writing goes the other way through the
 * inverse date function. Both date functions work in whole days and UTC, so no time zone data is
 * involved.
 */
#include "core/values/timestamp.h"

#include "core/base/clock.h"

#include <QHashFunctions>

#include <cmath>

namespace sleevebox {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // Years are counted from March, so the leap day falls at the end and January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment for
    // negative years makes the division round down, which keeps yearOfEra within 0 to 399.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // The term (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31
    // for April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-03-01 the era is 5 and
    // dayOfEra 0, so 730485 - 719468 gives 11017.
    return era * 146097 + qint64(dayOfEra) - 719468;
}

struct CivilDate {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01.
CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    // Takes out the leap days before dividing by 365. For 2000-02-29 (day 11016) dayOfEra is
    // 146096, and (146096 - 100 + 4 - 1) / 365 is 399; dayOfYear is then 365 and the month and day
    // come out as 2 and 29.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return { qint64(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; fromIso8601 checks that before calling.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads `count` ASCII digits at `position`; -1 when any is not a digit.
int digitsAt(QStringView text, qsizetype position, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[position + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    // Subtract in whole milliseconds first, so that the one division rounds once.
    constexpr qint64 referenceMilliseconds = qint64(unixReferenceOffset) * 1000;
    return Timestamp(double(dateTime.toMSecsSinceEpoch() - referenceMilliseconds) / 1000.0);
}

Timestamp Timestamp::fromUnixSeconds(double seconds)
{
    return Timestamp(seconds - unixReferenceOffset);
}

Timestamp Timestamp::now(const Clock &clock)
{
    return fromDateTime(clock.now());
}

std::optional<Timestamp> Timestamp::fromInternetDateTime(QStringView text)
{
    // "+HH:MM" is "+HHMM" with a colon between hours and minutes.
    if (text.size() == 25 && (text[19] == u'+' || text[19] == u'-') && text[22] == u':') {
        // Dropping the colon at 22 leaves the 24 characters the strict parser expects: "-07:00"
        // becomes "-0700". The parser still checks everything else.
        QString compact = text.left(22).toString();
        compact += text.mid(23);
        return fromIso8601(compact);
    }
    return fromIso8601(text);
}

std::optional<Timestamp> Timestamp::fromIso8601(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss then Z or (+|-)HHMM
    if (text.size() != 20 && text.size() != 24)
        return std::nullopt;
    // The length test above makes these fixed positions valid to read.
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    // The lower bounds also catch the -1 that digitsAt returns for a non-digit. A leap second
    // written as 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    if (day > daysInMonth(year, month))
        return std::nullopt;

    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = text[19];
        if (sign != u'+' && sign != u'-')
            return std::nullopt;
        const int offsetHours = digitsAt(text, 20, 2);
        const int offsetMinutes = digitsAt(text, 22, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted:
    // "2001-01-01T01:00:00+0100" gives 11323 * 86400 + 3600 - 3600 = 978307200, which is the
    // reference date.
    const qint64 unix = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second
        - offsetSeconds;
    const Timestamp result = fromUnixSeconds(double(unix));
    // A zone offset can move year 1 or 9999 out of the range.
    if (!result.isInStoredRange())
        return std::nullopt;
    return result;
}

bool Timestamp::isFinite() const
{
    return std::isfinite(m_seconds);
}

QDateTime Timestamp::toDateTime() const
{
    // Outside the range the conversions to integers below would overflow.
    if (!isInStoredRange())
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixSeconds() * 1000.0)), Qt::UTC);
}

QString Timestamp::toIso8601() const
{
    if (!isInStoredRange())
        return {};
    // Written by hand: exports print this once per copy, and QDateTime's
    // formatting costs far more than the digits.
    const qint64 seconds = qint64(std::floor(unixSeconds()));
    // Rounds down for moments before 1970 too: -1 second gives day -1 and secondOfDay 86399, so
    // 1969-12-31T23:59:59Z. Plain division would give day 0 and a negative time of day.
    const qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const qint64 secondOfDay = seconds - days * 86400;
    const CivilDate date = civilFromDays(days);
    char16_t text[20];
    const auto put = [&text](int at, qint64 value, int digits) {
        // Writes from the last digit backwards and pads with zeros, so the year 33 becomes "0033".
        // The range check above keeps the year within four digits.
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, date.year, 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    put(11, secondOfDay / 3600, 2);
    put(14, secondOfDay / 60 % 60, 2);
    put(17, secondOfDay % 60, 2);
    text[4] = text[7] = u'-';
    text[10] = u'T';
    text[13] = text[16] = u':';
    text[19] = u'Z';
    return QString(reinterpret_cast<const QChar *>(text), 20);
}

size_t qHash(Timestamp value, size_t seed)
{
    // The :: is needed because inside this namespace the plain name finds this function and hides
    // Qt's overload for double.
    return ::qHash(value.secondsSinceReferenceDate(), seed);
}

} // namespace sleevebox
