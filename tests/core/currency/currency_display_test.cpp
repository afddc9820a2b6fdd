/*
 * Checks how recorded amounts in several currencies are totalled, summarised and written for one
 * display currency. Two small builders turn text amounts into insight entries and sales, which go
 * into ConvertedCollectionTotals or CurrencyDisplay, mostly with the sample rates from the shared
 * header. GBP is the target currency of both, so expected sums follow from 1.1 USD and 0.85 GBP
 * per euro. SEK and NOK are absent from that table and serve as amounts that cannot be converted.
 * The last test leaves rates aside and checks the text of single amounts by currency and locale.
 */
#include "currency_samples.h"

#include "core/currency/converted_collection_totals.h"
#include "core/currency/currency_display.h"
#include "core/currency/currency_format.h"
#include "core/library/sold_record.h"
#include "core/query/collection_insights.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Takes each amount next to its count, while the entry itself lists both amounts first and then
// both counts. Keep this reordering in step with the struct.
InsightCurrency entry(const QString &code, const char *paid, qsizetype paidCount, const char *value,
    qsizetype valueCount)
{
    return { code, dec(paid), dec(value), paidCount, valueCount };
}

SoldRecord sale(const char *price, const char *fees, const QString &currency)
{
    SoldRecord sold;
    sold.price = dec(price);
    sold.fees = dec(fees);
    sold.currency = currency;
    return sold;
}

const QLocale kUs(QLocale::English, QLocale::UnitedStates);
// A day and ten hours after the date of the sample rates, inside the four days they stay fresh, so
// the help texts expected below carry no note about old rates.
const Timestamp kNow = utc(2024, 1, 6, 10);

} // namespace

TEST(ConvertedCollectionTotals, ConvertsEachSideOrCountsItExcluded)
{
    CollectionInsights insights;
    insights.currencies = { entry(u"GBP"_s, "10", 1, "20", 2), entry(u"USD"_s, "11", 1, "110", 3),
        entry(u"SEK"_s, "5", 4, "6", 5) };
    insights.invalidPaidCount = 1;
    insights.invalidValueCount = 2;

    // Without rates the GBP entry still counts, because it needs no conversion. The USD and SEK
    // counts join the invalid ones: 1 + 1 + 4 = 6 paid and 2 + 3 + 5 = 10 values.
    const ConvertedCollectionTotals without(insights, u"GBP"_s, std::nullopt);
    EXPECT_EQ(without.paid, dec("10"));
    EXPECT_EQ(without.value, dec("20"));
    EXPECT_EQ(without.paidCount, 1);
    EXPECT_EQ(without.valueCount, 2);
    EXPECT_EQ(without.excludedPaidCount, 1 + 1 + 4);
    EXPECT_EQ(without.excludedValueCount, 2 + 3 + 5);

    const ConvertedCollectionTotals with(insights, u"GBP"_s, sampleRates());
    // 11 USD and 110 USD at 1.1 → 8.5 and 85 GBP; SEK has no rate.
    EXPECT_EQ(with.paid, dec("18.5"));
    // 20 GBP as recorded plus the 85 converted from USD, made up of 2 + 3 copies.
    EXPECT_EQ(with.value, dec("105"));
    EXPECT_EQ(with.paidCount, 2);
    EXPECT_EQ(with.valueCount, 5);
    EXPECT_EQ(with.excludedPaidCount, 1 + 4);
    EXPECT_EQ(with.excludedValueCount, 2 + 5);

    CollectionInsights broken;
    // NaN in the home currency needs no rate, yet its two copies are excluded. The value side of
    // the same entry is judged separately and still counts.
    broken.currencies = { { u"GBP"_s, Decimal::nan(), dec("1"), 2, 1 } };
    const ConvertedCollectionTotals nan(broken, u"GBP"_s, sampleRates());
    EXPECT_EQ(nan.paidCount, 0);
    EXPECT_EQ(nan.excludedPaidCount, 2);
    EXPECT_EQ(nan.valueCount, 1);
}

