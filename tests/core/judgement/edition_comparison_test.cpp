#include "core/judgement/edition_field.h"
#include "core/judgement/edition_selection.h"
#include "core/judgement/edition_source_links.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

RecordItem savedEdition()
{
    RecordItem record;
    record.setArtist(u"The Beatles"_s);
    record.setTitle(u"Abbey Road"_s);
    record.setFormat(MediaFormat::vinyl);
    record.setLabel(u"Apple"_s);
    record.setCatalogNumber(u"PCS 7088"_s);
    record.setCountry(u"GB"_s);
    record.setReleaseYear(1969);
    record.setArtistSortName(u"Beatles, The"_s);
    record.setCoverArtURL(QUrl(u"https://covers.example/abbey.jpg"_s));
    record.setDiscogsReleaseID(1);
    record.setUpdatedAt(Timestamp(100));
    return record;
}

LookupCandidate otherEdition()
{
    LookupCandidate c;
    c.source = LookupSource::discogs;
    c.id = u"discogs:2"_s;
    c.barcode = u"077774644129"_s;
    c.artist = u"The Beatles"_s;
    c.artistSortName = u"Beatles"_s;
    c.title = u"\u201CAbbey Road\u201D"_s;
    c.format = MediaFormat::cd;
    c.label = u"Parlophone"_s;
    c.catalogNumber = u"CDP 7 46446 2"_s;
    c.country = u"Europe"_s;
    c.releaseYear = 1987;
    c.discogsReleaseID = 2;
    c.musicBrainzReleaseID = u"b1f1c4a4-0000-4000-8000-000000000002"_s;
    c.sourceURL = QUrl(u"https://www.discogs.com/release/2"_s);
    c.coverArtURL = QUrl(u"https://covers.example/cd.jpg"_s);
    return c;
}

TEST(EditionField, ValuesAndLabels)
{
    RecordItem record = savedEdition();
    const struct {
        EditionField field;
        QString label;
        QString value;
    } cases[] = {
        { EditionField::catalogNumber, u"Catalog number"_s, u"PCS 7088"_s },
        { EditionField::country, u"Country"_s, u"GB"_s },
        { EditionField::year, u"Year"_s, u"1969"_s },
        { EditionField::label, u"Label"_s, u"Apple"_s },
        { EditionField::format, u"Format"_s, u"Vinyl"_s },
        { EditionField::artist, u"Artist"_s, u"The Beatles"_s },
        { EditionField::title, u"Title"_s, u"Abbey Road"_s },
        { EditionField::cover, u"Cover"_s, u"https://covers.example/abbey.jpg"_s },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toString(c.field), c.label);
        EXPECT_EQ(editionFieldFromString(c.label), c.field);
        EXPECT_EQ(EditionFields::value(c.field, record), c.value) << qPrintable(c.label);
    }
    EXPECT_EQ(editionFieldFromString(u"catalog number"), std::nullopt);

    record.setReleaseYear(std::nullopt);
    record.setFormat(MediaFormat::other);
    record.setCoverArtURL(QUrl(u"http://covers.example/abbey.jpg"_s));
    for (EditionField field : { EditionField::year, EditionField::format, EditionField::cover })
        EXPECT_EQ(EditionFields::value(field, record), QString()) << qPrintable(toString(field));
}

TEST(EditionField, DisplayValues)
{
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        EditionField field;
        QString stored;
        QLocale locale;
        QString shown;
    } cases[] = {
        { EditionField::catalogNumber, QString(), english, u"Not provided"_s },
        { EditionField::catalogNumber, u" \n "_s, english, u"Not provided"_s },
        { EditionField::catalogNumber, u"  PCS 7088 "_s, english, u"PCS 7088"_s },
        { EditionField::country, u"gb"_s, english, u"United Kingdom (GB)"_s },
        { EditionField::country, u" uk "_s, english, u"United Kingdom (GB)"_s },
        { EditionField::country, u"uk"_s, german, u"Vereinigtes Königreich (GB)"_s },
        { EditionField::country, u"150"_s, english, u"Europe"_s },
        { EditionField::country, u"Worldwide"_s, english, u"Worldwide"_s },
        { EditionField::country, u"Atlantis"_s, english, u"Atlantis"_s },
    };
    for (const auto &c : cases) {
        RecordItem record = savedEdition();
        if (c.field == EditionField::country)
            record.setCountry(c.stored);
        else
            record.setCatalogNumber(c.stored);
        EXPECT_EQ(EditionFields::displayValue(c.field, record, c.locale), c.shown) << qPrintable(c.stored);
    }
}

