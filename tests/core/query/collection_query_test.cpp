/*
 * Checks filtering, duplicate handling and sorting of a record list, with and without the two
 * helpers that save work between calls, a search index and a sort cache. Filter tests name just
 * the filters they need through a small struct and compare titles. Sort tests share one table of
 * copies full of ties, and hold the query against a plain stable sort with the comparator. The
 * cache and index tests compare against results made without them, because reuse must not change
 * an answer after an edit, a new sort field or another locale. The last test runs filters and sort
 * together.
 */
#include "core/query/collection_query.h"
#include "core/query/collection_search_index.h"
#include "core/query/collection_sort_cache.h"
#include "core/query/record_sort_comparator.h"
#include "core/values/text.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using test::copy;
using test::titles;

// The defaults let everything pass, so a case names just what it filters by. Designated
// initializers must follow the order of the fields, and the test on empty lists fills them by
// position, so the order here matters.
struct Filters {
    QString search {};
    CollectionFormatFilter format = CollectionFormatFilter::all;
    CollectionValueFilter value = CollectionValueFilter::all;
    CollectionCopyFilter copies = CollectionCopyFilter::all;
    CollectionCoverFilter cover = CollectionCoverFilter::all;
    QString location {};
    QStringList tags {};
};

// Gives titles in the order the query returns the copies, so the comparisons check order as well
// as content. Without an index the query searches the copies' own text.
QStringList matchingTitles(
    const QList<RecordItem> &records, const Filters &f, const CollectionSearchIndex *index = nullptr)
{
    return titles(
        CollectionQuery::matching(records, f.search, f.format, f.value, f.copies, f.cover, f.location, f.tags, index));
}

// Takes UTF-16 literals, which lets sortTable keep its amounts in an array where a null pointer
// means no value.
Decimal amount(const char16_t *text)
{
    return Decimal::fromString(QStringView(text)).value();
}

TEST(CollectionQuery, EmptyListGivesEmptyListForEveryFilterAndSort)
{
    for (const CollectionCopyFilter copies : allCollectionCopyFilters) {
        // Sets all the other filters too, so the empty list passes through them together with each
        // copy filter in turn.
        Filters f { u"x"_s, CollectionFormatFilter::cd, CollectionValueFilter::valued, copies,
            CollectionCoverFilter::missing, u"Shelf"_s, { u"Jazz"_s } };
        EXPECT_TRUE(matchingTitles({}, f).isEmpty());
    }
    for (const CollectionSort sort : allCollectionSorts) {
        EXPECT_TRUE(CollectionQuery::sorted({}, sort, true).isEmpty());
        EXPECT_TRUE(CollectionQuery::sorted({}, sort, false).isEmpty());
    }
}

TEST(CollectionQuery, ReleaseKeys)
{
    const RecordItem record = copy(u"A"_s, u"t"_s, [](RecordItem &r) {
        r.setDiscogsReleaseID(42);
        r.setMusicBrainzReleaseID(u"  ABC-Def \n"_s);
        r.setBarcodeNormalized(u"077774644129"_s);
    });
    // The MusicBrainz id is trimmed and lower-cased. A barcode of 12 digits also yields the
    // 13-digit form with a leading zero, so that copies scanned either way share a key.
    EXPECT_EQ(CollectionQuery::releaseKeys(record),
        (QSet<QString> {
            u"discogs:42"_s, u"musicbrainz:abc-def"_s, u"barcode:077774644129"_s, u"barcode:0077774644129"_s }));
    const RecordItem blank = copy(u"A"_s, u"t"_s, [](RecordItem &r) {
        r.setMusicBrainzReleaseID(u"  "_s);
        r.setBarcodeNormalized(u"no digits"_s);
    });
    // Blank ids and a barcode without digits yield no key; otherwise such copies would pass as
    // duplicates of each other.
    EXPECT_TRUE(CollectionQuery::releaseKeys(blank).isEmpty());
}

