/*
 * Checks which fields of a looked-up music preview are offered for a copy, and what the copy's
 * music data becomes when chosen fields are applied. The preview is first compared with the
 * current data to find the fields worth taking; applying then takes a selection and yields either
 * new music data or nothing. Applying also needs the copy itself, because the preview's release ID
 * has to match the release linked to it. The two helpers share one release constant, so they match
 * unless a test changes one of them.
 */
#include "core/editing/music_metadata_selection.h"
#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

const QString release = u"5a1d2c3b-0000-4000-8000-00000000000a"_s;

RecordItem linkedCopy()
{
    RecordItem::Init fields = samples::init();
    fields.musicBrainzReleaseID = release;
    return RecordItem(fields);
}

MusicMetadata preview()
{
    MusicMetadata music;
    music.setSource(LookupSource::musicBrainz);
    music.setSourceReleaseID(release);
    music.setCheckedAt(Timestamp(800000000));
    RecordTrack track;
    track.position = u"A1"_s;
    track.title = u"So What"_s;
    music.setTracks({ track });
    music.setGenres({ u"Jazz"_s });
    music.setOriginalYear(1959);
    // Set to an empty list, not left unset, so the first test can show that such a list is not
    // offered over existing labels.
    music.setLabels(QList<MusicEntity> {});
    return music;
}

} // namespace

TEST(MusicMetadataSelection, OffersOnlyFieldsThePreviewHasAndThatWouldChange)
{
    MusicMetadata current;
    current.setGenres({ u"Jazz"_s });
    current.setLabels(QList<MusicEntity> { MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, u"1"_s, u"Columbia"_s) });
    const MusicMetadataFields available = MusicMetadataSelection::availableFields(current, preview());
    // Equal genres, and an empty label list where the copy has labels, are not offered.
    EXPECT_EQ(available, (MusicMetadataFields { MusicMetadataField::tracks, MusicMetadataField::originalYear }));
    EXPECT_EQ(MusicMetadataSelection::suggestedFields(current, preview()), available);
    // Data edited by hand gets no suggestions, even where the preview differs from it.
    current.setManuallyEdited(true);
    EXPECT_TRUE(MusicMetadataSelection::suggestedFields(current, preview()).isEmpty());
}

TEST(MusicMetadataSelection, ProvenanceFollowsWhetherTheResultIsMixed)
{
    struct Case {
        const char *name;
        MusicMetadata current;
        MusicMetadataFields fields;
        std::optional<LookupSource> source;
        bool manuallyEdited;
    };
    MusicMetadata own;
    // The preview has no styles, so taking its tracks leaves these styles beside them. Such a
    // mixture cannot be credited to one source: the source is dropped and the result counts as
    // edited by hand.
    own.setStyles({ u"Modal"_s });
    const QList<Case> cases {
        { "gaps only", MusicMetadata(), { MusicMetadataField::tracks }, LookupSource::musicBrainz, false },
        { "mixed with own data", own, { MusicMetadataField::tracks }, std::nullopt, true },
    };
    for (const Case &c : cases) {
        const auto result = MusicMetadataSelection::applying(preview(), c.current, c.fields, linkedCopy());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->tracks(), preview().tracks()) << c.name;
        EXPECT_EQ(result->source(), c.source) << c.name;
        EXPECT_EQ(result->manuallyEdited(), c.manuallyEdited) << c.name;
    }
}

TEST(MusicMetadataSelection, RefusesForeignPreviewsAndUnavailableFields)
{
    RecordItem::Init other = samples::init();
    other.musicBrainzReleaseID = u"00000000-0000-4000-8000-000000000001"_s;
    EXPECT_FALSE(MusicMetadataSelection::applying(preview(), {}, { MusicMetadataField::tracks }, RecordItem(other)));
    // The release matches here, but the preview carries no styles to take.
    EXPECT_FALSE(MusicMetadataSelection::applying(preview(), {}, { MusicMetadataField::styles }, linkedCopy()));
    MusicMetadata unlinked = preview();
    // Without a release ID the preview cannot be matched to the copy, so even an empty selection
    // is refused. With a matching preview an empty selection succeeds and hands back the current
    // data unchanged.
    unlinked.setSourceReleaseID(std::nullopt);
    EXPECT_FALSE(MusicMetadataSelection::applying(unlinked, {}, {}, linkedCopy()));
    EXPECT_EQ(MusicMetadataSelection::applying(preview(), {}, {}, linkedCopy()), MusicMetadata());
}