TEST(EditionField, Evidence)
{
    using Change = std::function<void(RecordItem &)>;
    const auto title = [](const QString &text) -> Change { return [text](RecordItem &r) { r.setTitle(text); }; };
    const auto catalog
        = [](const QString &text) -> Change { return [text](RecordItem &r) { r.setCatalogNumber(text); }; };
    const auto country = [](const QString &text) -> Change { return [text](RecordItem &r) { r.setCountry(text); }; };
    const auto year = [](std::optional<qint64> y) -> Change { return [y](RecordItem &r) { r.setReleaseYear(y); }; };
    const auto format = [](MediaFormat f) -> Change { return [f](RecordItem &r) { r.setFormat(f); }; };
    const struct {
        const char *name;
        EditionField field;
        Change a;
        Change b;
        EditionEvidence evidence;
    } cases[] = {
        { "title case and spacing", EditionField::title, title(u"Abbey  Road"_s), title(u" abbey\troad "_s),
            EditionEvidence::same },
        { "title against empty", EditionField::title, title(u"Abbey Road"_s), title(QString()),
            EditionEvidence::unavailable },
        { "title against blank", EditionField::title, title(u"Abbey Road"_s), title(u"   "_s),
            EditionEvidence::unavailable },
        { "punctuation counts", EditionField::catalogNumber, catalog(u"ABC-1"_s), catalog(u"ABC 1"_s),
            EditionEvidence::different },
        { "GB and UK", EditionField::country, country(u"GB"_s), country(u"UK"_s), EditionEvidence::same },
        { "gb and United Kingdom", EditionField::country, country(u"gb"_s), country(u"United  Kingdom"_s),
            EditionEvidence::same },
        { "Europe and XE", EditionField::country, country(u"Europe"_s), country(u"XE"_s), EditionEvidence::same },
        { "GB and DE", EditionField::country, country(u"GB"_s), country(u"DE"_s), EditionEvidence::different },
        { "one format is other", EditionField::format, format(MediaFormat::other), format(MediaFormat::vinyl),
            EditionEvidence::unavailable },
        { "vinyl and CD", EditionField::format, format(MediaFormat::cd), format(MediaFormat::vinyl),
            EditionEvidence::different },
        { "1969 and 1970", EditionField::year, year(1969), year(1970), EditionEvidence::different },
        { "no year and 1969", EditionField::year, year(std::nullopt), year(1969), EditionEvidence::unavailable },
    };
    for (const auto &c : cases) {
        RecordItem a = savedEdition();
        RecordItem b = savedEdition();
        c.a(a);
        c.b(b);
        EXPECT_EQ(EditionFields::evidence(c.field, a, b), c.evidence) << c.name;
        EXPECT_EQ(EditionFields::evidence(c.field, b, a), c.evidence) << c.name << " (reversed)";
    }
    EXPECT_EQ(toString(EditionEvidence::same), u"Same metadata"_s);
    EXPECT_EQ(toString(EditionEvidence::different), u"Different"_s);
    EXPECT_EQ(toString(EditionEvidence::unavailable), u"Incomplete"_s);
}

TEST(EditionSelection, MissingFieldsAreOnlyThoseTheCopyLacks)
{
    RecordItem record = savedEdition();
    record.setLabel(u"  "_s);
    record.setCatalogNumber(QString());
    record.setReleaseYear(std::nullopt);
    record.setCoverArtURL(std::nullopt);
    LookupCandidate candidate = otherEdition();
    candidate.releaseYear = std::nullopt;
    EXPECT_EQ(EditionSelection::missingFields(record, candidate),
        (QSet<EditionField> { EditionField::label, EditionField::catalogNumber }));
    EXPECT_TRUE(EditionSelection::missingFields(savedEdition(), otherEdition()).isEmpty());
}

