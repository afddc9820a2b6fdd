#include "core/query/collection_search_index.h"
#include "core/values/text.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using test::copy;

namespace {

// Sets a copy's track titles and credited names.
std::function<void(RecordItem &)> music(const QStringList &tracks, const QStringList &credits)
{
    return [=](RecordItem &record) {
        MusicMetadata metadata;
        QList<RecordTrack> list;
        for (const QString &title : tracks)
            list.append(RecordTrack { .title = title });
        metadata.setTracks(list);
        QList<MusicCredit> people;
        for (const QString &name : credits)
            people.append(MusicCredit { .name = name, .role = u"Bass"_s });
        metadata.setCredits(people);
        record.setMusic(metadata);
    };
}

QList<RecordItem> library()
{
    return {
        copy(u"Björk"_s, u"Debut"_s, music({ u"Human Behaviour"_s }, { u"Nellee Hooper"_s })),
        copy(u"Miles Davis"_s, u"Kind of Blue"_s, music({ u"So What"_s, u"Blue in Green"_s }, {})),
        copy(u"Herbie Hancock"_s, u"Takin' Off"_s, music({}, { u"Freddie Hubbard"_s })),
        copy(u"Can"_s, u"Tago Mago"_s, [](RecordItem &r) { r.setNotes(u"Bought in Köln, blue sleeve"_s); }),
        copy(u"Neu!"_s, u"Neu! 75"_s, [](RecordItem &r) { r.setLabel(u"Brain"_s); }),
        // Folded texts beyond Latin-1, between and after Latin-1 ones.
        copy(u"\u5742\u672C\u9F8D\u4E00"_s, u"Blue Orchid"_s, music({ u"\u6226\u573A"_s }, { u"Hosono"_s })),
        copy(u"Mikis"_s, u"\u0395\u03BB\u03B5\u03C5\u03B8\u03B5\u03C1\u03AF\u03B1"_s,
            [](RecordItem &r) { r.setNotes(u"S\u0153ur, blue"_s); }),
        copy(u"Sonic Youth"_s, u"Goo"_s, music({ u"Kool Thing"_s }, { u"Kim Gordon"_s })),
    };
}

} // namespace

// The index answers as the copies' own search matches do: found when the
// searchable text holds the text, in the category of the first match.
TEST(CollectionSearchIndex, MatchesAgreeWithTheCopiesOwnMatches)
{
    const QList<RecordItem> records = library();
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    const QStringList searches { u"blue"_s, u"BJORK"_s, u"human"_s, u"hubbard"_s, u"koln"_s, u"neu! 7"_s, u"brain"_s,
        u"o"_s, u"zzz"_s, u"green so"_s, u"e"_s, u"\u9F8D"_s, u"\u6226\u573A"_s, u"\u03B5\u03BB"_s, u"\u0153"_s,
        u"s\u0153ur"_s, u"hosono"_s, u"kool"_s };
    for (const QString &search : searches) {
        SCOPED_TRACE(search.toStdString());
        const QString key = Text::searchKey(Text::trimmed(search));
        std::vector<CollectionSearchIndex::Found> expected;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const RecordItem &record = records[i];
            const qsizetype slot = index.slotOf(record);
            ASSERT_GE(slot, 0);
            const std::optional<CollectionSearchCategory> found = index.match(slot, key);
            const bool holds = Text::contains(record.searchableText(), search);
            ASSERT_EQ(found.has_value(), holds) << record.artist().toStdString();
            if (holds) {
                EXPECT_EQ(*found, searchMatches(record, search).first().category) << record.artist().toStdString();
                expected.push_back({ slot, *found });
            }
        }
        const std::vector<CollectionSearchIndex::Found> all = index.matchAll(key);
        ASSERT_EQ(all.size(), expected.size());
        for (size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(all[k].slot, expected[k].slot);
            EXPECT_EQ(all[k].category, expected[k].category);
        }
    }
}

