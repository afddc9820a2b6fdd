/*
 * Checks how Timestamp turns text, calendar dates and clock readings into seconds counted from
 * 2001-01-01T00:00:00Z, and back. Tables of text go through the two readers, one strict about the
 * zone and one that also takes a colon in it. The later tests start from numbers and look at the
 * printed text and the QDateTime, above all at both ends of the range and for fractions of a
 * second.
 */
#include "core/values/timestamp.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

TEST(Timestamp, ReadsTheLibraryDateText)
{
    struct Case {
        QString text;
        std::optional<double> seconds; // since 2001-01-01T00:00:00Z
    };
    // The offset is subtracted to reach UTC, so 01:00:00+0100 is midnight UTC and gives 0. The
    // leap day case is 8459 whole days of 86400 seconds plus 45015 for 12:30:15, which makes
    // 730902615. The range applies after that step: 23:59:59-0001 on the last day of 9999 becomes
    // 00:00:59 in year 10000 and is refused.
    const Case cases[] = {
        { u"2001-01-01T00:00:00Z"_s, 0.0 },
        { u"2001-01-01T01:00:00+0100"_s, 0.0 },
        { u"2000-12-31T19:00:00-0500"_s, 0.0 },
        { u"2024-02-29T12:30:15Z"_s, 730902615.0 },
        { u"1970-01-01T00:00:00Z"_s, -978307200.0 },
        { u"2001-01-01 00:00:00"_s, std::nullopt }, // blank instead of T, no zone
        { u"2001-01-01T00:00:00"_s, std::nullopt },
        { u"2001-01-01T00:00:00+01:00"_s, std::nullopt }, // colon in the zone
        { u"2001-01-01T00:00:00.5Z"_s, std::nullopt }, // fraction
        { u"2001-1-01T00:00:00Z"_s, std::nullopt },
        { u"2023-02-29T00:00:00Z"_s, std::nullopt }, // not a leap year
        { u"2001-13-01T00:00:00Z"_s, std::nullopt },
        { u"2001-01-01T24:00:00Z"_s, std::nullopt },
        { u"2001-01-01t00:00:00z"_s, std::nullopt },
        { u"0000-01-01T00:00:00Z"_s, std::nullopt }, // before year 1
        { u"0001-01-01T00:30:00+0100"_s, std::nullopt }, // year 0 in UTC
        { u"9999-12-31T23:59:59-0001"_s, std::nullopt }, // year 10000 in UTC
        { u"9999-12-31T23:59:59Z"_s, 252423993599.0 },
        { QString(), std::nullopt },
    };
    for (const Case &c : cases) {
        const auto parsed = Timestamp::fromIso8601(c.text);
        // Must stay an ASSERT ahead of the comparison: once both sides agree, a parsed value means
        // c.seconds is set and may be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << qPrintable(c.text);
        if (parsed) {
            // Exact equality holds because whole seconds of this size fit a double without
            // rounding.
            EXPECT_EQ(parsed->secondsSinceReferenceDate(), *c.seconds) << qPrintable(c.text);
        }
    }
}

