/*
 * Follows a lookup candidate through its uses: turned into a stored record, written to JSON and
 * read back, summarised as a line of text, and compared with another candidate. One fully
 * populated candidate serves as the base for most of this, and its encoded bytes are also the
 * valid document that the decoding failures are derived from by small text replacements. Changing
 * a value in it can therefore affect tests far from the helper.
 */
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// The failure cases search the encoded form for some of these values, such as the score 97 and the
// cover host, so changes here must be carried over to those replacements.
LookupCandidate fullCandidate()
{
    LookupCandidate c;
    c.artistSortName = u"Beatles, The"_s;
    c.editionDescription = u"Stereo"_s;
    c.id = u"discogs:123"_s;
    c.source = LookupSource::discogs;
    c.score = 97;
    c.barcode = u"0077774644129"_s;
    // The surrounding spaces and curly quotes are there to be stripped by makeRecord; the expected
    // record title is plain Abbey Road.
    c.title = u"  \u201CAbbey Road\u201D "_s;
    c.artist = u"The Beatles"_s;
    c.format = MediaFormat::vinyl;
    c.label = u"Apple"_s;
    c.catalogNumber = u"PCS 7088"_s;
    c.country = u"GB"_s;
    c.releaseYear = 1969;
    c.musicBrainzReleaseID = u"b1f1c4a4-0000-4000-8000-000000000001"_s;
    c.discogsReleaseID = 123;
    c.sourceURL = QUrl(u"https://www.discogs.com/release/123"_s);
    c.coverArtURL = QUrl(u"https://i.discogs.com/123.jpg"_s);
    c.value.currency = u"EUR"_s;
    c.value.median = Decimal::fromString(u"20.5").value();
    return c;
}

QByteArray encoded(const LookupCandidate &candidate)
{
    // Keys keep the order in which encode writes them, which the key list test depends on.
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    candidate.encode(writer);
    EXPECT_FALSE(writer.error());
    return writer.takeBytes();
}

TEST(LookupCandidate, MakeRecordCopiesTheReleaseAndCleansTheTitle)
{
    const test::ManualClock clock;
    const LookupCandidate candidate = fullCandidate();
    // The scanned text has 12 digits and the candidate's barcode 13, so the checks below can tell
    // which of the two ends up in which barcode field.
    const RecordItem record = candidate.makeRecord(u"077774644129"_s, clock);

    EXPECT_FALSE(record.id().isNull());
    // This holds only while the clock stands still between makeRecord and this second reading.
    EXPECT_EQ(record.createdAt(), Timestamp::fromDateTime(clock.now()));
    EXPECT_EQ(record.updatedAt(), record.createdAt());
    EXPECT_EQ(record.barcodeOriginal(), u"077774644129"_s);
    EXPECT_EQ(record.barcodeNormalized(), candidate.barcode);
    EXPECT_EQ(record.title(), u"Abbey Road"_s);
    EXPECT_EQ(record.artist(), candidate.artist);
    EXPECT_EQ(record.artistSortName(), candidate.artistSortName);
    EXPECT_EQ(record.format(), MediaFormat::vinyl);
    EXPECT_EQ(record.label(), candidate.label);
    EXPECT_EQ(record.catalogNumber(), candidate.catalogNumber);
    EXPECT_EQ(record.country(), candidate.country);
    EXPECT_EQ(record.releaseYear(), candidate.releaseYear);
    EXPECT_EQ(record.value(), candidate.value);
    EXPECT_EQ(record.musicBrainzReleaseID(), candidate.musicBrainzReleaseID);
    EXPECT_EQ(record.discogsReleaseID(), candidate.discogsReleaseID);
    EXPECT_EQ(record.sourceURL(), candidate.sourceURL);
    EXPECT_EQ(record.coverArtURL(), candidate.coverArtURL);
    EXPECT_EQ(record.condition(), MediaCondition::unknown);
    EXPECT_EQ(record.sleeveCondition(), MediaCondition::unknown);
    EXPECT_TRUE(record.location().isEmpty());
    EXPECT_TRUE(record.notes().isEmpty());
    EXPECT_TRUE(record.tags().isEmpty());
    EXPECT_FALSE(record.purchasePrice());
    EXPECT_FALSE(record.purchaseCurrency());
    EXPECT_EQ(record.storageStatus(), RecordStorageStatus::active);
    EXPECT_TRUE(record.editionNotes().isEmpty()); // the edition description stays behind

    // A second copy of the same candidate is another copy of the same release.
    RecordItem second = candidate.makeRecord(u"077774644129"_s, clock);
    EXPECT_NE(second.id(), record.id());
    // The id is the one expected difference, so once it is copied over, everything else must
    // compare equal. The timestamps agree because both records were made from the same clock
    // reading.
    second.setId(record.id());
    EXPECT_EQ(second, record);
}

