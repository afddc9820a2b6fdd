/*
 * Tests how owned copies are matched against a record or a scanned barcode, and how each match is
 * graded. Barcodes and countries are first reduced to keys, so that different spellings compare
 * equal and unusable text gives no key. matches grades each copy against one query record, while
 * matchesForBarcode finds the copies carrying the code and uses them to look for related ones. The
 * fixtures start as the same album, so each difference in a result comes from a field the case
 * changed. The last test holds the sentences shown for the kinds.
 */
#include "core/judgement/shopping_check.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Kind = ShoppingMatch::Kind;

// Pads n with zeros to the twelve decimal digits of the last group, so uuid(2) ends in
// 000000000002. n must not be negative, or the sign would spoil the text.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// Artist, title and format are the same for each n, so two unchanged copies match as Kind::album.
// The barcode is stored as given, without normalising, which leaves the padding to the code under
// test.
RecordItem copy(int n, const QString &barcode = QString())
{
    RecordItem record;
    record.setId(uuid(n));
    record.setArtist(u"Joni Mitchell"_s);
    record.setTitle(u"Blue"_s);
    record.setFormat(MediaFormat::vinyl);
    record.setBarcodeNormalized(barcode);
    return record;
}

// A key has 14 digits, filled with zeros from the left after spaces and hyphens are dropped. "5
// 012345-678900" becomes 5012345678900 and then 05012345678900, and the 12- and 13-digit forms of
// 036000291452 meet in 00036000291452. Other characters are not skipped: a letter, a full-width
// digit or an en dash leaves the whole text without a key, as does a length of 10.
TEST(ShoppingCheck, BarcodeKey)
{
    const struct {
        QString text;
        std::optional<QString> key;
    } cases[] = {
        { u"5 012345-678900"_s, u"05012345678900"_s },
        { u"036000291452"_s, u"00036000291452"_s },
        { u"0036000291452"_s, u"00036000291452"_s },
        { u"96385074"_s, u"00000096385074"_s },
        { u"50123456789012"_s, u"50123456789012"_s },
        { u"\t0360\n0029 1452\u00A0"_s, u"00036000291452"_s },
        { u"1234567890"_s, std::nullopt },
        { u"03600029145X"_s, std::nullopt },
        { u"\uFF10\uFF13\uFF16000291452"_s, std::nullopt }, // full-width digits
        { u"036000\u2013291452"_s, std::nullopt }, // an en dash is not a hyphen-minus
        { QString(), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShoppingCheck::barcodeKey(c.text), c.key) << qPrintable(c.text);
}

// Names, codes and aliases meet in one upper-case key, for example "UK", "gb" and " United Kingdom
// " in GB. Regions wider than a country have keys as well, such as XE and XW. Text that names no
// known place has no key, and a missing key cannot make two copies differ: Atlantis against GB
// still grades as album below.
TEST(ShoppingCheck, CountryKey)
{
    const struct {
        QString country;
        std::optional<QString> key;
    } cases[] = {
        { u"UK"_s, u"GB"_s },
        { u"gb"_s, u"GB"_s },
        { u" United Kingdom "_s, u"GB"_s },
        { u"Europe"_s, u"XE"_s },
        { u"EU"_s, u"XE"_s },
        { u"European Union"_s, u"XE"_s },
        { u"XE"_s, u"XE"_s },
        { u"Worldwide"_s, u"XW"_s },
        { u"Scandinavia"_s, u"SCANDINAVIA"_s },
        { u"Germany"_s, u"DE"_s },
        { u"usa"_s, u"US"_s },
        { u"419"_s, u"419"_s },
        { QString(), std::nullopt },
        { u"Unknown"_s, std::nullopt },
        { u"Atlantis"_s, std::nullopt },
        { u"ZZ"_s, std::nullopt },
        { u"XA"_s, std::nullopt },
        { u"QQ"_s, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShoppingCheck::countryKey(c.country), c.key) << qPrintable(c.country);
}

TEST(ShoppingCheck, ClassifiesEachOwnedCopy)
{
    using Change = std::function<void(RecordItem &)>;
    const auto none = [](RecordItem &) {};
    // The returned function runs after this call has ended, so it captures the text by value. A
    // captured reference would dangle.
    const auto country = [](const QString &text) -> Change { return [text](RecordItem &r) { r.setCountry(text); }; };
    const auto year = [](std::optional<qint64> y) -> Change { return [y](RecordItem &r) { r.setReleaseYear(y); }; };
    const auto format = [](MediaFormat f) -> Change { return [f](RecordItem &r) { r.setFormat(f); }; };
    const auto discogs
        = [](std::optional<qint64> id) -> Change { return [id](RecordItem &r) { r.setDiscogsReleaseID(id); }; };
    const auto musicBrainz
        = [](const QString &id) -> Change { return [id](RecordItem &r) { r.setMusicBrainzReleaseID(id); }; };
    const auto barcode
        = [](const QString &code) -> Change { return [code](RecordItem &r) { r.setBarcodeNormalized(code); }; };
    const auto album = [](const QString &artist, const QString &title) -> Change {
        return [artist, title](RecordItem &r) {
            r.setArtist(artist);
            r.setTitle(title);
        };
    };
    // The letters in it matter, as toUpper must yield a different text for the case that ignores
    // case. The id it is contrasted with differs in the last digit alone.
    const QString mb = u"8a7c4b4e-1111-4222-8333-944455556666"_s;
    const struct {
        const char *name;
        Change query;
        Change owned;
        // Without a value the copies must not match. otherEdition needs a difference known on both
        // sides: 1971 against 1972 gives it, while a missing year or MediaFormat::other falls back
        // to album. A Discogs id of 0 counts as no id, so two zeros do not link the copies.
        std::optional<Kind> kind;
    } cases[] = {
        { "same barcode, same album", barcode(u"036000291452"_s), barcode(u"036000291452"_s), Kind::barcode },
        { "12 digits against 13 with a leading zero", barcode(u"036000291452"_s), barcode(u"0036000291452"_s),
            Kind::barcode },
        { "same barcode, another album", barcode(u"036000291452"_s),
            [&](RecordItem &r) {
                barcode(u"036000291452"_s)(r);
                // Two named albums under one code contradict each other, which turns the barcode
                // match into a conflict.
                album(u"Joni Mitchell"_s, u"Court and Spark"_s)(r);
            },
            Kind::conflictingBarcode },
        { "same barcode, owned copy untitled", barcode(u"036000291452"_s),
            [&](RecordItem &r) {
                barcode(u"036000291452"_s)(r);
                // Without a title there is no album to contradict the query, so the match stays a
                // plain barcode match.
                r.setTitle(QString());
            },
            Kind::barcode },
        { "original barcode when the normalised one is empty", barcode(u"036000291452"_s),
            [](RecordItem &r) { r.setBarcodeOriginal(u"0 36000-29145 2"_s); }, Kind::barcode },
        { "10 digits are no barcode", barcode(u"1234567890"_s),
            [&](RecordItem &r) {
                barcode(u"1234567890"_s)(r);
                // With another album the equal code would be the one link left, and ten digits
                // yield no key.
                album(u"Someone"_s, u"Else"_s)(r);
            },
            std::nullopt },
        { "same Discogs release", discogs(12),
            [&](RecordItem &r) {
                discogs(12)(r);
                // The album differs, so the shared release id alone makes this match and outranks
                // the differing names.
                album(u"Someone"_s, u"Else"_s)(r);
            },
            Kind::linkedEdition },
        { "Discogs release 0 links nothing", discogs(0), discogs(0), Kind::album },
        { "same MusicBrainz release in another case", musicBrainz(mb), musicBrainz(mb.toUpper()), Kind::linkedEdition },
        { "same album, nothing known", none, none, Kind::album },
        { "UK and GB", country(u"UK"_s), country(u"GB"_s), Kind::album },
        { "United Kingdom and Germany", country(u"United Kingdom"_s), country(u"DE"_s), Kind::otherEdition },
        { "a country without key", country(u"Atlantis"_s), country(u"GB"_s), Kind::album },
        { "Europe and EU", country(u"Europe"_s), country(u"EU"_s), Kind::album },
        { "another year", year(1971), year(1972), Kind::otherEdition },
        { "a missing year", year(std::nullopt), year(1972), Kind::album },
        { "vinyl and CD", format(MediaFormat::vinyl), format(MediaFormat::cd), Kind::otherEdition },
        { "other format never differs", format(MediaFormat::other), format(MediaFormat::cd), Kind::album },
        { "other Discogs releases", discogs(12), discogs(13), Kind::otherEdition },
        { "other MusicBrainz releases", musicBrainz(mb), musicBrainz(u"8a7c4b4e-1111-4222-8333-944455556667"_s),
            Kind::otherEdition },
        { "letter case and accents of the album", album(u"Joni Mitchell"_s, u"Blue"_s),
            album(u"JONI MITCHÉLL"_s, u"blue"_s), Kind::album },
        { "another album", none, album(u"Joni Mitchell"_s, u"Hejira"_s), std::nullopt },
    };
    for (const auto &c : cases) {
        RecordItem query = copy(1);
        RecordItem owned = copy(2);
        c.query(query);
        c.owned(owned);
        const QList<ShoppingMatch> found = ShoppingCheck::matches(query, { owned });
        if (!c.kind) {
            EXPECT_TRUE(found.isEmpty()) << c.name;
            // Skips the checks below, which would call first() on an empty list.
            continue;
        }
        // Has to be an ASSERT, as first() needs an element. A failure here ends the test and
        // leaves the later cases unchecked.
        ASSERT_EQ(found.size(), 1) << c.name;
        EXPECT_EQ(found.first().kind, *c.kind) << c.name;
        EXPECT_EQ(found.first().record, owned) << c.name;
    }
}

// The result follows the order of the list, not the strength of the match, so the album match
// stays ahead of the barcode match. The query is not filtered out when the list contains it.
TEST(ShoppingCheck, MatchesKeepListOrderAndIncludeTheQuery)
{
    const RecordItem query = copy(1, u"036000291452"_s);
    RecordItem other = copy(2);
    other.setArtist(u"Leonard Cohen"_s);
    const RecordItem sameAlbum = copy(3);
    const QList<ShoppingMatch> found = ShoppingCheck::matches(query, { sameAlbum, other, query });
    EXPECT_EQ(found, (QList<ShoppingMatch> { { sameAlbum, Kind::album }, { query, Kind::barcode } }));
}

// Copies with the scanned code come first. If they all have an album and agree on it, the other
// copies are compared with them and the related ones follow in collection order. If the albums
// conflict or one is missing, no related copies are added.
TEST(ShoppingCheck, MatchesForAScannedBarcode)
{
    const QString scanned = u"5 012345-678900"_s;
    // Same key as the scanned text, 05012345678900. Release 77 and the country are there to be
    // compared with the copies below.
    RecordItem withCode = copy(1, u"5012345678900"_s);
    withCode.setDiscogsReleaseID(77);
    withCode.setCountry(u"UK"_s);
    RecordItem linked = copy(2);
    // Has no barcode and is reached through release 77. Beside a second barcode match without that
    // id, the two grades disagree (linkedEdition and album), and the result drops to album.
    linked.setDiscogsReleaseID(77);
    RecordItem german = copy(3);
    german.setCountry(u"Germany"_s);
    RecordItem sameCountry = copy(4);
    // GB and the UK of withCode share a key, so this is no other edition.
    sameCountry.setCountry(u"GB"_s);
    RecordItem unrelated = copy(5);
    unrelated.setTitle(u"Hejira"_s);
    RecordItem otherAlbumSameCode = copy(6, u"05012345678900"_s);
    // The 14-digit form of the scanned code under another title. Both holders of the code then
    // become conflictingBarcode, and the German copy is left out.
    otherAlbumSameCode.setTitle(u"Court and Spark"_s);
    RecordItem untitledSameCode = copy(7, u"5012345678900"_s);
    // One holder of the code without a title is enough to suppress related copies, even though
    // withCode alone would lead to the German one.
    untitledSameCode.setTitle(QString());
    // Padding is on the left only: 0000096385074 shares the key 00000096385074 with this code,
    // while 963850740000 becomes 00963850740000 and matches by album at most.
    RecordItem eightDigits = copy(8, u"96385074"_s);

    const struct {
        const char *name;
        QString barcode;
        QList<RecordItem> records;
        QList<ShoppingMatch> found;
    } cases[] = {
        { "barcode match first, then related copies in collection order", scanned,
            { german, unrelated, linked, withCode, sameCountry },
            { { withCode, Kind::barcode }, { german, Kind::otherEdition }, { linked, Kind::linkedEdition },
                { sameCountry, Kind::album } } },
        { "two albums under one code: no related copies", scanned, { german, withCode, otherAlbumSameCode },
            { { withCode, Kind::conflictingBarcode }, { otherAlbumSameCode, Kind::conflictingBarcode } } },
        { "a barcode match without album key: no related copies", scanned, { german, untitledSameCode, withCode },
            { { untitledSameCode, Kind::barcode }, { withCode, Kind::barcode } } },
        { "related kinds must agree for every barcode match", scanned,
            { withCode, copy(9, u"5012345678900"_s), linked },
            { { withCode, Kind::barcode }, { copy(9, u"5012345678900"_s), Kind::barcode }, { linked, Kind::album } } },
        { "no barcode match", u"036000291452"_s, { withCode, german }, {} },
        { "an 8-digit code", u"9638-5074"_s, { eightDigits, unrelated, withCode },
            { { eightDigits, Kind::barcode }, { withCode, Kind::album } } },
        { "an 8-digit code against zero-padded and extended codes", u"96385074"_s,
            { copy(10, u"963850740000"_s), copy(11, u"0000096385074"_s) },
            { { copy(11, u"0000096385074"_s), Kind::barcode }, { copy(10, u"963850740000"_s), Kind::album } } },
        { "10 digits", u"1234567890"_s, { copy(12, u"1234567890"_s) }, {} },
        { "a letter", u"501234567890X"_s, { withCode }, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShoppingCheck::matchesForBarcode(c.barcode, c.records), c.found) << c.name;
}

TEST(ShoppingCheck, KindTexts)
{
    const struct {
        Kind kind;
        QString text;
    } cases[] = {
        { Kind::barcode, u"Same barcode, pressing not verified"_s },
        { Kind::conflictingBarcode, u"Same barcode, conflicting album details"_s },
        { Kind::linkedEdition, u"Same linked release, pressing not verified"_s },
        { Kind::otherEdition, u"You own this album in another edition"_s },
        { Kind::album, u"Matching album, edition not established"_s },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toString(c.kind), c.text);
        EXPECT_EQ(shoppingMatchKindFromString(c.text), c.kind);
    }
    // The opening words of two of the sentences. Reading back needs the whole sentence, so a
    // shared beginning is not resolved to either kind.
    EXPECT_EQ(shoppingMatchKindFromString(u"Same barcode"), std::nullopt);
}

} // namespace
} // namespace sleevebox