TEST(CurrencyDisplay, RecordedValueSummaryTable)
{
    CollectionInsights home;
    home.currencies = { entry(u"GBP"_s, "0", 0, "12.5", 2) };
    CollectionInsights mixed = home;
    mixed.currencies.append(entry(u"USD"_s, "0", 0, "11", 1));
    CollectionInsights oneExcluded = mixed;
    oneExcluded.currencies.append(entry(u"SEK"_s, "0", 0, "7", 1));
    // The same data under a second name: with conversion off it shows as three currencies, with
    // conversion on as one excluded copy.
    CollectionInsights three = oneExcluded;
    CollectionInsights invalidOnly;
    // There is no currency entry here, just a count. With conversion on this has to read
    // "Unavailable", not the "Not set" of an empty collection.
    invalidOnly.invalidValueCount = 1;

    const ExchangeRates rates = sampleRates();
    const struct {
        const char *name;
        bool enabled;
        std::optional<ExchangeRates> rates;
        CollectionInsights insights;
        CurrencyDisplay::Summary expected;
    } cases[] = {
        { "off, one currency", false, rates, home,
            { u"Recorded value"_s, u"£12.50"_s, u"View original recorded values by currency in Collection Insights."_s } },
        { "off, three currencies", false, rates, three,
            { u"Recorded value"_s, u"3 currencies"_s,
                u"View original recorded values by currency in Collection Insights."_s } },
        { "off, nothing", false, rates, {},
            { u"Recorded value"_s, u"Not set"_s,
                u"View original recorded values by currency in Collection Insights."_s } },
        { "on, all at home", true, rates, home,
            { u"Recorded value (GBP)"_s, u"£12.50"_s, u"Display currency: GBP. Original amounts are unchanged."_s } },
        { "on, foreign", true, rates, mixed,
            { u"Approx. value (GBP)"_s, u"£21.00"_s,
                u"Display currency: GBP. Original amounts are unchanged. ECB reference rates: Jan 5, 2024."_s } },
        { "on, foreign, no rates", true, std::nullopt, mixed,
            { u"Partial value (GBP)"_s, u"£12.50"_s,
                u"Display currency: GBP. Original amounts are unchanged. No exchange rates downloaded. 1 copies "
                "excluded: no usable rate or amount."_s } },
        { "on, one excluded", true, rates, oneExcluded,
            { u"Partial value (GBP)"_s, u"£21.00"_s,
                u"Display currency: GBP. Original amounts are unchanged. ECB reference rates: Jan 5, 2024. 1 copies "
                "excluded: no usable rate or amount."_s } },
        { "on, only invalid values", true, rates, invalidOnly,
            { u"Partial value (GBP)"_s, u"Unavailable"_s,
                u"Display currency: GBP. Original amounts are unchanged. 1 copies excluded: no usable rate or amount."_s } },
        { "on, nothing", true, rates, {},
            { u"Recorded value (GBP)"_s, u"Not set"_s, u"Display currency: GBP. Original amounts are unchanged."_s } },
    };
    // The foreign case gives 12.50 + 11 ÷ 1.1 × 0.85 = 12.50 + 8.50 = £21.00. Adding the SEK copy
    // leaves that sum alone but turns "Approx." into "Partial".
    for (const auto &c : cases) {
        const CurrencyDisplay display(c.enabled, u"GBP"_s, c.rates, kNow, kUs);
        EXPECT_EQ(display.recordedValueSummary(c.insights), c.expected) << c.name;
    }
    // Old rates say so.
    const CurrencyDisplay old(true, u"GBP"_s, rates, utc(2024, 1, 20), kUs);
    // 20 January is fifteen days after the date of the rates, far past the four-day limit.
    EXPECT_TRUE(old.recordedValueSummary(mixed).help.endsWith(u"Jan 5, 2024. Old rates."_s));
}

TEST(CurrencyDisplay, ConvertedNetProceeds)
{
    const CurrencyDisplay display(true, u"GBP"_s, sampleRates(), kNow, kUs);
    EXPECT_EQ(display.convertedNetProceeds({}), (CurrencyDisplay::NetProceeds { u"Not set"_s, 0, false }));
    // With no convertible sale there is no sum to show, and both sales are counted as excluded.
    EXPECT_EQ(display.convertedNetProceeds({ sale("10", "1", u"SEK"_s), sale("5", "0", u"NOK"_s) }),
        (CurrencyDisplay::NetProceeds { u"Unavailable"_s, 2, false }));
    // Each sale counts as price less fees: 8 GBP, plus 11 ÷ 1.1 × 0.85 = 8.50 from USD, makes
    // 16.50. The lower-case code still matches GBP, and the SEK sale is the one excluded.
    EXPECT_EQ(display.convertedNetProceeds({ sale("10", "2", u"gbp"_s), sale("12", "1", u"USD"_s),
                  sale("5", "0", u"SEK"_s) }),
        (CurrencyDisplay::NetProceeds { u"≈ £16.50"_s, 1, true }));
    // A sale in the home currency is exact, so the "≈" and the flag both stay away.
    EXPECT_EQ(display.convertedNetProceeds({ sale("10", "2", u"GBP"_s) }),
        (CurrencyDisplay::NetProceeds { u"£8.00"_s, 0, false }));
    // Conversion off does not matter here.
    const CurrencyDisplay off(false, u"GBP"_s, sampleRates(), kNow, kUs);
    EXPECT_EQ(off.convertedNetProceeds({ sale("11", "0", u"USD"_s) }).text, u"≈ £8.50"_s);
}

TEST(CurrencyFormat, AmountsOfCurrenciesAndLocalesInTurnEachShowTheirOwn)
{
    const QLocale germany(QLocale::German, QLocale::Germany);
    struct Case {
        const char *value;
        QString code;
        QLocale locale;
        QString shown;
    };
    // Ties go to the even digit: 1234.5 yen becomes 1,234 and 0.125 euro becomes 0,12, where
    // rounding half up would give 1,235 and 0,13.
    const QList<Case> cases {
        { "1234.5", u"USD"_s, kUs, u"$1,234.50"_s },
        { "1234.5", u"EUR"_s, kUs, u"\u20AC1,234.50"_s },
        { "1234.5", u"EUR"_s, germany, u"1.234,50\u00A0\u20AC"_s },
        { "0.125", u"EUR"_s, germany, u"0,12\u00A0\u20AC"_s },
        { "1234.5", u"JPY"_s, kUs, u"\u00A51,234"_s },
        { "-7", u"USD"_s, kUs, u"-$7.00"_s },
    };
    // Twice through, each after another currency or locale than its own.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases)
            EXPECT_EQ(CurrencyFormat::amount(dec(c.value), c.code, c.locale), c.shown)
                << c.value << " " << c.code.toStdString() << " " << c.locale.name().toStdString();
    }
}
