/*
 * Pins how free-form tag, location, barcode and currency input is reduced to the form used for
 * comparing. The cleaners for tags and locations go through a key that ignores case, accents and
 * outer blanks, so the tests check both the key and the list built from it. The barcode tests go
 * in two steps, first the extraction of digits and then the lookup variants made from them. Most
 * tests walk a table of cases and print the failing input.
 */
#include "core/values/barcode.h"
#include "core/values/currency_codes.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"

#include "pinned_locale.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

TEST(TagNormalizer, CleansTagLists)
{
    // Restored when the test scope ends, so the machine's own locale neither affects these cases
    // nor is changed for later tests.
    test::PinnedLocale english(QLocale(u"en_US"_s));
    struct Case {
        QStringList input;
        QStringList expected;
    };
    // Entries with the same key collapse into the first one, which keeps its own spelling: "Rock",
    // " rock " and "Röck" share the key "rock", so only "Rock" stays. Blank entries vanish and the
    // remaining order is kept.
    const Case cases[] = {
        { { u"Rock"_s, u" rock "_s, u"Röck"_s, u""_s, u"  "_s, u"Jazz"_s }, { u"Rock"_s, u"Jazz"_s } },
        { { u" rock "_s, u"Rock"_s }, { u"rock"_s } }, // the first wins, trimmed
        { { u" Jazz"_s, u"jazz "_s, u""_s, u"Blues"_s }, { u"Jazz"_s, u"Blues"_s } },
        { { u"\u00A0Live\n"_s, u"Rare"_s }, { u"Live"_s, u"Rare"_s } },
        { {}, {} },
    };
    for (const Case &c : cases) {
        const QStringList cleaned = TagNormalizer::normalized(c.input);
        EXPECT_EQ(cleaned, c.expected) << qPrintable(c.input.join(u'|'));
        EXPECT_EQ(TagNormalizer::normalized(cleaned), cleaned); // cleaning twice changes nothing
    }
    EXPECT_EQ(TagNormalizer::key(u"  Électro "_s), u"electro"_s);
    EXPECT_EQ(TagNormalizer::key(u"Box"_s), TagNormalizer::key(u" bóx"_s));
}

TEST(LocationOptions, CleansTheLocationList)
{
    test::PinnedLocale turkish(QLocale(u"tr_TR"_s)); // location keys ignore the current locale
    EXPECT_EQ(LocationOptions::normalized({ u" Shelf A "_s, u"shelf a"_s, u"Shélf A"_s, u""_s, u"Box 1"_s }),
        (QStringList { u"Shelf A"_s, u"Box 1"_s }));
    EXPECT_EQ(LocationOptions::key(u" Shelf I "_s), u"shelf i"_s);
}

TEST(Barcode, DigitsKeepNumbersUnconverted)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        { u"0 74643-81122 3"_s, u"074643811223"_s },
        { u"ABC"_s, QString() },
        { QString(), QString() },
        { u"１２３-4"_s, u"１２３4"_s }, // full-width digits stay full-width
        { u"EAN: ٣٤٥"_s, u"٣٤٥"_s },
        { u"½ x²"_s, u"½²"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Barcode::digits(c.input), c.expected) << qPrintable(c.input);
}

TEST(Barcode, LookupVariantsOfACode)
{
    struct Case {
        QString input;
        QStringList expected;
    };
    // The digits as entered come first, and a second variant exists only between 12 and 13 digits:
    // 12 gain a leading zero, 13 lose one if they start with it. "5099902894225" starts with 5 and
    // stays alone.
    const Case cases[] = {
        { u"074643811223"_s, { u"074643811223"_s, u"0074643811223"_s } }, // UPC-A gains its EAN-13 form
        { u"0074643811223"_s, { u"0074643811223"_s, u"074643811223"_s } }, // EAN-13 with leading zero
        { u"5099902894225"_s, { u"5099902894225"_s } },
        { u"1234-5670"_s, { u"12345670"_s } }, // 8 digits
        { u"12345678901234"_s, { u"12345678901234"_s } },
        { u"1234567890"_s, { u"1234567890"_s } },
        { u"no digits"_s, {} },
        { u"07464381122 3"_s, { u"074643811223"_s, u"0074643811223"_s } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Barcode::normalizedCandidates(c.input), c.expected) << qPrintable(c.input);
    // From the 12-digit variant of an EAN-13 the 13-digit code comes back second.
    EXPECT_EQ(Barcode::normalizedCandidates(u"074643811223").value(1), u"0074643811223"_s);
}

TEST(CurrencyCodes, ExactCommonCodes)
{
    for (const QString &code : { u"EUR"_s, u"USD"_s, u"GBP"_s, u"DKK"_s, u"JPY"_s })
        EXPECT_TRUE(CurrencyCodes::isCommon(code)) << qPrintable(code);
    // The match is exact, without trimming or case folding, and three capital letters alone are
    // not enough, as "ABC" shows.
    for (const QString &code : { u"eur"_s, u"EU"_s, u" EUR"_s, u"XXX"_s, u"ABC"_s, QString() })
        EXPECT_FALSE(CurrencyCodes::isCommon(code)) << qPrintable(code);
    EXPECT_TRUE(CurrencyCodes::common().contains(u"SEK"_s));
}

} // namespace
