/*
 * Moves release data from a lookup candidate into an existing record, in two ways. fillMissing()
 * tests each field by itself and writes only where the record has nothing, while replaceRelease()
 * converts the candidate with makeRecord() and copies the release fields across. Both treat a
 * price range without amounts as no value.
 */
#include "core/lookup/release_metadata_merger.h"

#include "core/lookup/lookup_candidate.h"
#include "core/model/metadata_cleaner.h"
#include "core/model/record_item.h"
#include "core/values/tag_normalizer.h"

namespace sleevebox {

namespace {

// A currency alone does not count as a value.
bool hasAmounts(const PriceRange &value)
{
    return value.low || value.median || value.high;
}

} // namespace

void ReleaseMetadataMerger::fillMissing(RecordItem &record, const LookupCandidate &candidate)
{
    if (record.artist().isEmpty())
        record.setArtist(candidate.artist);
    // This must follow the artist step: a record without an artist has just taken the candidate's,
    // so the keys match and the sort name can follow. A different artist must not lend its sort
    // name.
    if (record.needsArtistSortName() && TagNormalizer::key(record.artist()) == TagNormalizer::key(candidate.artist))
        record.setArtistSortName(candidate.artistSortName);
    if (record.title().isEmpty())
        record.setTitle(MetadataCleaner::title(candidate.title));
    if (record.format() == MediaFormat::other)
        record.setFormat(candidate.format);
    if (record.label().isEmpty())
        record.setLabel(candidate.label);
    if (record.catalogNumber().isEmpty())
        record.setCatalogNumber(candidate.catalogNumber);
    if (record.country().isEmpty())
        record.setCountry(candidate.country);
    if (!record.releaseYear())
        record.setReleaseYear(candidate.releaseYear);
    if (!record.musicBrainzReleaseID())
        record.setMusicBrainzReleaseID(candidate.musicBrainzReleaseID);
    if (!record.discogsReleaseID())
        record.setDiscogsReleaseID(candidate.discogsReleaseID);
    if (!record.hasSourceURL())
        record.setSourceURL(candidate.sourceURL);
    if (!record.hasCoverArtURL())
        record.setCoverArtURL(candidate.coverArtURL);
    // The range is taken whole, so amounts and currency always come from the same source.
    if (!hasAmounts(record.value()) && hasAmounts(candidate.value))
        record.setValue(candidate.value);
}

void ReleaseMetadataMerger::replaceRelease(RecordItem &record, const LookupCandidate &candidate)
{
    // A record with only a normalised barcode passes that on, and it then becomes the original
    // barcode too.
    const QString scanned = record.barcodeOriginal().isEmpty() ? record.barcodeNormalized() : record.barcodeOriginal();
    // This temporary record supplies the cleaned title. Its new id, dates, conditions and empty
    // notes are not copied, so the copy keeps its own.
    const RecordItem release = candidate.makeRecord(scanned);

    record.setBarcodeOriginal(release.barcodeOriginal());
    // A candidate without a barcode must not erase the one the copy has.
    if (!release.barcodeNormalized().isEmpty())
        record.setBarcodeNormalized(release.barcodeNormalized());
    record.setTitle(release.title());
    record.setArtist(release.artist());
    record.setArtistSortName(release.artistSortName());
    record.setFormat(release.format());
    record.setLabel(release.label());
    record.setCatalogNumber(release.catalogNumber());
    record.setCountry(release.country());
    record.setReleaseYear(release.releaseYear());
    record.setMusicBrainzReleaseID(release.musicBrainzReleaseID());
    record.setDiscogsReleaseID(release.discogsReleaseID());
    record.setSourceURL(release.sourceURL());
    record.setCoverArtURL(release.coverArtURL());

    // Tracks and credits of the old release would describe the wrong edition.
    if (!record.music().manuallyEdited())
        record.setMusic(MusicMetadata());

    PriceRange value = release.value();
    // The old currency has to be read before setValue() replaces it: a copy priced in EUR ends
    // with no amounts, still in EUR.
    if (!hasAmounts(value))
        value.currency = record.value().currency;
    record.setValue(value);
}

} // namespace sleevebox
