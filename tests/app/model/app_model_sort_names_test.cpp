/*
 * Checks how copies of one artist come to share a sort name: which records match, which name
 * counts as saved, and the two actions that write it. The fixture seeds six records whose artists
 * and sort names differ in small ways, and the tests refer to them by number. Both actions report
 * through a callback, which test::runAction turns into a plain result. Every write is judged by
 * the overrides, the history and the saved document or timestamps, so a needless change shows up
 * as well as a missing one.
 */
#include "app_model_edits_support.h"

#include "app/artists/artist_name_actions.h"
#include "app/model/undo_manager.h"
#include "core/store/library_store.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// Copies 1-4 are of "The Beatles" however written; 5 and 6 are not.
struct SortNameFixture {
    test::ModelHarness h;

    SortNameFixture()
    {
        h.start();
        RecordItem abbey = test::makeRecord(1, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles"));
        // A release sort name, not an override. Copy 1 has only this, copy 3 has neither, and
        // copies 2 and 4 have overrides that agree once trimmed.
        abbey.setArtistSortName(QStringLiteral("Beatles"));
        RecordItem revolver = test::makeRecord(2, QStringLiteral("Revolver"), QStringLiteral("  THE BEATLES\n"));
        revolver.setArtistSortNameOverride(QStringLiteral("Beatles, The"));
        RecordItem help = test::makeRecord(3, QStringLiteral("Help!"), QStringLiteral("the beatles"));
        RecordItem white = test::makeRecord(4, QStringLiteral("White Album"), QStringLiteral("The Beatles"));
        white.setArtistSortNameOverride(QStringLiteral("  Beatles, The "));
        RecordItem tribute = test::makeRecord(5, QStringLiteral("Tribute"), QStringLiteral("Beatles"));
        RecordItem accent = test::makeRecord(6, QStringLiteral("Accent"), QStringLiteral("The Beatlés"));
        EXPECT_TRUE(test::seed(h, { abbey, revolver, help, white, tribute, accent }));
    }
    AppModel &model() { return *h.model; }
    // Takes the number used in makeRecord, from 1 to 6, and relies on the library keeping the
    // seeded order.
    const RecordItem &record(int n) const { return h.model->records().at(n - 1); }
};

// Runs the apply action and returns what its callback reports: true also when there was nothing to
// change, false when the request was refused.
bool applyShared(SortNameFixture &f, const RecordItem &source, const QList<RecordItem> &targets)
{
    return test::runAction(f.h,
        [&](std::function<void(bool)> done) { f.model().artistNames().applyArtistSortName(source, targets, done); });
}

// Keeps order and duplicates, so comparing two lists also checks the order of the matches.
QList<QUuid> idsOf(const QList<RecordItem> &records)
{
    QList<QUuid> ids;
    for (const RecordItem &record : records)
        ids.append(record.id());
    return ids;
}

} // namespace

TEST(SharedArtistSortNames, CopiesMatchOnTrimmedArtistIgnoringCaseOnly)
{
    SortNameFixture f;
    // Trimming and case are forgiven, accents and a missing article are not. A blank artist
    // matches nothing, not even other blanks.
    const struct {
        const char *artist;
        QList<int> matches;
    } cases[] = {
        { "The Beatles", { 1, 2, 3, 4 } },
        { " the BEATLES ", { 1, 2, 3, 4 } },
        { "Beatles", { 5 } },
        { "The Beatlés", { 6 } },
        { "   ", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.artist);
        // Only the artist is set, and the probe is not in the library, so the match cannot depend
        // on its identity.
        RecordItem probe;
        probe.setArtist(QString::fromUtf8(c.artist));
        QList<QUuid> expected;
        for (int n : c.matches)
            expected.append(samples::uuid(n));
        EXPECT_EQ(idsOf(f.model().matchingArtistRecords(probe)), expected);
    }
}

