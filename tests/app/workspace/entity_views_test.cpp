/*
 * Drives the artist, label and release-browsing widgets against a canned HTTP server and checks
 * what they list, how rows are marked and which requests go out. Each test builds a
 * WorkspaceHarness, queues replies by path before the load that needs them, and then spins the
 * event loop with until(), because replies arrive asynchronously. Replies queued on one path are
 * served in the order they were added, which is how the paging tests get page 1 and then page 2.
 * Ownership marks come from comparing release ids in those replies with the ids held by the
 * harness record.
 */
#include "app/widgets/empty_state_panel.h"
#include "app/workspace/discography_view.h"
#include "app/workspace/entity_discovery.h"
#include "app/workspace/entity_online_view.h"
#include "app/workspace/music_entity_view.h"
#include "core/library/wanted_release.h"
#include "workspace_harness.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// The id is what ties things together: "9" is the number in /artists/9/releases, and this entity
// must equal the one derived from the credit in linkedCopy.
const MusicEntity kArtist(MusicEntity::Kind::artist, LookupSource::discogs, u"9"_s, u"The Example Band"_s);
const MusicEntity kLabel(MusicEntity::Kind::label, LookupSource::discogs, u"77"_s, u"Example Records"_s);

// The harness copy, linked to the artist and the label and owning release 456.
void linkedCopy(RecordItem &record)
{
    // Name, id and source repeat those of kArtist, so the directory test can compare the identity
    // built from this credit with kArtist by plain equality.
    MusicMetadata music;
    music.setCredits({ MusicCredit { .name = u"The Example Band"_s,
        .role = u"Artist"_s,
        .artistID = u"9"_s,
        .source = LookupSource::discogs,
        .scope = {} } });
    music.setLabels(QList<MusicEntity> { kLabel });
    record.setMusic(music);
    // The replies below use 456 for the edition that counts as owned. If the two numbers differ,
    // the tests on hiding and marking owned rows lose their subject.
    record.setDiscogsReleaseID(456);
}

// Builds one releases reply: page(1, 2, X) gives
// {"pagination":{"page":1,"pages":2},"releases":[X]}. The items are pasted in as they are, so they
// must be JSON objects already joined by commas.
QByteArray page(int number, int pages, const QByteArray &items)
{
    return "{\"pagination\":{\"page\":" + QByteArray::number(number) + ",\"pages\":" + QByteArray::number(pages)
        + "},\"releases\":[" + items + "]}";
}

// A label that cannot be found gives "(missing)" instead of a null dereference, so the comparison
// fails with readable text.
QString text(const QWidget *parent, const char *name)
{
    const auto *label = parent->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : u"(missing)"_s;
}

// Null counts as not shown, so EXPECT_FALSE(shown(...)) passes both for a hidden panel and for one
// that does not exist. isHidden() is used because several views here are never shown, and
// isVisible() would be false for all of their children.
bool shown(const QWidget *widget)
{
    return widget && !widget->isHidden();
}

} // namespace

TEST(MusicEntityViews, DirectoryListsIdentitiesAndOpensTheirPages)
{
    WorkspaceHarness f(linkedCopy);
    MusicEntityDirectoryView directory(f.model(), f.record());
    // The order is part of the check: the credited artist comes before the label.
    EXPECT_EQ(directory.identities(), QList<MusicEntity>({ kArtist, kLabel }));
    EXPECT_FALSE(shown(directory.findChild<EmptyStatePanel *>(u"no-linked-identities"_s)));

    directory.select(kArtist);
    MusicEntityView *page = directory.entityPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(text(page, "entity-facts"), u"Artist · Discogs · 9"_s);
    EXPECT_EQ(text(page, "entity-owned-count"), u"1 owned copy"_s);
    EXPECT_EQ(page->ownedShown(), QList<QUuid>({ f.record().id() }));
    EXPECT_TRUE(page->findChild<QPushButton *>(u"Data provided by Discogs"_s));

    // Without linkedCopy the harness record links to no artist or label, which is the case the
    // empty panel is for.
    WorkspaceHarness bare;
    MusicEntityDirectoryView none(bare.model(), bare.record());
    EXPECT_TRUE(none.identities().isEmpty());
    const auto *panel = none.findChild<EmptyStatePanel *>(u"no-linked-identities"_s);
    ASSERT_TRUE(shown(panel));
    EXPECT_EQ(panel->titleLabel()->text(), u"No Linked Identities"_s);
}

