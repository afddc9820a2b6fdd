// The candidate row, the candidate panel in both forms and the duplicate panel,
// over a scan road whose lookups the tests answer.
#include "app/browser/browse_state.h"
#include "app/comparison/edition_comparison_view.h"
#include "app/scan/candidate_panel.h"
#include "app/scan/duplicate_panel.h"
#include "app/scan/shopping_matches_view.h"
#include "app/widgets/candidate_row.h"
#include "core/lookup/release_country_preference.h"
#include "scan_views_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// The code the tests type by default. Tests that need a barcode mismatch use 5012345678900 beside
// it.
const QString kEan = u"4006381333931"_s;

TEST(CandidateRow, DetailsLineListsTheSetItemsInOrder)
{
    // A fixed locale keeps the country name independent of the machine the test runs on.
    const QLocale locale(QLocale::German, QLocale::Germany);
    LookupCandidate full;
    full.source = LookupSource::discogs;
    full.format = MediaFormat::vinyl;
    full.releaseYear = 1987;
    full.country = u"DE"_s;
    full.catalogNumber = u"X 123"_s;
    full.label = u"Acme"_s;
    LookupCandidate bare;
    bare.source = LookupSource::musicBrainz;
    bare.format = MediaFormat::cd;
    LookupCandidate manual;
    // No source is set here, and the line then starts with Manual. Items that are not set drop out
    // together with their separator.
    manual.format = MediaFormat::bluRayAudio;
    manual.releaseYear = 2001;
    const struct {
        LookupCandidate candidate;
        QString expected;
    } cases[] = {
        { full,
            u"Discogs · Vinyl · 1987 · "_s + ReleaseCountryPreference::displayName(u"DE"_s, locale)
                + u" · X 123 · Acme"_s },
        { bare, u"MusicBrainz · CD"_s },
        { manual, u"Manual · Blu-ray Audio · 2001"_s }, // no grouping separator in the year
    };
    for (const auto &c : cases)
        EXPECT_EQ(candidateDetailsLine(c.candidate, locale), c.expected);
}

TEST(CandidateRow, ShowsUnknownArtistOnlyForAnEmptyArtistAndMarksTheSelection)
{
    ScanViewsHarness h;
    AppModel &model = h.startHeld();
    // The markup in the title would be rendered by a label that detects rich text, so the row has
    // to force plain text.
    LookupCandidate candidate = suggestion(u"abc"_s, u"<b>Title</b>"_s);
    candidate.artist = QString();
    CandidateRow empty(model, candidate, false);
    EXPECT_EQ(empty.artistLabel()->text(), u"Unknown artist"_s);
    EXPECT_EQ(empty.titleLabel()->textFormat(), Qt::PlainText) << "service text stays text";
    // Asks isHidden because the row is never shown: isVisible would be false for the mark whether
    // or not it is selected.
    EXPECT_TRUE(empty.selectedMark()->isHidden());

    // A single space is not empty, so it is shown as it came and not replaced by the placeholder.
    candidate.artist = u" "_s;
    CandidateRow blank(model, candidate, true);
    EXPECT_EQ(blank.artistLabel()->text(), u" "_s);
    EXPECT_FALSE(blank.selectedMark()->isHidden());
    EXPECT_EQ(blank.selectedMark()->accessibleName(), u"Selected suggestion"_s);
    EXPECT_EQ(blank.accessibleDescription(), u"Selected suggestion"_s);
    blank.setSelected(false);
    EXPECT_TRUE(blank.selectedMark()->isHidden());
}

class CandidatePanelTest : public ::testing::Test {
protected:
    // Lookups are held from the start, so suggestions appear only when a test supplies the answer.
    void SetUp() override { h.startHeld(); }

    // Types the code, leaves its lookup open and answers it with the given list. A failed
    // assertion in a helper leaves only the helper, so the test body would still go on.
    void showSuggestions(const QList<LookupCandidate> &candidates)
    {
        h.typeAndHold(kEan);
        h.answer(candidates);
        ASSERT_EQ(h.scan().candidates().size(), candidates.size());
    }

    // The suggestions of a repeated lookup for the copy `id`.
    void relookup(const QUuid &id, const QList<LookupCandidate> &candidates)
    {
        // The repeated lookup works on the selected record, so the selection has to be set first.
        h.model->browse().setSelectedRecordID(id);
        h.scan().redoSelectedLookup();
        // The request is not made at once. Answering before it is pending would leave nothing to
        // answer.
        h.until([this] { return bool(h.pending); });
        h.answer(candidates);
        ASSERT_EQ(h.scan().relookupRecordID(), id);
    }

