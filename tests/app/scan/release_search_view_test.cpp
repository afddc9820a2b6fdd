// The release search sheet against the loopback MusicBrainz: its states from
// "Find a release without a barcode" to a list, and adding copies from it.
#include "app/widgets/candidate_row.h"
#include "app/widgets/empty_state_panel.h"
#include "app/scan/release_search_view.h"
#include "core/capture/release_search_session.h"
#include "scan_views_harness.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

const QString kReleaseA = u"0b1a2c3d-0000-4000-8000-00000000000a"_s;
const QString kReleaseB = u"0b1a2c3d-0000-4000-8000-00000000000b"_s;

// Serves three releases by the same artist, so one search gives a list with a first row to be
// selected and others to choose. Tests drive the sheet by keys and clicks and read the outcome
// from its session and the model.
class ReleaseSearchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.remote.server.addReply(ScanHarness::musicBrainzPath(),
            musicBrainzReply({ musicBrainzRelease(kReleaseA, u"Band"_s, u"First"_s, u"4006381333931"_s),
                musicBrainzRelease(kReleaseB, u"Band"_s, u"Second"_s, u"5012345678900"_s, u"DE"_s),
                musicBrainzRelease(
                    u"0b1a2c3d-0000-4000-8000-00000000000c"_s, u"Band"_s, u"Third"_s, u"036000291452"_s, u"US"_s) }));
        h.start();
    }

    // Reads the label whether or not the panel is showing, so it tells which state the sheet is
    // in, not that the user sees it.
    QString emptyTitle(ReleaseSearchView &view) { return view.emptyState()->titleLabel()->text(); }

    // Adds to what the artist field already holds and does not clear it, so a second call gives
    // the same term only if the sheet has emptied the field in between. It waits for the end of
    // the search but does not check that anything was found.
    void searchFor(ReleaseSearchView &view, const QString &artist)
    {
        view.artistField()->setFocus();
        QTest::keyClicks(view.artistField(), artist);
        QTest::keyClick(view.artistField(), Qt::Key_Return);
        h.until([&] { return !view.session().searching(); });
    }

    ScanHarness h;
};

TEST_F(ReleaseSearchViewTest, SearchSelectsTheFirstResultAndTypingAgainClearsTheAnswer)
{
    ReleaseSearchView view(*h.model);
    view.show();
    EXPECT_EQ(emptyTitle(view), u"Find a release without a barcode"_s);
    EXPECT_FALSE(view.searchButton()->isEnabled()) << "blank terms";
    // The choice is stored in the settings as soon as it is made, without a search.
    view.mediaPicker()->setCurrentIndex(view.mediaPicker()->findText(u"CD"_s));
    EXPECT_FALSE(view.searchButton()->isEnabled()) << "a media alone is no search";
    EXPECT_EQ(h.settings.value(ReleaseSearchView::formatKey).toString(), u"CD"_s);
    EXPECT_EQ(view.sourceNote()->text(), u"MusicBrainz"_s);
    // `findText` gives -1 for a text the picker does not offer.
    EXPECT_EQ(view.mediaPicker()->findText(u"Other"_s), -1);

    searchFor(view, u"Band"_s);
    ASSERT_EQ(view.session().results().size(), 3);
    EXPECT_EQ(view.resultList()->count(), 3);
    EXPECT_EQ(view.footer()->text(), u"3 suggestions · Not verified pressings"_s);
    ASSERT_TRUE(view.session().selectedID().has_value());
    EXPECT_EQ(*view.session().selectedID(), view.session().results().first().id);
    EXPECT_TRUE(view.primaryButton()->isEnabled()) << "the first result is selected at once";
    // Return in a field searches again and adds nothing.
    QTest::keyClick(view.artistField(), Qt::Key_Return);
    EXPECT_FALSE(view.session().saving());
    h.settle();
    h.until([&] { return !view.session().searching(); });
    EXPECT_TRUE(h.model->records().isEmpty());
    EXPECT_EQ(view.primaryButton()->text(), u"Add"_s);
    EXPECT_FALSE(view.ownedNote()->isVisibleTo(&view));
    // The link sits inside the widget set on the row and is found by its object name. Its text may
    // hold more than the visible words, so only a part is compared.
    const QString link = view.resultList()
                             ->itemWidget(view.resultList()->item(0))
                             ->findChild<QLabel *>(u"release-search-source-link"_s)
                             ->text();
    EXPECT_TRUE(link.contains(u"View on MusicBrainz"_s));

    // One letter in another field is enough: the results no longer belong to the terms, so the
    // list empties and the sheet returns to its opening state.
    QTest::keyClicks(view.titleField(), u"x"_s);
    EXPECT_TRUE(view.session().results().isEmpty());
    EXPECT_EQ(emptyTitle(view), u"Find a release without a barcode"_s);
    EXPECT_FALSE(view.primaryButton()->isEnabled());
}

