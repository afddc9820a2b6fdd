/*
 * Moves a saved copy to another edition by taking chosen fields from a lookup candidate. The
 * candidate is first made into a record, so both sides are read and tested for blanks through
 * EditionFields::value(). applying() returns a changed copy and always replaces the release links,
 * even when no field is chosen; dropsMusicData() relies on that for its trial run.
 */
#include "core/judgement/edition_selection.h"

#include "core/judgement/edition_source_links.h"
#include "core/values/text.h"

namespace sleevebox::EditionSelection {

QSet<EditionField> missingFields(const RecordItem &record, const LookupCandidate &candidate)
{
    const RecordItem offered = candidate.makeRecord(candidate.barcode);
    QSet<EditionField> missing;
    for (EditionField field : allEditionFields) {
        // A lacking cover is not reported; it is replaced only when the caller asks for it.
        if (field == EditionField::cover)
            continue;
        if (Text::isBlank(EditionFields::value(field, record)) && !Text::isBlank(EditionFields::value(field, offered)))
            missing.insert(field);
    }
    return missing;
}

RecordItem applying(
    const LookupCandidate &candidate, const RecordItem &record, const QSet<EditionField> &fields, Timestamp at)
{
    const RecordItem offered = candidate.makeRecord(candidate.barcode);
    RecordItem result = record;

    for (EditionField field : allEditionFields) {
        // A chosen field that the candidate leaves blank keeps the copy's value.
        if (!fields.contains(field) || Text::isBlank(EditionFields::value(field, offered)))
            continue;
        switch (field) {
        case EditionField::catalogNumber:
            result.setCatalogNumber(offered.catalogNumber());
            break;
        case EditionField::country:
            result.setCountry(offered.country());
            break;
        case EditionField::year:
            result.setReleaseYear(offered.releaseYear());
            break;
        case EditionField::label:
            result.setLabel(offered.label());
            break;
        case EditionField::format:
            result.setFormat(offered.format());
            break;
        case EditionField::artist:
            result.setArtist(offered.artist());
            break;
        case EditionField::title:
            result.setTitle(offered.title());
            break;
        case EditionField::cover:
            // The blank test above used the same safeHTTPS() filter, so a link is present here.
            result.setCoverArtURL(EditionSourceLinks::safeHTTPS(offered.coverArtURL()));
            result.setCustomCoverData(std::nullopt);
            break;
        }
    }

    // An unchanged artist keeps the copy's own sort name.
    if (fields.contains(EditionField::artist) && result.artist() != record.artist())
        result.setArtistSortName(candidate.artistSortName);

    result.setDiscogsReleaseID(candidate.discogsReleaseID);
    result.setMusicBrainzReleaseID(candidate.musicBrainzReleaseID);
    result.setSourceURL(candidate.sourceURL);

    // Runs after the fields and ids are set, because belongs() must judge the new edition.
    if (!result.music().belongs(result) && !result.music().manuallyEdited())
        result.setMusic(MusicMetadata());

    // A marketplace value belongs to the Discogs release it was looked up for.
    if (record.value().source == LookupSource::discogs && record.discogsReleaseID() != candidate.discogsReleaseID) {
        // Moving from release 10 to 20 clears the old price but keeps its currency.
        PriceRange emptyValue;
        emptyValue.currency = record.value().currency;
        result.setValue(emptyValue);
    }

    result.setUpdatedAt(at);
    return result;
}

bool dropsMusicData(const LookupCandidate &candidate, const RecordItem &record)
{
    if (record.music() == MusicMetadata())
        return false;
    // With no fields chosen, the new links alone decide the answer.
    return applying(candidate, record, {}, record.updatedAt()).music() != record.music();
}

} // namespace sleevebox::EditionSelection