TEST(LookupCandidate, EncodesAbsentOptionalsByLeavingThemOut)
{
    LookupCandidate minimal;
    minimal.id = u"musicbrainz:x"_s;
    minimal.source = LookupSource::musicBrainz;
    const CodingResult<QStringList> keys
        = decodeJsonWith(encoded(minimal), [](const JsonValueReader &root) { return root.toObject().keys(); });
    ASSERT_TRUE(keys.ok());
    // List comparison is sensitive to order, so this fixes the sequence of keys as well as their
    // presence. Empty texts and the value object are still written; the release year, the links
    // and the release ids are not.
    const QStringList expected { u"editionDescription"_s, u"id"_s, u"source"_s, u"score"_s, u"barcode"_s, u"title"_s,
        u"artist"_s, u"format"_s, u"label"_s, u"catalogNumber"_s, u"country"_s, u"value"_s };
    EXPECT_EQ(*keys, expected);
}

TEST(LookupCandidate, RoundTripsThroughJson)
{
    // The default candidate covers the other extreme, with empty texts and absent optionals.
    for (const LookupCandidate &candidate : { fullCandidate(), LookupCandidate {} }) {
        const CodingResult<LookupCandidate> decoded = decodeJson<LookupCandidate>(encoded(candidate));
        ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
        EXPECT_EQ(*decoded, candidate);
    }
}

TEST(LookupCandidate, DecodingRefusesBrokenObjects)
{
    const QByteArray valid = encoded(fullCandidate());
    const auto replaced = [&](const char *from, const char *to) {
        QByteArray bytes = valid;
        // If the encoding changed and the searched text vanished, the replacement would do nothing
        // and the case would test a valid document; this check reports that instead.
        EXPECT_TRUE(bytes.contains(from)) << from;
        return bytes.replace(from, to);
    };
    using Kind = CodingError::Kind;
    const struct {
        const char *name;
        QByteArray json;
        Kind kind;
        // The path names the offending key, with a dot for nesting as in value.currency, and is
        // empty when the document itself is at fault. In the null title case the old text moves to
        // an extra key x, so the JSON stays well formed and the null is what gets refused.
        QString path;
    } cases[] = {
        { "edition description missing", replaced("\"editionDescription\"", "\"edition\""), Kind::keyNotFound,
            u"editionDescription"_s },
        { "source in lower case", replaced("\"Discogs\"", "\"discogs\""), Kind::dataCorrupted, u"source"_s },
        { "unknown format", replaced("\"Vinyl\"", "\"Vinyl LP\""), Kind::dataCorrupted, u"format"_s },
        { "score as text", replaced("\"score\":97", "\"score\":\"97\""), Kind::typeMismatch, u"score"_s },
        { "title null", replaced("\"title\":\"", "\"title\":null,\"x\":\""), Kind::valueNotFound, u"title"_s },
        { "value without currency", replaced("\"currency\"", "\"money\""), Kind::keyNotFound, u"value.currency"_s },
        { "cover link not a URL", replaced("i.discogs.com", "[::1"), Kind::dataCorrupted, u"coverArtURL"_s },
        { "not an object", "[]", Kind::typeMismatch, u""_s },
        { "not JSON", "{\"id\":", Kind::dataCorrupted, u""_s },
    };
    for (const auto &c : cases) {
        const CodingResult<LookupCandidate> decoded = decodeJson<LookupCandidate>(c.json);
        // Stops before error() is read from a result that has none.
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().kind(), c.kind) << c.name;
        EXPECT_EQ(decoded.error().codingPath(), c.path) << c.name;
    }
}