TEST(CollectionSearchIndex, AChangedCopyHasNoSlotUntilRebuilt)
{
    QList<RecordItem> records = library();
    const CollectionSearchIndex before = CollectionSearchIndex::build(records);
    records[1].setTitle(u"Sketches of Spain"_s);
    EXPECT_EQ(before.slotOf(records[1]), -1);
    EXPECT_GE(before.slotOf(records[0]), 0);
    const CollectionSearchIndex after = CollectionSearchIndex::build(records, &before);
    const qsizetype slot = after.slotOf(records[1]);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(after.match(slot, u"spain"_s), CollectionSearchCategory::albumTitle);
    EXPECT_FALSE(after.match(slot, u"kind of"_s).has_value());
    EXPECT_EQ(after.match(after.slotOf(records[0]), u"debut"_s), CollectionSearchCategory::albumTitle);
}

TEST(CollectionSearchIndex, AStoppedBuildEndsEarly)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(CollectionSearchIndex::build(library(), nullptr, stop.get_token()).isEmpty());
}

// Where an id repeats, the first copy's text answers, whether the repeat is
// next to it or hundreds of copies later, folded afresh or kept from before.
TEST(CollectionSearchIndex, ARepeatedIdKeepsTheFirstCopysText)
{
    for (const int gap : { 1, 300, 700 }) {
        SCOPED_TRACE(gap);
        QList<RecordItem> records;
        for (int n = 0; n <= gap; ++n)
            records.append(copy(u"Artist %1"_s.arg(n), u"Album %1"_s.arg(n)));
        RecordItem repeat = copy(u"Other"_s, u"Elsewhere"_s);
        repeat.setId(records[0].id());
        records.insert(gap, repeat);
        const CollectionSearchIndex fresh = CollectionSearchIndex::build(records);
        const CollectionSearchIndex kept = CollectionSearchIndex::build(records, &fresh);
        for (const CollectionSearchIndex *index : { &fresh, &kept }) {
            EXPECT_EQ(index->size(), gap + 1);
            EXPECT_EQ(index->text(records[0].id()), records[0].searchableText());
            EXPECT_TRUE(index->containsSearchKey(records[0].id(), u"album 0"_s).value_or(false));
            EXPECT_FALSE(index->containsSearchKey(records[0].id(), u"elsewhere"_s).value_or(true));
            EXPECT_TRUE(index->containsSearchKey(records[gap + 1].id(), u"album %1"_s.arg(gap)).value_or(false));
        }
    }
}