TEST(CollectionQuery, Filters)
{
    // The inner lambdas capture by value because they outlive the parameter they use.
    const auto withTags = [](QStringList tags) { return [=](RecordItem &r) { r.setTags(tags); }; };
    const auto at = [](QString location) { return [=](RecordItem &r) { r.setLocation(location); }; };
    // The expected lists below cut this one by position: index 8 is the copy with a value, and the
    // last two are those with a cover. A new copy put in between shifts those cuts.
    const QList<RecordItem> records {
        copy(u"The Beatles"_s, u"abbey"_s, [](RecordItem &r) { r.setNotes(u"Beatles Abbey Road"_s); }),
        copy(u"The Beatles"_s, u"let it be"_s, [](RecordItem &r) { r.setNotes(u"Abbey beatles"_s); }),
        copy(u"X"_s, u"jazz fav live"_s, withTags({ u"jazz"_s, u"Favorite"_s, u"Live"_s })),
        copy(u"X"_s, u"jazz only"_s, withTags({ u"Jazz"_s })),
        copy(u"X"_s, u"shelf a"_s, at(u"Shelf A"_s)),
        copy(u"X"_s, u"shelf accent"_s, at(u"Sh\u00E9lf A"_s)),
        copy(u"X"_s, u"shelf a1"_s, at(u"Shelf A1"_s)),
        copy(u"X"_s, u"cd"_s, [](RecordItem &r) { r.setFormat(MediaFormat::cd); }),
        copy(u"X"_s, u"zero low"_s,
            [](RecordItem &r) {
                PriceRange value;
                // Sets just the low amount, to zero, so the case shows both that low alone is
                // enough and that zero is not taken for missing.
                value.low = Decimal();
                r.setValue(value);
            }),
        copy(u"X"_s, u"empty cover data"_s, [](RecordItem &r) { r.setCustomCoverData(QByteArray()); }),
        copy(u"X"_s, u"cover data"_s, [](RecordItem &r) { r.setCustomCoverData(QByteArray("\xff", 1)); }),
        copy(u"X"_s, u"cover link"_s, [](RecordItem &r) { r.setCoverArtURL(QUrl(u"https://example.org/c.jpg"_s)); }),
    };
    const QStringList everything = titles(records);

    // Search text is trimmed, folded and looked up as one piece: "beatles abbey" is in "Beatles
    // Abbey Road" but not in "Abbey beatles". A location has to match as a whole, so "shelf a"
    // takes "Shélf A" but leaves "Shelf A1".
    const struct {
        const char *name;
        Filters filters;
        QStringList expected;
    } cases[] = {
        { "no filters", {}, everything },
        { "blank texts filter nothing", { .search = u" \n"_s, .location = u"  "_s, .tags = { u" "_s } }, everything },
        { "search ignores case", { .search = u"BEATLES"_s }, { u"abbey"_s, u"let it be"_s } },
        { "search is one needle", { .search = u" beatles abbey "_s }, { u"abbey"_s } },
        { "search ignores accents", { .search = u"b\u00E9atles"_s }, { u"abbey"_s, u"let it be"_s } },
        { "tags all required, any case", { .tags = { u"Jazz"_s, u"favorite"_s } }, { u"jazz fav live"_s } },
        { "location exact after folding", { .location = u" shelf a "_s }, { u"shelf a"_s, u"shelf accent"_s } },
        { "format", { .format = CollectionFormatFilter::cd }, { u"cd"_s } },
        { "zero counts as a value", { .value = CollectionValueFilter::valued }, { u"zero low"_s } },
        { "missing value", { .value = CollectionValueFilter::missing }, everything.mid(0, 8) + everything.mid(9) },
        { "cover present", { .cover = CollectionCoverFilter::present }, { u"cover data"_s, u"cover link"_s } },
        { "empty cover data is no cover", { .cover = CollectionCoverFilter::missing }, everything.mid(0, 10) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchingTitles(records, c.filters), c.expected) << c.name;
}

TEST(CollectionQuery, DuplicatesAreCountedOverTheWholeList)
{
    const RecordItem vinyl = copy(u"A"_s, u"vinyl"_s, [](RecordItem &r) { r.setDiscogsReleaseID(7); });
    const RecordItem cd = copy(u"A"_s, u"cd"_s, [](RecordItem &r) {
        r.setDiscogsReleaseID(7);
        r.setFormat(MediaFormat::cd);
    });
    const RecordItem single = copy(u"B"_s, u"single"_s);
    const QList<RecordItem> records { vinyl, single, cd };

    EXPECT_EQ(
        matchingTitles(records, { .copies = CollectionCopyFilter::multiple }), (QStringList { u"vinyl"_s, u"cd"_s }));
    // The CD is filtered out, yet the vinyl still counts as one of several, as copies are counted
    // before the format filter has its say.
    EXPECT_EQ(
        matchingTitles(records, { .format = CollectionFormatFilter::vinyl, .copies = CollectionCopyFilter::multiple }),
        QStringList { u"vinyl"_s });
    // The first copy of a group in list order stays, here the vinyl, and copies without a partner
    // stay too.
    EXPECT_EQ(matchingTitles(records, { .copies = CollectionCopyFilter::hideDuplicates }),
        (QStringList { u"vinyl"_s, u"single"_s }));
    // Grouping runs over the copies that passed the other filters only.
    EXPECT_EQ(matchingTitles(
                  records, { .format = CollectionFormatFilter::cd, .copies = CollectionCopyFilter::hideDuplicates }),
        QStringList { u"cd"_s });
}

TEST(CollectionQuery, ReleaseGroupsAreTransitive)
{
    // Copies a and c have no key in common but are joined through b, which shares a barcode with a
    // and the MusicBrainz id with c. A second group, d and e, shares a Discogs id. Copies without
    // keys stand alone, so "unrelated" and "no keys" are not taken for duplicates.
    const QList<RecordItem> records {
        copy(u"X"_s, u"unrelated"_s),
        copy(u"X"_s, u"a"_s, [](RecordItem &r) { r.setBarcodeNormalized(u"077774644129"_s); }),
        copy(u"X"_s, u"b"_s,
            [](RecordItem &r) {
                r.setBarcodeNormalized(u"0077774644129"_s); // the 13-digit form of a's code
                r.setMusicBrainzReleaseID(u"ABC"_s);
            }),
        copy(u"X"_s, u"no keys"_s),
        copy(u"X"_s, u"c"_s, [](RecordItem &r) { r.setMusicBrainzReleaseID(u" abc "_s); }),
        copy(u"X"_s, u"d"_s,
            [](RecordItem &r) {
                r.setMusicBrainzReleaseID(u"other"_s);
                r.setDiscogsReleaseID(1);
            }),
        copy(u"X"_s, u"e"_s, [](RecordItem &r) { r.setDiscogsReleaseID(1); }),
    };
    EXPECT_EQ(matchingTitles(records, { .copies = CollectionCopyFilter::hideDuplicates }),
        (QStringList { u"unrelated"_s, u"a"_s, u"no keys"_s, u"d"_s }));
    EXPECT_EQ(matchingTitles(records, { .copies = CollectionCopyFilter::multiple }),
        (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s }));
}

