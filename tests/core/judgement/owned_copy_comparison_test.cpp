/*
 * Checks the side-by-side comparison of owned copies: which records it accepts, the text shown for
 * each field, which fields and tracks differ, and whether it still fits the library. The helpers
 * build copies that are alike except for their ids, so a reported difference comes from the change
 * a test made. OwnedCopyComparison::make() comes first and gives nothing for fewer than two
 * distinct copies. The comparison keeps the records it was made from, and isCurrent() and
 * saleCopies() hold them against a library passed in later.
 */
#include "core/judgement/owned_copy_comparison.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Pads n with zeros to twelve decimal digits, so uuid(7) ends in 000000000007.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// Dereferences the parse result without a check, so the text must be a valid decimal.
Decimal amount(const char16_t *text)
{
    return *Decimal::fromString(QStringView(text));
}

// Copies made with different numbers differ in nothing but their id, and so have no differing
// fields until a test edits one.
RecordItem copy(int n)
{
    RecordItem record;
    record.setId(uuid(n));
    record.setArtist(u"Nick Drake"_s);
    record.setTitle(u"Pink Moon"_s);
    record.setFormat(MediaFormat::vinyl);
    record.setUpdatedAt(Timestamp(100));
    return record;
}

// Each row is a title and whether it is a heading. The row's position is the offset that
// additionalTrackOffsets() reports, headings included.
RecordItem withTracks(RecordItem record, const QList<std::pair<QString, bool>> &rows)
{
    QList<RecordTrack> tracks;
    for (const auto &[title, heading] : rows) {
        RecordTrack track;
        track.title = title;
        track.isHeading = heading;
        tracks.append(track);
    }
    // The music data is read, changed and set back, so that whatever else it holds is kept.
    MusicMetadata music = record.music();
    music.setTracks(tracks);
    record.setMusic(music);
    return record;
}

QList<std::pair<QString, bool>> titles(const QStringList &names)
{
    QList<std::pair<QString, bool>> rows;
    for (const QString &name : names)
        rows.append({ name, false });
    return rows;
}

TEST(OwnedCopyComparison, NeedsTwoDistinctCopies)
{
    const RecordItem a = copy(1);
    const RecordItem b = copy(2);
    // The repeated copy is dropped and the order of the rest is kept, which leaves a and b.
    const auto pair = OwnedCopyComparison::make({ a, a, b });
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->records(), (QList<RecordItem> { a, b }));
    EXPECT_FALSE(OwnedCopyComparison::make({ a }).has_value());
    EXPECT_FALSE(OwnedCopyComparison::make({ a, a }).has_value());
    EXPECT_FALSE(OwnedCopyComparison::make({}).has_value());
    // Comparing the same copies again still gives a comparison with an id of its own.
    EXPECT_NE(OwnedCopyComparison::make({ a, b })->id(), pair->id());
}

TEST(OwnedCopyComparison, FieldTexts)
{
    RecordItem record = copy(1);
    record.setReleaseYear(1972);
    record.setCountry(u"UK"_s);
    // The two barcode forms differ in their space, which shows that the original one is displayed.
    record.setBarcodeOriginal(u"0 12345"_s);
    record.setBarcodeNormalized(u"012345"_s);
    record.setCondition(MediaCondition::veryGoodPlus);
    record.setStorageStatus(RecordStorageStatus::inStorage);
    record.setRecordCount(1);
    // There is no median here, so the low end is shown: 10.00 to 30 becomes "10 EUR", with the
    // trailing zeros dropped.
    PriceRange value;
    value.currency = u"EUR"_s;
    value.low = amount(u"10.00");
    value.high = amount(u"30");
    record.setValue(value);
    record.setPurchasePrice(amount(u"7.50"));
    // The currency is trimmed for display, so 7.50 with " GBP " reads "7.5 GBP".
    record.setPurchaseCurrency(u" GBP "_s);
    // A listing without a price still counts as listed, while the asking price stays an empty
    // text.
    record.setSaleListing(SaleListing(std::nullopt, u"EUR"_s, Timestamp(1), QString(), QString()));
    record.setDiscogsReleaseID(123);

    const struct {
        OwnedCopyField field;
        QString label;
        QString text;
    } cases[] = {
        { OwnedCopyField::artist, u"Artist"_s, u"Nick Drake"_s },
        { OwnedCopyField::format, u"Format"_s, u"Vinyl"_s },
        { OwnedCopyField::year, u"Edition year"_s, u"1972"_s },
        { OwnedCopyField::country, u"Country"_s, u"UK"_s },
        { OwnedCopyField::barcode, u"Barcode"_s, u"0 12345"_s },
        { OwnedCopyField::media, u"Media grade"_s, u"Very Good+"_s },
        { OwnedCopyField::sleeve, u"Sleeve grade"_s, u"Unknown"_s },
        { OwnedCopyField::storage, u"Storage status"_s, u"In Storage"_s },
        { OwnedCopyField::matrix, u"Matrix / Runout"_s, QString() },
        { OwnedCopyField::pressing, u"Pressing identification"_s, u"Unresolved"_s },
        { OwnedCopyField::discs, u"Disc count"_s, u"1"_s },
        { OwnedCopyField::value, u"Recorded value"_s, u"10 EUR"_s },
        { OwnedCopyField::paid, u"Paid"_s, u"7.5 GBP"_s },
        { OwnedCopyField::asking, u"Asking price"_s, QString() },
        { OwnedCopyField::listing, u"Sale listing"_s, u"Listed"_s },
        { OwnedCopyField::discogs, u"Discogs release"_s, u"123"_s },
        { OwnedCopyField::musicBrainz, u"MusicBrainz release"_s, QString() },
    };
    // Each label must also lead back to its field, so changing a label affects both directions.
    for (const auto &c : cases) {
        EXPECT_EQ(toString(c.field), c.label);
        EXPECT_EQ(ownedCopyFieldFromString(c.label), c.field);
        EXPECT_EQ(OwnedCopyFields::value(c.field, record), c.text) << qPrintable(c.label);
    }
    EXPECT_EQ(ownedCopyFieldFromString(u"Notes"), std::nullopt);

    // Missing numbers give an empty text and not a zero, whereas a missing sale listing is spelt
    // out in words.
    const RecordItem plain = copy(2);
    for (OwnedCopyField field : { OwnedCopyField::value, OwnedCopyField::paid, OwnedCopyField::asking,
             OwnedCopyField::year, OwnedCopyField::discs })
        EXPECT_EQ(OwnedCopyFields::value(field, plain), QString()) << qPrintable(toString(field));
    EXPECT_EQ(OwnedCopyFields::value(OwnedCopyField::listing, plain), u"Not listed"_s);
}

