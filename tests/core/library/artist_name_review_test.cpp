/*
 * Tests giving one display name to several copies of an artist. ArtistNameReview::make checks the
 * chosen copies and the name, and applying later writes the name into a document, provided the
 * copies are still as they were chosen. reusingKnownNames carries names agreed in an earlier
 * document over to new or recredited copies of the same artist, and suggestionKey folds spellings
 * into a comparable key. The helpers build copies with chosen artist ids, because the ids and not
 * the credited text decide who is the same artist.
 */
#include "core/library/artist_name_review.h"
#include "core/library/library_document.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "library_samples.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <optional>

using namespace sleevebox;
using namespace Qt::StringLiterals;
using librarysamples::uuid;
using ErrorCase = ArtistNameReviewError::Case;

namespace {

const QString mbX = u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s;
const QString mbY = u"0383dadf-2a4e-4d10-a46a-e9e041da8eb3"_s;

// A copy whose release-wide Artist credits link the given Discogs and
// MusicBrainz artists (no source on the music data, so it always belongs).
RecordItem copy(int n, const QString &artist, const QList<int> &discogs = {}, const QStringList &musicBrainz = {})
{
    RecordItem record = librarysamples::record(n, u"Title %1"_s.arg(n), artist);
    // The credited name is the same for all ids, so nothing but artistID tells the linked artists
    // apart.
    QList<MusicCredit> credits;
    for (int id : discogs)
        credits.append(MusicCredit { .name = u"Credited"_s,
            .role = u"Artist"_s,
            .artistID = QString::number(id),
            .source = LookupSource::discogs,
            .scope = {} });
    for (const QString &id : musicBrainz)
        credits.append(MusicCredit { .name = u"Credited"_s,
            .role = u"Artist"_s,
            .artistID = id,
            .source = LookupSource::musicBrainz,
            .scope = {} });
    MusicMetadata music;
    music.setCredits(credits);
    record.setMusic(music);
    return record;
}

// Works on its own copy of the record, so the caller's stays without the name. The preference is
// bound to the record as it is now: fields that matter to it have to be set before this call, or
// it may cease to apply.
RecordItem named(RecordItem record, int group, const QString &name, bool reuse = true)
{
    record.setArtistNamePreference(ArtistNamePreference::make(uuid(group), name, record, reuse));
    return record;
}

LibraryDocument library(const QList<RecordItem> &records)
{
    LibraryDocument document;
    document.setRecords(records);
    return document;
}

// The thrown review error, or none when the call succeeded.
template <class F> std::optional<ErrorCase> reviewError(F &&call)
{
    try {
        call();
        return std::nullopt;
    } catch (const ArtistNameReviewError &error) {
        // Exceptions of another type are not caught here and fail the calling test instead of
        // passing as a refusal.
        return error.value();
    }
}

// Replaces the process-wide default locale for one scope. The destructor restores it even when a
// failed ASSERT leaves the test early, so later tests do not run under the wrong locale.
class PinnedLocale {
public:
    // The member is initialised before the body runs, so it holds the old default and not the new
    // one.
    explicit PinnedLocale(const QLocale &locale)
        : m_previous(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~PinnedLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

} // namespace

// The checks run in a fixed order: the selection, then the identities, then the name. A choice
// with several faults therefore reports the first, for example a conflict and not the blank name.
TEST(ArtistNameReview, MakingChecksTheChoiceInOrder)
{
    const RecordItem unlinked = copy(1, u"Prince"_s);
    const RecordItem d1 = copy(2, u"Prince"_s, { 1 });
    const RecordItem d12 = copy(3, u"Prince"_s, { 1, 2 });
    const RecordItem mbx = copy(4, u"Prince"_s, {}, { mbX });
    const RecordItem d1mbx = copy(5, u"Prince"_s, { 1 }, { mbX });
    const RecordItem d1mby = copy(6, u"Prince"_s, { 1 }, { mbY });
    // One character above the limit of 2000 for a credited artist.
    const RecordItem longCredit = copy(7, QString(2001, u'a'), { 1 });

    const struct {
        const char *label;
        // Identities are compared per provider, and as whole sets: Discogs {1} and {1, 2} conflict
        // although they overlap. A copy without ids from a provider conflicts with nobody there,
        // so Discogs {1} goes with MusicBrainz {x}. The same copy given twice is refused like an
        // empty selection.
        QList<RecordItem> records;
        // Length and characters are judged on the trimmed name. " \n " is blank after trimming, a
        // tab inside the name survives it and is refused, and the limit lies between 200 and 201
        // characters.
        QString name;
        // No value means that make succeeds. That includes a too long credit in a later copy, as
        // make tests the name against the first copy only and leaves the others to applying.
        std::optional<ErrorCase> expected;
    } cases[] = {
        { "no copies", {}, u"Name"_s, ErrorCase::emptySelection },
        { "no copies and a blank name", {}, u"  "_s, ErrorCase::emptySelection },
        { "one copy twice", { d1, d1 }, u"Name"_s, ErrorCase::emptySelection },
        { "Discogs {1} and {1, 2}", { d1, d12 }, u"Name"_s, ErrorCase::conflictingIdentities },
        { "conflict comes before a blank name", { d1, d12 }, u""_s, ErrorCase::conflictingIdentities },
        { "MusicBrainz x and y with equal Discogs", { d1mbx, d1mby }, u"Name"_s, ErrorCase::conflictingIdentities },
        { "Discogs {1} and unlinked", { d1, unlinked }, u"Name"_s, std::nullopt },
        { "Discogs {1} and MusicBrainz {x}", { d1, mbx }, u"Name"_s, std::nullopt },
        { "partly overlapping providers", { d1mbx, d1, mbx }, u"Name"_s, std::nullopt },
        { "blank name", { d1 }, u" \n "_s, ErrorCase::invalidName },
        { "200 characters", { d1 }, QString(200, u'n'), std::nullopt },
        { "201 characters", { d1 }, QString(201, u'n'), ErrorCase::invalidName },
        { "tab inside", { d1 }, u"Prin\tce"_s, ErrorCase::invalidName },
        { "first copy's credit too long", { longCredit, d1 }, u"Name"_s, ErrorCase::invalidName },
        { "later copy's credit too long is found at application", { d1, longCredit }, u"Name"_s, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reviewError([&] { ArtistNameReview::make(c.records, c.name, true); }), c.expected);
    }
}

TEST(ArtistNameReview, MakingKeepsTheChoiceWithATrimmedNameAndANewGroup)
{
    const QList<RecordItem> records = { copy(1, u"PRINCE"_s, { 1 }), copy(2, u"Prince (2)"_s) };
    const ArtistNameReview review = ArtistNameReview::make(records, u"  Prince \n"_s, false);
    EXPECT_EQ(review.originals(), records);
    EXPECT_EQ(review.name(), u"Prince"_s);
    EXPECT_FALSE(review.reuseForIdentity());
    EXPECT_FALSE(review.groupID().isNull());
    // Each call draws a fresh group id, so two choices of the same copies and name stay distinct.
    EXPECT_NE(ArtistNameReview::make(records, u"Prince"_s, false).groupID(), review.groupID());
}

TEST(ArtistNameReview, ApplyingWritesEveryChosenCopyAndNothingElse)
{
    const RecordItem first = copy(1, u"PRINCE"_s, { 1 });
    // Already named, in group 80 and not for reuse, to show that an earlier preference does not
    // block the new one.
    const RecordItem second = named(copy(2, u"Prince (2)"_s), 80, u"Old"_s, false);
    // Shares Discogs artist 1 with the first copy but is not chosen. Being the same artist must
    // not be enough to get the name.
    const RecordItem other = copy(3, u"Prince"_s, { 1 });
    const LibraryDocument document = library({ first, other, second });
    const LibraryDocument unchanged = document;
    const Timestamp at(800000000.5);

    // The copies are chosen in the reverse of their document order, which the result must not take
    // over.
    const ArtistNameReview review = ArtistNameReview::make({ second, first }, u" Prince "_s, true);
    const LibraryDocument result = review.applying(document, at);

    // applying returns a new document and leaves the one passed in alone.
    EXPECT_EQ(document, unchanged);
    ASSERT_EQ(result.records().size(), 3);
    const QList<RecordItem> originals = { first, other, second };
    for (qsizetype i = 0; i < 3; ++i) {
        const RecordItem &written = result.records().at(i);
        const RecordItem &original = originals.at(i);
        SCOPED_TRACE(original.artist().toStdString());
        ASSERT_EQ(written.id(), original.id());
        // Index 1 is the copy that was not chosen.
        if (i == 1) {
            EXPECT_EQ(written, original);
            continue;
        }
        ASSERT_TRUE(written.artistNamePreference());
        // The earlier preference of another group is replaced.
        EXPECT_EQ(
            *written.artistNamePreference(), ArtistNamePreference::make(review.groupID(), u"Prince"_s, original, true));
        EXPECT_EQ(written.updatedAt(), at);
        EXPECT_EQ(ArtistNamePreference::effectiveArtistName(written), u"Prince"_s);
        // With the preference and the time put back, equality with the original proves that no
        // other field was touched.
        RecordItem rest = written;
        rest.setArtistNamePreference(original.artistNamePreference());
        rest.setUpdatedAt(original.updatedAt());
        EXPECT_EQ(rest, original);
    }
}

// The chosen copies are kept whole and compared with the current document. An edit that has
// nothing to do with the artist, such as a note, is therefore enough for stale, and so is a copy
// that is gone.
TEST(ArtistNameReview, ApplyingRefusesChangedCopiesAndCopiesThatCannotCarryTheName)
{
    const RecordItem chosen = copy(1, u"Prince"_s, { 1 });
    // make accepts this copy in second place, so its credit of 2001 characters is first refused
    // when the name is applied.
    const RecordItem second = copy(2, QString(2001, u'a'), { 1 });
    RecordItem edited = chosen;
    edited.setNotes(u"A note"_s);
    RecordItem relinked = chosen;
    relinked.setDiscogsReleaseID(9);

    const struct {
        const char *label;
        QList<RecordItem> chosen;
        QList<RecordItem> current;
        ErrorCase expected;
    } cases[] = {
        { "notes edited", { chosen }, { edited }, ErrorCase::stale },
        { "release linked", { chosen }, { relinked }, ErrorCase::stale },
        { "deleted", { chosen }, { copy(5, u"Prince"_s, { 1 }) }, ErrorCase::stale },
        { "second copy's credit over 2000 characters", { chosen, second }, { chosen, second }, ErrorCase::invalidName },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Made outside reviewError, so that a refusal by make cannot pass for one by applying.
        const ArtistNameReview review = ArtistNameReview::make(c.chosen, u"Name"_s, true);
        EXPECT_EQ(reviewError([&] { review.applying(library(c.current), Timestamp(1)); }), c.expected);
    }
}

// One trailing number in brackets after white space, such as " (2)" or "\t (13)", is dropped as a
// mere distinction between artists. Then case and accents are folded and everything but letters
// and digits is removed. "Prince (2) (3)" loses only "(3)" and ends as prince2. The forms (1),
// (02), a bracket without a space before it and one followed by more text keep their digits. A
// name of punctuation alone gives an empty key.
TEST(ArtistNameReview, SuggestionKeyFoldsSpellingVariants)
{
    // The user's locale plays no part (a Turkish locale would fold "I" to a dotless i).
    const PinnedLocale turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
    const struct {
        QString text;
        QString key;
    } cases[] = {
        { u"Prince (2)"_s, u"prince"_s },
        { u"Prince\t (13)"_s, u"prince"_s },
        { u"Prince (1)"_s, u"prince1"_s },
        { u"Prince (02)"_s, u"prince02"_s },
        { u"Prince(2)"_s, u"prince2"_s },
        { u"Prince (2) Live"_s, u"prince2live"_s },
        { u"Prince (2) (3)"_s, u"prince2"_s },
        { u"Björk"_s, u"bjork"_s },
        { u"BJORK"_s, u"bjork"_s },
        { u"Sigur Ro\u0301s"_s, u"sigurros"_s },
        { u"INXS"_s, u"inxs"_s },
        { u"AC/DC & Friends"_s, u"acdcfriends"_s },
        { u"坂本龍一"_s, u"坂本龍一"_s },
        { u"Blink-182"_s, u"blink182"_s },
        { u"!!!"_s, u""_s },
        { u""_s, u""_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ArtistNameReview::suggestionKey(c.text), c.key);
    }
}

// A name is known if a preference in the baseline allows reuse, still applies, and all such
// preferences for that set of artist ids agree on name and group. It goes to a saved copy that has
// no name, had none in the baseline, and is either new or credited differently than before.
// Artists {7, 8} are another key than {7}, and copies without ids have none.
TEST(ArtistNameReview, ReuseCopiesAgreedNamesOntoNewAndRecreditedCopiesOnly)
{
    // The target copy is uuid(10); everything else must come back untouched.
    const RecordItem known7 = named(copy(1, u"PRINCE"_s, { 7 }), 80, u"Prince"_s);
    // Credited text other than "PRINCE" and release links of its own do not matter: Discogs artist
    // 7 is what carries the name over.
    const RecordItem target = [] {
        RecordItem record = copy(10, u"Prince & The Revolution"_s, { 7 });
        record.setDiscogsReleaseID(1234);
        record.setMusicBrainzReleaseID(u"abc"_s);
        return record;
    }();
    const RecordItem plainTarget = copy(10, u"Prince"_s);
    RecordItem recredited = plainTarget;
    recredited.setArtist(u"Prince (2)"_s);
    // Takes just the credits from a throwaway copy, which adds artist 7 to a copy that had no ids
    // in the baseline.
    recredited.setMusic(copy(10, u"Prince (2)"_s, { 7 }).music());
    RecordItem noLongerApplies = known7;
    // Changed after the name was given. The preference is still stored but was bound to the credit
    // "PRINCE", so it no longer counts as known.
    noLongerApplies.setArtist(u"Prince!"_s);
    RecordItem artistOnly = copy(10, u"Prince"_s, { 7 });
    artistOnly.setArtist(u"PRINCE"_s);
    RecordItem notedOnly = copy(10, u"Prince"_s, { 7 });
    // An edit outside the artist credits must not bring a name onto a copy that was left without
    // one.
    notedOnly.setNotes(u"Edited"_s);

    const struct {
        const char *label;
        // The state before the change and the sole source of known names. It also shows whether a
        // copy is new, recredited, or had its name removed on purpose, in which case it is not
        // named again.
        QList<RecordItem> baseline;
        QList<RecordItem> saved;
        std::optional<int> reusedGroup; // written into the target copy
    } cases[] = {
        { "new copy of the same artist", { known7 }, { known7, target }, 80 },
        { "new copy of artists 7 and 8", { known7 }, { known7, copy(10, u"Prince"_s, { 7, 8 }) }, std::nullopt },
        { "same credited text without identities", { known7 }, { known7, copy(10, u"PRINCE"_s) }, std::nullopt },
        { "two names under one key", { known7, named(copy(2, u"Prince"_s, { 7 }), 80, u"The Artist"_s) }, { target },
            std::nullopt },
        { "one name in two groups", { known7, named(copy(2, u"Prince"_s, { 7 }), 81, u"Prince"_s) }, { target },
            std::nullopt },
        { "one name in one group twice", { known7, named(copy(2, u"Prince"_s, { 7 }), 80, u"Prince"_s) }, { target },
            80 },
        { "not for reuse", { named(copy(1, u"PRINCE"_s, { 7 }), 80, u"Prince"_s, false) }, { target }, std::nullopt },
        { "no longer applies in the baseline", { noLongerApplies }, { target }, std::nullopt },
        { "known only in the saved document", { copy(1, u"PRINCE"_s, { 7 }) }, { known7, target }, std::nullopt },
        { "preference cleared in this change", { known7, named(plainTarget, 81, u"Other"_s) },
            { known7, copy(10, u"Prince"_s, { 7 }) }, std::nullopt },
        { "unchanged copy without a name", { known7, copy(10, u"Prince"_s, { 7 }) }, { copy(10, u"Prince"_s, { 7 }) },
            std::nullopt },
        { "only the notes changed", { known7, copy(10, u"Prince"_s, { 7 }) }, { notedOnly }, std::nullopt },
        { "credited artist and music data changed", { known7, plainTarget }, { known7, recredited }, 80 },
        { "only the credited artist changed", { known7, copy(10, u"Prince"_s, { 7 }) }, { artistOnly }, 80 },
        { "own preference is kept", { known7 }, { named(copy(10, u"Prince"_s, { 7 }), 82, u"Mine"_s) }, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const LibraryDocument saved = library(c.saved);
        const LibraryDocument result = ArtistNameReview::reusingKnownNames(saved, library(c.baseline));
        ASSERT_EQ(result.records().size(), c.saved.size());
        for (qsizetype i = 0; i < c.saved.size(); ++i) {
            const RecordItem &before = c.saved.at(i);
            const RecordItem &after = result.records().at(i);
            // Other copies, and a target that arrives with its own preference, must come back
            // exactly as saved.
            if (before.id() != uuid(10) || before.artistNamePreference()) {
                EXPECT_EQ(after, before);
                continue;
            }
            if (!c.reusedGroup) {
                EXPECT_EQ(after, before);
                continue;
            }
            ASSERT_TRUE(after.artistNamePreference());
            // The known name and group, bound to this copy's own state; updatedAt stays.
            EXPECT_EQ(*after.artistNamePreference(),
                ArtistNamePreference::make(uuid(*c.reusedGroup), u"Prince"_s, before, true));
            RecordItem rest = after;
            // The copy had no preference before, so clearing it restores the earlier state, and
            // equality shows that nothing else changed, updatedAt included.
            rest.setArtistNamePreference(std::nullopt);
            EXPECT_EQ(rest, before);
        }
    }
}

// The baseline holds one name, on a copy without artist ids, so there is no identity to reuse it
// for. The name on copy 2 exists in the saved document only and does not count.
TEST(ArtistNameReview, ReuseReturnsTheSameDocumentWhenNothingIsKnown)
{
    const LibraryDocument saved
        = library({ copy(1, u"Prince"_s, { 7 }), named(copy(2, u"Prince"_s, { 7 }), 80, u"P"_s) });
    const LibraryDocument baseline = library({ copy(1, u"Prince"_s, { 7 }), named(copy(3, u"Prince"_s), 80, u"P"_s) });
    const LibraryDocument result = ArtistNameReview::reusingKnownNames(saved, baseline);
    EXPECT_EQ(result, saved);
    // Equal content could also come from a rebuilt record. Shared data shows that the record was
    // passed through without being written.
    EXPECT_TRUE(result.records().at(0).sharesDataWith(saved.records().at(0)));
}

// Copy 10 could take the name, but copy 11 has a credit of 2001 characters. The call throws and
// returns no document, so a caller cannot end up with only some of the copies named.
TEST(ArtistNameReview, ReuseFailsWholeWhenACopyCannotCarryTheName)
{
    const RecordItem known7 = named(copy(1, u"PRINCE"_s, { 7 }), 80, u"Prince"_s);
    const LibraryDocument saved
        = library({ known7, copy(10, u"Prince"_s, { 7 }), copy(11, QString(2001, u'a'), { 7 }) });
    EXPECT_EQ(
        reviewError([&] { ArtistNameReview::reusingKnownNames(saved, library({ known7 })); }), ErrorCase::invalidName);
}
