/*
 * Checks the figures computed from a list of records: prices and values per currency, artists,
 * locations, formats and the newest copies. The helpers build copies that carry just a price or
 * just a value, and the table tests feed these in one at a time, so a figure can be traced to a
 * single input. The statistics are built in one step from the list and a moment, and that moment
 * decides whether a Discogs value is recent. expectInvariants then checks that the counts add up
 * to the number of copies, on the small lists as well as on generated libraries. The last test
 * covers the shortcut that tells whether an edit can change the figures.
 */
#include "core/query/collection_insights.h"
#include "query_test_support.h"

#include "../../../bench/realistic_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// The moment handed to the statistics as the present; the ages of Discogs values in the tables
// below are offsets from it.
const Timestamp reference(800000000);

// Meant for literals that parse, since the result is dereferenced without a test.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// The value gets a currency but no amount. It therefore counts as missing, yet its currency can
// still stand in for a purchase currency that is blank or absent.
RecordItem paidCopy(std::optional<Decimal> price, std::optional<QString> currency, const QString &valueCurrency = {})
{
    return test::copy(u"A"_s, u"t"_s, [&](RecordItem &r) {
        r.setPurchasePrice(price);
        r.setPurchaseCurrency(currency);
        PriceRange value;
        value.currency = valueCurrency;
        r.setValue(value);
    });
}

// Sets no purchase price, so an entry that appears comes from the value alone. The source defaults
// to manual, which needs no check time; the Discogs cases pass their own.
RecordItem valuedCopy(const QString &currency, std::optional<Decimal> low, std::optional<Decimal> median,
    std::optional<Decimal> high, std::optional<LookupSource> source = LookupSource::manual,
    std::optional<Timestamp> checkedAt = {})
{
    return test::copy(u"A"_s, u"t"_s, [&](RecordItem &r) {
        PriceRange value;
        value.currency = currency;
        value.low = low;
        value.median = median;
        value.high = high;
        value.source = source;
        value.checkedAt = checkedAt;
        r.setValue(value);
    });
}

// Holds for any list: a copy is missing, invalid or counted, once for its price and once for its
// value, and no copy may drop out or count twice. With 9 copies, 2 of them without a location, the
// location counts must add up to 7. Within a currency the four source counts must add up to the
// values counted.
void expectInvariants(const CollectionInsights &insights)
{
    EXPECT_EQ(insights.copyCount, insights.missingPaidCount + insights.invalidPaidCount + insights.paidCount());
    EXPECT_EQ(insights.copyCount, insights.missingValueCount + insights.invalidValueCount + insights.valueCount());
    qsizetype located = insights.missingLocationCount;
    for (const InsightLocation &location : insights.locations)
        located += location.count;
    EXPECT_EQ(insights.copyCount, located);
    qsizetype formats = 0;
    for (const auto &[format, count] : insights.formatCounts)
        formats += count;
    EXPECT_EQ(insights.copyCount, formats);
    for (const InsightCurrency &entry : insights.currencies)
        EXPECT_EQ(entry.valueCount,
            entry.manualCount + entry.recentDiscogsCount + entry.storedDiscogsCount + entry.unverifiedCount);
}

TEST(CollectionInsights, EmptyListCountsNothing)
{
    const CollectionInsights insights({}, reference);
    // The moment passed in leaves no trace in the result, so an empty list equals a
    // default-constructed object.
    EXPECT_EQ(insights, CollectionInsights());
    EXPECT_EQ(insights.paidCount(), 0);
    EXPECT_EQ(insights.valueCount(), 0);
    EXPECT_TRUE(insights.formatCounts.empty());
}

