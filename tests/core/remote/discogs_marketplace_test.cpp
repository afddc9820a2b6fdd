/*
 * Checks how marketplace prices become a price range, first on raw JSON bodies and then through
 * the client against the harness's canned server. The pricing tests feed bodies built by the small
 * helpers straight into the range calculation, so currency and median rules are tested without any
 * requests. The client tests then fix the order of calls: statistics first, suggestions second,
 * with a 404 counted as no data and a server error ending the lookup. Request counts accumulate
 * within one harness, so later expectations include earlier calls.
 */
#include "core/base/product.h"
#include "core/remote/discogs_client.h"
#include "core/remote/discogs_pricing.h"
#include "remote_harness.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// A null pointer stands for a price that is absent, which lets the tables tell a missing price
// from a price of zero.
std::optional<Decimal> d(const char *text)
{
    if (!text)
        return std::nullopt;
    return Decimal::fromString(QString::fromLatin1(text));
}

PriceRange range(const char16_t *currency, const char *low, const char *median, const char *high)
{
    PriceRange value;
    value.currency = s(currency);
    value.low = d(low);
    value.median = d(median);
    value.high = d(high);
    // The source is set only when at least one price is given, so an expected range without prices
    // also demands that no source was recorded.
    if (low || median || high)
        value.source = LookupSource::discogs;
    return value;
}

// The value is pasted in without quotes and so becomes a JSON number. That matters because the
// "odd shapes" case shows that a price sent as a string is ignored.
QByteArray lowest(const char *currency, const char *value)
{
    return QByteArray(R"({"lowest_price": {"currency": ")") + currency + R"(", "value": )" + value
        + R"(}, "num_for_sale": 3, "blocked_from_sale": false})";
}

QByteArray suggestions(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QByteArray body = "{";
    int grade = 0;
    for (const auto &[currency, value] : entries) {
        // The comma test runs before grade is raised below, so the first entry gets no leading
        // comma and the keys run "Grade 1", "Grade 2" and so on.
        if (grade > 0)
            body += ", ";
        body += "\"Grade " + QByteArray::number(++grade) + R"(": {"currency": ")" + currency + R"(", "value": )" + value
            + "}";
    }
    return body + "}";
}

} // namespace

TEST(DiscogsPricing, PriceRangesFromStatisticsAndSuggestions)
{
    const std::optional<QByteArray> none;
    // Suggestions give low, median and high, while the lowest offer can only pull low down: 4
    // against 5, 8, 12 gives 4, 8, 12, but 30 leaves 5, 8, 12. An even count averages the middle
    // pair, so 5, 8, 12, 20 gives 10. The lowest offer's currency wins over the requested one, and
    // suggestions in another currency are dropped. Currency codes compare by exact case, so "eur"
    // is skipped beside "EUR". Unusable entries are skipped one by one, and unreadable bodies
    // yield an empty range in the fallback currency.
    const struct {
        const char *name;
        std::optional<QByteArray> statistics;
        std::optional<QByteArray> suggestions;
        PriceRange expected;
    } cases[] = {
        { "nothing", none, none, range(u"EUR", nullptr, nullptr, nullptr) },
        { "lowest only", lowest("EUR", "10"), none, range(u"EUR", "10", nullptr, nullptr) },
        { "suggestions only", none, suggestions({ { "EUR", "20" }, { "EUR", "5" }, { "EUR", "12" }, { "EUR", "8" } }),
            range(u"EUR", "5", "10", "20") },
        { "lowest below", lowest("EUR", "4"), suggestions({ { "EUR", "5" }, { "EUR", "8" }, { "EUR", "12" } }),
            range(u"EUR", "4", "8", "12") },
        { "lowest above", lowest("EUR", "30"), suggestions({ { "EUR", "5" }, { "EUR", "8" }, { "EUR", "12" } }),
            range(u"EUR", "5", "8", "12") },
        { "even median", none, suggestions({ { "EUR", "5" }, { "EUR", "8" } }), range(u"EUR", "5", "6.5", "8") },
        { "exact digits", none, suggestions({ { "EUR", "0.1" }, { "EUR", "0.2" } }),
            range(u"EUR", "0.1", "0.15", "0.2") },
        { "other currency", lowest("USD", "9.99"), suggestions({ { "EUR", "5" }, { "EUR", "8" } }),
            range(u"USD", "9.99", nullptr, nullptr) },
        { "null lowest", R"({"lowest_price": null})", suggestions({ { "GBP", "7" }, { "GBP", "3" } }),
            range(u"GBP", "3", "5", "7") },
        { "letter case", lowest("EUR", "6"), suggestions({ { "eur", "1" }, { "EUR", "9" } }),
            range(u"EUR", "6", "9", "9") },
        { "odd shapes", R"({"lowest_price": {"currency": "EUR", "value": "4"}})",
            R"({"a": {"currency": "EUR", "value": "1"}, "b": {"value": 2}, "c": 5, "d": {"currency": "EUR", "value": 7}})",
            range(u"EUR", "7", "7", "7") },
        { "not JSON", "<html>", "[1, 2]", range(u"EUR", nullptr, nullptr, nullptr) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiscogsPricing::priceRange(c.statistics, c.suggestions, s(u"EUR")), c.expected);
    }
}