TEST(LookupCandidate, DecodingTreatsNullOptionalsAsAbsentAndIgnoresUnknownKeys)
{
    // Some optional keys are null here and others, such as discogsReleaseID, are left out
    // altogether; both forms must decode. The unknown key holds an array, so skipping it means
    // skipping a nested value.
    const QByteArray json = "{\"editionDescription\":\"\",\"id\":\"m\",\"source\":\"MusicBrainz\",\"score\":1,"
                            "\"barcode\":\"\",\"title\":\"T\",\"artist\":\"A\",\"format\":\"CD\",\"label\":\"\","
                            "\"catalogNumber\":\"\",\"country\":\"\",\"value\":{\"currency\":\"\"},"
                            "\"releaseYear\":null,\"artistSortName\":null,\"coverArtURL\":null,\"extra\":[1]}";
    const CodingResult<LookupCandidate> decoded = decodeJson<LookupCandidate>(json);
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
    EXPECT_FALSE(decoded->releaseYear);
    EXPECT_FALSE(decoded->artistSortName);
    EXPECT_FALSE(decoded->coverArtURL);
    EXPECT_EQ(decoded->format, MediaFormat::cd);
}

TEST(LookupCandidate, EditionSummary)
{
    const auto summary = [](MediaFormat format, std::optional<qint64> year, const QString &country) {
        LookupCandidate candidate;
        candidate.format = format;
        candidate.country = country;
        candidate.releaseYear = year;
        return candidate.editionSummary();
    };
    // Country codes are spelled out, including XE as Europe and XW as Worldwide, while text that
    // isn't a known code, such as Germany, passes through. A missing year or country gets a
    // placeholder, so the line keeps its three parts.
    EXPECT_EQ(summary(MediaFormat::vinyl, 1969, u"GB"_s), u"Vinyl \u00B7 1969 \u00B7 United Kingdom"_s);
    EXPECT_EQ(summary(MediaFormat::cd, std::nullopt, u""_s), u"CD \u00B7 Year unknown \u00B7 Country unknown"_s);
    EXPECT_EQ(summary(MediaFormat::bluRayAudio, 2001, u"XE"_s), u"Blu-ray Audio \u00B7 2001 \u00B7 Europe"_s);
    EXPECT_EQ(summary(MediaFormat::other, 2001, u"XW"_s), u"Other \u00B7 2001 \u00B7 Worldwide"_s);
    EXPECT_EQ(summary(MediaFormat::cd, 1990, u"Germany"_s), u"CD \u00B7 1990 \u00B7 Germany"_s);
    EXPECT_EQ(summary(MediaFormat::cd, 1990, u" GB"_s), u"CD \u00B7 1990 \u00B7  GB"_s); // not trimmed
}

TEST(LookupCandidate, EqualityComparesEveryField)
{
    const LookupCandidate base = fullCandidate();
    LookupCandidate composed = base;
    // One text uses the single character U+00E9, the other a plain e followed by the combining
    // accent U+0301.
    composed.artist = u"Beyonc\u00E9"_s;
    LookupCandidate decomposed = base;
    decomposed.artist = u"Beyonce\u0301"_s;
    EXPECT_EQ(composed, decomposed); // canonically equivalent texts

    LookupCandidate sameValue = base;
    // Amounts compare by numeric value, so the extra trailing zero makes no difference.
    sameValue.value.median = Decimal::fromString(u"20.50").value();
    EXPECT_EQ(sameValue, base);

    LookupCandidate other = base;
    other.score = 96;
    EXPECT_NE(other, base);
    // Going back to the base before the next change leaves a single differing field, so an
    // inequality can't come from an earlier step.
    other = base;
    other.editionDescription.clear();
    EXPECT_NE(other, base);
    other = base;
    other.releaseYear.reset();
    EXPECT_NE(other, base);
}

} // namespace
} // namespace sleevebox