TEST(EditionSelection, ApplyingChosenFields)
{
    const Timestamp at(5000);
    using Check = std::function<void(const RecordItem &before, const RecordItem &after)>;
    using Prepare = std::function<void(RecordItem &, LookupCandidate &)>;
    const struct {
        const char *name;
        QSet<EditionField> fields;
        Prepare prepare;
        Check check;
    } cases[] = {
        { "catalogue number only, and relinked", { EditionField::catalogNumber },
            [](RecordItem &, LookupCandidate &) {},
            [](const RecordItem &before, const RecordItem &after) {
                EXPECT_EQ(after.catalogNumber(), u"CDP 7 46446 2"_s);
                EXPECT_EQ(after.label(), before.label());
                EXPECT_EQ(after.title(), before.title());
                EXPECT_EQ(after.discogsReleaseID(), 2);
                EXPECT_EQ(after.musicBrainzReleaseID(), u"b1f1c4a4-0000-4000-8000-000000000002"_s);
                EXPECT_EQ(after.sourceURL(), QUrl(u"https://www.discogs.com/release/2"_s));
            } },
        { "relinked also to absent releases", {},
            [](RecordItem &record, LookupCandidate &candidate) {
                record.setMusicBrainzReleaseID(u"b1f1c4a4-0000-4000-8000-000000000001"_s);
                record.setSourceURL(QUrl(u"https://musicbrainz.org/release/x"_s));
                candidate.discogsReleaseID = std::nullopt;
                candidate.musicBrainzReleaseID = std::nullopt;
                candidate.sourceURL = std::nullopt;
            },
            [](const RecordItem &, const RecordItem &after) {
                EXPECT_EQ(after.discogsReleaseID(), std::nullopt);
                EXPECT_EQ(after.musicBrainzReleaseID(), std::nullopt);
                EXPECT_EQ(after.sourceURL(), std::nullopt);
            } },
        { "every field", { allEditionFields.cbegin(), allEditionFields.cend() }, [](RecordItem &, LookupCandidate &) {},
            [](const RecordItem &, const RecordItem &after) {
                EXPECT_EQ(after.title(), u"Abbey Road"_s); // cleaned of its quotes
                EXPECT_EQ(after.format(), MediaFormat::cd);
                EXPECT_EQ(after.label(), u"Parlophone"_s);
                EXPECT_EQ(after.country(), u"Europe"_s);
                EXPECT_EQ(after.releaseYear(), 1987);
                EXPECT_EQ(after.coverArtURL(), QUrl(u"https://covers.example/cd.jpg"_s));
                EXPECT_EQ(after.artistSortName(), u"Beatles, The"_s); // same artist text
            } },
        { "an empty value never overwrites", { EditionField::label, EditionField::year, EditionField::format },
            [](RecordItem &, LookupCandidate &candidate) {
                candidate.label = u" "_s;
                candidate.releaseYear = std::nullopt;
                candidate.format = MediaFormat::other;
            },
            [](const RecordItem &before, const RecordItem &after) {
                EXPECT_EQ(after.label(), before.label());
                EXPECT_EQ(after.releaseYear(), before.releaseYear());
                EXPECT_EQ(after.format(), before.format());
            } },
        { "a new artist takes the candidate's sort name", { EditionField::artist },
            [](RecordItem &, LookupCandidate &candidate) { candidate.artist = u"Beatles"_s; },
            [](const RecordItem &, const RecordItem &after) {
                EXPECT_EQ(after.artist(), u"Beatles"_s);
                EXPECT_EQ(after.artistSortName(), u"Beatles"_s);
            } },
        { "a new artist without sort name clears it", { EditionField::artist },
            [](RecordItem &, LookupCandidate &candidate) {
                candidate.artist = u"Beatles"_s;
                candidate.artistSortName = std::nullopt;
            },
            [](const RecordItem &, const RecordItem &after) { EXPECT_EQ(after.artistSortName(), std::nullopt); } },
        { "a plain http cover changes nothing", { EditionField::cover },
            [](RecordItem &record, LookupCandidate &candidate) {
                record.setCustomCoverData(QByteArray("jpeg"));
                candidate.coverArtURL = QUrl(u"http://covers.example/cd.jpg"_s);
            },
            [](const RecordItem &before, const RecordItem &after) {
                EXPECT_EQ(after.coverArtURL(), before.coverArtURL());
                EXPECT_EQ(after.customCoverData(), QByteArray("jpeg"));
            } },
        { "an https cover replaces the custom image", { EditionField::cover },
            [](RecordItem &record, LookupCandidate &) { record.setCustomCoverData(QByteArray("jpeg")); },
            [](const RecordItem &, const RecordItem &after) {
                EXPECT_EQ(after.coverArtURL(), QUrl(u"https://covers.example/cd.jpg"_s));
                EXPECT_EQ(after.customCoverData(), std::nullopt);
            } },
        { "a Discogs value of another release is emptied", { EditionField::catalogNumber },
            [](RecordItem &record, LookupCandidate &) {
                PriceRange value;
                value.currency = u"EUR"_s;
                value.median = Decimal(20);
                value.source = LookupSource::discogs;
                value.checkedAt = Timestamp(10);
                record.setValue(value);
            },
            [](const RecordItem &, const RecordItem &after) {
                PriceRange empty;
                empty.currency = u"EUR"_s;
                EXPECT_EQ(after.value(), empty);
            } },
        { "a Discogs value of the same release stays", { EditionField::catalogNumber },
            [](RecordItem &record, LookupCandidate &candidate) {
                PriceRange value;
                value.currency = u"EUR"_s;
                value.median = Decimal(20);
                value.source = LookupSource::discogs;
                record.setValue(value);
                candidate.discogsReleaseID = 1;
            },
            [](const RecordItem &before, const RecordItem &after) { EXPECT_EQ(after.value(), before.value()); } },
        { "a manual value stays", { EditionField::catalogNumber },
            [](RecordItem &record, LookupCandidate &) {
                PriceRange value;
                value.currency = u"EUR"_s;
                value.median = Decimal(20);
                value.source = LookupSource::manual;
                record.setValue(value);
            },
            [](const RecordItem &before, const RecordItem &after) { EXPECT_EQ(after.value(), before.value()); } },
        { "music data of the old release is dropped", {},
            [](RecordItem &record, LookupCandidate &) {
                MusicMetadata music;
                music.setGenres({ u"Rock"_s });
                music.setSource(LookupSource::discogs);
                music.setSourceReleaseID(u"1"_s);
                record.setMusic(music);
            },
            [](const RecordItem &, const RecordItem &after) { EXPECT_TRUE(after.music().isEmpty()); } },
        { "hand-edited music data stays", {},
            [](RecordItem &record, LookupCandidate &) {
                MusicMetadata music;
                music.setGenres({ u"Rock"_s });
                music.setSource(LookupSource::discogs);
                music.setSourceReleaseID(u"1"_s);
                music.setManuallyEdited(true);
                record.setMusic(music);
            },
            [](const RecordItem &before, const RecordItem &after) { EXPECT_EQ(after.music(), before.music()); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordItem record = savedEdition();
        LookupCandidate candidate = otherEdition();
        c.prepare(record, candidate);
        const RecordItem before = record;
        const RecordItem after = EditionSelection::applying(candidate, record, c.fields, at);
        EXPECT_EQ(record, before); // the input is left alone
        EXPECT_EQ(after.updatedAt(), at);
        EXPECT_EQ(after.id(), before.id());
        c.check(before, after);
    }
}

TEST(EditionSelection, TellsWhenMusicDataWouldBeEmptied)
{
    MusicMetadata music;
    music.setGenres({ u"Rock"_s });
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(u"1"_s);
    const struct {
        const char *name;
        std::function<void(RecordItem &, LookupCandidate &)> arrange;
        bool drops;
    } cases[] = {
        { "data of the old release", [&](RecordItem &r, LookupCandidate &) { r.setMusic(music); }, true },
        { "no data at all", [](RecordItem &, LookupCandidate &) { }, false },
        { "hand-edited data", [&](RecordItem &r, LookupCandidate &) {
              MusicMetadata edited = music;
              edited.setManuallyEdited(true);
              r.setMusic(edited);
          }, false },
        { "the same release again", [&](RecordItem &r, LookupCandidate &c) {
              r.setMusic(music);
              c.discogsReleaseID = 1;
          }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordItem record = savedEdition();
        LookupCandidate candidate = otherEdition();
        c.arrange(record, candidate);
        EXPECT_EQ(EditionSelection::dropsMusicData(candidate, record), c.drops);
    }
}

TEST(EditionSourceLinks, SafeHttps)
{
    const struct {
        QString url;
        bool safe;
    } cases[] = {
        { u"https://www.discogs.com/release/1"_s, true },
        { u"HTTPS://EXAMPLE.COM/a"_s, true },
        { u"http://www.discogs.com/release/1"_s, false },
        { u"https:///release/1"_s, false },
        { u"https:release/1"_s, false },
        { u"/release/1"_s, false },
        { u"https://user@example.com/"_s, false },
        { u"https://user:secret@example.com/"_s, false },
        { u"https://:secret@example.com/"_s, false },
        { u"ftp://example.com/"_s, false },
    };
    for (const auto &c : cases) {
        const QUrl url(c.url);
        const std::optional<QUrl> vetted = EditionSourceLinks::safeHTTPS(url);
        EXPECT_EQ(vetted.has_value(), c.safe) << qPrintable(c.url);
        if (vetted) {
            EXPECT_EQ(*vetted, url);
        }
    }
    EXPECT_EQ(EditionSourceLinks::safeHTTPS(std::nullopt), std::nullopt);
}

TEST(EditionSourceLinks, AdditionalMusicBrainzRelease)
{
    const QString id = u"B1F1C4A4-0000-4000-8000-00000000000A"_s;
    const QUrl page(u"https://musicbrainz.org/release/b1f1c4a4-0000-4000-8000-00000000000a"_s);
    const struct {
        std::optional<QString> releaseID;
        std::optional<QUrl> sourceURL;
        std::optional<QUrl> result;
    } cases[] = {
        { std::nullopt, std::nullopt, std::nullopt },
        { u"not-a-uuid"_s, std::nullopt, std::nullopt },
        { u"{b1f1c4a4-0000-4000-8000-00000000000a}"_s, std::nullopt, std::nullopt },
        { id, std::nullopt, page },
        { id, QUrl(u"https://www.discogs.com/release/2"_s), page },
        { id, QUrl(u"https://musicbrainz.org/release/x"_s), std::nullopt },
        { id, QUrl(u"https://WWW.MusicBrainz.org/release/x"_s), std::nullopt },
        { id, QUrl(u"http://musicbrainz.org/release/x"_s), page }, // not a safe link, so not the page
        { id, QUrl(u"https://beta.musicbrainz.org/release/x"_s), page },
    };
    for (const auto &c : cases) {
        RecordItem record;
        record.setMusicBrainzReleaseID(c.releaseID);
        record.setSourceURL(c.sourceURL);
        EXPECT_EQ(EditionSourceLinks::additionalMusicBrainzRelease(record), c.result) << qPrintable(
            c.releaseID.value_or(u"none"_s)) << " " << qPrintable(c.sourceURL.value_or(QUrl()).toString());
    }
}

TEST(EditionSourceLinks, ReleasePagesFromStoredIds)
{
    const QUrl page(u"https://musicbrainz.org/release/b1f1c4a4-0000-4000-8000-00000000000a"_s);
    const struct {
        std::optional<QString> id;
        std::optional<QUrl> page;
    } musicBrainz[] = {
        { std::nullopt, std::nullopt },
        { u"b1f1c4a4-0000-4000-8000-00000000000a"_s, page },
        { u"B1F1C4A4-0000-4000-8000-00000000000A"_s, page },
        { u"b1f1c4a4-0000-4000-8000-00000000000a/edit"_s, std::nullopt },
        { u"../../user/x"_s, std::nullopt },
        { u"b1f1c4a4-0000-4000-8000-00000000000a?x=1"_s, std::nullopt },
        { u"b1f1c4a4-0000-4000-8000-00000000000a#top"_s, std::nullopt },
        { u" b1f1c4a4-0000-4000-8000-00000000000a"_s, std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &c : musicBrainz)
        EXPECT_EQ(EditionSourceLinks::musicBrainzRelease(c.id), c.page) << qPrintable(c.id.value_or(u"none"_s));

    const struct {
        std::optional<qint64> id;
        std::optional<QUrl> page;
    } discogs[] = {
        { std::nullopt, std::nullopt },
        { 0, std::nullopt },
        { -4, std::nullopt },
        { 1, QUrl(u"https://www.discogs.com/release/1"_s) },
        { 249504, QUrl(u"https://www.discogs.com/release/249504"_s) },
    };
    for (const auto &c : discogs)
        EXPECT_EQ(EditionSourceLinks::discogsRelease(c.id), c.page) << c.id.value_or(-999);
}

} // namespace
} // namespace sleevebox