// A search that narrows the last one starts where the last one was found and
// gives what a search from the start gives: for every pair of keys where one
// holds the other, at its front, middle or end, over copies whose text is
// long enough that the first-letter table does not know every letter.
TEST(CollectionSearchIndex, NarrowingFromAShorterKeyAgreesWithAFreshSearch)
{
    QList<RecordItem> records = library();
    records.append(copy(u"Long Notes"_s, u"Far"_s, [](RecordItem &r) {
        r.setNotes(QString(70000, u'x') + u" zebra blue quartz 42"_s);
    }));
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    const QStringList keys { u"b"_s, u"bl"_s, u"blu"_s, u"blue"_s, u"lue"_s, u"ue"_s, u"e"_s, u"ee"_s, u"o"_s,
        u"of"_s, u"of b"_s, u"h"_s, u"hu"_s, u"hub"_s, u"z"_s, u"ze"_s, u"zebra"_s, u"q"_s, u"4"_s, u"42"_s,
        u"!"_s, u"u!"_s, u"eu!"_s, u"x"_s, u"xx"_s, u"xz"_s };
    for (const QString &longer : keys) {
        const CollectionSearchIndex::Needle needle = index.needle(longer);
        for (const RecordItem &record : records) {
            SCOPED_TRACE(longer.toStdString() + " in " + record.artist().toStdString());
            const qsizetype slot = index.slotOf(record);
            ASSERT_GE(slot, 0);
            const std::optional<CollectionSearchIndex::Hit> fresh = index.find(slot, needle);
            ASSERT_EQ(fresh.has_value(), Text::contains(record.searchableText(), longer));
            if (!fresh)
                continue;
            EXPECT_EQ(fresh->category, searchMatches(record, longer).first().category);
            // No shorter hit known: read from the start (the table of first letters aside).
            const std::optional<CollectionSearchIndex::Hit> read
                = index.findNarrowing(slot, needle, CollectionSearchIndex::Hit(), 0);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->first, fresh->first);
            EXPECT_EQ(read->textFirst, fresh->textFirst);
            for (const QString &shorter : keys) {
                const qsizetype at = longer.indexOf(shorter);
                if (at < 0 || shorter == longer)
                    continue;
                const std::optional<CollectionSearchIndex::Hit> before = index.find(slot, index.needle(shorter));
                ASSERT_TRUE(before.has_value()) << shorter.toStdString();
                const std::optional<CollectionSearchIndex::Hit> narrowed
                    = index.findNarrowing(slot, needle, *before, at);
                ASSERT_TRUE(narrowed.has_value()) << shorter.toStdString();
                EXPECT_EQ(narrowed->category, fresh->category) << shorter.toStdString();
                EXPECT_EQ(narrowed->first, fresh->first) << shorter.toStdString();
                EXPECT_EQ(narrowed->textFirst, fresh->textFirst) << shorter.toStdString();
            }
        }
        std::vector<CollectionSearchIndex::Found> expected;
        for (qsizetype slot = 0; slot < index.slotCount(); ++slot) {
            if (const std::optional<CollectionSearchIndex::Hit> hit = index.find(slot, needle))
                expected.push_back({ slot, hit->category, hit->first, hit->textFirst });
        }
        const std::vector<CollectionSearchIndex::Found> all = index.matchAll(longer);
        ASSERT_EQ(all.size(), expected.size()) << longer.toStdString();
        for (size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(all[k].slot, expected[k].slot) << longer.toStdString();
            EXPECT_EQ(all[k].category, expected[k].category) << longer.toStdString();
            EXPECT_EQ(all[k].first, expected[k].first) << longer.toStdString();
            EXPECT_EQ(all[k].textFirst, expected[k].textFirst) << longer.toStdString();
        }
    }
}

// Keys placed at every offset of a run of fillers, after near misses (the
// key's first and last units without its middle, its units apart): found
// exactly where a plain search of the folded text finds them, by a fresh
// search, a narrowing one and the pass over the whole index.
TEST(CollectionSearchIndex, KeysAtEveryOffsetAreFoundWhereAPlainSearchFindsThem)
{
    struct Case {
        QString key;
        QString decoy; // near misses written before the key
    };
    const QList<Case> cases {
        { u"qz"_s, u"q z qq zz"_s },
        { u"qzq"_s, u"qqq zqz qzz"_s },
        { u"qwzk"_s, u"qxzk qwzz kqwz"_s },
        { u"zz"_s, u"z z"_s },
        { u"q q"_s, u"qq q-q"_s },
        { u"jkqzwv"_s, u"jkqzw jkqzwx kqzwv"_s },
    };
    for (const Case &item : cases) {
        QList<RecordItem> records;
        for (int padding = 0; padding <= 40; ++padding) {
            const QString notes = item.decoy + QString(padding, u'.') + item.key + QString(padding % 9, u'.');
            records.append(copy(u"Aa"_s, u"Bb %1"_s.arg(padding), [&](RecordItem &r) { r.setNotes(notes); }));
        }
        records.append(copy(u"Aa"_s, u"Bb"_s, [&](RecordItem &r) { r.setNotes(item.decoy); }));
        const CollectionSearchIndex index = CollectionSearchIndex::build(records);
        const QString key = Text::searchKey(item.key);
        const CollectionSearchIndex::Needle needle = index.needle(key);
        std::vector<CollectionSearchIndex::Found> expected;
        for (const RecordItem &record : std::as_const(records)) {
            SCOPED_TRACE(item.key.toStdString() + " in " + record.title().toStdString());
            const qsizetype slot = index.slotOf(record);
            ASSERT_GE(slot, 0);
            const QStringView text = *index.searchKey(record.id());
            const qsizetype at = text.indexOf(key);
            const std::optional<CollectionSearchIndex::Hit> hit = index.find(slot, needle);
            ASSERT_EQ(hit.has_value(), at >= 0);
            if (!hit)
                continue;
            // The searchable text starts where the slot's first unit of it is found.
            const std::optional<CollectionSearchIndex::Hit> start = index.find(slot, index.needle(text.left(1)));
            ASSERT_TRUE(start.has_value());
            EXPECT_EQ(hit->textFirst - start->textFirst, at);
            const std::optional<CollectionSearchIndex::Hit> read
                = index.findNarrowing(slot, needle, CollectionSearchIndex::Hit(), 0);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->first, hit->first);
            EXPECT_EQ(read->textFirst, hit->textFirst);
            expected.push_back({ slot, hit->category, hit->first, hit->textFirst });
        }
        const std::vector<CollectionSearchIndex::Found> all = index.matchAll(key);
        ASSERT_EQ(all.size(), expected.size()) << item.key.toStdString();
        for (size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(all[k].slot, expected[k].slot);
            EXPECT_EQ(all[k].first, expected[k].first);
            EXPECT_EQ(all[k].textFirst, expected[k].textFirst);
        }
    }
}