TEST(CollectionQuery, SearchUsesTheIndexWhenItHasTheCopy)
{
    const RecordItem first = copy(u"Alpha"_s, u"first"_s);
    const RecordItem second = copy(u"Beta"_s, u"second"_s);
    CollectionSearchIndex index;
    // The index is still empty here, so the search falls back to the copies' own text.
    EXPECT_EQ(matchingTitles({ first, second }, { .search = u"alpha"_s }, &index), QStringList { u"first"_s });

    index.insert(first.id(), u"gamma"_s);
    // The indexed text replaces the copy's own; a copy missing from it uses its own.
    EXPECT_EQ(matchingTitles({ first, second }, { .search = u"alpha"_s }, &index), QStringList {});
    EXPECT_EQ(matchingTitles({ first, second }, { .search = u"GAMMA"_s }, &index), QStringList { u"first"_s });
    EXPECT_EQ(matchingTitles({ first, second }, { .search = u"beta"_s }, &index), QStringList { u"second"_s });
}

TEST(CollectionQuery, SearchIndexReusesUnchangedCopies)
{
    RecordItem first = copy(u"Alpha"_s, u"first"_s);
    const RecordItem second = copy(u"Beta"_s, u"second"_s);
    const CollectionSearchIndex before = CollectionSearchIndex::build({ first, second, copy(u"x"_s) });
    EXPECT_EQ(before.text(first.id()), first.searchableText());

    first.setArtist(u"Delta"_s);
    // The earlier index is offered for reuse, but the edited artist must show in the new text, and
    // the third copy, no longer in the list, must be gone: hence a size of 2.
    const CollectionSearchIndex after = CollectionSearchIndex::build({ first, second }, &before);
    EXPECT_EQ(after.size(), 2);
    EXPECT_EQ(after.text(first.id()), first.searchableText());
    EXPECT_EQ(after.text(second.id()), second.searchableText());
    ASSERT_TRUE(after.searchKey(second.id()).has_value());
    EXPECT_EQ(*after.searchKey(second.id()), *before.searchKey(second.id()));
    EXPECT_EQ(*after.searchKey(first.id()), Text::searchKey(first.searchableText()));

    // A repeated id keeps the first copy's text.
    RecordItem twin = second;
    // The twin is a plain copy of the record and so has the same id with a different text.
    twin.setArtist(u"Epsilon"_s);
    EXPECT_EQ(CollectionSearchIndex::build({ second, twin }).text(second.id()), second.searchableText());
}

