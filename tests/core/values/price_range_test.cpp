/*
 * Covers a price range through its life: choosing one amount to show, turning a looked-up range
 * into a manual one, judging its age, and passing through JSON. Source and check time go together,
 * since the staleness rule reads both and a manual edit rewrites both. The JSON test compares
 * exact bytes on writing, then decodes them again and checks which kind of error each malformed
 * object gives.
 */
#include "core/values/price_range.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Builds amounts from text, so none of them starts as a floating-point literal.
Decimal dec(QStringView text)
{
    return Decimal::fromString(text).value();
}

// The braces fill the fields by position: currency, low, median, high, source, check time. A
// reordering of the optional amounts would still compile and silently swap them.
PriceRange discogsValue(std::optional<Timestamp> checkedAt)
{
    return PriceRange { u"EUR"_s, dec(u"5"), dec(u"7.5"), dec(u"10"), LookupSource::discogs, checkedAt };
}

TEST(PriceRange, BestValuePrefersMedianThenLowThenHigh)
{
    struct Case {
        std::optional<Decimal> low, median, high, best;
    };
    // A missing median is not estimated from its neighbours: low 5 and high 10 give 5, not 7.5.
    const Case cases[] = {
        { dec(u"5"), dec(u"7"), dec(u"10"), dec(u"7") },
        { dec(u"5"), std::nullopt, dec(u"10"), dec(u"5") },
        { std::nullopt, std::nullopt, dec(u"10"), dec(u"10") },
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ((PriceRange { u"EUR"_s, c.low, c.median, c.high, {}, {} }.bestValue()), c.best);
}

TEST(PriceRange, MarkAsManuallyEdited)
{
    PriceRange value = discogsValue(Timestamp(100));
    value.markAsManuallyEdited();
    EXPECT_EQ(value.source, LookupSource::manual);
    EXPECT_FALSE(value.checkedAt);
    EXPECT_EQ(value.median, dec(u"7.5"));

    // With no amount left there is nothing a person could have entered, so the source is cleared
    // instead of becoming manual.
    PriceRange empty { u"EUR"_s, {}, {}, {}, LookupSource::discogs, Timestamp(100) };
    empty.markAsManuallyEdited();
    EXPECT_FALSE(empty.source);
    EXPECT_FALSE(empty.checkedAt);
}

TEST(PriceRange, Staleness)
{
    const Timestamp now(1'000'000);
    struct Case {
        std::optional<LookupSource> source;
        std::optional<Timestamp> checkedAt;
        bool stale;
    };
    // The limit is inclusive: at 21600 seconds, six hours, a value is still fresh, and one second
    // more makes it stale. Age counts just for the discogs source here; a manual value a billion
    // seconds old stays fresh, while a discogs value without a check time is stale at once.
    const Case cases[] = {
        { LookupSource::discogs, now.addingSeconds(-21600), false },
        { LookupSource::discogs, now.addingSeconds(-21601), true },
        { LookupSource::discogs, now.addingSeconds(60), false }, // checked "in the future"
        { LookupSource::discogs, std::nullopt, true },
        { LookupSource::manual, now.addingSeconds(-1e9), false },
        { LookupSource::musicBrainz, std::nullopt, false },
        { std::nullopt, std::nullopt, false },
    };
    for (const Case &c : cases) {
        PriceRange value = discogsValue(c.checkedAt);
        value.source = c.source;
        EXPECT_EQ(value.isStale(now, 21600), c.stale);
    }
}

TEST(PriceRange, JsonCodingAndEquality)
{
    // The half second in the timestamp shows that fractions survive the round trip.
    const PriceRange full = discogsValue(Timestamp(725846400.5));
    JsonWriter out;
    full.encode(out);
    EXPECT_EQ(out.bytes(),
        QByteArray(R"({"checkedAt":725846400.5,"currency":"EUR","high":10,"low":5,"median":7.5,"source":"Discogs"})"));
    const auto back = decodeJson<PriceRange>(out.bytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);

    // Empty optional fields are left out of the object, not written as null, though the decoder
    // accepts null for them as well.
    JsonWriter onlyCurrency;
    PriceRange { u"USD"_s, {}, {}, {}, {}, {} }.encode(onlyCurrency);
    EXPECT_EQ(onlyCurrency.bytes(), QByteArray(R"({"currency":"USD"})"));

    const auto nulls = decodeJson<PriceRange>(R"({"currency":"EUR","low":null,"median":20.00,"source":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, (PriceRange { u"EUR"_s, {}, dec(u"20"), {}, {}, {} })); // 20.00 equals 20

    struct Failure {
        QByteArray json;
        CodingError::Kind kind;
    };
    // A missing currency and a null one are told apart. An amount in quotes is a type mismatch,
    // and the source name is case-sensitive: "Discogs" is what the encoder writes, so "discogs" is
    // corrupt data.
    const Failure failures[] = {
        { R"({"median":1})", CodingError::Kind::keyNotFound },
        { R"({"currency":null})", CodingError::Kind::valueNotFound },
        { R"({"currency":"EUR","low":"5"})", CodingError::Kind::typeMismatch },
        { R"({"currency":"EUR","source":"discogs"})", CodingError::Kind::dataCorrupted },
    };
    for (const Failure &f : failures) {
        const auto result = decodeJson<PriceRange>(f.json);
        ASSERT_FALSE(result) << f.json.constData();
        EXPECT_EQ(result.error().kind(), f.kind) << f.json.constData();
    }
    // Nothing else is validated: negative amounts and unknown codes decode.
    EXPECT_TRUE(decodeJson<PriceRange>(R"({"currency":"???","low":-3})"));
}

} // namespace
