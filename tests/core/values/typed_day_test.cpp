/*
 * Checks that TypedDay reads a day typed in a locale's short format and refuses other text, and
 * that a day printed with TypedDay::format can be read again. Today is passed in as a fixed date,
 * so the choice of century does not depend on when the tests run.
 */
#include "core/values/typed_day.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Typed days follow the locale's short format; a two-digit year falls within
// 80 years before and 19 after today; what does not read is refused.
TEST(TypedDay, ReadsTheShortFormatWithTheTwoDigitYearRule)
{
    // With this day the two-digit years cover 1946 to 2045, so 45 reads as 2045 and 46 as 1946.
    const QDate today(2026, 12, 16);
    const QLocale us(QLocale::English, QLocale::UnitedStates); // M/d/yy
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom); // dd/MM/yyyy
    const QLocale de(QLocale::German, QLocale::Germany); // dd.MM.yy
    // Blanks around the text are ignored, and a year may have two or four digits whichever the
    // locale's format shows, but not three.
    const struct {
        QLocale locale;
        const char16_t *text;
        std::optional<QDate> day;
    } cases[] = {
        { us, u"11/30/26", QDate(2026, 11, 30) },
        { us, u" 1/2/2027 ", QDate(2027, 1, 2) },
        { us, u"12/31/45", QDate(2045, 12, 31) },
        { us, u"1/1/46", QDate(1946, 1, 1) },
        { us, u"2/29/24", QDate(2024, 2, 29) },
        { uk, u"30/11/26", QDate(2026, 11, 30) },
        { de, u"30.11.26", QDate(2026, 11, 30) },
        { us, u"30/11/26", std::nullopt }, // no thirtieth month
        { us, u"2/29/25", std::nullopt },
        { us, u"11/30", std::nullopt },
        { us, u"11/30/26/1", std::nullopt },
        { us, u"11/30/226", std::nullopt },
        { us, u"Nov 30 26", std::nullopt },
        { us, u"11/30/26x", std::nullopt },
        { us, u"", std::nullopt },
        { us, u"0/10/26", std::nullopt },
        { QLocale::c(), u"30 Nov 2026", QDate(2026, 11, 30) },
        { QLocale::c(), u"30 Foo 2026", std::nullopt },
    };
    for (const auto &c : cases) {
        // All cases fail on the same line below, so the trace names the text and locale.
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " " + c.locale.name().toStdString());
        EXPECT_EQ(TypedDay::parse(QString::fromUtf16(c.text), c.locale, today), c.day);
    }
}

TEST(TypedDay, AShownDayReadsBackAsTheSameDay)
{
    const QDate today(2026, 12, 16);
    for (const QLocale &locale : { QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France), QLocale::c() }) {
        // 1901 and 2110 lie outside the two-digit window: shown as 01 and 10 they would read back
        // as 2001 and 2010, so the format has to show the full year.
        for (const QDate day : { QDate(1901, 3, 4), QDate(2026, 12, 16), QDate(2110, 7, 31) }) {
            const QString shown = locale.toString(day, TypedDay::format(locale));
            EXPECT_EQ(TypedDay::parse(shown, locale, today), day) << shown.toStdString();
        }
    }
}

} // namespace
