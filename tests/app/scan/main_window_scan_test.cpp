// The main window as host of the scan views: its toolbar buttons, the sheets
// they open, and the scan panels of the inspector column.
#include "app/browser/browse_state.h"
#include "app/browser/collection_browser.h"
#include "app/browser/inspector_column.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include "app/comparison/edition_comparison_view.h"
#include "app/scan/candidate_panel.h"
#include "app/scan/duplicate_panel.h"
#include "app/scan/release_search_view.h"
#include "app/scan/scan_session_view.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/widgets/text_fields.h"
#include "scan_views_harness.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// The last digit is a true EAN-13 check digit: the first twelve give 20 + 3 × 23 = 89, and 1
// brings that to 90.
const QString kEan = u"4006381333931"_s;

// The app is built on the harness's model, so `h` is declared before `app` and outlives it.
// `window` is a plain pointer that the fixture never deletes.
class MainWindowScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In a held start a lookup stays open until the test calls `answer`, which lets a test
        // look at the window in between.
        h.startHeld();
        app = std::make_unique<SleeveboxApp>(*h.model);
        window = app->openMainWindow();
    }

    // The app goes while the model it was built on still exists.
    void TearDown() override { app.reset(); }

    // Searches the window's whole tree at each call and gives null when there is no such child.
    // The first test asserts that it is there; the others use it unchecked.
    InspectorColumn *inspector() { return window->findChild<InspectorColumn *>(); }

    ScanViewsHarness h;
    std::unique_ptr<SleeveboxApp> app;
    MainWindow *window = nullptr;
};

// Takes one code through both panels: held lookup, suggestions, added copy, then the same code
// again as a duplicate. The Find Release button is off in each step between and comes back once
// the duplicate is skipped.
TEST_F(MainWindowScan, TheInspectorShowsTheSuggestionsAndTheOwnedCopiesOfTheScanInHand)
{
    ASSERT_NE(inspector(), nullptr);
    // `isVisibleTo` asks whether the panel would show if the inspector did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(inspector()->candidatePanel()->isVisibleTo(inspector()));
    EXPECT_FALSE(inspector()->duplicatePanel()->isVisibleTo(inspector()));
    EXPECT_TRUE(window->findReleaseButton()->isEnabled());
    EXPECT_EQ(window->findReleaseButton()->toolTip(), u"Find a release by artist, title or catalog number"_s);

    h.typeAndHold(kEan);
    EXPECT_FALSE(window->findReleaseButton()->isEnabled()) << "off while a lookup runs";
    h.answer({ suggestion(u"a"_s, u"One"_s, kEan, 1), suggestion(u"b"_s, u"Two"_s, kEan, 2) });
    EXPECT_TRUE(inspector()->candidatePanel()->isVisibleTo(inspector()));
    EXPECT_FALSE(inspector()->candidatePanel()->showsSessionForm());
    EXPECT_FALSE(window->findReleaseButton()->isEnabled()) << "off while suggestions are shown";
    EXPECT_TRUE(inspector()->scrollIdentity().endsWith(u":false:true"_s));

    inspector()->candidatePanel()->addButton()->click();
    h.settle();
    EXPECT_FALSE(inspector()->candidatePanel()->isVisibleTo(inspector()));
    ASSERT_EQ(h.model->records().size(), 1);

    // The code now belongs to a copy in the collection, so the duplicate panel comes up without
    // the test answering any lookup.
    h.type(kEan);
    EXPECT_TRUE(inspector()->duplicatePanel()->isVisibleTo(inspector()));
    EXPECT_FALSE(window->findReleaseButton()->isEnabled());
    inspector()->duplicatePanel()->skipButton()->click();
    EXPECT_FALSE(inspector()->duplicatePanel()->isVisibleTo(inspector()));
    EXPECT_TRUE(window->findReleaseButton()->isEnabled());
}