// Each copy's folded searchable text, whether kept a byte a unit or in UTF-16,
// and whether reused from a previous index or folded anew, reads back as a
// fresh fold of the copy and answers containment as that fold does.
TEST(CollectionSearchIndex, KeptTextsOfEveryWidthAgreeWithAFreshFold)
{
    const QList<RecordItem> original = library();
    QList<RecordItem> records = original;
    const CollectionSearchIndex first = CollectionSearchIndex::build(records);
    // A narrow copy turned wide, a wide one turned narrow, a narrow one changed.
    records[0].setTitle(u"\u30C7\u30D3\u30E5\u30FC"_s);
    records[5].setArtist(u"Ryuichi Sakamoto"_s);
    records[2].setNotes(u"Blue Note reissue"_s);
    const CollectionSearchIndex rebuilt = CollectionSearchIndex::build(records, &first);
    const QStringList needles { u"blue"_s, u"\u30D3"_s, u"\u9F8D"_s, u"sakamoto"_s, u"\u0153"_s, u"ur, b"_s, u"e"_s,
        u"note r"_s, u"debut"_s, u"\u03B5"_s };
    for (const CollectionSearchIndex *index : { &first, &rebuilt }) {
        const QList<RecordItem> &shown = index == &first ? original : records;
        for (const RecordItem &record : shown) {
            SCOPED_TRACE(record.artist().toStdString());
            const QString fresh = Text::searchKey(record.searchableText());
            EXPECT_EQ(index->searchKey(record.id()), fresh);
            for (const QString &needle : needles)
                EXPECT_EQ(index->containsSearchKey(record.id(), needle), Text::containsSearchKey(fresh, needle))
                    << needle.toStdString();
        }
        for (const QString &needle : needles) {
            std::vector<qsizetype> expected;
            for (qsizetype slot = 0; slot < index->slotCount(); ++slot) {
                if (index->find(slot, index->needle(needle)))
                    expected.push_back(slot);
            }
            std::vector<qsizetype> all;
            for (const CollectionSearchIndex::Found &found : index->matchAll(needle))
                all.push_back(found.slot);
            EXPECT_EQ(all, expected) << needle.toStdString();
        }
    }
    EXPECT_FALSE(rebuilt.searchKey(QUuid::createUuid()).has_value());
    EXPECT_FALSE(rebuilt.containsSearchKey(QUuid::createUuid(), u"blue"_s).has_value());
}