TEST(SharedArtistSortNames, TheSavedSortNameIsTheOneOverrideTheOtherCopiesShare)
{
    SortNameFixture f;
    AppModel &model = f.model();
    const QString beatles = QStringLiteral("The Beatles");
    // Copies without an override do not count against agreement, and the release sort name of copy
    // 1 is not considered.
    EXPECT_EQ(model.savedArtistSortName(beatles, std::nullopt), QStringLiteral("Beatles, The"));
    // The second argument leaves one copy out of the search. Without copy 2, copy 4 alone still
    // supplies the name.
    EXPECT_EQ(model.savedArtistSortName(beatles, samples::uuid(2)), QStringLiteral("Beatles, The"));
    EXPECT_EQ(model.savedArtistSortName(QStringLiteral("Beatles"), std::nullopt), std::nullopt);

    model.updateRecord(
        samples::uuid(4), [](RecordItem &r) { r.setArtistSortNameOverride(QStringLiteral("beatles, the")); });
    EXPECT_EQ(model.savedArtistSortName(beatles, std::nullopt), std::nullopt); // differ in case only
    // Leaving out copy 4 removes the disagreement, and the spelling held by copy 2 is the answer
    // again.
    EXPECT_EQ(model.savedArtistSortName(beatles, samples::uuid(4)), QStringLiteral("Beatles, The"));
}

TEST(SharedArtistSortNames, SetsOneTrimmedNameOnEveryCopyOfTheArtistInOneUndoStep)
{
    SortNameFixture f;
    AppModel &model = f.model();
    // Copy 2 already holds the exact name, so its timestamp must survive the shared update.
    const Timestamp alreadyNamed = f.record(2).updatedAt();
    const qint64 revision = model.historyRevision();
    const auto setShared = [&](const char *artist, const char *name) {
        return test::runAction(f.h, [&](std::function<void(bool)> done) {
            model.artistNames().setSharedArtistSortName(QString::fromUtf8(artist), QString::fromUtf8(name), done);
        });
    };

    // A name that is blank after trimming and an artist without copies are both refused, and
    // neither adds a revision.
    EXPECT_FALSE(setShared("The Beatles", " \n"));
    EXPECT_FALSE(setShared("The Rutles", "Rutles, The"));
    EXPECT_EQ(model.historyRevision(), revision);

    // Artist and name are both given untidily: the artist finds all four copies by the matching
    // rule, and the name is stored trimmed.
    EXPECT_TRUE(setShared("the beatles", "  Beatles, The "));
    for (int n : { 1, 2, 3, 4 })
        EXPECT_EQ(f.record(n).artistSortNameOverride(), QStringLiteral("Beatles, The")) << n;
    EXPECT_EQ(f.record(5).artistSortNameOverride(), std::nullopt);
    EXPECT_EQ(f.record(2).updatedAt(), alreadyNamed);
    EXPECT_NE(f.record(4).updatedAt(), alreadyNamed);
    EXPECT_EQ(model.historyRevision(), revision + 1);
    EXPECT_EQ(model.undoManager().undoMenuItemTitle(), QStringLiteral("Undo Update Artist Sort Names"));
    LibraryStore reader(f.h.libraryPath());
    EXPECT_EQ(*reader.loadDocument(), model.libraryDocument());

    // Every copy has the name by now, so the action succeeds without adding a second revision.
    EXPECT_TRUE(setShared("The Beatles", "Beatles, The"));
    EXPECT_EQ(model.historyRevision(), revision + 1);
}

TEST(SharedArtistSortNames, AppliesTheSourcesNameToTheTargetsThatLackIt)
{
    SortNameFixture f;
    AppModel &model = f.model();
    const Timestamp untouched = f.record(4).updatedAt();

    // Targets 2 and 4 differ from the name; 2 already holds it exactly.
    ASSERT_TRUE(applyShared(f, f.record(2), { f.record(1), f.record(3), f.record(2) }));
    // Copies 1 and 3 lacked the name, which gives the 2. Copy 2 is source and target at once and
    // is not counted.
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Updated sort name on 2 records."));
    for (int n : { 1, 2, 3 })
        EXPECT_EQ(f.record(n).artistSortNameOverride(), QStringLiteral("Beatles, The")) << n;
    // Copy 4 has the same artist but was not among the targets. This action changes only what it
    // is handed, unlike setSharedArtistSortName, which finds the copies itself.
    EXPECT_EQ(f.record(4).updatedAt(), untouched);
    EXPECT_EQ(model.undoSnapshotCount(), 2);
    EXPECT_EQ(model.undoManager().undoMenuItemTitle(), QStringLiteral("Undo Apply Artist Sort Name"));

    // Nothing left to change: true, no save, no message.
    model.setStatusMessage(QString());
    // The status text has just been cleared, so finding it empty after the call shows that no
    // message was set.
    const qint64 revision = model.historyRevision();
    EXPECT_TRUE(applyShared(f, f.record(2), { f.record(1) }));
    EXPECT_EQ(model.historyRevision(), revision);
    EXPECT_TRUE(model.statusMessage().isEmpty());
}