// A table of copies that differ and tie on every sort field.
QList<RecordItem> sortTable()
{
    const auto year = [](std::optional<qint64> y) { return [=](RecordItem &r) { r.setReleaseYear(y); }; };
    QList<RecordItem> records {
        copy(u"Zappa"_s, u"b"_s, year(1970)),
        copy(u"abba"_s, u"a"_s, year(1999)),
        copy(u"ABBA"_s, u""_s, year(std::nullopt)),
        copy(u"1999 Band"_s, u"c"_s, year(1970)),
        copy(u"\u00C5se"_s, u"d"_s, year(std::nullopt)),
        copy(u"\u03C9mega"_s, u"B"_s, year(1999)),
        copy(u""_s, u"e"_s, year(1970)),
        copy(u"\u00D6mer"_s, u"a"_s, year(1984)),
    };
    // Amounts and formats belong to the records by position, so a new record needs an entry in
    // both. 10 and 10.00 are there to tie as numbers although their texts differ, and two copies
    // have no value.
    const char16_t *const amounts[] = { u"10", u"2.5", u"10.00", nullptr, u"-1", u"0", nullptr, u"3" };
    const MediaFormat formats[] = { MediaFormat::vinyl, MediaFormat::cd, MediaFormat::cassette, MediaFormat::sacd,
        MediaFormat::vinyl, MediaFormat::bluRayAudio, MediaFormat::other, MediaFormat::digital };
    for (qsizetype i = 0; i < records.size(); ++i) {
        RecordItem &r = records[i];
        PriceRange value;
        if (amounts[i])
            value.median = amount(amounts[i]);
        r.setValue(value);
        r.setFormat(formats[i]);
        // Remainders spread ties and gaps over the table: copies 0, 3 and 6 have no barcode, and
        // copies 1 and 5 share "1".
        r.setBarcodeNormalized(i % 3 == 0 ? QString() : QString::number(i % 4));
        r.setLocation(i % 2 == 0 ? u"Shelf"_s : u"shelf"_s);
        r.setCreatedAt(Timestamp(double(i % 3)));
        MusicMetadata music;
        // Differs from the release year on purpose of the order: Zappa has 1960 here and 1970 as
        // release year, and the year sort places it with the 1970 copies.
        music.setOriginalYear(i % 2 == 0 ? std::optional<qint64>(1960 + i) : std::nullopt);
        r.setMusic(music);
    }
    return records;
}