    QList<LookupCandidate> three()
    {
        // Same title and barcode with release numbers 1 to 3, so the suggestions differ only in id
        // and release and nothing else tells them apart.
        return { suggestion(u"a"_s, u"One"_s, kEan, 1), suggestion(u"b"_s, u"One"_s, kEan, 2),
            suggestion(u"c"_s, u"One"_s, kEan, 3) };
    }

    ScanViewsHarness h;
};

TEST_F(CandidatePanelTest, SessionFormListsTheSuggestionsAndAddsTheFallbackWithCtrlReturn)
{
    showSuggestions(three());
    // Clears any selection before the panel is built, to reach the state in which no row is marked
    // but Add still works.
    h.scan().setSelectedCandidateID(std::nullopt);
    CandidatePanel panel(*h.model, true);
    panel.resize(700, 500);
    panel.show();
    panel.activateWindow(); // shortcuts need an active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_TRUE(panel.showsSessionForm());
    EXPECT_EQ(panel.countLabel()->text(), u"3 suggestions"_s);
    EXPECT_EQ(panel.noteLabel()->text(), u"Suggestions, not verified pressings."_s);
    EXPECT_EQ(panel.resultList()->objectName(), u"scan-session-results"_s);
    ASSERT_EQ(panel.rows().size(), 3);
    for (const auto &row : panel.rows())
        EXPECT_FALSE(row->isSelected());
    EXPECT_EQ(panel.rows()[1]->objectName(), u"scan-candidate-b"_s);
    EXPECT_EQ(panel.addButton()->objectName(), u"scan-session-add"_s);
    EXPECT_TRUE(panel.addButton()->isEnabled()) << "the first suggestion stands in for none";
    EXPECT_TRUE(panel.addButton()->toolTip().contains(u"Ctrl+Return"_s));
    EXPECT_TRUE(panel.skipButton()->toolTip().contains(u"Ctrl+Delete"_s));
    EXPECT_EQ(panel.skipButton()->objectName(), u"skip-lookup-results"_s);

    // The click goes through the model and back: the scan's selected id changes, and the rows
    // follow it without the panel being rebuilt by the test.
    QTest::mouseClick(panel.rows()[1], Qt::LeftButton);
    EXPECT_EQ(h.scan().selectedCandidateID(), u"b"_s);
    EXPECT_TRUE(panel.rows()[1]->isSelected());
    EXPECT_FALSE(panel.rows()[0]->isSelected());

    // The shortcut is pressed with b selected by the click above. Adding stores one record and
    // ends the suggestions.
    QTest::keySequence(&panel, QKeySequence(Qt::CTRL | Qt::Key_Return));
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_TRUE(h.scan().candidates().isEmpty());
}