TEST(SharedArtistSortNames, ASourceWithoutOverrideHandsOnItsReleaseSortName)
{
    SortNameFixture f;
    // Copy 1 has no override, so its release name "Beatles" is used and becomes an override on
    // copy 3.
    ASSERT_TRUE(applyShared(f, f.record(1), { f.record(3) }));
    EXPECT_EQ(f.record(3).artistSortNameOverride(), QStringLiteral("Beatles"));
    EXPECT_EQ(f.model().statusMessage(), QStringLiteral("Updated sort name on 1 records."));
}

TEST(SharedArtistSortNames, RefusesWhatChangedSinceTheUserReviewedIt)
{
    struct Case {
        const char *name;
        // Source and targets are functions because each case builds its own fixture, which does
        // not exist yet when the table is written.
        std::function<RecordItem(SortNameFixture &)> source;
        std::function<QList<RecordItem>(SortNameFixture &)> targets;
        // Problems with the source are refused silently, problems with the targets raise the
        // alert.
        bool alert;
    };
    const auto two = [](SortNameFixture &f) { return f.record(2); };
    const Case cases[] = {
        { "source edited since it was shown",
            [](SortNameFixture &f) {
                // An altered local copy plays the row the user saw. The library still holds
                // "Beatles, The", and that mismatch is the reason for the refusal.
                RecordItem shown = f.record(2);
                shown.setArtistSortNameOverride(QStringLiteral("Old name"));
                return shown;
            },
            [](SortNameFixture &f) { return QList<RecordItem> { f.record(1) }; }, false },
        { "source without any sort name", [](SortNameFixture &f) { return f.record(3); },
            [](SortNameFixture &f) { return QList<RecordItem> { f.record(1) }; }, false },
        { "source gone",
            [](SortNameFixture &) {
                // Same artist, but number 9 was never seeded, so the library has no such source.
                return test::makeRecord(9, QStringLiteral("Gone"), QStringLiteral("The Beatles"));
            },
            [](SortNameFixture &f) { return QList<RecordItem> { f.record(1) }; }, false },
        { "no targets", two, [](SortNameFixture &) { return QList<RecordItem> {}; }, true },
        { "a target twice", two,
            [](SortNameFixture &f) {
                return QList<RecordItem> { f.record(1), f.record(1) };
            },
            true },
        { "a target of another artist", two, [](SortNameFixture &f) { return QList<RecordItem> { f.record(5) }; },
            true },
        { "a target whose artist changed meanwhile", two,
            [](SortNameFixture &f) {
                // "the beatles" and "The Beatles" would match as artists. The target is refused
                // all the same, because what was shown is no longer what is stored.
                RecordItem shown = f.record(3);
                shown.setArtist(QStringLiteral("The Beatles"));
                return QList<RecordItem> { f.record(1), shown };
            },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SortNameFixture f;
        const LibraryDocument before = f.model().libraryDocument();
        EXPECT_FALSE(applyShared(f, c.source(f), c.targets(f)));
        // Nothing is applied in part: in the last case copy 1 is a valid target and still stays as
        // it was.
        EXPECT_EQ(f.model().libraryDocument(), before);
        EXPECT_EQ(f.model().alert().has_value(), c.alert);
        if (c.alert) {
            EXPECT_EQ(f.model().alert()->title, QStringLiteral("Artist records changed"));
            EXPECT_EQ(f.model().alert()->message,
                QStringLiteral("Review the matching records again before applying a shared sort name."));
        }
    }
}