TEST(MusicEntityViews, SwitchingBackToOwnedRecordsDiscardsTheOnlineList)
{
    WorkspaceHarness f(linkedCopy);
    // The reply says page 1 of 2, but only one page is queued, since this test loads once and
    // never asks for more.
    f.h.remote.server.addReply(u"/artists/9/releases"_s, CannedReply::json(page(1, 2, R"({"id":5,"title":"T"})")));
    MusicEntityView entity(f.model(), kArtist);
    entity.setOnline(true);
    ASSERT_TRUE(entity.onlineView());
    entity.onlineView()->loadButton()->click();
    // onlineView() is asked again each time instead of being kept in a pointer, because the view
    // goes away when the page switches back to owned records.
    f.until([&] { return !entity.onlineView()->discovery().isLoading(); });
    EXPECT_EQ(entity.onlineView()->discovery().entries().size(), 1);

    entity.setOnline(false);
    EXPECT_FALSE(entity.onlineView());
    // Switching online again starts from nothing: no entries, and the button carries its
    // first-load text again. No second request is needed to see this.
    entity.setOnline(true);
    EXPECT_TRUE(entity.onlineView()->discovery().entries().isEmpty());
    EXPECT_EQ(entity.onlineView()->loadButton()->text(), u"Browse Source Releases"_s);
}

TEST(EntityOnlineView, PagesLoadOnClickAndOwnedEditionsHide)
{
    WorkspaceHarness f(linkedCopy);
    f.h.remote.server.addReply(
        u"/artists/9/releases"_s, CannedReply::json(page(1, 2, R"({"id":456,"title":"Owned"})")));
    f.h.remote.server.addReply(
        u"/artists/9/releases"_s, CannedReply::json(page(2, 2, R"({"id":10,"title":"Group","type":"master"})")));
    EntityOnlineView view(f.model(), kArtist, std::nullopt);
    EXPECT_EQ(text(&view, "entity-online-count"), u"0 source entries loaded"_s);
    EXPECT_EQ(view.loadButton()->text(), u"Browse Source Releases"_s);
    EXPECT_TRUE(view.loadButton()->isEnabled());
    EXPECT_FALSE(shown(view.findChild<EmptyStatePanel *>(u"no-matching-releases"_s)));
    EXPECT_EQ(f.h.remote.server.requestCount(), 0) << "nothing is asked before the click";

    view.loadButton()->click();
    // Checked before the event loop runs, so the button must go disabled within the click itself.
    // That keeps a second click from asking for the same page while the first is on its way.
    EXPECT_FALSE(view.loadButton()->isEnabled());
    f.until([&] { return !view.discovery().isLoading(); });
    EXPECT_TRUE(view.shownEntries().isEmpty()) << "the one loaded edition is owned";
    EXPECT_TRUE(shown(view.findChild<EmptyStatePanel *>(u"no-matching-releases"_s)));
    // The count covers loaded entries, not listed ones: one entry is loaded while the list shows
    // none, as hiding owned editions only filters the display.
    EXPECT_EQ(text(&view, "entity-online-count"), u"1 source entry loaded"_s);
    EXPECT_EQ(view.loadButton()->text(), u"Load More"_s);

    // The owned row has to be listed before its marker is read. The box is ticked again
    // afterwards, so the next page is also checked with the filter on.
    view.findChild<QCheckBox *>(u"hide-owned-editions"_s)->setChecked(false);
    EXPECT_EQ(view.marker(u"discogs:456"_s), u"Owned edition"_s);
    view.findChild<QCheckBox *>(u"hide-owned-editions"_s)->setChecked(true);

    view.loadButton()->click();
    f.until([&] { return !view.discovery().isLoading(); });
    // A master's key has an extra part, "discogs:master:10", whereas a plain release such as 456
    // is "discogs:456".
    EXPECT_EQ(view.shownEntries(), QStringList({ u"discogs:master:10"_s })) << "album groups are never hidden";
    EXPECT_EQ(view.marker(u"discogs:master:10"_s), u"Choose Edition"_s);
    EXPECT_FALSE(view.loadButton()->isEnabled()) << "after the last page";
    // Index 1 is the second request, counted from zero, so this proves that Load More moved on to
    // page 2.
    EXPECT_EQ(f.h.remote.server.requests().at(1).queryValue(u"page"_s), u"2"_s);
}