TEST(OwnedCopyComparison, DifferingFieldsFollowTheShownTexts)
{
    using Change = std::function<void(RecordItem &)>;
    // The lambda keeps just the pointer, which stays valid because the callers pass string
    // literals.
    const auto listedAt = [](const char16_t *price) -> Change {
        return [price](RecordItem &r) {
            r.setSaleListing(SaleListing(amount(price), u"EUR"_s, Timestamp(1), QString(), QString()));
        };
    };
    const auto valued = [](const char16_t *low, const char16_t *median) -> Change {
        return [low, median](RecordItem &r) {
            PriceRange value;
            value.currency = u"EUR"_s;
            value.low = amount(low);
            value.median = amount(median);
            r.setValue(value);
        };
    };
    // Fields differ when their shown texts differ. Prices of 20 and 20.00 both read "20 EUR", and
    // values with lows of 5 and 8 but a median of 15 show the same median. Two listings at
    // different prices differ in the asking price alone, as both read "Listed".
    const struct {
        const char *name;
        Change first;
        Change second;
        QSet<OwnedCopyField> differing;
    } cases[] = {
        { "only the update time", [](RecordItem &) {}, [](RecordItem &r) { r.setUpdatedAt(Timestamp(999)); }, {} },
        { "listed at different prices", listedAt(u"20"), listedAt(u"25"), { OwnedCopyField::asking } },
        { "equal prices in other spellings", listedAt(u"20"), listedAt(u"20.00"), {} },
        { "same median, other low", valued(u"5", u"15"), valued(u"8", u"15"), {} },
        { "grades and location", [](RecordItem &r) { r.setCondition(MediaCondition::mint); },
            [](RecordItem &r) { r.setLocation(u"Box 2"_s); }, { OwnedCopyField::media, OwnedCopyField::location } },
    };
    for (const auto &c : cases) {
        RecordItem a = copy(1);
        RecordItem b = copy(2);
        c.first(a);
        c.second(b);
        EXPECT_EQ(OwnedCopyComparison::make({ a, b })->differingFields(), c.differing) << c.name;
    }
}

