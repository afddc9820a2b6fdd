/*
 * Drives the release search sheet through its widgets, found by object name, and checks both what
 * it shows and what it asked the server. A test queues canned replies first, builds the view from
 * the harness's model and record, starts a search, then runs the event loop until loading and,
 * where rows matter, row building have ended. The helpers number their releases, so an id, a title
 * or a repeat between pages can be worked out from the number alone.
 */
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/menu_field.h"
#include "app/workspace/discography_view.h"
#include "workspace_harness.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// The number makes the release unique: it is padded to twelve digits in the id, so 90 ends in
// 000000000090, and is added to the title. The same number in two pages therefore stands for the
// same release.
QJsonObject release(int n, const QString &title = u"Album"_s)
{
    return musicBrainzRelease(u"00000000-0000-4000-8000-"_s + QString::number(n).rightJustified(12, u'0'),
        u"The Example Band"_s, title + u' ' + QString::number(n), u"40000000"_s + QString::number(n));
}

// Holds the releases first to first + count - 1, so page(50, 50) runs from 50 to 99.
CannedReply page(int first, int count)
{
    QJsonArray releases;
    for (int n = first; n < first + count; ++n)
        releases.append(release(n));
    return musicBrainzReply(releases);
}

// A missing widget is reported by name, but EXPECT does not end the function, so null still comes
// back. Callers use the result at once; for a widget that may be absent, use shown() or findChild
// instead.
template <typename W> W *find(const QWidget *parent, const QString &name)
{
    auto *widget = parent->findChild<W *>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// Asks whether the widget would be visible if the view were, so it also works in tests that do not
// call show() on the view. An absent widget counts as not shown, so false does not tell hidden
// from missing.
bool shown(const QWidget *view, const QString &name)
{
    const auto *widget = view->findChild<QWidget *>(name);
    return widget && widget->isVisibleTo(view);
}

// A label that is not there gives a marker text, so a comparison fails with a readable message
// instead of a crash.
QString text(const QWidget *view, const QString &name)
{
    const auto *label = view->findChild<QLabel *>(name);
    return label ? label->text() : u"(missing)"_s;
}

// Keeps the order of the view's results, so a comparison checks order as well as content.
QStringList ids(const DiscographyView &view)
{
    QStringList result;
    for (const LookupCandidate &candidate : view.results())
        result.append(candidate.id);
    return result;
}

// The source menu's choice, as a click on it does it.
void chooseSource(DiscographyView &view, LookupSource source)
{
    // The choice goes by position: 0 is MusicBrainz and 1 is Discogs. Reordering the menu's
    // entries means changing this line.
    find<FullWidthMenu>(&view, u"discover-source"_s)->choose(source == LookupSource::musicBrainz ? 0 : 1);
}

// A Discogs search that finds one release, its row built.
void searchOneDiscogsRelease(WorkspaceHarness &f, DiscographyView &view)
{
    // The token has to be stored before the search, because a Discogs search without one ends in
    // an error and sends no request.
    f.h.storeToken(u"token"_s);
    f.h.remote.server.addReply(ScanHarness::discogsPath(),
        discogsReply({ discogsResult(71, u"The Example Band"_s, u"Linked"_s, u"5000000000071"_s) }));
    view.show();
    chooseSource(view, LookupSource::discogs);
    view.search();
    // Loading can end before the rows are built, so both must be over before a caller looks for
    // widgets inside a row.
    f.until([&] { return !view.isLoading() && !view.isBuildingRows(); });
}

} // namespace

