/*
 * Checks how a HealthPatch turns a stored copy, an optional lookup candidate and typed-in details
 * into a list of offered fields, and how applying it writes the chosen ones. The tests start from
 * a sparse copy and a full candidate, change one or two values and build the patch through a
 * shared helper. They then read availableFields() for the offer and proposed() for the values
 * behind it. The later tests narrow the choice with setFields() and call applying() with the
 * current record, which gives no result once that record has changed since the patch was built.
 */
#include "core/judgement/health_patch.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// A copy with only artist, title and grades known.
RecordItem sparseCopy()
{
    RecordItem record;
    // The id and the update time are fixed, so two calls return equal records. Tests rely on this
    // when they build the patch from one sparseCopy() and apply it to another.
    record.setId(QUuid::fromString(u"6F1B2C3D-0000-4000-8000-000000000001"_s));
    record.setArtist(u"Bjork"_s);
    record.setTitle(u"Debut"_s);
    record.setFormat(MediaFormat::cd);
    // Location and both grades are filled in, so a patch has nothing to offer for them. Tests that
    // want them offered blank them first.
    record.setLocation(u"Shelf 1"_s);
    record.setCondition(MediaCondition::mint);
    record.setSleeveCondition(MediaCondition::mint);
    record.setUpdatedAt(Timestamp(100.0));
    return record;
}

// The title carries curly quotes, and the artist differs from the copy's by its umlaut. Both are
// deliberate: the quotes must be cleaned off in the proposal, and "Björk" must still count as the
// copy's "Bjork" for the sort name to be offered.
LookupCandidate debutCandidate()
{
    return LookupCandidate {
        .artistSortName = u"Björk"_s,
        .title = u"“Debut”"_s,
        .artist = u"Björk"_s,
        .format = MediaFormat::cd,
        .label = u"One Little Indian"_s,
        .catalogNumber = u"TPLP 31 CD"_s,
        .country = u"GB"_s,
        .releaseYear = 1993,
        .musicBrainzReleaseID = u"a5a0b1c2-0000-4000-8000-000000000001"_s,
        .discogsReleaseID = 42,
        .sourceURL = QUrl(u"https://www.discogs.com/release/42"_s),
        .coverArtURL = QUrl(u"https://covers.example/debut.jpg"_s),
    };
}

// One grade is passed for both media and sleeve. The defaults mean that nothing was typed, no
// cover link is known to be broken and all kinds of fields may be offered.
HealthPatch patchOf(const RecordItem &record, const std::optional<LookupCandidate> &candidate,
    const std::optional<QString> &location = std::nullopt, std::optional<MediaCondition> grade = std::nullopt,
    const std::optional<QUrl> &missingCover = std::nullopt, bool sortNamesOnly = false)
{
    return HealthPatch(record, candidate, location, grade, grade, missingCover, sortNamesOnly);
}

TEST(HealthPatch, ProposesFromACompatibleCandidate)
{
    const HealthPatch patch = patchOf(sparseCopy(), debutCandidate());
    // The list comparison is order-sensitive, so this also fixes the order in which fields are
    // offered. A new patch starts with the whole offer chosen, which is why fields() holds the
    // same six values.
    const QList<HealthField> expected = { HealthField::artistSortName, HealthField::year, HealthField::cover,
        HealthField::label, HealthField::catalog, HealthField::country };
    EXPECT_EQ(patch.availableFields(), expected);
    EXPECT_EQ(patch.fields(), std::set<HealthField>(expected.begin(), expected.end()));
    // Artist and title are not offered when the copy has its own, but the
    // proposal carries the cleaned title.
    EXPECT_EQ(patch.proposed().title(), u"Debut"_s);
    EXPECT_EQ(patch.proposed().artistSortName(), u"Björk"_s);
    EXPECT_EQ(patch.id(), sparseCopy().id());
}

TEST(HealthPatch, Compatibility)
{
    // Without ids on the copy the format decides, and a copy of format other accepts the cd
    // candidate. An id that the copy does have must agree with the candidate's. MusicBrainz ids
    // are compared without regard to case but are not trimmed, so the one with a leading space is
    // a mismatch.
    const struct {
        const char *name;
        MediaFormat copyFormat;
        std::optional<QString> copyMusicBrainz;
        std::optional<qint64> copyDiscogs;
        bool compatible;
    } cases[] = {
        { "same format, no ids", MediaFormat::cd, std::nullopt, std::nullopt, true },
        { "other format", MediaFormat::vinyl, std::nullopt, std::nullopt, false },
        { "copy of format other", MediaFormat::other, std::nullopt, std::nullopt, true },
        { "MusicBrainz id in upper case", MediaFormat::cd, u"A5A0B1C2-0000-4000-8000-000000000001"_s, std::nullopt,
            true },
        { "MusicBrainz id with spaces", MediaFormat::cd, u" a5a0b1c2-0000-4000-8000-000000000001"_s, std::nullopt,
            false },
        { "same Discogs id", MediaFormat::cd, std::nullopt, 42, true },
        { "other Discogs id", MediaFormat::cd, std::nullopt, 43, false },
    };
    for (const auto &c : cases) {
        RecordItem record = sparseCopy();
        record.setFormat(c.copyFormat);
        record.setMusicBrainzReleaseID(c.copyMusicBrainz);
        record.setDiscogsReleaseID(c.copyDiscogs);
        EXPECT_EQ(HealthPatch::isCompatible(record, debutCandidate()), c.compatible) << c.name;
    }
}