TEST(RecordSortComparator, IsAStrictWeakOrderingOnEveryField)
{
    const QList<RecordItem> records = sortTable();
    for (const CollectionSort field : allCollectionSorts) {
        for (const auto order : { RecordSortComparator::Order::forward, RecordSortComparator::Order::reverse }) {
            const RecordSortComparator comparator(field, order);
            const qsizetype n = records.size();
            // Holds the result for each pair, so that the checks on triples below need no new
            // comparisons.
            std::vector<std::vector<std::weak_ordering>> table(
                size_t(n), std::vector<std::weak_ordering>(size_t(n), std::weak_ordering::equivalent));
            for (qsizetype i = 0; i < n; ++i)
                for (qsizetype j = 0; j < n; ++j)
                    table[size_t(i)][size_t(j)] = comparator.compare(records[i], records[j]);
            for (qsizetype i = 0; i < n; ++i) {
                // A copy ties with itself, and swapping two copies mirrors the result. Without
                // these rules std::stable_sort has undefined behaviour.
                EXPECT_TRUE(table[size_t(i)][size_t(i)] == 0);
                for (qsizetype j = 0; j < n; ++j) {
                    EXPECT_TRUE(table[size_t(j)][size_t(i)] == (0 <=> table[size_t(i)][size_t(j)]));
                    for (qsizetype k = 0; k < n; ++k) {
                        const auto ij = table[size_t(i)][size_t(j)];
                        const auto jk = table[size_t(j)][size_t(k)];
                        const auto ik = table[size_t(i)][size_t(k)];
                        // Checks that "not after" carries over: if i is not after j and j not
                        // after k, then i is not after k. This covers ties as well, since a tie
                        // also counts as not after. With 8 copies that makes 512 triples per field
                        // and direction.
                        if (ij <= 0 && jk <= 0) {
                            EXPECT_TRUE(ik <= 0) << qPrintable(toString(field)) << ' ' << i << ' ' << j << ' ' << k;
                        }
                    }
                }
            }
            // The query's sort and a sort with the comparator agree.
            QList<RecordItem> bySort = records;
            // A stable sort keeps tied copies in their list order. The lists are compared record
            // by record, so the query has to leave ties in the same order.
            std::stable_sort(bySort.begin(), bySort.end(), comparator);
            EXPECT_EQ(CollectionQuery::sorted(records, field, order == RecordSortComparator::Order::forward), bySort)
                << qPrintable(toString(field));
        }
    }
}

// Reads the artist as stored, not the sort name, so "abba" and "ABBA" can be told apart in the
// expected lists.
QStringList artistsOf(const QList<RecordItem> &records)
{
    QStringList result;
    for (const RecordItem &record : records)
        result.append(record.artist());
    return result;
}

