/*
 * Turns a lookup result into a new collection record, a short summary line or JSON, and reads it
 * back. The JSON functions and the equality operator cover the same set of fields, so a field
 * added to the candidate needs a place in all three, and in makeRecord if the saved copy should
 * keep it.
 */
#include "core/lookup/lookup_candidate.h"

#include "core/base/clock.h"
#include "core/lookup/region_names.h"
#include "core/model/metadata_cleaner.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace sleevebox {

RecordItem LookupCandidate::makeRecord(const QString &originalBarcode) const
{
    // Uses the system clock; the other overload lets the caller decide what time the record is
    // stamped with.
    return makeRecord(originalBarcode, SystemClock::instance());
}

RecordItem LookupCandidate::makeRecord(const QString &originalBarcode, const Clock &clock) const
{
    // The candidate's own id, source, score and edition description are not carried over: the
    // record gets a fresh id and keeps its link to the providers through the release ids and the
    // source URL.
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.createdAt = Timestamp::now(clock);
    init.updatedAt = Timestamp::now(clock);
    // The original barcode is the caller's text, while the normalized one comes from the
    // candidate, so the two can differ in form.
    init.barcodeOriginal = originalBarcode;
    init.barcodeNormalized = barcode;
    // The title is the one text that passes through the cleaner; the others are copied as the
    // candidate holds them.
    init.title = MetadataCleaner::title(title);
    init.artist = artist;
    init.artistSortName = artistSortName;
    init.format = format;
    init.label = label;
    init.catalogNumber = catalogNumber;
    init.country = country;
    init.releaseYear = releaseYear;
    // A lookup describes a release and not the state of one copy, so both grades start as unknown.
    init.condition = MediaCondition::unknown;
    init.sleeveCondition = MediaCondition::unknown;
    init.value = value;
    init.musicBrainzReleaseID = musicBrainzReleaseID;
    init.discogsReleaseID = discogsReleaseID;
    init.sourceURL = sourceURL;
    init.coverArtURL = coverArtURL;
    return RecordItem(init);
}

QString LookupCandidate::editionSummary() const
{
    // The three parts always appear, with a placeholder for a missing year or country. A candidate
    // from 1969 with country "XE" ends in "1969 · Europe".
    const QString year = releaseYear ? QString::number(*releaseYear) : u"Year unknown"_s;
    QString place;
    if (country.isEmpty())
        place = u"Country unknown"_s;
    else if (country == u"XE"_s)
        place = u"Europe"_s;
    else if (country == u"XW"_s)
        place = u"Worldwide"_s;
    else
        place = RegionNames::englishName(country).value_or(country);
    const QString separator = u" \u00B7 "_s;
    return toString(format) + separator + year + separator + place;
}

void LookupCandidate::encode(JsonWriter &out) const
{
    // Source and format are written as their text forms, which decode turns back with the matching
    // parsers. Absent optional values go through optionalField, and decode reads exactly those as
    // optional.
    out.beginObject();
    out.optionalField("artistSortName", artistSortName);
    out.field("editionDescription", editionDescription);
    out.field("id", id);
    out.field("source", toString(source));
    out.field("score", score);
    out.field("barcode", barcode);
    out.field("title", title);
    out.field("artist", artist);
    out.field("format", toString(format));
    out.field("label", label);
    out.field("catalogNumber", catalogNumber);
    out.field("country", country);
    out.optionalField("releaseYear", releaseYear);
    out.optionalField("musicBrainzReleaseID", musicBrainzReleaseID);
    out.optionalField("discogsReleaseID", discogsReleaseID);
    out.optionalField("sourceURL", sourceURL);
    out.optionalField("coverArtURL", coverArtURL);
    out.field("value", value);
    out.endObject();
}

LookupCandidate LookupCandidate::decode(const JsonObjectReader &in)
{
    // The names must stay equal to those in encode. An empty text is still a value and has to be
    // present, unlike the sort name, year, release ids and URLs, which may be missing.
    LookupCandidate c;
    c.artistSortName = in.optional<QString>("artistSortName");
    c.editionDescription = in.required<QString>("editionDescription");
    c.id = in.required<QString>("id");
    c.source = in.requiredEnum("source", lookupSourceFromString);
    c.score = in.required<qint64>("score");
    c.barcode = in.required<QString>("barcode");
    c.title = in.required<QString>("title");
    c.artist = in.required<QString>("artist");
    c.format = in.requiredEnum("format", mediaFormatFromString);
    c.label = in.required<QString>("label");
    c.catalogNumber = in.required<QString>("catalogNumber");
    c.country = in.required<QString>("country");
    c.releaseYear = in.optional<qint64>("releaseYear");
    c.musicBrainzReleaseID = in.optional<QString>("musicBrainzReleaseID");
    c.discogsReleaseID = in.optional<qint64>("discogsReleaseID");
    c.sourceURL = in.optional<QUrl>("sourceURL");
    c.coverArtURL = in.optional<QUrl>("coverArtURL");
    c.value = in.required<PriceRange>("value");
    return c;
}

bool operator==(const LookupCandidate &a, const LookupCandidate &b)
{
    // Texts, including the optional ones, are compared by TextEquality, while numbers, enums, URLs
    // and the price range use their own operators. The score takes part too, so the same release
    // found with two different scores gives unequal candidates.
    return TextEquality::equal(a.artistSortName, b.artistSortName)
        && TextEquality::equal(a.editionDescription, b.editionDescription) && TextEquality::equal(a.id, b.id)
        && a.source == b.source && a.score == b.score && TextEquality::equal(a.barcode, b.barcode)
        && TextEquality::equal(a.title, b.title) && TextEquality::equal(a.artist, b.artist) && a.format == b.format
        && TextEquality::equal(a.label, b.label) && TextEquality::equal(a.catalogNumber, b.catalogNumber)
        && TextEquality::equal(a.country, b.country) && a.releaseYear == b.releaseYear
        && TextEquality::equal(a.musicBrainzReleaseID, b.musicBrainzReleaseID)
        && a.discogsReleaseID == b.discogsReleaseID && a.sourceURL == b.sourceURL && a.coverArtURL == b.coverArtURL
        && a.value == b.value;
}

} // namespace sleevebox