TEST(OwnedCopyComparison, AdditionalTracks)
{
    // The base tracks sit at offsets 0, 1 and 2, which the expected sets below refer to.
    const RecordItem base = withTracks(copy(1), titles({ u"Pink Moon"_s, u"Place to Be"_s, u"Road"_s }));
    // The copy is always linked to Discogs release 7, and the argument says which release its
    // music data came from. With "8" the two disagree, and the track list is not used for
    // comparison.
    const auto discogsMusicOf = [](RecordItem record, const QString &release) {
        MusicMetadata music = record.music();
        music.setSource(LookupSource::discogs);
        music.setSourceReleaseID(release);
        record.setMusic(music);
        record.setDiscogsReleaseID(7);
        return record;
    };
    // Titles match regardless of order, case and runs of white space, and each track can be
    // matched once. With "pink moon" a second time at offset 3, the base's single "Pink Moon" is
    // already taken, so the repeat is additional. Headings are not matched but still count in
    // offsets, which moves "Bonus" from 3 to 4. One untitled track makes the whole list
    // incomparable.
    const struct {
        const char *name;
        RecordItem second;
        bool comparable;
        QSet<qsizetype> firstAdditional;
        QSet<qsizetype> secondAdditional;
    } cases[] = {
        { "same titles in another order, case and spacing",
            withTracks(copy(2), titles({ u"road"_s, u" PINK  moon"_s, u"Place\nto Be"_s })), true, {}, {} },
        { "one extra track", withTracks(copy(2), titles({ u"Pink Moon"_s, u"Place to Be"_s, u"Road"_s, u"Bonus"_s })),
            true, {}, { 3 } },
        { "a heading shifts the position",
            withTracks(copy(2),
                { { u"Side A"_s, true }, { u"Pink Moon"_s, false }, { u"Place to Be"_s, false }, { u"Road"_s, false },
                    { u"Bonus"_s, false } }),
            true, {}, { 4 } },
        { "a title twice on one copy: the second is additional",
            withTracks(copy(2), titles({ u"Pink Moon"_s, u"Place to Be"_s, u"Road"_s, u"pink moon"_s })), true, {},
            { 3 } },
        { "a track missing on the second copy", withTracks(copy(2), titles({ u"Pink Moon"_s, u"Road"_s })), true, { 1 },
            {} },
        { "music data of the copy's own Discogs release",
            discogsMusicOf(withTracks(copy(2), titles({ u"Pink Moon"_s, u"Place to Be"_s, u"Road"_s })), u"7"_s), true,
            {}, {} },
        { "music data of another Discogs release",
            discogsMusicOf(withTracks(copy(2), titles({ u"Pink Moon"_s, u"Place to Be"_s, u"Road"_s })), u"8"_s), false,
            {}, {} },
        { "only headings", withTracks(copy(2), { { u"Side A"_s, true } }), false, {}, {} },
        { "no tracks", copy(2), false, {}, {} },
        { "an untitled track", withTracks(copy(2), titles({ u"Pink Moon"_s, u" \t"_s })), false, {}, {} },
    };
    for (const auto &c : cases) {
        const auto comparison = OwnedCopyComparison::make({ base, c.second });
        ASSERT_TRUE(comparison.has_value()) << c.name;
        EXPECT_EQ(comparison->trackListsComparable(), c.comparable) << c.name;
        if (!c.comparable) {
            EXPECT_TRUE(comparison->additionalTrackOffsets().isEmpty()) << c.name;
            continue;
        }
        // Both copies have an entry even when nothing is additional, so an empty set is expected
        // and not a missing key.
        const QHash<QUuid, QSet<qsizetype>> expected { { base.id(), c.firstAdditional },
            { c.second.id(), c.secondAdditional } };
        EXPECT_EQ(comparison->additionalTrackOffsets(), expected) << c.name;
    }
}

TEST(OwnedCopyComparison, CurrentnessAndSaleCopies)
{
    const RecordItem a = copy(1);
    const RecordItem b = copy(2);
    const RecordItem c = copy(3);
    const RecordItem outside = copy(4);
    // The library is in another order and holds a copy that is not compared. Neither makes the
    // comparison out of date.
    const QList<RecordItem> library { outside, c, b, a };
    const auto comparison = OwnedCopyComparison::make({ a, b, c });
    ASSERT_TRUE(comparison.has_value());
    EXPECT_TRUE(comparison->isCurrent(library));

    // The id is unchanged and just the update time moves, which is enough to end currentness.
    RecordItem edited = b;
    edited.setUpdatedAt(Timestamp(200));
    const QList<RecordItem> afterEdit { outside, c, edited, a };
    const QList<RecordItem> afterDelete { outside, c, a };

    // The choice is all or nothing. One id outside the comparison refuses it, and so does an edit
    // or deletion of b even when only a is chosen. The chosen copies come back in comparison
    // order, a before c, although this library lists c first.
    const struct {
        const char *name;
        QSet<QUuid> ids;
        QList<RecordItem> library;
        std::optional<QList<RecordItem>> chosen;
    } cases[] = {
        { "chosen copies in comparison order", { c.id(), a.id() }, library, QList<RecordItem> { a, c } },
        { "no ids", {}, library, std::nullopt },
        { "an id outside the comparison", { a.id(), outside.id() }, library, std::nullopt },
        { "a compared copy was edited", { a.id() }, afterEdit, std::nullopt },
        { "a compared copy was deleted", { a.id() }, afterDelete, std::nullopt },
    };
    for (const auto &k : cases)
        EXPECT_EQ(comparison->saleCopies(k.ids, k.library), k.chosen) << k.name;
    EXPECT_FALSE(comparison->isCurrent(afterEdit));
    EXPECT_FALSE(comparison->isCurrent(afterDelete));
}

} // namespace
} // namespace sleevebox
