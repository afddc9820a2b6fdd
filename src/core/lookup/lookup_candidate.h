#pragma once

#include "core/model/media_format.h"
#include "core/values/price_range.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace sleevebox {

class Clock;
class JsonObjectReader;
class JsonWriter;
class RecordItem;

// One release a lookup suggests (a MusicBrainz or Discogs answer, or one typed
// by hand); the user picks one and it becomes a copy through makeRecord().
// Fields in declared order; every member has an initialiser, so designated
// initialisers may name just the fields they set:
//     LookupCandidate{.id = u"discogs:1"_s, .source = LookupSource::discogs, ...}
struct LookupCandidate {
    std::optional<QString> artistSortName {};
    QString editionDescription {}; // empty unless set after construction
    QString id {}; // identity within one list of results ("discogs:" / "musicbrainz:" + release id)
    LookupSource source = LookupSource::manual;
    qint64 score = 0;
    QString barcode {};
    QString title {};
    QString artist {};
    MediaFormat format = MediaFormat::other;
    QString label {};
    QString catalogNumber {};
    QString country {}; // code or name, as the provider gave it
    std::optional<qint64> releaseYear {};
    std::optional<QString> musicBrainzReleaseID {};
    std::optional<qint64> discogsReleaseID {};
    std::optional<QUrl> sourceURL {};
    std::optional<QUrl> coverArtURL {};
    PriceRange value {};

    // A new copy of this release: new random id, created and updated now (each
    // read from the clock), barcodeOriginal as given, barcodeNormalized the
    // candidate's barcode, the cleaned title, the release data copied, both
    // conditions unknown, empty location, notes and tags, no purchase price.
    // id, source, score and editionDescription do not reach the record.
    RecordItem makeRecord(const QString &originalBarcode) const;
    RecordItem makeRecord(const QString &originalBarcode, const Clock &clock) const;

    // "Vinyl · 1969 · United Kingdom": format, year (or "Year unknown") and
    // country ("Country unknown", "Europe" for XE, "Worldwide" for XW, else the
    // English name of the region code, else the text as it is).
    QString editionSummary() const;

    // JSON object with the field names as keys, written in declared order
    // (a sorting writer reorders them); absent optionals are left out.
    void encode(JsonWriter &out) const;
    // Required: editionDescription, id, source, score, barcode, title, artist,
    // format, label, catalogNumber, country, value. The rest may be absent or
    // null. Unknown source or format texts and unparsable URLs are
    // dataCorrupted. Nothing is cleaned: what was stored comes back unchanged.
    // Throws CodingError (see json_reader.h); decodeJson<LookupCandidate>() and
    // JsonObjectReader::required<LookupCandidate>() handle it.
    static LookupCandidate decode(const JsonObjectReader &in);

    // All eighteen fields equal (texts as canonically equivalent text, value
    // by PriceRange equality).
    friend bool operator==(const LookupCandidate &a, const LookupCandidate &b);
};

} // namespace sleevebox