TEST(HealthPatch, IncompatibleCandidateStillTakesTypedDetails)
{
    RecordItem record = sparseCopy();
    // The candidate is a cd, so this makes it incompatible. Year, label and the rest then drop out
    // of the offer although the copy lacks them, and just the typed details remain.
    record.setFormat(MediaFormat::vinyl);
    record.setLocation(QString());
    record.setCondition(MediaCondition::unknown);
    record.setSleeveCondition(MediaCondition::unknown);
    // The typed location is trimmed to "Crate 3", and the single grade fills both media and
    // sleeve.
    const HealthPatch patch = patchOf(record, debutCandidate(), u"  Crate 3 \n"_s, MediaCondition::good);
    const QList<HealthField> expected = { HealthField::location, HealthField::media, HealthField::sleeve };
    EXPECT_EQ(patch.availableFields(), expected);
    EXPECT_EQ(patch.proposed().location(), u"Crate 3"_s);
    // The patch still hands back the candidate it was given, even though it took nothing from it.
    EXPECT_EQ(patch.candidate(), debutCandidate());

    // An empty location text proposes an empty location, never offered; a
    // digital copy takes no grades.
    record.setFormat(MediaFormat::digital);
    const HealthPatch digital = patchOf(record, std::nullopt, u"   "_s, MediaCondition::good);
    EXPECT_TRUE(digital.availableFields().isEmpty());
    EXPECT_EQ(digital.proposed().condition(), MediaCondition::unknown);
}

TEST(HealthPatch, SortNameFollowsTheCopysArtist)
{
    RecordItem record = sparseCopy();
    // "The Band" and "Band" do not count as the same artist, so a sort name made for the
    // candidate's artist must not be attached to the copy's.
    record.setArtist(u"The Band"_s);
    LookupCandidate candidate = debutCandidate();
    candidate.artist = u"Band"_s;
    candidate.artistSortName = u"Band, The"_s;
    const HealthPatch patch = patchOf(record, candidate);
    EXPECT_EQ(patch.proposed().artistSortName(), std::nullopt);
    EXPECT_FALSE(patch.availableFields().contains(HealthField::artistSortName));
    EXPECT_FALSE(patch.availableFields().contains(HealthField::artist));

    // A copy without an artist takes both.
    record.setArtist(u" "_s);
    // An artist of one space counts as blank. The sort name may then come along, because the
    // artist it belongs to is offered with it.
    const HealthPatch blank = patchOf(record, candidate);
    EXPECT_TRUE(blank.availableFields().contains(HealthField::artistSortName));
    EXPECT_TRUE(blank.availableFields().contains(HealthField::artist));
}

TEST(HealthPatch, SortNamesOnly)
{
    RecordItem record = sparseCopy();
    // The same copy and candidate offer six fields in the first test. The last argument cuts that
    // down to the sort name.
    const HealthPatch only = patchOf(record, debutCandidate(), u"Loft"_s, std::nullopt, std::nullopt, true);
    EXPECT_EQ(only.availableFields(), QList<HealthField> { HealthField::artistSortName });

    record.setArtistSortName(u"Björk"_s);
    EXPECT_TRUE(patchOf(record, debutCandidate(), {}, {}, {}, true).availableFields().isEmpty());

    // The sort name is cleared again so that the override alone has to stop the offer.
    record.setArtistSortName(std::nullopt);
    record.setArtistSortNameOverride(u"Bjork"_s);
    EXPECT_TRUE(patchOf(record, debutCandidate(), {}, {}, {}, true).availableFields().isEmpty());
}