TEST(DiscographyView, OpensIdleWithItsWholeLayout)
{
    WorkspaceHarness f;
    DiscographyView view(f.model(), f.record());
    view.show();
    EXPECT_EQ(view.size(), QSize(880, 680));
    EXPECT_EQ(text(&view, u"discover-title"_s), u"Discover Releases Online"_s);
    EXPECT_EQ(text(&view, u"discover-notice"_s),
        u"Name-based release search. Results may include namesakes and alternate editions; this is not a complete "
        "discography."_s);
    auto *query = find<QLineEdit>(&view, u"discover-query"_s);
    EXPECT_EQ(query->text(), u"The Example Band"_s);
    EXPECT_EQ(query->placeholderText(), u"Artist name"_s);
    EXPECT_EQ(find<FullWidthMenu>(&view, u"discover-source"_s)->value(), u"MusicBrainz"_s);
    EXPECT_EQ(text(&view, u"discover-count"_s), u"0 releases"_s);
    auto *more = find<QPushButton>(&view, u"discover-more"_s);
    EXPECT_TRUE(more->isVisibleTo(&view)) << "Load More is disabled, never hidden";
    EXPECT_FALSE(more->isEnabled());
    EXPECT_FALSE(shown(&view, u"discover-progress"_s));
    EXPECT_FALSE(shown(&view, u"discover-no-releases"_s));
    EXPECT_FALSE(shown(&view, u"discover-error"_s));
    EXPECT_EQ(f.h.remote.server.requestCount(), 0) << "nothing is searched on opening";
    // Controls are announced by their words, not by their object names.
    const QList<QPair<QString, QString>> accessible { { u"discover-scope"_s, u"Discography"_s },
        { u"discover-query"_s, u"Artist name"_s }, { u"discover-source"_s, u"Source"_s },
        { u"discover-search"_s, u"Search"_s }, { u"discover-more"_s, u"Load More"_s },
        { u"discover-done"_s, u"Done"_s } };
    // Looked up as plain QWidget, since the list mixes buttons, a line edit, a menu and the scope
    // control.
    for (const auto &[name, words] : accessible)
        EXPECT_EQ(find<QWidget>(&view, name)->accessibleName(), words) << name.toStdString();
}

TEST(DiscographyView, AnEmptyArtistLeavesSearchOffUntilANameIsTyped)
{
    // The view takes its first query from the record's artist, so clearing the artist here makes
    // the view open with an empty query.
    WorkspaceHarness f([](RecordItem &record) { record.setArtist(QString()); });
    DiscographyView view(f.model(), f.record());
    auto *search = find<QPushButton>(&view, u"discover-search"_s);
    EXPECT_FALSE(search->isEnabled());
    auto *query = find<QLineEdit>(&view, u"discover-query"_s);
    query->setFocus();
    // insert() adds at the cursor and does not replace, so the field holds three blanks here and
    // the same blanks followed by the name after the next insert.
    query->insert(u"   "_s);
    EXPECT_FALSE(search->isEnabled()) << "blanks are no name";
    query->insert(u"Someone"_s);
    EXPECT_TRUE(search->isEnabled());
}

TEST(DiscographyView, TheQueryFollowsTheArtistOrLabelChoice)
{
    WorkspaceHarness f;
    f.h.remote.server.addReply(ScanHarness::musicBrainzPath(), page(1, 2));
    DiscographyView view(f.model(), f.record());
    view.search();
    f.until([&] { return !view.isLoading() && !view.isBuildingRows(); });
    // There must be rows before the switch, or the later check that the results are empty would
    // prove nothing.
    ASSERT_EQ(view.results().size(), 2);

    // The switch alone replaces the query text and clears the results; no search is started by it.
    find<QPushButton>(&view, u"discover-by-label"_s)->click();
    auto *query = find<QLineEdit>(&view, u"discover-query"_s);
    EXPECT_EQ(query->text(), u"Columbia"_s);
    EXPECT_EQ(query->placeholderText(), u"Label name"_s);
    EXPECT_TRUE(view.results().isEmpty());
    EXPECT_FALSE(shown(&view, u"discover-no-releases"_s)) << "idle again, not an empty answer";
    view.search();
    // This search is judged by the request it sent and not by its answer, so there is no wait for
    // rows.
    f.until([&] { return !view.isLoading(); });
    const RecordedRequest asked = f.h.remote.server.requests().last();
    EXPECT_TRUE(asked.queryValue(u"query"_s).contains(u"Columbia"_s)) << asked.queryValue(u"query"_s).toStdString();
    EXPECT_FALSE(asked.queryValue(u"query"_s).contains(u"Example Band"_s));

    // Going back restores the artist's name from the record, although the field held the label's
    // name in between.
    find<QPushButton>(&view, u"discover-by-artist"_s)->click();
    EXPECT_EQ(query->text(), u"The Example Band"_s);
    EXPECT_TRUE(view.results().isEmpty());
}