namespace {

// The library with copies whose fields lie far into a long text, and copies
// enough to fill several blocks of the index, narrow and wide.
QList<RecordItem> largeLibrary()
{
    QList<RecordItem> records = library();
    const auto withMusic = [](const QString &notes, const QStringList &tracks, const QStringList &credits) {
        return [=](RecordItem &record) {
            music(tracks, credits)(record);
            record.setNotes(notes);
        };
    };
    // The text holds the title before the artist, and credits before tracks.
    records.append(
        copy(u"Blue Ensemble"_s, u"Blue Train"_s, withMusic(u"blue"_s, { u"Blue Moon"_s }, { u"Blue Boy"_s })));
    records.append(copy(u"Trio"_s, u"Night"_s, withMusic(QString(), { u"Blue Moon"_s }, { u"Blue Boy"_s })));
    records.append(copy(u"Far Fields"_s, u"Blue Horizon"_s,
        withMusic(QString(70000, u'x') + u" blue"_s, { u"Blue Night"_s, u"Zebra Dawn"_s }, { u"Kim Blue"_s })));
    for (int n = 0; n < 400; ++n) {
        const QString artist = n % 7 ? u"Artist %1"_s.arg(n % 23) : u"\u5742\u672C %1"_s.arg(n);
        records.append(copy(artist, u"Album %1 blue"_s.arg(n),
            withMusic(QString(900, QChar(u'a' + n % 26)) + u" night %1"_s.arg(n),
                { u"Night Train"_s, u"Blue %1"_s.arg(n) }, { u"Zed %1"_s.arg(n % 5), artist })));
    }
    return records;
}

// The pass over the whole index finds what each slot's own search found.
void expectSameFinds(
    const std::vector<CollectionSearchIndex::Found> &all, const std::vector<CollectionSearchIndex::Found> &expected)
{
    ASSERT_EQ(all.size(), expected.size());
    for (size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(all[k].slot, expected[k].slot);
        EXPECT_EQ(all[k].category, expected[k].category);
        EXPECT_EQ(all[k].first, expected[k].first);
        EXPECT_EQ(all[k].textFirst, expected[k].textFirst);
    }
}

} // namespace

// Copies spread over blocks of the index, and fields far into a long text,
// answer as their own matches do, and the pass over the whole index agrees
// with each copy's search.
TEST(CollectionSearchIndex, CopiesOverManyBlocksAgreeWithTheirOwnMatches)
{
    const QList<RecordItem> records = largeLibrary();
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    const CollectionSearchIndex rebuilt = CollectionSearchIndex::build(records, &index);
    for (const QString &search : { u"blue"_s, u"night"_s, u"zed 3"_s, u"\u672C 1"_s, u"zebra"_s, u"x blue"_s,
             u"artist 2"_s, u"a n"_s, u"7"_s, u"z"_s }) {
        SCOPED_TRACE(search.toStdString());
        const QString key = Text::searchKey(search);
        for (const CollectionSearchIndex *built : { &index, &rebuilt }) {
            std::vector<CollectionSearchIndex::Found> expected;
            for (const RecordItem &record : records) {
                const qsizetype slot = built->slotOf(record);
                ASSERT_GE(slot, 0);
                const std::optional<CollectionSearchIndex::Hit> hit = built->find(slot, built->needle(key));
                ASSERT_EQ(hit.has_value(), Text::contains(record.searchableText(), search))
                    << record.title().toStdString();
                if (!hit)
                    continue;
                EXPECT_EQ(hit->category, searchMatches(record, search).first().category)
                    << record.title().toStdString();
                expected.push_back({ slot, hit->category, hit->first, hit->textFirst });
            }
            expectSameFinds(built->matchAll(key), expected);
        }
    }
}

