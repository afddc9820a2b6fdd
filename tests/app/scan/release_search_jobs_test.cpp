// The release search sheet's jobs besides adding copies, against the loopback
// MusicBrainz: adding to the wantlist, giving a wanted entry another release,
// and the replacing job opened from a copy.
#include "app/model/alert_message.h"
#include "app/browser/browse_state.h"
#include "app/comparison/edition_comparison_view.h"
#include "app/scan/release_search_view.h"
#include "core/capture/release_search_session.h"
#include "scan_views_harness.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

const QString kReleaseA = u"0b1a2c3d-0000-4000-8000-00000000000a"_s;

// A wanted entry with the buyer's own fields filled in (preference, price, notes, creation time),
// so a test can tell them from the release inside. The entry and its release have different ids,
// 40 and 41.
WantedRelease wantedEntry()
{
    WantedRelease entry;
    entry.id = samples::uuid(40);
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(41);
    fields.title = u"Old"_s;
    fields.artist = u"Band"_s;
    fields.catalogNumber = u"CAT 1"_s;
    entry.release = RecordItem(fields);
    entry.pressingPreference = u"First press"_s;
    entry.targetPrice = Decimal(20);
    entry.currency = u"EUR"_s;
    entry.notes = u"Ask at the fair"_s;
    entry.createdAt = Timestamp(700000000);
    return entry;
}

// Each test seeds the library through `store`, opens a sheet on the model and runs `search`
// against the one release served here. That release has the artist "Band" and the title "First",
// while the seeded entries and copies to be replaced are titled "Old", so a changed title shows
// that the release was taken over.
class ReleaseSearchJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.remote.server.addReply(ScanHarness::musicBrainzPath(),
            musicBrainzReply({ musicBrainzRelease(kReleaseA, u"Band"_s, u"First"_s, u"4006381333931"_s) }));
        h.start();
        h.model->setDefaultPaidCurrency(u"EUR"_s);
    }

    // Replaces the whole wantlist and all records, so a list left out is emptied and not kept. The
    // commit answers through a callback that writes to a local, which is why this waits before
    // returning. The optional tells "no answer yet" from "refused", and a wait that ends without
    // an answer counts as false.
    bool store(const QList<WantedRelease> &wantlist, const QList<RecordItem> &records = {})
    {
        LibraryDocument document = h.model->libraryDocument();
        document.setWantlist(wantlist);
        document.setRecords(records);
        std::optional<bool> committed;
        h.model->prepareRecordChange(document, u"Seed"_s, false, [&](bool ok) { committed = ok; });
        h.until([&] { return committed.has_value(); });
        return committed.value_or(false);
    }

    // Searches with whatever the fields hold and waits for the session to finish. When replacing,
    // the primary button may stay off, so those tests check it themselves. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void search(ReleaseSearchView &view)
    {
        view.search();
        h.until([&] { return !view.session().searching(); });
        ASSERT_TRUE(view.primaryButton()->isEnabled() || view.job().replacing);
    }

    ScanHarness h;
};

// The collection already holds a copy with the same MusicBrainz id as the served release, so the
// sheet has to show its owned note and still let the release be added to the wantlist.
TEST_F(ReleaseSearchJobsTest, AddToWantlistAddsAndCloses)
{
    RecordItem::Init owned = samples::init();
    owned.id = samples::uuid(7);
    owned.musicBrainzReleaseID = kReleaseA;
    ASSERT_TRUE(store({}, { RecordItem(owned) }));
    // The three parts of the job are the copy to replace, whether the sheet works for the
    // wantlist, and the wanted entry to give another release. With only the middle one set, a new
    // entry is made.
    ReleaseSearchView view(*h.model, { std::nullopt, true, std::nullopt });
    view.show();
    EXPECT_FALSE(view.addNextButton()->isVisibleTo(&view));
    QTest::keyClicks(view.artistField(), u"Band"_s);
    search(view);
    EXPECT_EQ(view.primaryButton()->text(), u"Add to Wantlist"_s);
    // Owning the release does not stop it from being wanted.
    EXPECT_TRUE(view.ownedNote()->isVisibleTo(&view));
    view.primaryButton()->click();
    // The sheet hides itself once the entry is stored, so its disappearance marks the end of the
    // save.
    h.until([&] { return !view.isVisible(); });
    h.settle();
    ASSERT_EQ(h.model->wantlist().size(), 1);
    EXPECT_EQ(h.model->wantlist().first().release.title(), u"First"_s);
    EXPECT_EQ(h.model->selectedWantedID(), h.model->wantlist().first().id);
    EXPECT_EQ(h.model->browse().workspace(), CollectionWorkspace::wantlist);
    // A dialog that was cancelled would be hidden as well; the result tells the two apart.
    EXPECT_EQ(view.result(), QDialog::Accepted);
}