TEST(HealthPatch, CoverOffers)
{
    const QUrl broken(u"https://covers.example/gone.jpg"_s);
    // A cover is offered when the copy has no link, or when its link is the one reported missing,
    // and the candidate brings a different https link without a user name. Cover bytes of the
    // copy's own block the offer even if its link is broken.
    const struct {
        const char *name;
        std::optional<QUrl> copyCover;
        bool customCover;
        std::optional<QUrl> missingCover;
        std::optional<QUrl> candidateCover;
        bool offered;
    } cases[] = {
        { "no cover, candidate link", std::nullopt, false, std::nullopt, QUrl(u"https://covers.example/m.jpg"_s),
            true },
        { "broken link replaced", broken, false, broken, QUrl(u"https://covers.example/m.jpg"_s), true },
        { "candidate gives the broken link again", broken, false, broken, broken, false },
        { "no candidate link", broken, false, broken, std::nullopt, false },
        { "custom cover bytes", broken, true, broken, QUrl(u"https://covers.example/m.jpg"_s), false },
        { "link not reported broken", broken, false, std::nullopt, QUrl(u"https://covers.example/m.jpg"_s), false },
        { "plain http candidate link", std::nullopt, false, std::nullopt, QUrl(u"http://covers.example/m.jpg"_s),
            false },
        { "local file candidate link", std::nullopt, false, std::nullopt, QUrl(u"file:///etc/passwd"_s), false },
        { "candidate link with credentials", std::nullopt, false, std::nullopt,
            QUrl(u"https://user@covers.example/m.jpg"_s), false },
    };
    for (const auto &c : cases) {
        RecordItem record = sparseCopy();
        record.setCoverArtURL(c.copyCover);
        if (c.customCover)
            record.setCustomCoverData(QByteArray("\x89PNG", 4));
        LookupCandidate candidate = debutCandidate();
        candidate.coverArtURL = c.candidateCover;
        const HealthPatch patch = patchOf(record, candidate, {}, {}, c.missingCover);
        EXPECT_EQ(patch.availableFields().contains(HealthField::cover), c.offered) << c.name;
        // For the http and file links it is not enough that the cover goes unoffered: the proposal
        // must not carry the link either. The copy has no cover in those rows, so the proposed one
        // stays empty.
        if (!c.offered && c.candidateCover && c.candidateCover->scheme() != u"https"_s) {
            EXPECT_EQ(patch.proposed().coverArtURL(), std::nullopt) << c.name;
        }
    }
}

TEST(HealthPatch, ApplyingRefusesStaleOrEmptyChoices)
{
    const test::ManualClock clock;
    const RecordItem record = sparseCopy();
    HealthPatch patch = patchOf(record, debutCandidate());

    RecordItem touched = record;
    // Here just the time differs, and below just the notes while the time stays at 100. Both are
    // refused, so comparing update times alone would not be enough.
    touched.setUpdatedAt(Timestamp(101.0));
    EXPECT_EQ(patch.applying(touched, clock), std::nullopt);
    RecordItem edited = record;
    edited.setNotes(u"signed"_s);
    EXPECT_EQ(patch.applying(edited, clock), std::nullopt);

    // One field outside the offer refuses the whole choice. The title is not quietly dropped with
    // the year still written.
    patch.setFields({ HealthField::year, HealthField::title }); // title is not offered
    EXPECT_EQ(patch.applying(record, clock), std::nullopt);

    patch.setFields({});
    EXPECT_EQ(patch.applying(record, clock), std::nullopt);
}

TEST(HealthPatch, ApplyingWritesChosenFieldsAndReleaseLinks)
{
    const test::ManualClock clock;
    RecordItem record = sparseCopy();
    record.setLocation(QString());
    record.setSourceURL(QUrl(u"https://example.org/mine"_s));
    record.setArtistSortNameOverride(u"Bjork"_s);
    HealthPatch patch = patchOf(record, debutCandidate(), u"Loft"_s);

    // The location was typed and owes nothing to the candidate, so the result must not be linked
    // to the candidate's release.
    patch.setFields({ HealthField::location });
    const std::optional<RecordItem> located = patch.applying(record, clock);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->location(), u"Loft"_s);
    EXPECT_EQ(located->musicBrainzReleaseID(), std::nullopt);
    EXPECT_EQ(located->discogsReleaseID(), std::nullopt);
    EXPECT_EQ(located->releaseYear(), std::nullopt);
    EXPECT_EQ(located->updatedAt(), Timestamp::now(clock));

    // The same patch is applied a second time to the unchanged record. The result starts from that
    // record and not from the earlier result, hence the empty location below.
    patch.setFields({ HealthField::year });
    const std::optional<RecordItem> dated = patch.applying(record, clock);
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->releaseYear(), 1993);
    EXPECT_EQ(dated->location(), QString());
    // The year comes from the candidate, so the release ids are written with it although they were
    // not chosen. The copy's own source link and sort name override stay, and the label stays
    // empty because it was offered but not chosen.
    EXPECT_EQ(dated->musicBrainzReleaseID(), u"a5a0b1c2-0000-4000-8000-000000000001"_s);
    EXPECT_EQ(dated->discogsReleaseID(), 42);
    EXPECT_EQ(dated->sourceURL(), QUrl(u"https://example.org/mine"_s));
    EXPECT_EQ(dated->artistSortNameOverride(), u"Bjork"_s);
    EXPECT_EQ(dated->label(), QString());
}

TEST(HealthPatch, UnsafeSourceLinkIsNotStored)
{
    const test::ManualClock clock;
    LookupCandidate candidate = debutCandidate();
    // A source link of this scheme is left out of the result without refusing the patch: the year
    // is still applied and the Discogs id is still written.
    candidate.sourceURL = QUrl(u"javascript:alert(1)"_s);
    HealthPatch patch = patchOf(sparseCopy(), candidate);
    patch.setFields({ HealthField::year });
    const std::optional<RecordItem> result = patch.applying(sparseCopy(), clock);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sourceURL(), std::nullopt);
    EXPECT_EQ(result->discogsReleaseID(), 42);
}

} // namespace
} // namespace sleevebox