TEST(EntityOnlineView, WantlistButtonSendsOneAddAndTurnsIntoOnWantlist)
{
    WorkspaceHarness f(linkedCopy);
    f.h.remote.server.addReply(u"/artists/9/releases"_s,
        CannedReply::json(page(1, 1, R"({"id":700,"title":"Missing"},{"id":456,"title":"Owned"})")));
    EntityOnlineView view(f.model(), kArtist, std::nullopt);
    // The mouse clicks below aim at rectangles inside the list's viewport, so the view needs a
    // real size and layout first.
    view.resize(900, 680);
    view.show();
    // Release 456 is owned and would be filtered out, leaving no row on which to check that there
    // is no button.
    view.findChild<QCheckBox *>(u"hide-owned-editions"_s)->setChecked(false);
    view.loadButton()->click();
    f.until([&] { return !view.discovery().isLoading(); });
    ASSERT_EQ(view.marker(u"discogs:700"_s), u"Wantlist"_s);
    EXPECT_TRUE(view.markerRect(u"discogs:456"_s).isEmpty()) << "an owned row shows a status, not a button";

    // The width of 900 set above matters here: the click beside the button lands 300 pixels to its
    // left and must still fall on the same row.
    const QRect button = view.markerRect(u"discogs:700"_s);
    ASSERT_FALSE(button.isEmpty());
    QWidget *viewport = view.list()->viewport();
    // A click beside the button, on the row's texts, adds nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(button.left() - 300, button.center().y()));
    f.settle();
    EXPECT_TRUE(view.isMarkerEnabled(u"discogs:700"_s));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button.center());
    EXPECT_FALSE(view.isMarkerEnabled(u"discogs:700"_s)) << "the row waits for its add";
    // From here the same add is tried again by a second click, by Space on the row and by a direct
    // activate() call, all before the first add has settled. Row 0 is release 700, because it
    // comes first in the reply.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button.center());
    view.list()->setFocus();
    view.list()->setCurrentIndex(view.list()->model()->index(0, 0));
    QTest::keyClick(view.list(), Qt::Key_Space);
    view.activate(u"discogs:700"_s);
    f.settle();
    // The marker changes only after the add has come through, so the test waits for the text
    // before it counts the wantlist.
    f.until([&] { return view.marker(u"discogs:700"_s) == u"On Wantlist"_s; });
    EXPECT_EQ(f.model().wantlist().size(), 1) << "a double click sends one add";
    EXPECT_FALSE(f.model().alert()) << "and raises no alert";
    EXPECT_TRUE(view.markerRect(u"discogs:700"_s).isEmpty()) << "the button became a status line";

    // A release both owned and wanted reads as owned.
    LibraryDocument document = f.model().libraryDocument();
    QList<WantedRelease> wanted = document.wantlist();
    WantedRelease owned = wanted.first();
    // The copied entry gets its own id so that the wantlist holds two distinct entries. The
    // release id set next is what links it to the owned copy.
    owned.id = QUuid::createUuid();
    owned.release.setDiscogsReleaseID(456);
    wanted.append(owned);
    document.setWantlist(wanted);
    bool saved = false;
    f.model().prepareRecordChange(document, u"Add"_s, false, [&](bool ok) { saved = ok; });
    f.settle();
    ASSERT_TRUE(saved);
    EXPECT_EQ(view.marker(u"discogs:456"_s), u"Owned edition"_s);
}

TEST(EntityOnlineView, ChooseEditionOpensTheMastersEditions)
{
    WorkspaceHarness f(linkedCopy);
    f.h.remote.server.addReply(
        u"/artists/9/releases"_s, CannedReply::json(page(1, 1, R"({"id":10,"title":"Group","type":"master"})")));
    // The editions of a master come from another path, and their array is called "versions", so
    // page() cannot build this reply.
    f.h.remote.server.addReply(u"/masters/10/versions"_s,
        CannedReply::json(R"({"pagination":{"page":1,"pages":1},"versions":[{"id":11,"title":"Edition"}]})"));
    EntityOnlineView view(f.model(), kArtist, std::nullopt);
    view.resize(900, 680);
    view.show();
    view.loadButton()->click();
    f.until([&] { return !view.discovery().isLoading(); });
    // From the keyboard: Return on the current row presses its button.
    view.list()->setFocus();
    view.list()->setCurrentIndex(view.list()->model()->index(0, 0));
    QTest::keyClick(view.list(), Qt::Key_Return);
    // The editions view exists as soon as the key press returns, but it has loaded nothing: its
    // own button must be clicked to fetch the versions.
    EntityOnlineView *editions = view.editionsView();
    ASSERT_TRUE(editions);
    EXPECT_EQ(editions->loadButton()->text(), u"Browse Source Releases"_s);
    editions->loadButton()->click();
    f.until([&] { return !editions->discovery().isLoading(); });
    EXPECT_EQ(editions->shownEntries(), QStringList({ u"discogs:11"_s }));
    // Neither reply names an artist, yet the edition carries the name of the artist the first view
    // was opened on.
    EXPECT_EQ(editions->discovery().entries().first().candidate.artist, u"The Example Band"_s);
}