// The search terms are filled in from the entry's old release, so the search runs without typing.
// Afterwards the entry has the same id and buyer's fields, and only the release inside is new.
TEST_F(ReleaseSearchJobsTest, UseReleaseKeepsTheEntryAndReplacesOnlyItsRelease)
{
    const WantedRelease entry = wantedEntry();
    ASSERT_TRUE(store({ entry }));
    ReleaseSearchView view(*h.model, { std::nullopt, true, entry });
    view.show();
    EXPECT_EQ(view.heading()->text(), u"Find Release"_s);
    EXPECT_EQ(view.artistField()->text(), u"Band"_s);
    EXPECT_EQ(view.titleField()->text(), u"Old"_s);
    EXPECT_EQ(view.catalogNumberField()->text(), u"CAT 1"_s);
    search(view);
    EXPECT_EQ(view.primaryButton()->text(), u"Use Release"_s);
    view.primaryButton()->click();
    h.until([&] { return !view.isVisible(); });
    h.settle();
    ASSERT_EQ(h.model->wantlist().size(), 1);
    const WantedRelease &stored = h.model->wantlist().first();
    EXPECT_EQ(stored.id, entry.id);
    EXPECT_EQ(stored.targetPrice, Decimal(20));
    EXPECT_EQ(stored.notes, u"Ask at the fair"_s);
    EXPECT_EQ(stored.pressingPreference, u"First press"_s);
    EXPECT_EQ(stored.createdAt, entry.createdAt);
    EXPECT_EQ(stored.release.title(), u"First"_s);
    EXPECT_EQ(stored.release.musicBrainzReleaseID(), kReleaseA);
}

// The sheet is opened on `entry` while the library holds `changed`, which has the same id but
// other notes. Saving must notice the difference, raise the alert and give the sheet back ready
// for use.
TEST_F(ReleaseSearchJobsTest, AStaleEntryKeepsTheSheetOpen)
{
    const WantedRelease entry = wantedEntry();
    WantedRelease changed = entry;
    changed.notes = u"Changed in another window"_s;
    ASSERT_TRUE(store({ changed }));
    ReleaseSearchView view(*h.model, { std::nullopt, true, entry });
    view.show();
    search(view);
    view.primaryButton()->click();
    h.settle();
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.session().saving());
    EXPECT_TRUE(view.primaryButton()->isEnabled());
    ASSERT_TRUE(h.model->alert());
    EXPECT_EQ(h.model->alert()->title, u"Wanted release changed"_s);
    // Compares the whole entry, so a partly written release would fail here too.
    EXPECT_EQ(h.model->wantlist().first(), changed);
}