TEST(CollectionInsights, CurrencyCodeIsTheOneKnownCodeTest)
{
    // Blanks and line breaks around the code are dropped and its case is raised before the lookup.
    // Three letters are not enough: XYZ has the right shape but is no known code.
    const struct {
        QString text;
        std::optional<QString> code;
    } cases[] = {
        { u" chf "_s, u"CHF"_s },
        { u"eur"_s, u"EUR"_s },
        { u"EUR\n"_s, u"EUR"_s },
        { u"XYZ"_s, std::nullopt },
        { u"Euro"_s, std::nullopt },
        { u"\u20AC"_s, std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CollectionInsights::currencyCode(c.text), c.code) << c.text.toStdString();
}

// Each purchase price alone: the entry it lands in, or the count it raises.
TEST(CollectionInsights, PurchasePrices)
{
    // A price counts if it is a number of zero or more and a known currency can be found. A blank
    // or absent purchase currency gives way to the value's: "  " with "gbp" lands in GBP, but "  "
    // with "Euro" is invalid. Without a price the copy is missing, even if its currency is good.
    const struct {
        const char *name;
        RecordItem copy;
        std::optional<QString> code; // counted in this entry
        Decimal paid;
        qsizetype missing;
        qsizetype invalid;
    } cases[] = {
        { "zero counts", paidCopy(dec("0"), u"EUR"_s), u"EUR"_s, dec("0"), 0, 0 },
        { "negative", paidCopy(dec("-1"), u"EUR"_s), std::nullopt, {}, 0, 1 },
        { "not a number", paidCopy(Decimal::nan(), u"EUR"_s), std::nullopt, {}, 0, 1 },
        { "code with blanks", paidCopy(dec("12.50"), u" usd "_s), u"USD"_s, dec("12.5"), 0, 0 },
        { "blank currency takes the value's", paidCopy(dec("3"), u"  "_s, u"gbp"_s), u"GBP"_s, dec("3"), 0, 0 },
        { "absent currency takes the value's", paidCopy(dec("3"), std::nullopt, u"SEK"_s), u"SEK"_s, dec("3"), 0, 0 },
        { "both blank", paidCopy(dec("3"), u" "_s, u" "_s), std::nullopt, {}, 0, 1 },
        { "the word Euro", paidCopy(dec("3"), u" "_s, u"Euro"_s), std::nullopt, {}, 0, 1 },
        { "no price", paidCopy(std::nullopt, u"EUR"_s), std::nullopt, {}, 1, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CollectionInsights insights({ c.copy }, reference);
        EXPECT_EQ(insights.missingPaidCount, c.missing);
        EXPECT_EQ(insights.invalidPaidCount, c.invalid);
        // An entry is made just for a price that counts, so missing and invalid prices must leave
        // the currency list empty.
        if (c.code) {
            ASSERT_EQ(insights.currencies.size(), 1);
            EXPECT_EQ(insights.currencies[0].currency, *c.code);
            EXPECT_EQ(insights.currencies[0].paid, c.paid);
            EXPECT_EQ(insights.currencies[0].paidCount, 1);
            EXPECT_EQ(insights.currencies[0].valueCount, 0);
        } else {
            EXPECT_TRUE(insights.currencies.isEmpty());
        }
        expectInvariants(insights);
    }
}

// Each recorded value alone: the amount counted and the source count it raises.
TEST(CollectionInsights, RecordedValuesAndTheirSources)
{
    // Names the source count a case should raise; none marks the cases whose value is missing or
    // invalid.
    enum Source { manual, recent, stored, unverified, none };
    const std::optional<Decimal> absent;
    // The amount is the median, else the low, else the high: with 4 and 9 as low and high, 4
    // counts. A Discogs value is recent up to and including 21600 seconds of age, so 21601 is
    // stored, as is one checked in the future or without a check time. A source that is absent or
    // MusicBrainz still counts the amount, as unverified.
    const struct {
        const char *name;
        RecordItem copy;
        Source source;
        Decimal value;
        qsizetype missing;
        qsizetype invalid;
    } cases[] = {
        { "median first", valuedCopy(u"EUR"_s, dec("1"), dec("2"), dec("3")), manual, dec("2"), 0, 0 },
        { "only high", valuedCopy(u"EUR"_s, absent, absent, dec("9")), manual, dec("9"), 0, 0 },
        { "low before high", valuedCopy(u"EUR"_s, dec("4"), absent, dec("9")), manual, dec("4"), 0, 0 },
        { "zero counts", valuedCopy(u"EUR"_s, absent, dec("0"), absent), manual, dec("0"), 0, 0 },
        { "none of the three", valuedCopy(u"EUR"_s, absent, absent, absent), none, {}, 1, 0 },
        { "negative", valuedCopy(u"EUR"_s, absent, dec("-2"), absent), none, {}, 0, 1 },
        { "not a number", valuedCopy(u"EUR"_s, absent, Decimal::nan(), absent), none, {}, 0, 1 },
        { "unknown code", valuedCopy(u"Euro"_s, absent, dec("2"), absent), none, {}, 0, 1 },
        { "lower case with blank", valuedCopy(u"eur "_s, absent, dec("2"), absent), manual, dec("2"), 0, 0 },
        { "MusicBrainz", valuedCopy(u"EUR"_s, absent, dec("2"), absent, LookupSource::musicBrainz), unverified,
            dec("2"), 0, 0 },
        { "no source", valuedCopy(u"EUR"_s, absent, dec("2"), absent, std::nullopt), unverified, dec("2"), 0, 0 },
        { "Discogs exactly six hours", valuedCopy(u"EUR"_s, absent, dec("2"), absent, LookupSource::discogs,
            Timestamp(reference.secondsSinceReferenceDate() - 21600)), recent, dec("2"), 0, 0 },
        { "Discogs checked now", valuedCopy(u"EUR"_s, absent, dec("2"), absent, LookupSource::discogs, reference),
            recent, dec("2"), 0, 0 },
        { "Discogs one second older", valuedCopy(u"EUR"_s, absent, dec("2"), absent, LookupSource::discogs,
            Timestamp(reference.secondsSinceReferenceDate() - 21601)), stored, dec("2"), 0, 0 },
        { "Discogs in the future", valuedCopy(u"EUR"_s, absent, dec("2"), absent, LookupSource::discogs,
            Timestamp(reference.secondsSinceReferenceDate() + 1)), stored, dec("2"), 0, 0 },
        { "Discogs never checked", valuedCopy(u"EUR"_s, absent, dec("2"), absent, LookupSource::discogs), stored,
            dec("2"), 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CollectionInsights insights({ c.copy }, reference);
        EXPECT_EQ(insights.missingValueCount, c.missing);
        EXPECT_EQ(insights.invalidValueCount, c.invalid);
        if (c.source == none) {
            EXPECT_TRUE(insights.currencies.isEmpty());
            continue;
        }
        ASSERT_EQ(insights.currencies.size(), 1);
        const InsightCurrency &entry = insights.currencies[0];
        EXPECT_EQ(entry.currency, u"EUR"_s);
        EXPECT_EQ(entry.value, c.value);
        EXPECT_EQ(entry.valueCount, 1);
        // Comparing all four counts shows that the value went to its own source and to no other.
        EXPECT_EQ(entry.manualCount, c.source == manual ? 1 : 0);
        EXPECT_EQ(entry.recentDiscogsCount, c.source == recent ? 1 : 0);
        EXPECT_EQ(entry.storedDiscogsCount, c.source == stored ? 1 : 0);
        EXPECT_EQ(entry.unverifiedCount, c.source == unverified ? 1 : 0);
        expectInvariants(insights);
    }
}

TEST(CollectionInsights, OneCopyAddsItsPriceAndValueToTwoCurrencies)
{
    RecordItem copy = valuedCopy(u"GBP"_s, {}, dec("20"), {});
    copy.setPurchasePrice(dec("15"));
    copy.setPurchaseCurrency(u"EUR"_s);
    RecordItem second = valuedCopy(u"eur"_s, {}, dec("7.25"), {});
    second.setPurchasePrice(dec("2.5"));
    second.setPurchaseCurrency(u"usd"_s);

    const CollectionInsights insights({ copy, second }, reference);
    // The fields run: code, paid, value, number paid, number valued, then the source counts with
    // manual first. EUR takes its 15 from the first copy's price and its 7.25 from the second
    // copy's value, as "eur" and "EUR" share an entry. GBP has just a value and USD just a price.
    InsightCurrency eur { u"EUR"_s, dec("15"), dec("7.25"), 1, 1, 1, 0, 0, 0 };
    InsightCurrency gbp { u"GBP"_s, dec("0"), dec("20"), 0, 1, 1, 0, 0, 0 };
    InsightCurrency usd { u"USD"_s, dec("2.5"), dec("0"), 1, 0, 0, 0, 0, 0 };
    EXPECT_EQ(insights.currencies, (QList<InsightCurrency> { eur, gbp, usd }));
    EXPECT_EQ(insights.paidCount(), 2);
    EXPECT_EQ(insights.valueCount(), 2);
    expectInvariants(insights);
}

TEST(CollectionInsights, ArtistsCountByFoldedKey)
{
    // Case, accents and outer blanks do not tell artists apart, so the three spellings of Björk
    // are one artist. Empty and blank names count as none, which leaves Björk and Can.
    const QList<RecordItem> records = { test::copy(u"Bj\u00F6rk"_s), test::copy(u"bjork "_s),
        test::copy(u"BJ\u00D6RK"_s), test::copy(QString()), test::copy(u"  "_s), test::copy(u"Can"_s) };
    EXPECT_EQ(CollectionInsights(records, reference).artistCount, 2);
}

TEST(CollectionInsights, LocationsMergeByKeyAndOrderByCountThenName)
{
    const auto at = [](const QString &location) {
        return test::copy(u"A"_s, {}, [&](RecordItem &r) { r.setLocation(location); });
    };
    // The three spellings of Shelf A fold to one key and give 3. Attic and Basement tie at 2, and
    // Attic goes first by name although Basement is listed earlier. The blank and the empty
    // location are the two missing ones.
    const QList<RecordItem> records = { at(u"shelf a"_s), at(u" Sh\u00E9lf A "_s), at(u"Shelf A"_s),
        at(u"Basement"_s), at(u"Attic"_s), at(u"Basement"_s), at(u"Attic"_s), at(u"   "_s), at(QString()) };
    const CollectionInsights insights(records, reference);
    EXPECT_EQ(insights.locations,
        (QList<InsightLocation> { { u"Shelf A"_s, 3 }, { u"Attic"_s, 2 }, { u"Basement"_s, 2 } }));
    EXPECT_EQ(insights.missingLocationCount, 2);
    expectInvariants(insights);
}

TEST(CollectionInsights, FormatsCountOnlyThoseThatOccur)
{
    const auto of = [](MediaFormat format) {
        return test::copy(u"A"_s, {}, [&](RecordItem &r) { r.setFormat(format); });
    };
    const CollectionInsights insights({ of(MediaFormat::vinyl), of(MediaFormat::cd), of(MediaFormat::vinyl) }, reference);
    EXPECT_EQ(insights.formatCounts,
        (std::map<MediaFormat, qsizetype> { { MediaFormat::vinyl, 2 }, { MediaFormat::cd, 1 } }));
    // A format that does not occur has no entry in the map, yet asking for its count gives 0.
    EXPECT_EQ(insights.formatCount(MediaFormat::cassette), 0);
}

TEST(CollectionInsights, RecentRecordsAreTheSixNewestWithTiesByIdText)
{
    QList<RecordItem> records;
    // Ids whose text order differs from their creation order; two share a moment.
    const QStringList ids = { u"00000000-0000-4000-8000-000000000007"_s, u"00000000-0000-4000-8000-000000000001"_s,
        u"F0000000-0000-4000-8000-000000000000"_s, u"00000000-0000-4000-8000-000000000003"_s,
        u"A0000000-0000-4000-8000-000000000000"_s, u"00000000-0000-4000-8000-000000000005"_s,
        u"0A000000-0000-4000-8000-000000000000"_s };
    // Matched by position with the ids. Sorted downwards they give 70, 60, 50, 50, 30, 20, and the
    // copy at 10 is the seventh and falls out. Of the two at 50, the id starting with 0 goes
    // before the one starting with A, against their order in the list. The titles repeat the ids
    // so that the result can be read.
    const double moments[] = { 10, 70, 30, 60, 50, 50, 20 };
    for (int i = 0; i < ids.size(); ++i) {
        records.append(test::copy(u"A"_s, ids[i], [&](RecordItem &r) {
            r.setId(QUuid::fromString(ids[i]));
            r.setCreatedAt(Timestamp(moments[i]));
        }));
    }
    const CollectionInsights insights(records, reference);
    EXPECT_EQ(test::titles(insights.recentRecords),
        (QStringList { ids[1], ids[3], ids[5], ids[4], ids[2], ids[6] }));
}

// The counts add up over libraries as collectors have them, with some prices
// and values missing or not countable.
TEST(CollectionInsights, CountsAddUpOverRealisticLibraries)
{
    QList<RecordItem> records = bench::realisticRecords(600);
    for (qsizetype n = 0; n < records.size(); ++n) {
        RecordItem &record = records[n];
        // Works on its own copy of the value, which takes effect with setValue at the end of the
        // loop. The order of the steps matters where divisors meet: copy 221 is divisible by 13
        // and 17, so its invalid median is replaced by an empty value and it counts as missing.
        PriceRange value = record.value();
        if (n % 7 == 0)
            record.setPurchasePrice(std::nullopt);
        if (n % 11 == 0)
            record.setPurchaseCurrency(u"Euro"_s);
        if (n % 13 == 0)
            value.median = Decimal::nan();
        if (n % 17 == 0)
            value = PriceRange { u"usd"_s, {}, {}, {}, {}, {} };
        if (n % 19 == 0)
            value.source = LookupSource::manual;
        record.setValue(value);
    }
    // The copies were checked at 720000000 plus their number: some recent, some stored.
    const CollectionInsights insights(records, Timestamp(720000300));
    EXPECT_EQ(insights.copyCount, 600);
    EXPECT_GT(insights.missingPaidCount, 0);
    EXPECT_GT(insights.invalidPaidCount, 0);
    EXPECT_GT(insights.missingValueCount, 0);
    EXPECT_GT(insights.invalidValueCount, 0);
    expectInvariants(insights);
    // From the check times given above, copies numbered over 300 lie after this moment, so the
    // largest library also covers checks in the future.
    for (const int copies : { 1, 50, 2000 })
        expectInvariants(CollectionInsights(bench::realisticRecords(copies), Timestamp(720000300)));
}

// A copy changed only where the statistics do not read leaves every figure as
// it was; a change they read is told apart.
TEST(CollectionInsights, CopiesCountAlikeWhenOnlyUnreadFieldsDiffer)
{
    const QList<RecordItem> records = bench::realisticRecords(200);
    const Timestamp at(720000300);
    const CollectionInsights before(records, at);
    // A copy that is not among the newest, so its own fields are not shown.
    qsizetype index = 0;
    // Stops at the first copy outside the newest list, which holds at most six of the 200. The
    // newest copies are kept as whole records, so a new title on one of them would change the
    // result.
    while (std::any_of(before.recentRecords.cbegin(), before.recentRecords.cend(),
        [&](const RecordItem &recent) { return recent.id() == records[index].id(); }))
        ++index;
    const RecordItem &copy = records[index];
    const struct {
        const char *edit;
        std::function<void(RecordItem &)> change;
        bool alike;
    } cases[] = {
        { "title", [](RecordItem &r) { r.setTitle(r.title() + u"x"_s); }, true },
        { "notes", [](RecordItem &r) { r.setNotes(u"Signed"_s); }, true },
        { "label", [](RecordItem &r) { r.setLabel(u"Other Label"_s); }, true },
        { "artist", [](RecordItem &r) { r.setArtist(r.artist() + u"x"_s); }, false },
        { "format", [](RecordItem &r) {
             // Switches to a format the copy does not have, whichever it starts with, so that the
             // edit is a real change.
             r.setFormat(r.format() == MediaFormat::cd ? MediaFormat::vinyl : MediaFormat::cd); }, false },
        { "location", [](RecordItem &r) { r.setLocation(u"Attic"_s); }, false },
        { "added", [](RecordItem &r) { r.setCreatedAt(Timestamp(r.createdAt().secondsSinceReferenceDate() + 1)); },
            false },
        { "price", [](RecordItem &r) { r.setPurchasePrice(dec("20.01")); }, false },
        { "value source", [](RecordItem &r) {
             PriceRange value = r.value();
             value.source = value.source == LookupSource::manual ? LookupSource::discogs : LookupSource::manual;
             r.setValue(value); }, false },
        { "value median", [](RecordItem &r) {
             PriceRange value = r.value();
             value.median = dec("1234.5");
             r.setValue(value); }, false },
    };
    // The generated copy may have any price or none, so the price case starts from a fixed 20 and
    // goes to 20.01.
    RecordItem priced = copy;
    priced.setPurchasePrice(dec("20"));
    for (const auto &each : cases) {
        SCOPED_TRACE(each.edit);
        const RecordItem &from = std::string_view(each.edit) == "price" ? priced : copy;
        RecordItem changed = from;
        each.change(changed);
        EXPECT_EQ(CollectionInsights::countsAlike(from, changed), each.alike);
        EXPECT_TRUE(CollectionInsights::countsAlike(changed, changed));
        if (each.alike) {
            QList<RecordItem> after = records;
            // Backs up the answer of countsAlike: the figures computed anew with the edited copy
            // in place must equal the earlier ones in full.
            after[index] = changed;
            EXPECT_EQ(CollectionInsights(after, at), before);
        }
    }
}

} // namespace
} // namespace sleevebox