// Adds twice in one sheet. The first add keeps it open and clears the fields; the next search then
// finds that release owned, and a plain add of another row closes the sheet.
TEST_F(ReleaseSearchViewTest, AddAndNextKeepsTheSheetOpenAndAnOwnedReleaseAddsAnotherCopy)
{
    ReleaseSearchView view(*h.model);
    view.show();
    view.activateWindow();
    // The shortcut below is delivered only to an active window, so stop here if the sheet does not
    // become one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    searchFor(view, u"Band"_s);
    QTest::keySequence(&view, QKeySequence(Qt::CTRL | Qt::Key_Return));
    // While the copy is saved the sheet is disabled and stays open.
    ASSERT_TRUE(view.session().saving());
    EXPECT_TRUE(view.savingOverlay()->isVisible());
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    // Escape normally rejects a dialog; during a save it must do nothing.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.isVisible());
    h.settle();
    EXPECT_FALSE(view.savingOverlay()->isVisible());
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(view.addNextButton()->accessibleName(), u"Add & Next"_s);
    EXPECT_TRUE(view.addNextButton()->toolTip().contains(u"Ctrl+Return"_s));
    EXPECT_EQ(view.addedLabel()->text(), u"1 added"_s);
    EXPECT_EQ(view.cancelButton()->text(), u"Done"_s);
    // The emptied field is also what lets the next `searchFor` type "Band" and not end up with
    // "BandBand".
    EXPECT_TRUE(view.artistField()->text().isEmpty());
    EXPECT_EQ(emptyTitle(view), u"Find a release without a barcode"_s);
    EXPECT_TRUE(view.isVisible());

    searchFor(view, u"Band"_s);
    EXPECT_TRUE(view.alreadyOwned()) << "the first result is the copy just added";
    EXPECT_TRUE(view.ownedNote()->isVisibleTo(&view));
    EXPECT_EQ(view.primaryButton()->text(), u"Add Another Copy"_s);

    // Choosing another row follows into the session.
    auto *rows = view.resultList();
    // The click goes to the row widget inside the list item, since that widget covers the item and
    // receives the mouse.
    auto *second = rows->itemWidget(rows->item(1))->findChild<CandidateRow *>();
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(view.session().selectedID(), view.session().results().at(1).id);
    EXPECT_FALSE(view.alreadyOwned());
    view.primaryButton()->click();
    h.settle();
    EXPECT_EQ(h.model->records().size(), 2);
    EXPECT_FALSE(view.isVisible()) << "a single add closes the sheet";
}

// The saved text must match an entry exactly: "vinyl" in lower case falls back to all media, and
// so does "Other", which the picker leaves out.
TEST_F(ReleaseSearchViewTest, TheLastMediaIsChosenAgainAndAnUnknownOneIsAllMedia)
{
    const struct {
        QString saved;
        QString shown;
    } cases[] = { { u""_s, u"All media"_s }, { u"Vinyl"_s, u"Vinyl"_s }, { u"vinyl"_s, u"All media"_s },
        { u"Other"_s, u"All media"_s } };
    for (const auto &c : cases) {
        // Written before the view is made, which then has to pick it up. Each pass needs a new
        // view and overwrites what the pass before left behind.
        h.settings.setValue(ReleaseSearchView::formatKey, c.saved);
        ReleaseSearchView view(*h.model);
        view.show();
        EXPECT_EQ(view.mediaPicker()->currentText(), c.shown) << c.saved.toStdString();
        view.mediaPicker()->setCurrentIndex(view.mediaPicker()->findText(u"Digital"_s));
        EXPECT_EQ(h.settings.value(ReleaseSearchView::formatKey).toString(), u"Digital"_s);
        view.mediaPicker()->setCurrentIndex(0);
        // A null `QString` equals an empty one, so this holds whether a blank value was stored or
        // the key was removed.
        EXPECT_EQ(h.settings.value(ReleaseSearchView::formatKey).toString(), QString());
    }
}

TEST_F(ReleaseSearchViewTest, AFailedSearchShowsSearchUnavailableWithTheWarning)
{
    // Queued behind the list from `SetUp`, so the first search succeeds and the second gets the
    // 503.
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), CannedReply::withStatus(503));
    ReleaseSearchView view(*h.model);
    view.show();
    // The first reply is the list; the next ones fail.
    searchFor(view, u"Band"_s);
    // Makes the term "Bands", a new search after one that worked. The earlier three results must
    // not remain beside the failure.
    QTest::keyClicks(view.artistField(), u"s"_s);
    QTest::keyClick(view.artistField(), Qt::Key_Return);
    h.until([&] { return !view.session().searching(); });
    EXPECT_TRUE(view.session().results().isEmpty());
    EXPECT_EQ(emptyTitle(view), u"Search unavailable"_s);
    EXPECT_TRUE(view.warningText()->isVisibleTo(&view));
    EXPECT_FALSE(view.warningText()->text().isEmpty());
}

} // namespace
} // namespace sleevebox::test
