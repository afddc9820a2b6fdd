/*
 * Checks how a lookup candidate is merged into a saved record, and how a record's edition is
 * labelled with its country. fillMissing adds only what the copy lacks, while replaceRelease moves
 * the copy to another release and keeps what belongs to the copy itself. Both change the record in
 * place, so the tests call one of them and then read the getters. One well-filled Discogs
 * candidate feeds all merger tests, against either a nearly empty record or samples::fullRecord().
 */
#include "core/lookup/edition_display.h"
#include "core/lookup/lookup_candidate.h"
#include "core/lookup/release_metadata_merger.h"
#include "core/model/record_item.h"
#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

LookupCandidate discogsCandidate()
{
    LookupCandidate c;
    c.id = u"discogs:7"_s;
    c.source = LookupSource::discogs;
    c.barcode = u"5012345678900"_s;
    // The quotation marks around the title let the tests see that it is cleaned on its way into a
    // record.
    c.title = u"\u00ABSecond Title\u00BB"_s;
    // Written without accent or capital, so it matches a saved artist with the accent only through
    // the name key, not by plain comparison.
    c.artist = u"beyonce"_s;
    c.artistSortName = u"Knowles, Beyonc\u00E9"_s;
    c.format = MediaFormat::cd;
    c.label = u"Parlophone"_s;
    c.catalogNumber = u"CDP 1"_s;
    c.country = u"DE"_s;
    c.releaseYear = 2003;
    c.musicBrainzReleaseID = u"mbid-7"_s;
    c.discogsReleaseID = 7;
    c.sourceURL = QUrl(u"https://www.discogs.com/release/7"_s);
    c.coverArtURL = QUrl(u"https://i.discogs.com/7.jpg"_s);
    c.value.currency = u"USD"_s;
    c.value.median = samples::decimal(u"11");
    c.value.source = LookupSource::discogs;
    return c;
}

// A copy that has nothing the candidate could fill.
RecordItem emptyRecord()
{
    RecordItem::Init fields;
    fields.id = samples::uuid(3);
    // The format other counts as not set: fillMissing replaces it with the candidate's cd, but
    // leaves vinyl alone.
    fields.format = MediaFormat::other;
    fields.location = u"Shelf B"_s;
    fields.notes = u"mine"_s;
    // A currency without amounts counts as a missing price, so the candidate's value replaces it
    // as a whole, with USD in place of EUR.
    fields.value = samples::price(u"EUR"_s);
    return RecordItem(fields);
}

TEST(ReleaseMetadataMerger, FillsEveryMissingFieldAndNothingOfTheCopy)
{
    RecordItem record = emptyRecord();
    ReleaseMetadataMerger::fillMissing(record, discogsCandidate());
    EXPECT_EQ(record.artist(), u"beyonce"_s);
    EXPECT_EQ(record.artistSortName(), u"Knowles, Beyonc\u00E9"_s);
    EXPECT_EQ(record.title(), u"Second Title"_s) << "the candidate's title is cleaned";
    EXPECT_EQ(record.format(), MediaFormat::cd);
    EXPECT_EQ(record.label(), u"Parlophone"_s);
    EXPECT_EQ(record.catalogNumber(), u"CDP 1"_s);
    EXPECT_EQ(record.country(), u"DE"_s);
    EXPECT_EQ(record.releaseYear(), 2003);
    EXPECT_EQ(record.musicBrainzReleaseID(), u"mbid-7"_s);
    EXPECT_EQ(record.discogsReleaseID(), 7);
    EXPECT_EQ(record.sourceURL(), QUrl(u"https://www.discogs.com/release/7"_s));
    EXPECT_EQ(record.coverArtURL(), QUrl(u"https://i.discogs.com/7.jpg"_s));
    EXPECT_EQ(record.value(), discogsCandidate().value);
    EXPECT_EQ(record.id(), samples::uuid(3));
    EXPECT_EQ(record.location(), u"Shelf B"_s);
    EXPECT_EQ(record.notes(), u"mine"_s);
}

TEST(ReleaseMetadataMerger, NeverOverwritesSavedValues)
{
    RecordItem record = samples::fullRecord();
    record.setTitle(u" "_s); // blank is not empty
    // With the override gone, the saved sort name set on the next line is what has to keep the
    // candidate's sort name out.
    record.setArtistSortNameOverride(std::nullopt);
    record.setArtistSortName(u"Davis, Miles"_s);
    // Taken after the setup and before the merge, so one comparison shows whether the merge
    // changed the record.
    const RecordItem before = record;
    LookupCandidate candidate = discogsCandidate();
    candidate.artist = u"Miles Davis"_s;
    ReleaseMetadataMerger::fillMissing(record, candidate);
    EXPECT_EQ(record, before);
}