// The windows at a hit hold the text there: the key itself at both offsets,
// and a longer key that starts both windows is found at the same offsets,
// while one that starts neither is found elsewhere or not at all.
TEST(CollectionSearchIndex, WindowsHoldTheTextAtTheirHit)
{
    const QList<RecordItem> records = largeLibrary();
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    constexpr qsizetype length = CollectionSearchIndex::windowLength;
    const QStringList keys { u"b"_s, u"bl"_s, u"blu"_s, u"blue"_s, u"blue n"_s, u"blue h"_s, u"k"_s, u"ki"_s, u"kim"_s,
        u"kim b"_s, u"z"_s, u"ze"_s, u"zeb"_s, u"zed"_s, u"zed 1"_s, u"n"_s, u"ni"_s, u"night t"_s, u"night 1"_s,
        u"\u672C"_s, u"\u672C 7"_s, u"x"_s, u"x b"_s, u"e"_s };
    for (const RecordItem &record : records) {
        const qsizetype slot = index.slotOf(record);
        ASSERT_GE(slot, 0);
        for (const QString &key : keys) {
            SCOPED_TRACE(key.toStdString() + " in " + record.title().toStdString());
            const std::optional<CollectionSearchIndex::Hit> hit = index.find(slot, index.needle(key));
            if (!hit)
                continue;
            std::array<char16_t, 2 * length> window {};
            index.window(slot, *hit, window.data());
            const QStringView first(window.data(), length);
            const QStringView textFirst(window.data() + length, length);
            EXPECT_TRUE(first.startsWith(key)) << first.toString().toStdString();
            EXPECT_TRUE(textFirst.startsWith(key)) << textFirst.toString().toStdString();
            for (const QString &longer : keys) {
                if (longer.size() <= key.size() || !longer.startsWith(key) || longer.size() > length)
                    continue;
                const std::optional<CollectionSearchIndex::Hit> found = index.find(slot, index.needle(longer));
                const bool startsBoth = first.startsWith(longer) && textFirst.startsWith(longer);
                if (startsBoth) {
                    ASSERT_TRUE(found.has_value()) << longer.toStdString();
                    EXPECT_EQ(found->first, hit->first) << longer.toStdString();
                    EXPECT_EQ(found->textFirst, hit->textFirst) << longer.toStdString();
                } else if (found) {
                    EXPECT_EQ(first.startsWith(longer), found->first == hit->first) << longer.toStdString();
                    EXPECT_EQ(textFirst.startsWith(longer), found->textFirst == hit->textFirst) << longer.toStdString();
                }
            }
        }
    }
}