TEST_F(CandidatePanelTest, CtrlDeleteSkipsAndAnUnknownSelectionDisablesAdd)
{
    showSuggestions(three());
    CandidatePanel panel(*h.model, true);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // An id that names no suggestion differs from no selection at all. With none the first
    // suggestion stands in and Add is enabled; with an unknown id nothing stands in, so Add is
    // disabled and no row is marked.
    h.scan().setSelectedCandidateID(u"gone"_s);
    EXPECT_FALSE(panel.addButton()->isEnabled());
    EXPECT_FALSE(panel.ownedMatchBlock()->isVisibleTo(&panel));
    for (const auto &row : panel.rows())
        EXPECT_FALSE(row->isSelected());
    // Skipping empties the suggestions without storing anything.
    QTest::keySequence(&panel, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    EXPECT_TRUE(h.scan().candidates().isEmpty());
    EXPECT_TRUE(h.model->records().isEmpty());
}

TEST_F(CandidatePanelTest, ReviewIssuesReadAsOneLineInTheSessionAndLineByLineInTheInspector)
{
    // One suggestion of another barcode: the barcode does not match.
    showSuggestions({ suggestion(u"a"_s, u"One"_s, u"5012345678900"_s) });
    // The expected sentences come from the assessment itself, so this test fixes how the issues
    // are laid out and not how they are worded or how many there are.
    const auto issues = h.scan().scanMatchAssessment().issues();
    ASSERT_FALSE(issues.isEmpty());
    QStringList sentences;
    for (const auto issue : issues)
        sentences.append(ScanMatchAssessment::toString(issue));

    CandidatePanel session(*h.model, true);
    ASSERT_NE(session.reviewBlock(), nullptr);
    EXPECT_EQ(session.reviewBlock()->objectName(), u"scan-match-review-required"_s);
    // The session form has room for one line, so the sentences are joined by spaces and the
    // closing remark is appended to them.
    EXPECT_EQ(session.noteLabel()->text(), sentences.join(u' ') + u" Not added automatically."_s);

    CandidatePanel inspector(*h.model, false);
    ASSERT_NE(inspector.reviewBlock(), nullptr);
    QStringList lines;
    // Labels without text are left out, so that only readable lines are compared. Their order
    // counts: heading, one line for each issue, closing remark.
    for (QLabel *label : inspector.reviewBlock()->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            lines.append(label->text());
    }
    EXPECT_EQ(lines, QStringList { u"Review required"_s } + sentences + QStringList { u"Not added automatically."_s });
    EXPECT_EQ(inspector.titleLabel()->text(), u"Lookup Results"_s);
    EXPECT_EQ(inspector.addButton()->text(), u"Add"_s);
    EXPECT_NE(inspector.skipButton(), nullptr);
    EXPECT_TRUE(inspector.skipButton()->findChildren<QShortcut *>().isEmpty()) << "only the session form has shortcuts";
    EXPECT_NE(inspector.manualButton(), nullptr);
    // Cancelling a selection belongs to choosing a release for a copy, so an ordinary lookup has
    // no such button.
    EXPECT_EQ(inspector.cancelSelectionButton(), nullptr);
}

TEST_F(CandidatePanelTest, OwnedMatchesOfTheSelectedSuggestionAreListedWithTheirNote)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(7);
    fields.barcodeOriginal = kEan;
    fields.barcodeNormalized = kEan;
    // The release number is the only link between the copy and the suggestion below: both carry
    // 77, while their barcodes differ.
    fields.discogsReleaseID = 77;
    ASSERT_TRUE(h.addRecords({ RecordItem(fields) }));
    // Another barcode, so the owned copy is found through its Discogs release.
    h.typeAndHold(u"5012345678900"_s);
    h.answer({ suggestion(u"a"_s, u"Kind of Blue"_s, u"5012345678900"_s, 77) });
    ASSERT_TRUE(h.scan().scanHasOwnedMatches());

    CandidatePanel panel(*h.model, false);
    panel.show();
    ASSERT_TRUE(panel.ownedMatchBlock()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.ownedMatchNote()->isVisibleTo(&panel));
    EXPECT_EQ(panel.ownedMatchNote()->text(), u"Review your owned copies before adding. Choose Add or Skip."_s);
    // The list is looked up by object name inside the block, so a change of that name has to be
    // made here as well.
    auto *matches = panel.ownedMatchBlock()->findChild<ShoppingMatchesView *>(u"shopping-owned-matches"_s);
    ASSERT_NE(matches, nullptr);
    EXPECT_EQ(matches->shownIDs(), QList<QUuid> { samples::uuid(7) });
}

TEST_F(CandidatePanelTest, ReplacingAReleaseGoesThroughTheEditionComparison)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(3);
    fields.title = u"Old"_s;
    ASSERT_TRUE(h.addRecords({ RecordItem(fields) }));
    // Taken before anything changes, to check later that the comparison was opened for exactly
    // this record.
    const RecordItem stored = h.model->records().first();
    relookup(stored.id(), { suggestion(u"d1"_s, u"One"_s, {}, 11), suggestion(u"d2"_s, u"Two"_s, {}, 12) });
    // Picks the second suggestion, so that a comparison opening on the first by default would be
    // noticed.
    h.scan().setSelectedCandidateID(u"d2"_s);
    ASSERT_TRUE(h.scan().isReplacingRelease());

    CandidatePanel panel(*h.model, false);
    panel.show();
    EXPECT_EQ(panel.titleLabel()->text(), u"Edition Suggestions"_s);
    EXPECT_EQ(panel.addButton()->text(), u"Use Release"_s);
    ASSERT_TRUE(panel.addButton()->isEnabled());
    ASSERT_NE(panel.compareButton(), nullptr);
    EXPECT_EQ(panel.compareButton()->text(), u"Compare Editions\u2026"_s);

    // The use action no longer answers with an alert: the comparison opens.
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    EXPECT_FALSE(h.model->alert());
    EditionComparisonView *sheet = panel.editionReview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isEditing());
    EXPECT_EQ(sheet->selectedID(), u"d2"_s);
    EXPECT_EQ(sheet->request().record, stored);
    // Works through the sheet as a user would: the title box first, then the primary button, which
    // applies the release.
    sheet->findChild<QCheckBox *>(u"edition-evidence-title"_s)->click();
    sheet->primaryButton()->click();
    // The panel may drop its sheet or merely hide it, so either counts as closed. The null check
    // has to come first.
    h.until([&] { return !panel.editionReview() || !panel.editionReview()->isVisible(); });
    h.settle();
    // The stored copy was titled Old. Title and release number now both come from d2, and the
    // replacement is finished.
    EXPECT_EQ(h.model->records().first().title(), u"Two"_s);
    EXPECT_EQ(h.model->records().first().discogsReleaseID(), 12);
    EXPECT_FALSE(h.scan().isReplacingRelease());
}