TEST(Timestamp, ReadsInternetDateTimesWithAColonInTheZone)
{
    struct Case {
        QString text;
        std::optional<double> seconds;
    };
    // Zones with and without the colon are both read. The colon counts only between hours and
    // minutes: +1:000 would turn into the valid +1000 if colons were simply dropped, so it has to
    // be refused.
    const Case cases[] = {
        { u"2000-12-31T17:00:00-07:00"_s, 0.0 },
        { u"2001-01-01T05:30:00+05:30"_s, 0.0 },
        { u"2000-12-31T17:00:00-0700"_s, 0.0 },
        { u"2001-01-01T00:00:00Z"_s, 0.0 },
        { u"2001-01-01T00:00:00+01-00"_s, std::nullopt },
        { u"2001-01-01T00:00:00+1:000"_s, std::nullopt },
        { u"2001-01-01T00:00:00Z:0000"_s, std::nullopt },
        { u"0000-06-01T00:00:00+00:00"_s, std::nullopt }, // year 0
        { u"0001-01-01T00:30:00+01:00"_s, std::nullopt }, // year 0 in UTC
        { u"9999-12-31T23:59:59-00:01"_s, std::nullopt }, // year 10000 in UTC
        { u"2001-01-01"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        const auto parsed = Timestamp::fromInternetDateTime(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << qPrintable(c.text);
        if (parsed) {
            EXPECT_EQ(parsed->secondsSinceReferenceDate(), *c.seconds) << qPrintable(c.text);
        }
    }
}

TEST(Timestamp, ConvertsForDisplayAndKeepsStoredSeconds)
{
    const Timestamp reference;
    EXPECT_EQ(reference.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(reference.toIso8601(), u"2001-01-01T00:00:00Z"_s);

    const Timestamp precise(123456789.123456789);
    EXPECT_EQ(precise.secondsSinceReferenceDate(), 123456789.123456789); // not cut to milliseconds
    // QDateTime keeps milliseconds, so the way through it leaves .123 of .123456789.
    EXPECT_EQ(Timestamp::fromDateTime(precise.toDateTime()).secondsSinceReferenceDate(), 123456789.123);

    test::ManualClock clock;
    clock.setNow(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Timestamp::now(clock).secondsSinceReferenceDate(), 86400.0);
    EXPECT_EQ(Timestamp(100).secondsSince(Timestamp(40)), 60.0);
    EXPECT_LT(Timestamp(1), Timestamp(2));
}

} // namespace

TEST(Timestamp, ConversionsOutsideTheStoredRangeGiveNothing)
{
    // Out-of-range values would overflow the integer conversions (undefined
    // behaviour) and print as empty text; they come out as nothing instead.
    for (const double seconds : { 1e300, -1e300, Timestamp::endOfStoredSeconds, Timestamp::earliestStoredSeconds - 1,
             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() }) {
        // Construction takes any double, and the conversions do the refusing. NaN is in the list
        // because each ordered comparison with it is false, so a check that only looks for too
        // small or too large would let it pass.
        const Timestamp timestamp(seconds);
        EXPECT_FALSE(timestamp.isInStoredRange()) << seconds;
        EXPECT_FALSE(timestamp.toDateTime().isValid()) << seconds;
        EXPECT_TRUE(timestamp.toIso8601().isEmpty()) << seconds;
    }
    const Timestamp first(Timestamp::earliestStoredSeconds);
    EXPECT_EQ(first.toIso8601(), u"0001-01-01T00:00:00Z"_s);
    EXPECT_EQ(first.toDateTime(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    // The end is exclusive: the value itself is refused above, while half a second earlier still
    // prints the last second of 9999.
    EXPECT_EQ(Timestamp(Timestamp::endOfStoredSeconds - 0.5).toIso8601(), u"9999-12-31T23:59:59Z"_s);
}

// The text is QDateTime's ISO form of the whole second at or before the moment,
// across leap days, century rules, the epochs and fractions before 1970.
TEST(Timestamp, Iso8601TextIsTheCalendarsOwn)
{
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    const QList<QDateTime> moments = {
        epoch,
        QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(2000, 3, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(1900, 2, 28), QTime(12, 30, 5), Qt::UTC),
        QDateTime(QDate(1900, 3, 1), QTime(0, 0, 1), Qt::UTC),
        QDateTime(QDate(1600, 2, 29), QTime(6, 7, 8), Qt::UTC),
        QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(1583, 10, 15), QTime(1, 2, 3), Qt::UTC),
        QDateTime(QDate(4, 2, 29), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 2, 28), QTime(10, 0), Qt::UTC),
    };
    for (const QDateTime &moment : moments) {
        // Even in year 9999 a double resolves steps far below a millisecond, so adding 0.999 does
        // not round up to the next second.
        const double unix = double(moment.toSecsSinceEpoch());
        for (const double fraction : { 0.0, 0.25, 0.999 }) {
            // Each fraction must print the same text as the whole second, so the conversion goes
            // down, not to the nearest. For moments before 1970 the number is negative, and
            // cutting toward zero would print one second too late.
            EXPECT_EQ(Timestamp::fromUnixSeconds(unix + fraction).toIso8601(), moment.toString(Qt::ISODate))
                << unix + fraction;
        }
    }
    // A fraction before 1970 still belongs to the second before it.
    EXPECT_EQ(Timestamp::fromUnixSeconds(-0.5).toIso8601(), u"1969-12-31T23:59:59Z"_s);
    // -86400.5 goes down to -86401, one second before midnight of 31 December; cutting toward zero
    // would give that midnight.
    EXPECT_EQ(Timestamp::fromUnixSeconds(-86400.5).toIso8601(), u"1969-12-30T23:59:59Z"_s);
}