// The copy a scan adds is what the window shows afterwards, whichever copies
// were selected before: the inspector shows it and the table selects its row alone.
TEST_F(MainWindowScan, TheAddedCopyIsShownAndSelectedInTheWindow)
{
    // Both records come from the same sample, so the second gets an id and a barcode of its own.
    RecordItem first = samples::plainRecord();
    RecordItem second = samples::plainRecord();
    second.setId(QUuid::createUuid());
    second.setBarcodeNormalized(u"5012345678900"_s);
    ASSERT_TRUE(h.addRecords({ first, second }));
    auto *browser = window->findChild<CollectionBrowser *>();
    ASSERT_NE(browser, nullptr);
    // `selectedRows` counts a row only when all its columns are selected, so a single selected
    // cell would give an empty list here.
    const auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex &index : browser->table()->selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    };
    // The passes share one collection, which grows from two copies to five. `first` and `second`
    // stay in it throughout, so their ids are still good in the last pass.
    const std::vector<std::pair<const char *, QSet<QUuid>>> before = {
        { "nothing", {} },
        { "one copy", { first.id() } },
        { "two copies", { first.id(), second.id() } },
    };
    int code = 0;
    for (const auto &[name, selection] : before) {
        // The model keeps the shown copy and the selected set apart, so both are set. For "two
        // copies" the shown one is the first and the set holds both.
        h.model->browse().setSelectedRecordID(selection.isEmpty() ? std::nullopt : std::optional<QUuid>(first.id()));
        h.model->browse().setSelectedRecordIDs(selection);
        // The codes run 4006381333930, 4006381333931, 4006381333932. A repeated code would meet
        // the copy added by the pass before and bring up the duplicate panel instead of
        // suggestions.
        const QString ean = u"400638133393"_s + QString::number(code++);
        h.typeAndHold(ean);
        h.answer({ suggestion(u"a"_s + ean, u"New "_s + ean, ean, 1) });
        inspector()->candidatePanel()->addButton()->click();
        h.settle();
        // Takes the added copy to be at the front of the records; the title check on the next line
        // confirms it before its id is relied on.
        const QUuid added = h.model->records().first().id();
        ASSERT_EQ(h.model->records().first().title(), u"New "_s + ean) << name;
        ASSERT_NE(inspector()->inspector(), nullptr) << name;
        EXPECT_EQ(inspector()->inspector()->item().id(), added) << name;
        // The row is asked of the table model, because a place in `records()` says nothing about
        // the table's order. Comparing the whole list also shows that no earlier row stayed
        // selected.
        EXPECT_EQ(selectedRows(), QList<int>{ browser->tableModel()->rowOf(added) }) << name;
        EXPECT_EQ(browser->table()->currentIndex().row(), browser->tableModel()->rowOf(added)) << name;

        // Selected again, the window stays as it is; another copy is then shown.
        h.model->browse().setSelectedRecordID(added);
        EXPECT_EQ(inspector()->inspector()->item().id(), added) << name;
        h.model->browse().setSelectedRecordID(second.id());
        EXPECT_EQ(inspector()->inspector()->item().id(), second.id()) << name;
        EXPECT_EQ(selectedRows(), QList<int>{ browser->tableModel()->rowOf(second.id()) }) << name;
    }
}

TEST_F(MainWindowScan, TheScanSessionSheetBeginsTheSessionAndHandsTheFocusBackWhenClosed)
{
    EXPECT_EQ(window->scanSessionButton()->text(), u"Scan Session"_s);
    window->scanSessionButton()->click();
    ScanSessionView *sheet = window->scanSessionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(h.scan().scanSessionActive());
    // The nonce carries no meaning of its own: a changed value is the request for focus, so it is
    // read before the sheet closes and compared afterwards.
    const QUuid before = h.model->focusScannerNonce();
    sheet->doneButton()->click();
    EXPECT_FALSE(h.scan().scanSessionActive());
    EXPECT_NE(h.model->focusScannerNonce(), before) << "the window's own field asks for the focus";
    EXPECT_TRUE(processEventsUntil([&] { return window->scanSessionSheet() == nullptr; }));
}

TEST_F(MainWindowScan, FindReleaseOpensTheSearchSheet)
{
    window->findReleaseButton()->click();
    ReleaseSearchView *sheet = window->releaseSearchSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
}

// Re-choosing a copy's release in the real window: the inspector's "Use
// Release" opens the edition comparison; applying rebuilds the inspector
// under the sheet and ends the re-lookup.
TEST_F(MainWindowScan, UseReleaseAppliesTheCheckedFieldsThroughTheComparison)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(5);
    fields.title = u"Old"_s;
    ASSERT_TRUE(h.addRecords({ RecordItem(fields) }));
    window->resize(1600, 1000);
    window->show();
    // The copy has to be selected first, since `redoSelectedLookup` takes no argument and works on
    // the selection.
    h.model->browse().setSelectedRecordID(samples::uuid(5));
    h.scan().redoSelectedLookup();
    // The request does not have to be there as soon as the lookup is asked for, so wait until one
    // is pending before answering it.
    h.until([this] { return bool(h.pending); });
    h.answer({ suggestion(u"a"_s, u"One"_s, {}, 1), suggestion(u"b"_s, u"Two"_s, {}, 2) });
    ASSERT_TRUE(h.scan().isReplacingRelease());
    CandidatePanel *panel = inspector()->candidatePanel();
    ASSERT_TRUE(panel->isVisibleTo(window));
    // Picks the second suggestion on purpose: title "Two" and release 2 at the end can then only
    // come from the chosen candidate, not from the first in the list.
    h.scan().setSelectedCandidateID(u"b"_s);
    ASSERT_TRUE(panel->addButton()->isEnabled());
    panel->addButton()->click();
    EditionComparisonView *sheet = window->findChild<EditionComparisonView *>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    sheet->findChild<QCheckBox *>(u"edition-evidence-title"_s)->click();
    sheet->primaryButton()->click();
    // Two things have to finish, the saving of the record and the re-lookup itself; the checks
    // below need both.
    h.until([&] { return !h.model->isPreparingRecordChange() && !h.scan().isReplacingRelease(); });
    h.settle();
    EXPECT_EQ(h.model->records().first().title(), u"Two"_s);
    EXPECT_EQ(h.model->records().first().discogsReleaseID(), 2);
    EXPECT_EQ(h.model->statusMessage(), u"Saved the selected edition suggestion for Two."_s);
    // A closed sheet may still exist as a hidden child or be gone already. Either passes, and the
    // first half keeps the second from calling through null.
    EXPECT_FALSE(window->findChild<EditionComparisonView *>() && window->findChild<EditionComparisonView *>()->isVisible());
}

} // namespace
} // namespace sleevebox::test