TEST_F(CandidatePanelTest, AChangedLookupRefusesTheChoiceAndAMissingCopyOpensNothing)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(3);
    RecordItem::Init other = samples::init();
    other.id = samples::uuid(4);
    ASSERT_TRUE(h.addRecords({ RecordItem(fields), RecordItem(other) }));
    // The comparison is opened for copy 3 and stays open while the scan moves on beneath it.
    relookup(samples::uuid(3), { suggestion(u"d1"_s, u"One"_s, {}, 11) });
    CandidatePanel panel(*h.model, false);
    panel.show();
    panel.compareEditions();
    EditionComparisonView *sheet = panel.editionReview();
    ASSERT_NE(sheet, nullptr);
    // Meanwhile the re-lookup moved on to another copy.
    h.scan().cancelCandidateSelection();
    // The suggestion is the same as before and only the copy differs. The refusal must therefore
    // come from the changed lookup, since the candidate itself would still be found.
    relookup(samples::uuid(4), { suggestion(u"d1"_s, u"One"_s, {}, 11) });
    sheet->primaryButton()->click();
    ASSERT_TRUE(h.model->alert());
    EXPECT_EQ(h.model->alert()->title, u"Lookup changed"_s);
    // The sheet stays open and shows the failure itself, besides the alert on the model.
    EXPECT_TRUE(sheet->failureLabel()->isVisible());
    sheet->close();
    h.settle();

    // The copy the re-lookup is for leaves the collection.
    LibraryDocument document = h.model->libraryDocument();
    // Removes copy 4 by saving a document whose list holds the other records. Copy 3 stays, so the
    // library is not empty afterwards.
    QList<RecordItem> kept;
    for (const RecordItem &record : document.records()) {
        if (record.id() != samples::uuid(4))
            kept.append(record);
    }
    document.setRecords(kept);
    // Empty until the callback has run, which keeps not yet answered apart from an answer of
    // false.
    std::optional<bool> removed;
    h.model->prepareRecordChange(document, u"Remove"_s, false, [&](bool ok) { removed = ok; });
    h.until([&] { return removed.has_value(); });
    // Removing the copy does not end the re-lookup. Only this leaves the panel with a replacement
    // whose record is gone.
    ASSERT_TRUE(h.scan().isReplacingRelease());
    // Clears the alert of the first half, so that the next check cannot pass on the old one.
    h.model->setAlert(std::nullopt);
    panel.compareEditions();
    ASSERT_TRUE(h.model->alert());
    EXPECT_EQ(h.model->alert()->title, u"Record unavailable"_s);
    EXPECT_EQ(h.model->alert()->message, u"This copy is no longer in the collection."_s);
}