// A search still on the wire when the source or the artist/label choice
// changes is dropped: its answer never shows under the new choice.
TEST(DiscographyView, AChangeWhileSearchingDropsTheOldAnswer)
{
    struct Case {
        const char *change;
        bool toLabel;
    };
    for (const Case &c : { Case { "source", false }, Case { "label", true } }) {
        SCOPED_TRACE(c.change);
        WorkspaceHarness f;
        f.h.storeToken(u"token"_s);
        CannedReply late = page(1, 3);
        // A held reply stays on the server until releaseHeld(), which keeps the first search
        // running for as long as the test needs. The replies are matched by query text, so the
        // later label search for Columbia gets its own answer and is not held.
        late.hold = true;
        f.h.remote.server.addReplyForQuery(ScanHarness::musicBrainzPath(), u"Example Band"_s, late);
        f.h.remote.server.addReplyForQuery(
            ScanHarness::musicBrainzPath(), u"Columbia"_s, musicBrainzReply({ release(90, u"Label Album"_s) }));
        f.h.remote.server.addReply(ScanHarness::discogsPath(),
            discogsReply({ discogsResult(77, u"The Example Band"_s, u"Discogs Album"_s, u"5000000000077"_s) }));
        DiscographyView view(f.model(), f.record());
        view.show();
        view.search();
        // The request must have reached the server before the choice changes; otherwise the test
        // would not cover an answer that is already on its way.
        f.until([&] { return f.h.remote.server.heldCount() == 1; });
        EXPECT_TRUE(shown(&view, u"discover-progress"_s));
        EXPECT_EQ(text(&view, u"discover-progress-label"_s), u"Searching MusicBrainz"_s);

        if (c.toLabel)
            find<QPushButton>(&view, u"discover-by-label"_s)->click();
        else
            chooseSource(view, LookupSource::discogs);
        // No events are processed between the change and these checks, so the change itself has to
        // end the loading state and not wait for the old request to finish.
        EXPECT_FALSE(view.isLoading());
        EXPECT_FALSE(shown(&view, u"discover-progress"_s));
        EXPECT_TRUE(find<QLineEdit>(&view, u"discover-query"_s)->isEnabled());
        EXPECT_FALSE(find<QPushButton>(&view, u"discover-more"_s)->isEnabled());

        // The old answer is let go just before the new search, so it may arrive while that search
        // runs. If it were accepted, releases 1 to 3 would appear among the ids below.
        f.h.remote.server.releaseHeld();
        view.search();
        f.until([&] { return !view.isLoading() && !view.isBuildingRows(); });
        // A result's id carries its source as a prefix, so this also shows which service the
        // remaining answer came from.
        EXPECT_EQ(ids(view),
            QStringList { c.toLabel ? u"musicbrainz:00000000-0000-4000-8000-000000000090"_s : u"discogs:77"_s })
            << "only the answer of the current choice";
        // One button means one row was built, with none left over from the dropped answer.
        EXPECT_EQ(view.findChildren<QPushButton *>(u"discover-wantlist"_s).size(), 1);
        EXPECT_EQ(text(&view, u"discover-count"_s), u"1 releases"_s);
    }
}

TEST(DiscographyView, DiscogsWithoutATokenSaysSoAndAsksNothing)
{
    WorkspaceHarness f;
    DiscographyView view(f.model(), f.record());
    view.show();
    chooseSource(view, LookupSource::discogs);
    view.search();
    f.until([&] { return !view.isLoading(); });
    EXPECT_EQ(view.error(), u"Discogs token: configure in Settings"_s);
    EXPECT_EQ(text(&view, u"discover-error"_s), u"Discogs token: configure in Settings"_s);
    EXPECT_TRUE(shown(&view, u"discover-error"_s));
    // The error and the empty panel show together here because there are no rows. When a later
    // page fails with rows on screen, the empty panel stays hidden.
    EXPECT_TRUE(shown(&view, u"discover-no-releases"_s));
    EXPECT_TRUE(f.h.requestsTo(ScanHarness::discogsPath()).isEmpty());
}