TEST(ReleaseMetadataMerger, SortNameOnlyForTheSameArtistWhenNeeded)
{
    // The candidate's sort name is taken only if the saved artist has the same name key and the
    // copy has no override. The second row fails the first condition, the third row the second
    // one.
    struct Case {
        QString artist;
        std::optional<QString> override;
        bool expectSortName;
    };
    const Case cases[] = {
        {u"Beyonc\u00E9 "_s, std::nullopt, true}, // same name key despite accent, case and blank
        {u"Solange"_s, std::nullopt, false},
        {u"Beyonce"_s, u"Own"_s, false},
    };
    for (const Case &c : cases) {
        RecordItem record = emptyRecord();
        record.setArtist(c.artist);
        record.setArtistSortNameOverride(c.override);
        ReleaseMetadataMerger::fillMissing(record, discogsCandidate());
        EXPECT_EQ(record.artistSortName().has_value(), c.expectSortName) << c.artist.toStdString();
    }
}

TEST(ReleaseMetadataMerger, KeepsFormatAndValueThatAreSet)
{
    RecordItem vinyl = emptyRecord();
    vinyl.setFormat(MediaFormat::vinyl);
    ReleaseMetadataMerger::fillMissing(vinyl, discogsCandidate());
    EXPECT_EQ(vinyl.format(), MediaFormat::vinyl);

    RecordItem other = emptyRecord();
    LookupCandidate withoutPrice = discogsCandidate();
    // An amount is what makes a price count, on the candidate's side as well: USD alone must not
    // push out the saved EUR.
    withoutPrice.value = samples::price(u"USD"_s);
    ReleaseMetadataMerger::fillMissing(other, withoutPrice);
    EXPECT_EQ(other.value(), samples::price(u"EUR"_s)) << "an empty candidate value changes nothing";
}

TEST(ReleaseMetadataMerger, ReplaceReleaseKeepsTheCopyAndDropsOldMusic)
{
    RecordItem record = samples::fullRecord();
    // This music is not marked as manually edited, so it goes away together with the old release.
    record.setMusic(samples::someMusic());
    LookupCandidate candidate = discogsCandidate();
    // With no new price to take over, the old amounts must still go, as they were for the other
    // release. What remains is the EUR currency of the copy.
    candidate.value = samples::price(u"USD"_s);
    candidate.barcode.clear();
    ReleaseMetadataMerger::replaceRelease(record, candidate);

    EXPECT_EQ(record.title(), u"Second Title"_s);
    EXPECT_EQ(record.artist(), u"beyonce"_s);
    EXPECT_EQ(record.discogsReleaseID(), 7);
    EXPECT_EQ(record.barcodeOriginal(), samples::fullRecord().barcodeOriginal());
    EXPECT_EQ(record.barcodeNormalized(), samples::fullRecord().barcodeNormalized())
        << "an empty candidate barcode keeps the copy's";
    EXPECT_TRUE(record.music().isEmpty());
    EXPECT_EQ(record.value(), samples::price(u"EUR"_s)) << "the previous currency, no amounts";
    EXPECT_EQ(record.location(), samples::fullRecord().location());
    EXPECT_EQ(record.artistSortNameOverride(), samples::fullRecord().artistSortNameOverride());
    EXPECT_EQ(record.photos(), samples::fullRecord().photos());

    // The second half takes the opposite path in three places: music marked as manually edited
    // survives, a candidate value with an amount is copied whole, and a candidate barcode replaces
    // the saved one.
    RecordItem edited = samples::fullRecord();
    MusicMetadata music = samples::someMusic();
    music.setManuallyEdited(true);
    edited.setMusic(music);
    ReleaseMetadataMerger::replaceRelease(edited, discogsCandidate());
    EXPECT_EQ(edited.music(), music);
    EXPECT_EQ(edited.value(), discogsCandidate().value);
    EXPECT_EQ(edited.barcodeNormalized(), u"5012345678900"_s);
}

TEST(EditionDisplay, AddsTheCountryUnlessTheTitleEndsWithIt)
{
    struct Case {
        QString title;
        QString country;
        QString expected;
    };
    // A title that already ends with the country in brackets is returned untouched, with its lower
    // case and trailing blanks. An empty or unknown country adds nothing, and the code XE is
    // written out as Europe.
    const Case cases[] = {
        {u"Abbey Road"_s, u"GB"_s, u"Abbey Road (GB)"_s},
        {u"Abbey Road (gb)  "_s, u"GB"_s, u"Abbey Road (gb)  "_s},
        {u"Abbey Road"_s, u""_s, u"Abbey Road"_s},
        {u"Abbey Road"_s, u"Unknown"_s, u"Abbey Road"_s},
        {u"Abbey Road"_s, u"XE"_s, u"Abbey Road (Europe)"_s},
    };
    for (const Case &c : cases) {
        RecordItem record = samples::plainRecord();
        record.setTitle(c.title);
        record.setCountry(c.country);
        EXPECT_EQ(EditionDisplay::editionDisplayTitle(record), c.expected) << c.title.toStdString();
    }
    // The label uses the short form, so a country stored by its full name still comes out as a
    // code.
    RecordItem record = samples::plainRecord();
    record.setCountry(u"Germany"_s);
    EXPECT_EQ(EditionDisplay::editionCountryLabel(record), u"DE"_s);
}

} // namespace
} // namespace sleevebox