TEST_F(CandidatePanelTest, ChoosingAValueReleaseShowsUseReleaseAndCancelOnly)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(3);
    ASSERT_TRUE(h.addRecords({ RecordItem(fields) }));
    // Hands the suggestions over directly, without a typed code or a lookup, and ties them to the
    // copy whose value is sought.
    h.scan().presentValueCandidates(
        { suggestion(u"d1"_s, u"One"_s), suggestion(u"d2"_s, u"Two"_s) }, h.model->records().first());
    ASSERT_TRUE(h.scan().isChoosingValueRelease());

    CandidatePanel panel(*h.model, false);
    panel.show();
    EXPECT_EQ(panel.titleLabel()->text(), u"Choose Discogs Release"_s);
    EXPECT_EQ(panel.addButton()->text(), u"Use Release"_s);
    ASSERT_NE(panel.cancelSelectionButton(), nullptr);
    EXPECT_EQ(panel.cancelSelectionButton()->accessibleName(), u"Cancel release selection"_s);
    EXPECT_EQ(panel.skipButton(), nullptr);
    EXPECT_EQ(panel.manualButton(), nullptr);
    EXPECT_EQ(panel.reviewBlock(), nullptr);
    EXPECT_FALSE(panel.ownedMatchBlock()->isVisibleTo(&panel));

    // In the scan window the same form stands in a scroll view of its own.
    CandidatePanel session(*h.model, true);
    // Asking for the session form is not enough to get it: while a value release is being chosen,
    // the panel falls back to the other form.
    EXPECT_FALSE(session.showsSessionForm());
    EXPECT_NE(session.findChild<QScrollArea *>(), nullptr);

    // Cancelling ends the choice and also drops its suggestions, so they cannot be taken for the
    // results of a scan.
    QTest::mouseClick(panel.cancelSelectionButton(), Qt::LeftButton);
    EXPECT_FALSE(h.scan().isChoosingValueRelease());
    EXPECT_TRUE(h.scan().candidates().isEmpty());
}

// What a candidate panel shows, to compare one with another.
QStringList shownForm(CandidatePanel &panel)
{
    // The entries follow a fixed order: title, state of Add, one per row, then the owned copies.
    // Two panels are alike when their lists are equal, and a failure prints the entry that
    // differs.
    QStringList shown { panel.titleLabel() ? panel.titleLabel()->text() : u"no title"_s,
        panel.addButton() && panel.addButton()->isEnabled() ? u"add enabled"_s : u"add disabled"_s };
    // Rows are held by guarded pointers that turn null once a row is deleted, so those are passed
    // over. An unselected a gives a, a selected b gives b selected.
    for (const QPointer<CandidateRow> &row : panel.rows()) {
        if (row)
            shown.append(row->candidate().id + (row->isSelected() ? u" selected"_s : u""_s));
    }
    // Visibility is asked relative to the panel, so the answer does not depend on whether a window
    // above it is shown.
    const bool owned = panel.ownedMatchBlock() && panel.ownedMatchBlock()->isVisibleTo(&panel);
    shown.append(owned ? u"owned shown"_s : u"owned hidden"_s);
    if (owned) {
        auto *matches = panel.ownedMatchBlock()->findChild<ShoppingMatchesView *>(u"shopping-owned-matches"_s);
        for (const QUuid &id : matches->shownIDs())
            shown.append(u"owned "_s + id.toString());
    }
    return shown;
}

TEST_F(CandidatePanelTest, APanelHiddenByItsHostShowsWhatAFreshPanelShowsOnceShownAgain)
{
    QWidget host;
    // The host owns this panel, and the same instance lives through all the steps.
    auto *kept = new CandidatePanel(*h.model, false, &host);
    host.show();
    RecordItem::Init owned = samples::init();
    owned.id = samples::uuid(8);
    owned.discogsReleaseID = 88;
    // The steps build on one another, so their order matters. The last one offers release 88, the
    // number of the copy added two steps earlier.
    const struct {
        const char *step;
        std::function<void()> change;
    } steps[] = {
        { "suggestions arrive", [&] { showSuggestions({ suggestion(u"a"_s, u"One"_s), suggestion(u"b"_s, u"Two"_s) }); } },
        { "another suggestion chosen", [&] { h.scan().setSelectedCandidateID(u"b"_s); } },
        { "an owned copy of the chosen release added",
            [&] {
                ASSERT_TRUE(h.addRecords({ RecordItem(owned) }));
                // Since b is already selected, going to a and back makes it a real change of
                // selection.
                h.scan().setSelectedCandidateID(u"a"_s);
                h.scan().setSelectedCandidateID(u"b"_s);
            } },
        { "the scan skipped", [&] { h.scan().skipCurrentScan(); } },
        { "new suggestions", [&] { showSuggestions({ suggestion(u"c"_s, u"Three"_s, {}, 88) }); } },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        // Hidden on purpose while the model changes, as the inspector column does.
        kept->hide();
        step.change();
        h.settle();
        kept->show();
        // Built after the change, so it shows the model's present state. The kept panel has to
        // catch up with everything it did not show while hidden.
        CandidatePanel fresh(*h.model, false);
        fresh.show();
        EXPECT_EQ(shownForm(*kept), shownForm(fresh));
    }
}