TEST(DiscographyView, LoadMoreAsksTheNextPageAndRetriesAFailedOne)
{
    WorkspaceHarness f;
    // The replies are used in the order they are queued: a full page of 50, a failure, a full page
    // overlapping the first by one release, and a short page of 49.
    f.h.remote.server.addReply(ScanHarness::musicBrainzPath(), page(1, 50));
    f.h.remote.server.addReply(ScanHarness::musicBrainzPath(), CannedReply::withStatus(404));
    // A full page that repeats one release already shown adds only the new ones.
    f.h.remote.server.addReply(ScanHarness::musicBrainzPath(), page(50, 50));
    f.h.remote.server.addReply(ScanHarness::musicBrainzPath(), page(200, 49));
    DiscographyView view(f.model(), f.record());
    view.show();
    auto *more = find<QPushButton>(&view, u"discover-more"_s);
    view.search();
    f.until([&] { return !view.isLoading() && !view.isBuildingRows(); });
    EXPECT_EQ(view.results().size(), 50);
    EXPECT_EQ(text(&view, u"discover-count"_s), u"50 releases"_s);
    EXPECT_TRUE(more->isEnabled());

    more->click();
    // A failed page brings no new rows, so waiting for the loading to end is enough.
    f.until([&] { return !view.isLoading(); });
    EXPECT_TRUE(view.error().has_value());
    EXPECT_TRUE(shown(&view, u"discover-error"_s));
    EXPECT_EQ(view.results().size(), 50) << "the rows shown stay";
    // The page number does not move on a failure, which is why the next press asks for the same
    // offset again.
    EXPECT_EQ(view.page(), 1);
    EXPECT_FALSE(shown(&view, u"discover-no-releases"_s));

    more->click();
    f.until([&] { return !view.isLoading() && !view.isBuildingRows(); });
    EXPECT_FALSE(shown(&view, u"discover-error"_s));
    // The second page holds 50 to 99 and release 50 is already shown, so 50 + 50 - 1 = 99. Load
    // More is decided by the 50 releases in the reply, not by the 49 that were new.
    EXPECT_EQ(view.results().size(), 99);
    EXPECT_TRUE(more->isEnabled()) << "a full page, though one repeated";

    more->click();
    f.until([&] { return !view.isLoading() && !view.isBuildingRows(); });
    // Releases 200 to 248 are all new, so 99 + 49 = 148.
    EXPECT_EQ(view.results().size(), 148);
    EXPECT_TRUE(more->isVisibleTo(&view));
    EXPECT_FALSE(more->isEnabled()) << "49 is not a full page";

    const QList<RecordedRequest> asked = f.h.requestsTo(ScanHarness::musicBrainzPath());
    ASSERT_EQ(asked.size(), 4);
    QStringList offsets;
    for (const RecordedRequest &request : asked)
        offsets.append(request.queryValue(u"offset"_s));
    // Offsets count pages of 50, not rows shown: the last request asks for 100 although only 99
    // rows are on screen. The 50 appears twice because of the retry.
    EXPECT_EQ(offsets, QStringList({ u"0"_s, u"50"_s, u"50"_s, u"100"_s }));
}

TEST(DiscographyView, RowsShowTheCatalogueNumberMarkerAndSafeLink)
{
    WorkspaceHarness f;
    DiscographyView view(f.model(), f.record());
    searchOneDiscogsRelease(f, view);
    // Stops the test before the row is looked up and used, since without a result there would be
    // no row.
    ASSERT_EQ(view.results().size(), 1);
    QWidget *row = find<QWidget>(&view, u"discover-row"_s);
    // The lookups below start from the row and not the view, so they prove that the parts belong
    // to this release's row.
    EXPECT_EQ(text(row, u"discover-catalog-number"_s), u"EX 71"_s);
    EXPECT_NE(row->findChild<QPushButton *>(u"discover-wantlist"_s), nullptr);
    EXPECT_NE(row->findChild<QPushButton *>(u"Data provided by Discogs"_s), nullptr);
    EXPECT_TRUE(shown(row, u"discover-wantlist"_s));
}

// A Wantlist press's outcome shows in the sheet where it was pressed, not
// only in the collection's scan panel behind it.
TEST(DiscographyView, AWantlistPressShowsItsOutcomeInTheSheet)
{
    WorkspaceHarness f;
    DiscographyView view(f.model(), f.record());
    searchOneDiscogsRelease(f, view);
    auto *status = find<QLabel>(&view, u"discover-status"_s);
    EXPECT_FALSE(status->isVisibleTo(&view)) << "no outcome yet";
    find<QPushButton>(find<QWidget>(&view, u"discover-row"_s), u"discover-wantlist"_s)->click();
    // Waits for the list entry and the message together, since either may be set first.
    f.until([&] { return f.model().wantlist().size() == 1 && !f.model().statusMessage().isEmpty(); });
    EXPECT_TRUE(status->isVisibleTo(&view));
    // Compared with the model's own message and not a fixed text, so the wording can change
    // without breaking this test.
    EXPECT_EQ(status->text(), f.model().statusMessage());
}
