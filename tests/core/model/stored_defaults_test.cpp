// The initial values of the model's stored fields: what a value holds when it
// is made without naming a field.

#include "core/model/listening_entry.h"
#include "core/model/music_metadata.h"
#include "core/model/pressing_evidence.h"
#include "core/model/record_item.h"
#include "core/model/sale_listing.h"
#include "core/values/price_range.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

// Only title and artist are set, so the values below come from defaults. Changing one of those
// defaults changes what a record holds whenever its maker leaves that field out.
TEST(StoredDefaultsTest, RecordMadeFromItsArguments)
{
    RecordItem::Init fields;
    fields.title = u"Blue Train"_s;
    fields.artist = u"John Coltrane"_s;
    const RecordItem record(fields);
    // Comparing with nullopt checks that nothing is held at all. An optional holding 0 or an empty
    // string would not pass.
    EXPECT_EQ(record.artistNamePreference(), std::nullopt);
    EXPECT_EQ(record.discogsImportIdentity(), std::nullopt);
    EXPECT_EQ(record.artistSortName(), std::nullopt);
    EXPECT_EQ(record.artistSortNameOverride(), std::nullopt);
    EXPECT_EQ(record.saleListing(), std::nullopt);
    // QString() equals any empty string, so this pins that the text is empty and not whether it is
    // null.
    EXPECT_EQ(record.matrixRunout(), QString());
    // Both sides are default values, so they would stay equal even if the default itself changed.
    // That is why confirmedAt is checked on its own here and further fields are checked in
    // NestedValues.
    EXPECT_EQ(record.pressing(), PressingEvidence());
    EXPECT_EQ(record.pressing().confirmedAt(), std::nullopt);
    EXPECT_EQ(record.editionNotes(), QString());
    EXPECT_EQ(record.vinylColor(), QString());
    // An unknown number of discs stays unknown; it is not taken to be 1.
    EXPECT_EQ(record.recordCount(), std::nullopt);
    EXPECT_EQ(record.customCoverData(), std::nullopt);
    EXPECT_TRUE(record.photos().isEmpty());
    EXPECT_EQ(record.music(), MusicMetadata());
    EXPECT_EQ(record.music().labels(), std::nullopt); // none, not an empty list
    EXPECT_EQ(record.music().checkedAt(), std::nullopt);
    EXPECT_TRUE(record.listeningLog().isEmpty());
    EXPECT_EQ(record.playNextOrder(), std::nullopt);
    EXPECT_EQ(record.releaseYear(), std::nullopt);
    EXPECT_EQ(record.storageStatus(), RecordStorageStatus::active);
    // An unknown price differs from a price of 0, and no currency is assumed for it either.
    EXPECT_EQ(record.purchasePrice(), std::nullopt);
    EXPECT_EQ(record.purchaseCurrency(), std::nullopt);
    EXPECT_EQ(record.musicBrainzReleaseID(), std::nullopt);
    EXPECT_EQ(record.discogsReleaseID(), std::nullopt);
    EXPECT_EQ(record.coverArtURL(), std::nullopt);
}

// These values are made without arguments and read field by field, which shows a changed default
// that comparing two default values would hide.
TEST(StoredDefaultsTest, NestedValues)
{
    const PriceRange range;
    EXPECT_EQ(range.low, std::nullopt);
    EXPECT_EQ(range.median, std::nullopt);
    EXPECT_EQ(range.high, std::nullopt);
    EXPECT_EQ(range.source, std::nullopt);
    EXPECT_EQ(range.checkedAt, std::nullopt);

    const MusicMetadata music;
    EXPECT_EQ(music.originalYear(), std::nullopt);
    EXPECT_TRUE(music.genres().isEmpty());
    EXPECT_TRUE(music.styles().isEmpty());
    EXPECT_TRUE(music.credits().isEmpty());
    // Genres, styles, credits and tracks start as empty lists, but labels start as no list at all.
    // Code that reads labels has to test for a value first.
    EXPECT_EQ(music.labels(), std::nullopt);
    EXPECT_TRUE(music.tracks().isEmpty());
    EXPECT_EQ(music.vinylSize(), std::nullopt);
    EXPECT_EQ(music.vinylSpeed(), std::nullopt);
    EXPECT_EQ(music.source(), std::nullopt);
    EXPECT_EQ(music.sourceReleaseID(), std::nullopt);
    EXPECT_FALSE(music.manuallyEdited());

    const MusicCredit credit;
    EXPECT_EQ(credit.artistID, std::nullopt);
    EXPECT_EQ(credit.source, std::nullopt);
    EXPECT_EQ(RecordTrack().durationSeconds, std::nullopt);
    EXPECT_EQ(ListeningEntry().rating, std::nullopt);
    EXPECT_EQ(SaleListing().askingPrice, std::nullopt);

    const PressingEvidence pressing;
    EXPECT_TRUE(pressing.observations().isEmpty());
    EXPECT_TRUE(pressing.labelText().isEmpty());
    EXPECT_TRUE(pressing.notes().isEmpty());
    EXPECT_TRUE(pressing.references().isEmpty());
    EXPECT_EQ(pressing.selectedReferenceID(), std::nullopt);
    EXPECT_EQ(pressing.confirmationDigest(), std::nullopt);

    const RunoutObservation observation;
    // An observation starts at disc 1, side A, so these two fields cannot tell a chosen position
    // from an untouched one. The method can, because it starts as unknown.
    EXPECT_EQ(observation.disc, 1);
    EXPECT_EQ(observation.side, u"A"_s);
    EXPECT_TRUE(observation.inscription.isEmpty());
    EXPECT_EQ(observation.method, RunoutObservation::Method::unknown);
    EXPECT_EQ(PressingReference().year, std::nullopt);
}