TEST(DiscographyView, MarksReleasesOwnedIgnoringCaseAndAddsEachOnce)
{
    WorkspaceHarness f;
    // The first release is the one the harness copy is linked to, with its id in capitals. The
    // second has an unrelated id, so just one of the two results is owned.
    f.h.remote.server.addReply(u"/ws/2/release"_s,
        musicBrainzReply({ musicBrainzRelease(
                               linkedRelease.toUpper(), u"The Example Band"_s, u"Example Album"_s, u"4000000000001"_s),
            musicBrainzRelease(u"00000000-0000-4000-8000-000000000002"_s, u"The Example Band"_s, u"Second Album"_s,
                u"4000000000002"_s) }));
    DiscographyView view(f.model(), f.record());
    view.search();
    f.until([&] { return !view.isLoading(); });
    ASSERT_EQ(view.results().size(), 2);
    EXPECT_EQ(view.status(view.results()[0]), u"Owned edition"_s) << "the same release in capitals is owned";
    EXPECT_EQ(view.status(view.results()[1]), u"Wantlist"_s);

    // Every row has the button; the owned row's is hidden.
    QPushButton *button = nullptr;
    // isVisibleTo() tells whether a button would show if the view were shown, which is needed
    // because this view never is.
    for (QPushButton *shown : view.findChildren<QPushButton *>(u"discover-wantlist"_s))
        if (shown->isVisibleTo(&view))
            button = shown;
    ASSERT_TRUE(button);
    button->click();
    // A direct call right after the click, while that add is still pending, must not create a
    // second entry. The wantlist size of 1 below proves it.
    view.addToWantlist(view.results()[1]);
    f.settle();
    f.until([&] { return view.status(view.results()[1]) == u"On Wantlist"_s; });
    EXPECT_EQ(f.model().wantlist().size(), 1);
    EXPECT_FALSE(f.model().alert());
}

TEST(EntityOnlineView, PagesArriveInOrderAsRowsAddedAtTheEnd)
{
    WorkspaceHarness f(linkedCopy);
    // Ids show page and place: page 1 holds 1001 to 1050 and page 2 holds 2001 to 2050, so a row
    // out of order is easy to spot.
    for (int number = 1; number <= 2; ++number) {
        QByteArrayList items;
        for (int n = 1; n <= 50; ++n)
            items.append("{\"id\":" + QByteArray::number(number * 1000 + n) + ",\"title\":\"T\"}");
        f.h.remote.server.addReply(u"/artists/9/releases"_s, CannedReply::json(page(number, 2, items.join(','))));
    }
    EntityOnlineView view(f.model(), kArtist, std::nullopt);
    // Both spies are attached before the first load, so they see every change to the model from
    // the empty list onwards.
    QSignalSpy inserted(view.list()->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(view.list()->model(), &QAbstractItemModel::modelReset);
    QStringList expected;
    for (int number = 1; number <= 2; ++number) {
        view.loadButton()->click();
        f.until([&] { return !view.discovery().isLoading(); });
        for (int n = 1; n <= 50; ++n)
            expected.append(u"discogs:"_s + QString::number(number * 1000 + n));
        EXPECT_EQ(view.shownEntries(), expected);
    }
    EXPECT_EQ(text(&view, "entity-online-count"), u"100 source entries loaded"_s);
    // Each page is one insertion after the rows before it, never a rebuild.
    ASSERT_EQ(inserted.size(), 2);
    // rowsInserted carries the parent, the first row and the last row. With 50 rows present, the
    // second page of 50 must take rows 50 to 99.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 50);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 99);
    EXPECT_EQ(reset.size(), 0);
}