TEST(CollectionQuery, SortOrders)
{
    const QList<RecordItem> records = sortTable();
    // Descending turns just the chosen field around. By artist, ABBA with the empty title stays
    // ahead of abba in both directions, and by year the 1970 copies keep the order "", 1999 Band,
    // Zappa.
    const struct {
        CollectionSort sort;
        bool ascending;
        QStringList artists;
    } cases[] = {
        // "#" first, then A..Z, Æ Ø Å, then other scripts; "abba" and "ABBA" tie and
        // fall to their titles ("" before "a").
        { CollectionSort::artist, true,
            { u""_s, u"1999 Band"_s, u"ABBA"_s, u"abba"_s, u"\u00D6mer"_s, u"Zappa"_s, u"\u00C5se"_s,
                u"\u03C9mega"_s } },
        { CollectionSort::artist, false,
            { u"\u03C9mega"_s, u"\u00C5se"_s, u"Zappa"_s, u"\u00D6mer"_s, u"ABBA"_s, u"abba"_s, u"1999 Band"_s,
                u""_s } },
        // Years: ties by sort name then title, ascending both ways; no year last.
        { CollectionSort::year, true,
            { u""_s, u"1999 Band"_s, u"Zappa"_s, u"\u00D6mer"_s, u"abba"_s, u"\u03C9mega"_s, u"ABBA"_s,
                u"\u00C5se"_s } },
        { CollectionSort::year, false,
            { u"abba"_s, u"\u03C9mega"_s, u"\u00D6mer"_s, u""_s, u"1999 Band"_s, u"Zappa"_s, u"ABBA"_s,
                u"\u00C5se"_s } },
        // Formats by their raw texts: Blu-ray Audio, Cassette, CD, Digital, Other, SACD, Vinyl
        // (two vinyl copies by sort name: Å files with A here).
        { CollectionSort::format, true,
            { u"\u03C9mega"_s, u"ABBA"_s, u"abba"_s, u"\u00D6mer"_s, u""_s, u"1999 Band"_s, u"\u00C5se"_s,
                u"Zappa"_s } },
        // Values: 10 and 10.00 tie; no value last either way.
        { CollectionSort::value, true,
            { u"\u00C5se"_s, u"\u03C9mega"_s, u"abba"_s, u"\u00D6mer"_s, u"ABBA"_s, u"Zappa"_s, u""_s,
                u"1999 Band"_s } },
        { CollectionSort::value, false,
            { u"ABBA"_s, u"Zappa"_s, u"\u00D6mer"_s, u"abba"_s, u"\u03C9mega"_s, u"\u00C5se"_s, u""_s,
                u"1999 Band"_s } },
        // Empty titles first when ascending, last when descending.
        { CollectionSort::title, true,
            { u"ABBA"_s, u"abba"_s, u"\u00D6mer"_s, u"Zappa"_s, u"\u03C9mega"_s, u"1999 Band"_s, u"\u00C5se"_s,
                u""_s } },
        { CollectionSort::title, false,
            { u""_s, u"\u00C5se"_s, u"1999 Band"_s, u"Zappa"_s, u"\u03C9mega"_s, u"abba"_s, u"\u00D6mer"_s,
                u"ABBA"_s } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(artistsOf(CollectionQuery::sorted(records, c.sort, c.ascending)), c.artists)
            << qPrintable(toString(c.sort)) << (c.ascending ? " ascending" : " descending");
}

TEST(CollectionQuery, FormatSortFollowsTheRawTexts)
{
    QList<RecordItem> records;
    for (const MediaFormat format : allMediaFormats)
        records.append(copy(u"Same"_s, toString(format), [=](RecordItem &r) { r.setFormat(format); }));
    // The order does not go by character codes, where the capital D would put "CD" before
    // "Cassette" and the capital V "DVD-Audio" before "Digital".
    const QStringList ascending{ u"Blu-ray Audio"_s, u"Cassette"_s, u"CD"_s,    u"Digital"_s, u"DVD-Audio"_s,
                                 u"MiniDisc"_s,      u"Other"_s,    u"SACD"_s, u"Vinyl"_s };
    EXPECT_EQ(titles(CollectionQuery::sorted(records, CollectionSort::format, true)), ascending);
    // With the same artist throughout and no format twice there are no ties, so descending is the
    // exact reverse.
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(titles(CollectionQuery::sorted(records, CollectionSort::format, false)), descending);
}

TEST(CollectionQuery, ValueSortComparesAmountsAsNumbers)
{
    // Listed in ascending order; the copies are sorted from a shuffled list.
    const QStringList ascending { u"-100"_s, u"-2.5"_s, u"-2"_s, u"-0.05"_s, u"0"_s, u"0.005"_s, u"0.05"_s, u"0.5"_s,
        u"2"_s, u"2.5"_s, u"9.99"_s, u"10"_s, u"99999999999999999999999999999999999999"_s };
    QList<RecordItem> records;
    // Has to name each position of the list once, as the expected result is the list itself.
    for (const qsizetype i : { 7, 2, 12, 0, 5, 9, 4, 11, 1, 8, 3, 10, 6 }) {
        records.append(copy(u"Same"_s, ascending[i], [&](RecordItem &r) {
            PriceRange value;
            // Just the low amount is set, so the sort has to fall back to it when there is no
            // median.
            value.low = Decimal::fromString(ascending[i]).value();
            r.setValue(value);
        }));
    }
    // A copy without a value goes last in both directions, which is why it is appended to the
    // reversed list instead of being reversed with it.
    records.append(copy(u"Same"_s, u"none"_s));
    EXPECT_EQ(
        titles(CollectionQuery::sorted(records, CollectionSort::value, true)), ascending + QStringList { u"none"_s });
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(
        titles(CollectionQuery::sorted(records, CollectionSort::value, false)), descending + QStringList { u"none"_s });
}

// A first sort of thousands of copies makes its keys on the pool: the order is
// the one made without a cache, and the next sort reuses every key.
TEST(CollectionQuery, ManyKeysMadeAtOnceSortAsOneByOne)
{
    const QStringList artists { u"The Beatles"_s, u"\u00C5se"_s, u"abba"_s, u"ABBA"_s, u"Zappa"_s, u"10cc"_s,
        u"\u00C9dith Piaf"_s, u"2Pac"_s, u"the the"_s, u"Bj\u00F6rk"_s };
    QList<RecordItem> records;
    // The steps of 7 visit all ten artists in turn. Artist texts repeat after 970 copies and
    // titles after 1000, so the sorts meet many ties, but no artist and title occur together twice
    // among the 6000, which leaves the order fully determined.
    for (int n = 0; n < 6000; ++n)
        records.append(copy(artists[(n * 7) % artists.size()] + u' ' + QString::number(n % 97),
            u"Title "_s + QString::number((n * 37) % 1000), [&](RecordItem &r) { r.setReleaseYear(1950 + n % 70); }));
    for (const CollectionSort sort : { CollectionSort::artist, CollectionSort::title, CollectionSort::year }) {
        // A new cache for each field, so the ascending sort starts without keys and the descending
        // one finds them made.
        CollectionSortCache cache;
        EXPECT_EQ(CollectionQuery::sorted(records, sort, true, &cache), CollectionQuery::sorted(records, sort, true))
            << qPrintable(toString(sort));
        // One entry per copy: none skipped and none made twice.
        EXPECT_EQ(cache.size(), records.size());
        EXPECT_EQ(CollectionQuery::sorted(records, sort, false, &cache), CollectionQuery::sorted(records, sort, false))
            << qPrintable(toString(sort));
    }
}

TEST(CollectionQuery, SortCacheFollowsEditsFieldsAndLocale)
{
    QList<RecordItem> records = sortTable();
    // The same cache serves all fields and directions here, so keys made for one field must not be
    // used for the next.
    CollectionSortCache cache;
    for (const CollectionSort sort : allCollectionSorts) {
        for (const bool ascending : { true, false })
            EXPECT_EQ(CollectionQuery::sorted(records, sort, ascending, &cache),
                CollectionQuery::sorted(records, sort, ascending))
                << qPrintable(toString(sort));
    }

    // An edited copy gets a new key; the others keep theirs.
    records[1].setTitle(u"zzz"_s);
    // A key kept from before the edit would still sort this copy by "a", near the front. The size
    // stays the same because the new key replaces the old one.
    EXPECT_EQ(CollectionQuery::sorted(records, CollectionSort::title, true, &cache).last().title(), u"zzz"_s);
    EXPECT_EQ(cache.size(), records.size());

    // A filtered part of the list sorts from the same entries.
    const QList<RecordItem> part = records.mid(2, 3);
    // Sorting three of the copies must not depend on keys for the rest of the list.
    EXPECT_EQ(CollectionQuery::sorted(part, CollectionSort::title, true, &cache),
        CollectionQuery::sorted(part, CollectionSort::title, true));

    // Another locale collates differently: in Swedish Å follows Z.
    const QList<RecordItem> nordic { copy(u"\u00C5se"_s, u"\u00C5"_s), copy(u"Zappa"_s, u"Z"_s) };
    // Under the locale in force here Å sorts as a kind of A and so before Z. This call also leaves
    // keys for both copies in the cache.
    EXPECT_EQ(titles(CollectionQuery::sorted(nordic, CollectionSort::title, true, &cache)),
        (QStringList { u"\u00C5"_s, u"Z"_s }));
    // The cache now holds keys for the same copies and field made under the former locale. Using
    // them again would give Å before Z once more.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    const QStringList swedish = titles(CollectionQuery::sorted(nordic, CollectionSort::title, true, &cache));
    // The default locale is shared by the whole process, so it is set back before the result is
    // compared, and later tests do not sort by Swedish rules.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(swedish, (QStringList { u"Z"_s, u"\u00C5"_s }));

    // Copies repeating an id still sort by their own keys.
    RecordItem twin = records[0];
    // Same id as the first record, but "aaa" instead of "b". A key found by id alone would serve
    // both copies and no longer tell them apart.
    twin.setTitle(u"aaa"_s);
    const QList<RecordItem> twins { records[0], twin };
    EXPECT_EQ(titles(CollectionQuery::sorted(twins, CollectionSort::title, true, &cache)),
        (QStringList { u"aaa"_s, records[0].title() }));
}

TEST(CollectionQuery, ApplyFiltersThenSorts)
{
    const QList<RecordItem> records = sortTable();
    const QList<RecordItem> result
        = CollectionQuery::apply(records, u"abba"_s, CollectionFormatFilter::all, CollectionValueFilter::valued,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::year, false);
    // The search finds both spellings, and both have a value, 2.5 and 10. Sorted by year
    // downwards, 1999 comes first and the copy without a year last.
    EXPECT_EQ(artistsOf(result), (QStringList { u"abba"_s, u"ABBA"_s }));
}

} // namespace
} // namespace sleevebox