TEST(DiscogsClient, MarketplaceValueAsksForStatisticsThenSuggestions)
{
    RemoteHarness h;
    h.server.addReply(s(u"/marketplace/stats/1001"), CannedReply::json(lowest("USD", "10")));
    // Suggestions answer 404 here, yet the lookup must still succeed with the lowest offer alone,
    // leaving median and high empty.
    h.server.addReply(s(u"/marketplace/price_suggestions/1001"), CannedReply::withStatus(404));
    const DiscogsClient client(h.transport, Product::userAgent(), s(u"abc123"), h.discogsLimiter, h.endpoints);

    const auto value = h.run<PriceRange>([&](auto done) { client.marketplaceValue(1001, s(u"USD"), {}, done); });
    ASSERT_TRUE(value.ok()) << value.error().message().toStdString();
    PriceRange expected = range(u"USD", "10", nullptr, nullptr);
    // The helper leaves the check date unset, so it is filled in from the harness clock, which the
    // result must match.
    expected.checkedAt = Timestamp::now(h.clock);
    EXPECT_EQ(value.value(), expected);

    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, s(u"/marketplace/stats/1001"));
    EXPECT_EQ(requests[1].path, s(u"/marketplace/price_suggestions/1001"));
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.queryItems, (QList<QPair<QString, QString>> { { s(u"curr_abbr"), s(u"USD") } }));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Discogs token=abc123"));
    }
    // The gap is compared for equality and not as a minimum, so a change to the request spacing
    // has to be matched here.
    EXPECT_EQ(*requests[1].at - *requests[0].at, 2500ms);
    EXPECT_EQ(h.transport.requests[0].timeout, 12s);
}

TEST(DiscogsClient, MarketplaceValueWithoutTokenOrRecords)
{
    RemoteHarness h;
    // A token made only of whitespace counts as no token. The call then succeeds with an empty
    // range in the requested currency instead of failing.
    const DiscogsClient anonymous(h.transport, Product::userAgent(), s(u"  \n"), h.discogsLimiter, h.endpoints);
    const auto untouched = h.run<PriceRange>([&](auto done) { anonymous.marketplaceValue(1, s(u"GBP"), {}, done); });
    ASSERT_TRUE(untouched.ok());
    EXPECT_EQ(untouched.value(), range(u"GBP", nullptr, nullptr, nullptr));
    EXPECT_EQ(h.server.requestCount(), 0) << "no token, no request";

    const DiscogsClient client(h.transport, Product::userAgent(), s(u"abc123"), h.discogsLimiter, h.endpoints);
    // No reply is registered for release 2, so both lookups end in 404. That is still a success,
    // but the result carries no check date, unlike a lookup that found a price.
    const auto missing = h.run<PriceRange>([&](auto done) { client.marketplaceValue(2, s(u"GBP"), {}, done); });
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing.value(), range(u"GBP", nullptr, nullptr, nullptr)) << "both 404: empty, without a check date";
    EXPECT_EQ(h.server.requestCount(), 2);

    h.server.addReply(s(u"/marketplace/stats/3"), CannedReply::withStatus(503));
    const auto failed = h.run<PriceRange>([&](auto done) { client.marketplaceValue(3, s(u"GBP"), {}, done); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), s(u"Discogs is temporarily unavailable. Try again later."));
    // The count covers the whole harness: two requests for release 2 plus the single statistics
    // request for release 3.
    EXPECT_EQ(h.server.requestCount(), 3) << "the suggestions are not asked for after a failure";
}