TEST_F(CandidatePanelTest, OwnedMatchesFollowALibraryChangeOnceItHasBeenAnnounced)
{
    // Release 99 is not owned yet, so the list of owned copies exists but stays hidden at first.
    showSuggestions({ suggestion(u"a"_s, u"One"_s, {}, 99) });
    CandidatePanel panel(*h.model, false);
    panel.show();
    auto *matches = panel.ownedMatchBlock()->findChild<ShoppingMatchesView *>(u"shopping-owned-matches"_s);
    ASSERT_NE(matches, nullptr);
    EXPECT_FALSE(matches->isVisibleTo(&panel));
    RecordItem::Init owned = samples::init();
    owned.id = samples::uuid(9);
    owned.discogsReleaseID = 99;
    ASSERT_TRUE(h.addRecords({ RecordItem(owned) }));
    // Lets the announcement of the library change arrive; the panel is expected to be current only
    // after that.
    h.settle();
    // Looked up again, because the panel may have replaced the list while refreshing and the
    // earlier pointer could then be stale.
    matches = panel.ownedMatchBlock()->findChild<ShoppingMatchesView *>(u"shopping-owned-matches"_s);
    ASSERT_NE(matches, nullptr);
    EXPECT_TRUE(matches->isVisibleTo(&panel));
    EXPECT_EQ(matches->shownIDs(), QList<QUuid> { samples::uuid(9) });
}

TEST(DuplicatePanelTest, SelectingAnOwnedCopyEnablesItsActions)
{
    ScanViewsHarness h;
    h.startHeld();
    RecordItem::Init first = samples::init();
    first.id = samples::uuid(1);
    RecordItem::Init second = samples::init();
    second.id = samples::uuid(2);
    second.title = u"Kind of Blue (Reissue)"_s;
    ASSERT_TRUE(h.addRecords({ RecordItem(first), RecordItem(second) }));
    // Neither record sets a barcode here, so both match this code through the sample values they
    // share.
    h.type(u"012345678905"_s);
    ASSERT_EQ(h.scan().duplicateRecordIDs().size(), 2);
    ASSERT_FALSE(h.scan().selectedDuplicateRecordID().has_value());

    for (const bool scrolling : { true, false }) {
        SCOPED_TRACE(scrolling);
        // Both rounds use the same scan, so the selection left by the first has to be cleared
        // before the second panel is built.
        h.scan().setSelectedDuplicateRecordID(std::nullopt);
        DuplicatePanel panel(*h.model, scrolling);
        panel.show();
        EXPECT_FALSE(panel.showExistingButton()->isEnabled());
        EXPECT_FALSE(panel.addAnotherCopyButton()->isEnabled());
        EXPECT_TRUE(panel.skipButton()->isEnabled());
        EXPECT_EQ(panel.matches()->shownIDs().size(), 2);
        // The scroll area exists only in the scrolling form; everything else is expected to behave
        // the same in both.
        EXPECT_EQ(panel.findChild<QScrollArea *>(u"duplicate-details-scroll"_s) != nullptr, scrolling);

        // The row's object name holds the id in upper case and without braces, so the id has to be
        // brought into that form to find it.
        auto *row = panel.findChild<QFrame *>(
            u"shopping-match-"_s + samples::uuid(2).toString(QUuid::WithoutBraces).toUpper());
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_EQ(h.scan().selectedDuplicateRecordID(), samples::uuid(2));
        EXPECT_TRUE(panel.showExistingButton()->isEnabled());
        EXPECT_TRUE(panel.addAnotherCopyButton()->isEnabled());

        // An id that names no owned copy leaves both disabled.
        h.scan().setSelectedDuplicateRecordID(samples::uuid(99));
        EXPECT_FALSE(panel.showExistingButton()->isEnabled());
        EXPECT_FALSE(panel.addAnotherCopyButton()->isEnabled());
    }

    // Selected before the panel exists, so its buttons have to take their state from the scan at
    // construction.
    h.scan().setSelectedDuplicateRecordID(samples::uuid(1));
    DuplicatePanel panel(*h.model, true);
    QTest::mouseClick(panel.addAnotherCopyButton(), Qt::LeftButton);
    h.settle();
    // Two copies were stored, so the added one makes three. The duplicates are then settled and
    // their list is empty.
    EXPECT_EQ(h.model->records().size(), 3);
    EXPECT_TRUE(h.scan().duplicateRecordIDs().isEmpty());
}

} // namespace
} // namespace sleevebox::test
