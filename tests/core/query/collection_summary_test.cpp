/*
 * Checks the counts and the estimated total that CollectionSummary works out from a record list
 * and a currency code. valued builds a record with a format, a currency and optional amounts, and
 * the tests read the finished summary's members. Together they fix which amounts enter the total
 * and how the currency text is cleaned up.
 */
#include "core/query/collection_summary.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

RecordItem valued(MediaFormat format, const QString &currency, std::optional<const char16_t *> median,
    std::optional<const char16_t *> low = {}, std::optional<const char16_t *> high = {})
{
    return test::copy(u"A"_s, u"t"_s, [&](RecordItem &r) {
        r.setFormat(format);
        PriceRange value;
        value.currency = currency;
        // No text stays no amount, which is different from an amount of zero.
        const auto parse = [](std::optional<const char16_t *> text) -> std::optional<Decimal> {
            if (!text)
                return std::nullopt;
            return Decimal::fromString(QStringView(*text));
        };
        value.median = parse(median);
        value.low = parse(low);
        value.high = parse(high);
        r.setValue(value);
    });
}

TEST(CollectionSummary, EmptyList)
{
    // The currency is trimmed and put in capitals even when there is nothing to total.
    const CollectionSummary summary({}, u" eur "_s);
    EXPECT_EQ(summary.itemCount, 0);
    EXPECT_EQ(summary.vinylCount + summary.cdCount + summary.cassetteCount, 0);
    EXPECT_EQ(summary.estimatedValue, Decimal());
    EXPECT_EQ(summary.currency, u"EUR"_s);
}

TEST(CollectionSummary, CountsFormatsAndTotalsOneCurrency)
{
    RecordItem stored = valued(MediaFormat::cd, u"EUR"_s, u"1");
    stored.setStorageStatus(RecordStorageStatus::inStorage);
    const QList<RecordItem> records {
        valued(MediaFormat::vinyl, u"EUR"_s, u"10.50", u"4"), // median wins
        valued(MediaFormat::vinyl, u" eur "_s, std::nullopt, std::nullopt, u"2.25"), // only high
        valued(MediaFormat::cd, u"USD"_s, u"100"), // another currency
        valued(MediaFormat::cassette, u"EUR"_s, u"-3"), // negative: skipped
        valued(MediaFormat::sacd, u"EUR"_s, u"0"), // counted, adds nothing
        valued(MediaFormat::other, u"EUR"_s, std::nullopt), // no amount
        stored,
        stored, // a duplicate counts too
    };
    // 10.50 + 2.25 + 1 + 1 = 14.75: the median is preferred, high is used when it stands alone,
    // and " eur " counts as EUR. The three CDs include the USD one, since counts ignore the
    // currency; the SACD is not among them.
    const CollectionSummary summary(records, u"EUR"_s);
    EXPECT_EQ(summary.itemCount, 8);
    EXPECT_EQ(summary.vinylCount, 2);
    EXPECT_EQ(summary.cdCount, 3);
    EXPECT_EQ(summary.cassetteCount, 1);
    EXPECT_EQ(summary.estimatedValue, Decimal::fromString(u"14.75").value());
    EXPECT_EQ(summary.currency, u"EUR"_s);
}

TEST(CollectionSummary, NaNAmountsAreSkipped)
{
    RecordItem broken = valued(MediaFormat::vinyl, u"EUR"_s, std::nullopt);
    PriceRange value = broken.value();
    // A single NaN in the sum would turn the whole total into NaN.
    value.median = Decimal::nan();
    broken.setValue(value);
    const CollectionSummary summary({ broken, valued(MediaFormat::vinyl, u"EUR"_s, u"2") }, u"EUR"_s);
    EXPECT_EQ(summary.estimatedValue, Decimal(2));
}

TEST(CollectionSummary, UnknownCurrencyIsKeptAsGivenAndTotalsNothing)
{
    const CollectionSummary summary({ valued(MediaFormat::vinyl, u" zzz "_s, u"5") }, u" zzz "_s);
    // An unrecognised code is not trimmed, and the 5 stays out of the total although record and
    // summary carry the same text.
    EXPECT_EQ(summary.currency, u" zzz "_s);
    EXPECT_EQ(summary.estimatedValue, Decimal());
    EXPECT_EQ(summary.itemCount, 1);
}

} // namespace
} // namespace sleevebox