namespace {

// Copies over several blocks of the index, some folded beyond Latin-1; the
// last ones hold a unit often that no other copy holds.
QList<RecordItem> blocksOfCopies(int count)
{
    QList<RecordItem> records;
    for (int n = 0; n < count; ++n) {
        const QString artist = n % 9 ? u"Artist %1"_s.arg(n % 31) : u"\u5742\u672C %1"_s.arg(n);
        const QString often = n >= count - 200 ? QString(50, u'\u9F8D') : QString();
        records.append(copy(artist, u"Album %1"_s.arg(n), [n, often](RecordItem &r) {
            r.setNotes(u"night %1 "_s.arg(n) + QString(n % 40, QChar(u'a' + n % 26)) + often);
        }));
    }
    return records;
}

// Builds that fold many blocks at once, fresh or between blocks kept from the
// last index, give each copy its own slot in order and its own text.
TEST(CollectionSearchIndex, CopiesFoldedManyBlocksAtOnceKeepTheirOrderAndText)
{
    QList<RecordItem> records = blocksOfCopies(5000);
    const CollectionSearchIndex fresh = CollectionSearchIndex::build(records);
    QList<RecordItem> edited = records;
    for (qsizetype at = 3; at < edited.size(); at += 1024)
        edited[at].setNotes(u"edited zebra"_s);
    const CollectionSearchIndex rebuilt = CollectionSearchIndex::build(edited, &fresh);
    for (const auto &[index, copies] :
        { std::pair { &fresh, &records }, std::pair { &rebuilt, &edited } }) {
        ASSERT_EQ(index->slotCount(), copies->size());
        for (qsizetype i = 0; i < copies->size(); ++i) {
            const RecordItem &record = (*copies)[i];
            ASSERT_EQ(index->slotOf(record), i);
            for (const QString &search : { u"night %1 "_s.arg(i), u"zebra"_s, u"album 4"_s }) {
                const bool found = index->find(i, index->needle(Text::searchKey(search))).has_value();
                ASSERT_EQ(found, Text::contains(record.searchableText(), search)) << i << " " << search.toStdString();
            }
        }
    }
}

// The rebuilt index numbers, folds and counts as a fresh one of the same copies.
void expectSameAsFresh(const CollectionSearchIndex &rebuilt, const QList<RecordItem> &records)
{
    const CollectionSearchIndex fresh = CollectionSearchIndex::build(records);
    ASSERT_EQ(rebuilt.slotCount(), fresh.slotCount());
    ASSERT_EQ(rebuilt.size(), fresh.size());
    for (const RecordItem &record : records) {
        ASSERT_EQ(rebuilt.slotOf(record), fresh.slotOf(record)) << record.title().toStdString();
        ASSERT_EQ(rebuilt.slotOfID(record.id()), fresh.slotOfID(record.id()));
        ASSERT_EQ(rebuilt.searchKey(record.id()), fresh.searchKey(record.id()));
    }
    // The rarest unit of a key follows the counts of the copies indexed now.
    for (const QString &key :
        { u"a"_s, u"night 1"_s, u"album 7"_s, u"\u672C"_s, u"\u672C\u9F8D"_s, u"t 3"_s, u"zq"_s, u"ed"_s }) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(rebuilt.needle(key).rarest, fresh.needle(key).rarest);
        expectSameFinds(rebuilt.matchAll(key), fresh.matchAll(key));
    }
}

} // namespace

// A rebuild keeps what did not change and agrees with a fresh build, whatever
// the change: an edit, copies added, removed or moved, an id repeated before
// copies kept from before, and each change on top of the last.
TEST(CollectionSearchIndex, ARebuildAgreesWithAFreshBuildAfterAnyChange)
{
    using Change = std::function<void(QList<RecordItem> &)>;
    const std::vector<std::pair<const char *, Change>> changes {
        { "edit", [](QList<RecordItem> &r) { r[700].setNotes(u"edited, far longer than before"_s); } },
        { "edit beyond Latin-1", [](QList<RecordItem> &r) { r[5].setTitle(u"\u30C7\u30D3\u30E5\u30FC"_s); } },
        { "added first", [](QList<RecordItem> &r) { r.prepend(copy(u"New"_s, u"Front"_s)); } },
        { "added last", [](QList<RecordItem> &r) { r.append(copy(u"New"_s, u"Back"_s)); } },
        { "removed", [](QList<RecordItem> &r) { r.removeAt(600); } },
        { "removed at the end", [](QList<RecordItem> &r) { r.resize(r.size() - 300); } },
        { "moved", [](QList<RecordItem> &r) { r.move(100, 1200); } },
        { "repeated id",
            [](QList<RecordItem> &r) {
                RecordItem repeat = copy(u"Repeat"_s, u"Elsewhere"_s);
                repeat.setId(r[1300].id());
                r.insert(20, repeat);
            } },
        // Up to the start of a block (blocks hold a power of two of copies, at most 1024).
        { "removed at the front", [](QList<RecordItem> &r) { r.remove(0, 1024); } },
    };
    const QList<RecordItem> original = blocksOfCopies(1700);
    const CollectionSearchIndex first = CollectionSearchIndex::build(original);
    QList<RecordItem> chained = original;
    CollectionSearchIndex last = first;
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        QList<RecordItem> records = original;
        change(records);
        expectSameAsFresh(CollectionSearchIndex::build(records, &first), records);
        change(chained);
        last = CollectionSearchIndex::build(chained, &last);
        expectSameAsFresh(last, chained);
    }
}