// The copy is edited between the search and the comparison. The edit has to survive, which works
// only if the comparison starts from the stored copy and not from the one the sheet was opened
// with.
TEST_F(ReleaseSearchJobsTest, ReplacingAppliesTheCheckedFieldsThroughTheComparison)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(8);
    fields.artist = u"Band"_s;
    fields.title = u"Old"_s;
    fields.catalogNumber = u"CAT 1"_s;
    const RecordItem opened(fields);
    ASSERT_TRUE(store({}, { opened }));
    ReleaseSearchView view(*h.model, { opened, false, std::nullopt });
    view.show();
    EXPECT_EQ(view.heading()->text(), u"Replace Release"_s);
    EXPECT_EQ(view.artistField()->text(), u"Band"_s);
    EXPECT_EQ(view.titleField()->text(), u"Old"_s);
    EXPECT_EQ(view.catalogNumberField()->text(), u"CAT 1"_s);
    EXPECT_FALSE(view.addNextButton()->isVisibleTo(&view));
    search(view);
    ASSERT_FALSE(view.session().results().isEmpty());
    EXPECT_EQ(view.primaryButton()->text(), u"Use Release"_s);
    EXPECT_TRUE(view.compareButton()->isEnabled());

    // The copy changed since the sheet opened: the comparison takes it as stored.
    RecordItem stored = opened;
    stored.setNotes(u"Edited meanwhile"_s);
    // Seeding again replaces the record while the sheet is open; the search result has to stay
    // usable.
    ASSERT_TRUE(store({}, { stored }));
    ASSERT_TRUE(view.primaryButton()->isEnabled());
    view.primaryButton()->click();
    EditionComparisonView *sheet = view.editionReview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isEditing());
    EXPECT_EQ(sheet->request().record, stored);
    // Title and artist are clicked and the catalog number is left alone, so "Old" becomes "First"
    // while "CAT 1" stays. The artist is "Band" on both sides and cannot show a change. The
    // release id comes over although no box was clicked for it.
    sheet->findChild<QCheckBox *>(u"edition-evidence-title"_s)->click();
    sheet->findChild<QCheckBox *>(u"edition-evidence-artist"_s)->click();
    sheet->primaryButton()->click();
    // Applying the comparison closes the search sheet beneath it as well.
    h.until([&] { return !view.isVisible(); });
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    const RecordItem &after = h.model->records().first();
    EXPECT_EQ(after.title(), u"First"_s);
    EXPECT_EQ(after.catalogNumber(), u"CAT 1"_s);
    EXPECT_EQ(after.notes(), u"Edited meanwhile"_s);
    EXPECT_EQ(after.musicBrainzReleaseID(), kReleaseA);
    EXPECT_TRUE(view.appliedEdition());
}

// Here the change comes after the comparison has taken its copy, the reverse of the test above.
// The save is refused, the reason appears in the comparison, and both sheets stay open.
TEST_F(ReleaseSearchJobsTest, ACopyChangedDuringTheComparisonIsRefusedInTheSheet)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(8);
    fields.artist = u"Band"_s;
    fields.title = u"Old"_s;
    const RecordItem opened(fields);
    ASSERT_TRUE(store({}, { opened }));
    ReleaseSearchView view(*h.model, { opened, false, std::nullopt });
    view.show();
    search(view);
    view.compareButton()->click();
    EditionComparisonView *sheet = view.editionReview();
    ASSERT_NE(sheet, nullptr);
    RecordItem touched = opened;
    // Only the modification time moves, by one second. No field the comparison could offer
    // differs, and that alone has to be enough for a refusal.
    touched.setUpdatedAt(Timestamp(opened.updatedAt().secondsSinceReferenceDate() + 1));
    ASSERT_TRUE(store({}, { touched }));
    sheet->primaryButton()->click();
    h.settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->failureLabel()->isVisible());
    EXPECT_EQ(sheet->failureLabel()->text(),
        u"Selection could not be saved. Close this review to check the collection and try again."_s);
    ASSERT_TRUE(h.model->alert());
    EXPECT_EQ(h.model->alert()->title, u"Record changed"_s);
    // The stored record still equals the touched one as a whole, so nothing of the selection was
    // written.
    EXPECT_EQ(h.model->records(), QList<RecordItem>({ touched }));
    EXPECT_TRUE(view.isVisible());
}

} // namespace
} // namespace sleevebox::test
