// The Artists workspace: its catalogue built on a worker per library
// revision, its search and selection, and the review road in the real window.
#include "artists_support.h"

#include "app/artists/artist_name_review_view.h"
#include "app/artists/owned_artist_list_model.h"
#include "app/artists/owned_artists_view.h"
#include "app/boxes/boxes_fixture.h"
#include "app/browser/browse_state.h"
#include "app/model/undo_manager.h"
#include "app/shell/shell_harness.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/text_fields.h"
#include "core/values/text.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <condition_variable>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Holds every build at a gate until the test opens it, and notes its thread.
struct GatedBuild {
    // Guards `open`. The two values below are atomic, so the test can read them without the lock
    // while a worker is running.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> started { 0 };
    std::atomic<bool> onMainThread { false };

    // The returned function points back to this gate, so the gate has to outlive the builds that
    // use it. Each build notes its thread and counts itself before it waits, which is why
    // `started` rises while the gate is still closed.
    OwnedArtistCatalogBuilder::Build build()
    {
        return [this](const QList<RecordItem> &records, std::stop_token stop) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onMainThread = true;
            ++started;
            std::unique_lock lock(mutex);
            // The condition is looked at again when the worker is woken, and a stop request does
            // not wake it. A held build that was told to stop can therefore stay here until
            // release() is called, so a test has to release the gate before it waits for such a
            // build to end.
            opened.wait(lock, [&] { return open || stop.stop_requested(); });
            return OwnedArtistCatalog::build(records, stop);
        };
    }
    // Sets the flag under the lock, so that a worker between its check and its sleep cannot miss
    // it, and notifies once the lock is free, so that a woken worker can take it at once. The gate
    // stays open for later builds.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Four copies make three artists, since "Miles Davis & Guest Star" is a group of its own beside
// "Miles Davis". The two lists collect the ids that the view passes to its callbacks.
struct ViewFixture {
    test::ModelHarness h;
    test::PinnedLocale locale;
    QList<QUuid> quickViews;
    QList<QUuid> opened;
    AppModel &model() { return *h.model; }

    ViewFixture()
    {
        h.start();
        EXPECT_TRUE(test::seed(h, {
            test::makeRecord(1, u"Blue Train"_s, u"John Coltrane"_s),
            test::makeRecord(2, u"Giant Steps"_s, u"John Coltrane"_s),
            test::makeRecord(3, u"Duets"_s, u"Miles Davis & Guest Star"_s),
            test::makeRecord(4, u"Kind of Blue"_s, u"Miles Davis"_s),
        }));
    }

    // The first callback opens a copy and the second shows the quick view. Both write to this
    // fixture, so the view has to be destroyed before it. A gate takes over the building before
    // the view is handed out.
    std::unique_ptr<OwnedArtistsView> view(GatedBuild *gate = nullptr)
    {
        auto made = std::make_unique<OwnedArtistsView>(
            *h.model, [this](const QUuid &id) { opened.append(id); }, [this](const QUuid &id) { quickViews.append(id); });
        if (gate)
            made->builder().setBuild(gate->build());
        return made;
    }

    // On screen with its first catalogue and the albums near the top built; none if it never came.
    std::unique_ptr<OwnedArtistsView> shownView();
};

// Both conditions are needed: an idle builder may have no catalogue yet, and a builder at work may
// still hold the revision of an older one.
bool waitForCatalogue(OwnedArtistsView &view)
{
    return test::spinUntil([&] { return !view.builder().isBuilding() && view.builder().revision().has_value(); });
}

// The page gets its size and is shown before the wait, so that it is laid out as on screen. One
// more turn of the event loop lets work run that was posted when the catalogue came. Callers have
// to check for null.
std::unique_ptr<OwnedArtistsView> ViewFixture::shownView()
{
    auto made = view();
    made->resize(1200, 800);
    made->show();
    if (!waitForCatalogue(*made))
        return nullptr;
    QCoreApplication::processEvents();
    return made;
}

QStringList names(const QList<OwnedArtistGroup> &groups)
{
    QStringList result;
    for (const OwnedArtistGroup &group : groups)
        result.append(group.name);
    return result;
}

// The names' widths come measured with the catalogue, in the list's font, and
// agree with the list's own measure; another font is not answered from them.
TEST(OwnedArtistListModel, NameWidthsMeasuredAheadAnswerForTheirFontOnly)
{
    OwnedArtistListModel model;
    QList<OwnedArtistGroup> artists(2);
    artists[0].id = u"a"_s;
    artists[0].name = u"Wolfgang Amadeus Mozart"_s;
    artists[1].id = u"b"_s;
    artists[1].name = u"ABBA"_s;
    model.setArtists(artists);
    const QFont font = QApplication::font();
    QFont bold = font;
    bold.setBold(true);
    // Without widths set beforehand the model answers with nothing and does not measure by itself.
    EXPECT_EQ(model.nameWidth(0, font), std::nullopt);
    const QFontMetrics metrics(font);
    // Only the first name is given a width, so row 1 still has no answer below, even for the right
    // font.
    model.setNameWidths({ { artists[0].name, metrics.horizontalAdvance(artists[0].name) } }, font);
    EXPECT_EQ(model.nameWidth(0, font), metrics.horizontalAdvance(artists[0].name));
    EXPECT_EQ(model.nameWidth(1, font), std::nullopt);
    EXPECT_EQ(model.nameWidth(0, bold), std::nullopt);
}

// A row's height asks whether its name fits one line; the quick answer from
// single characters' advances agrees with the whole name measured, near the
// edge, with kerning pairs and beyond Latin-1 too.
TEST(OwnedArtistRowDelegate, WidthAgreesWithTheWholeNameMeasured)
{
    OwnedArtistRowDelegate delegate;
    QFont plain = QApplication::font();
    QFont bold = plain;
    bold.setBold(true);
    const QStringList names { u"ABBA"_s, u"AVAVAVAVAVAVAVAVAVAVAVAVAV"_s, u"Wolfgang Amadeus Mozart"_s,
        u"Caf\u00e9 Tacvba"_s, u"Sigur R\u00f3s"_s, u"\u5742\u672c\u9f8d\u4e00"_s,
        u"The Very Long Name Of An Orchestra And Its Chorus"_s, QString() };
    for (const QFont &font : { plain, bold }) {
        const QFontMetrics metrics(font);
        for (const QString &name : names) {
            const int whole = metrics.horizontalAdvance(name);
            // The widths lie up to three pixels around the measured one, where a sum of single
            // advances and the kerned whole may fall on different sides. A name exactly as wide as
            // the space is not wider. For the empty name `whole` is 0, so it counts as wider than
            // -3 and -1 but not than 0.
            for (const int width : { 0, whole - 3, whole - 1, whole, whole + 1, whole + 3, 160, 400 })
                EXPECT_EQ(delegate.isWider(font, name, width), whole > width)
                    << name.toStdString() << " at " << width << (font.bold() ? " bold" : "");
        }
    }
}

} // namespace

// Takes the page through three stages: waiting without a catalogue, the first result, and a
// rebuild overtaken by a further change while it is held. The gates fix the moments in between,
// which would otherwise depend on the speed of the worker.
TEST(OwnedArtistsView, BuildsOffTheMainThreadAndKeepsTheLastCatalogueWhileAChangeRebuilds)
{
    ViewFixture f;
    GatedBuild gate;
    auto view = f.view(&gate);
    auto *body = view->findChild<QStackedWidget *>();
    ASSERT_TRUE(body);
    // Nothing accepted yet: only the waiting page.
    EXPECT_EQ(body->currentIndex(), 0);
    EXPECT_EQ(view->findChild<EmptyStatePanel *>(u"owned-artists-progress"_s)->titleLabel()->text(),
        u"Loading Artists\u2026"_s);
    gate.release();
    ASSERT_TRUE(waitForCatalogue(*view));
    EXPECT_FALSE(gate.onMainThread);
    EXPECT_TRUE(view->findChild<QProgressBar *>(u"owned-artists-updating"_s)->isHidden());
    EXPECT_EQ(names(view->visible()), (QStringList { u"John Coltrane"_s, u"Miles Davis"_s, u"Miles Davis & Guest Star"_s }));
    EXPECT_EQ(body->currentIndex(), 1);
    // Each name measured on the worker, as the list's font measures it.
    auto *list = view->findChild<QListView *>(u"owned-artists-list"_s);
    ASSERT_TRUE(list);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        // The cast relies on the list using OwnedArtistListModel directly, with no proxy model in
        // between.
        const auto *model = static_cast<const OwnedArtistListModel *>(list->model());
        EXPECT_EQ(model->nameWidth(row, list->font()),
            QFontMetrics(list->font()).horizontalAdvance(model->artists().at(row).name));
    }

    // A held build for one change, overtaken by a second change.
    GatedBuild second;
    view->builder().setBuild(second.build());
    // Each change built anew, as a bulk change is.
    view->builder().setFollowLimit(0);
    ASSERT_TRUE(f.h.addRecord(5, u"Nefertiti"_s));
    // Waits until the build for the first change is held at the gate. Without this the second
    // change could come before there is a build to overtake.
    ASSERT_TRUE(test::spinUntil([&] { return second.started >= 1; }));
    const qint64 firstChange = f.model().historyRevision();
    ASSERT_TRUE(f.h.addRecord(6, u"Milestones"_s));
    EXPECT_NE(f.model().historyRevision(), firstChange);
    // The page still shows the previous catalogue while it rebuilds.
    EXPECT_EQ(body->currentIndex(), 1);
    // One added copy led to firstChange, so firstChange - 1 is the revision of the seeded library.
    // Its catalogue has to stay in place while both newer revisions are pending.
    EXPECT_EQ(view->builder().revision(), std::optional<qint64>(firstChange - 1));
    second.release();
    ASSERT_TRUE(test::spinUntil([&] { return view->builder().revision() == f.model().historyRevision(); }));
    EXPECT_FALSE(second.onMainThread);
    // The held build was dropped; only the newest revision was accepted.
    qsizetype copies = 0;
    for (const OwnedArtistGroup &group : view->builder().artists())
        copies += group.copyCount;
    // Four seeded copies and two added ones; a catalogue for the first change alone would give 5.
    EXPECT_EQ(copies, 6);
}

// While a change rebuilds, the header's bar moves as the style animates it,
// drawing every other of the style's steps, and each frame repaints the bar
// alone, not the page behind it.
TEST(OwnedArtistsView, TheUpdatingBarDrawsHalfTheStylesStepsAndOnlyItself)
{
    ViewFixture f;
    auto view = f.shownView();
    ASSERT_TRUE(view);
    auto *bar = view->findChild<QProgressBar *>(u"owned-artists-updating"_s);
    ASSERT_TRUE(bar);
    GatedBuild gate;
    view->builder().setBuild(gate.build());
    // Makes the single added copy go through a real build. A small change can otherwise be
    // followed without one, and then the bar would not appear.
    view->builder().setFollowLimit(0);
    ASSERT_TRUE(f.h.addRecord(5, u"Nefertiti"_s));
    ASSERT_TRUE(test::spinUntil([&] { return gate.started >= 1 && bar->isVisible(); }));
    // Counts the animation steps sent to the bar, the paints of the bar, and the paints of the
    // view or anything else inside it. It returns false for each event, so the events still reach
    // their receivers and the counting does not alter what is drawn.
    struct Paints : QObject {
        QWidget *view = nullptr;
        QWidget *bar = nullptr;
        int steps = 0;
        int ofBar = 0;
        int behind = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == bar && event->type() == QEvent::StyleAnimationUpdate)
                ++steps;
            // The check for a widget has to come before the cast, because an application-wide
            // filter also sees events of objects that are not widgets.
            if (event->type() == QEvent::Paint && watched->isWidgetType()) {
                if (watched == bar)
                    ++ofBar;
                else if (watched == view || view->isAncestorOf(static_cast<QWidget *>(watched)))
                    ++behind;
            }
            return false;
        }
    } paints;
    paints.view = view.get();
    paints.bar = bar;
    qApp->installEventFilter(&paints);
    // Past the paint that showed the bar and moved the header's controls.
    EXPECT_TRUE(test::spinUntil([&] { return paints.ofBar >= 1; }));
    QCoreApplication::processEvents();
    paints.steps = paints.ofBar = paints.behind = 0;
    EXPECT_TRUE(test::spinUntil([&] { return paints.steps >= 12; }));
    // Lets a repaint that the last step asked for take place while it is still counted.
    QCoreApplication::processEvents();
    // Ends the counting before the gate opens, because hiding the bar repaints parts of the page.
    qApp->removeEventFilter(&paints);
    EXPECT_EQ(paints.behind, 0);
    // Every other step paints: 12 steps should give 6 paints, and 5 to 7 are accepted, as the
    // counting may begin or end between two of them.
    EXPECT_GE(paints.ofBar, paints.steps / 2 - 1);
    EXPECT_LE(paints.ofBar, paints.steps / 2 + 1);
    gate.release();
    EXPECT_TRUE(test::spinUntil([&] { return bar->isHidden(); }));
}

TEST(OwnedArtistsView, SearchKeepsWholeGroupsByNameOrCreditAndMovesTheSelection)
{
    ViewFixture f;
    auto view = f.view();
    ASSERT_TRUE(waitForCatalogue(*view));
    auto *list = view->findChild<QListView *>(u"owned-artists-list"_s);
    QAbstractItemModelTester tester(list->model());
    // The first artist is selected without a click. The id is made from the credit in lower case,
    // so it does not depend on a position in the list.
    EXPECT_EQ(view->selection(), std::optional<QString>(u"artist:credit:john coltrane"_s));
    auto *search = view->findChild<CollectionSearchField *>(u"owned-artists-search"_s);
    auto *footer = view->findChild<QLabel *>(u"owned-artists-footer"_s);
    EXPECT_EQ(footer->text(), u"3 of 3 artists"_s);

    // The cases share one view, so each selection builds on the one before. "guest star" hides
    // John Coltrane and moves the selection to the group that is left. "MILES" still shows that
    // group and keeps it selected, although Miles Davis comes first. A blank search shows all
    // three without going back to the first. "Blue Train" is an album title, matches no artist and
    // clears the selection.
    const struct {
        QString search;
        QStringList shown;
        std::optional<QString> selection;
        QString placeholder;
    } cases[] = {
        { u"guest star"_s, { u"Miles Davis & Guest Star"_s }, u"artist:credit:miles davis & guest star"_s, {} },
        { u"MILES"_s, { u"Miles Davis"_s, u"Miles Davis & Guest Star"_s }, u"artist:credit:miles davis & guest star"_s, {} },
        { u"   "_s, { u"John Coltrane"_s, u"Miles Davis"_s, u"Miles Davis & Guest Star"_s },
            u"artist:credit:miles davis & guest star"_s, {} },
        { u"Blue Train"_s, {}, std::nullopt, u"No Matching Artists"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        search->setText(c.search);
        // Sent by hand after setText, so that the view hears of the new text as it would after
        // typing.
        Q_EMIT search->edited(c.search);
        EXPECT_EQ(names(view->visible()), c.shown);
        EXPECT_EQ(view->selection(), c.selection);
        if (!c.placeholder.isEmpty()) {
            EXPECT_EQ(view->findChild<EmptyStatePanel *>(u"owned-artists-placeholder"_s)->titleLabel()->text(), c.placeholder);
        }
    }
}

// An edit keeps the shown artist's page unless it touches that artist's
// copies: then the page shows the copy as it is now.
TEST(OwnedArtistsView, AnEditRebuildsTheArtistPageOnlyForItsOwnCopies)
{
    // John Coltrane is the artist shown. Copy 4 is by Miles Davis and must leave the page alone,
    // while copy 1 is one of his own.
    const struct {
        const char *name;
        int edited;
        bool rebuilt;
    } cases[] = {
        { "another artist's copy", 4, false },
        { "a copy of the shown artist", 1, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that the edit of the first cannot affect the second.
        ViewFixture f;
        auto view = f.shownView();
        ASSERT_TRUE(view);
        auto *scroll = view->findChild<QScrollArea *>(u"owned-artist-detail"_s);
        ASSERT_TRUE(scroll);
        // A QPointer becomes null when the page is deleted. A plain pointer could happen to equal
        // a new page created at the same address and make a rebuilt page look like the kept one.
        const QPointer<QWidget> page = scroll->widget();
        ASSERT_TRUE(page);
        const std::optional<QString> shown = view->selection();
        ASSERT_EQ(shown, std::optional<QString>(u"artist:credit:john coltrane"_s));
        // Asks the scroll area for its widget on each call, since the page may have been replaced
        // in the meantime.
        const auto lines = [&] {
            QStringList texts;
            for (const QLabel *label : scroll->widget()->findChildren<QLabel *>())
                texts.append(label->text());
            return texts;
        };
        // Shows that details of the copies can be read from the labels at all. Otherwise the
        // missing "EDITED 7" in the first case would prove nothing.
        ASSERT_FALSE(lines().filter(u"CL 1355"_s).isEmpty());

        QList<RecordItem> records = f.model().records();
        for (RecordItem &record : records) {
            if (record.id() == samples::uuid(c.edited))
                record.setCatalogNumber(u"EDITED 7"_s);
        }
        LibraryDocument document = f.model().libraryDocument();
        document.setRecords(records);
        ASSERT_TRUE(test::commit(f.h, document, u"Edit"_s));
        // The commit is over before the catalogue has caught up, so the comparison waits until the
        // builder has reached the library's revision.
        ASSERT_TRUE(test::spinUntil([&] { return view->builder().revision() == f.model().historyRevision(); }));
        QCoreApplication::processEvents();

        EXPECT_EQ(view->selection(), shown);
        // The widget itself is compared, not its contents: a page built anew with the same text
        // would still count as rebuilt.
        EXPECT_EQ(scroll->widget() != page.data(), c.rebuilt);
        EXPECT_EQ(!lines().filter(u"EDITED 7"_s).isEmpty(), c.rebuilt);
    }
}

// A change that moves no copy of the shown artist keeps its page, yet the
// page shows where its copies are now.
TEST(OwnedArtistsView, AKeptPageShowsItsCopiesNewPlaces)
{
    test::BoxesFixture f;
    ASSERT_TRUE(f.ok);
    OwnedArtistsView view(f.model(), [](const QUuid &) {}, [](const QUuid &) {});
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitForCatalogue(view));
    QCoreApplication::processEvents();
    ASSERT_EQ(view.selection(), std::optional<QString>(u"artist:credit:artist 1"_s));
    auto *scroll = view.findChild<QScrollArea *>(u"owned-artist-detail"_s);
    const QPointer<QWidget> page = scroll->widget();
    const auto shows = [&](const QString &text) {
        const QList<QLabel *> labels = scroll->widget()->findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel *label) { return label->text() == text; });
    };
    ASSERT_TRUE(shows(u"Attic \u2192 Rack 2 \u2192 Box A \u2192 Position 1"_s));

    // Moves Box A from Rack 2 in the attic straight to the cellar, passing both the new address
    // and the one it had. The address of the box changes and the records of the artist do not, so
    // the place on the page has to be brought up to date by another way than a rebuild.
    ASSERT_TRUE(f.run([&](auto done) {
        f.storage().setBoxAddress(BoxAddress(f.boxA.id, { u"Cellar"_s }), f.boxA,
            BoxAddress(f.boxA.id, { u"Attic"_s, u"Rack 2"_s }), done);
    }));
    ASSERT_TRUE(test::spinUntil([&] { return view.builder().revision() == f.model().historyRevision(); }));
    QCoreApplication::processEvents();
    // The same widget with the new text means that the labels were updated in place.
    EXPECT_EQ(scroll->widget(), page.data());
    EXPECT_TRUE(shows(u"Cellar \u2192 Box A \u2192 Position 1"_s));
}

TEST(OwnedArtistsView, FocusedCopyOpensTheQuickViewWithSpaceAndAChangeClearsIt)
{
    ViewFixture f;
    auto view = f.shownView();
    ASSERT_TRUE(view);
    // A row is found by a fixed prefix and the id of its copy, so the test does not depend on
    // where the row stands.
    QWidget *row = view->findChild<QWidget *>(u"owned-copy-"_s + Text::uuidString(samples::uuid(1)));
    ASSERT_TRUE(row);
    // The view stands alone here, without a main window to choose the workspace, so the test sets
    // it before sending clicks and keys.
    f.model().browse().setWorkspace(CollectionWorkspace::artists);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(view->focusedCopy(), samples::uuid(1));
    // The key goes to the view and not to the row, so the copy to show has to come from the focus
    // that the click left behind.
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(f.quickViews, QList<QUuid> { samples::uuid(1) });
    QTest::mouseDClick(row, Qt::LeftButton);
    EXPECT_EQ(f.opened, QList<QUuid> { samples::uuid(1) });

    // The added copy is not the focused one, yet the change clears the focus. This is checked
    // right after addRecord, without waiting for the new catalogue.
    ASSERT_TRUE(f.h.addRecord(9, u"Ballads"_s));
    EXPECT_EQ(view->focusedCopy(), std::nullopt);
}

TEST(OwnedArtistsWindow, ReviewFromTheArtistsWorkspaceAppliesOneNameAndUndoes)
{
    test::ShellHarness h;
    test::PinnedLocale locale;
    h.start();
    // Copies 1 and 2 differ in case and in a double space and fall into one group. Copy 3, with
    // its accent and " (2)", starts as a group of its own, so there is something for the review to
    // join.
    ASSERT_TRUE(test::seed(h.models, {
        test::makeRecord(1, u"Blue Train"_s, u"John Coltrane"_s),
        test::makeRecord(2, u"Giant Steps"_s, u"john  coltrane"_s),
        test::makeRecord(3, u"Ballads"_s, u"Jöhn Coltrane (2)"_s),
    }));
    MainWindow *window = h.app->openMainWindow();
    window->resize(1600, 1000);
    window->show();
    QApplication::setActiveWindow(window);
    window->findChild<QPushButton *>(u"sidebar-artists"_s)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model().browse().workspace(), CollectionWorkspace::artists);
    auto *view = window->findChild<OwnedArtistsView *>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitForCatalogue(*view));
    EXPECT_EQ(names(view->visible()), (QStringList { u"John Coltrane"_s, u"Jöhn Coltrane (2)"_s }));

    view->findChild<QToolButton *>(u"review-artist-names"_s)->click();
    ArtistNameReviewView *review = view->nameReview();
    ASSERT_TRUE(review);
    ASSERT_TRUE(test::spinUntil([&] { return !review->isPreparing(); }));
    // The " (2)" spelling with its accent is offered beside the seeds.
    EXPECT_EQ(review->visible().size(), 3);
    // The copies of the selected artist come ticked, while a similar spelling is only offered.
    // Ticking copy 3 by hand brings the button from 2 to 3 copies.
    review->setTicked(samples::uuid(3), true);
    review->findChild<QCheckBox *>(u"artist-name-confirm-identity"_s)->setChecked(true);
    auto *apply = review->findChild<QPushButton *>(u"apply-artist-name-review"_s);
    EXPECT_EQ(apply->text(), u"Apply to 3 Copies"_s);
    ASSERT_TRUE(apply->isEnabled());
    // The sheet may be deleted once it closes, so the wait below goes through a QPointer and takes
    // either deleted or hidden as closed. `review` must not be used after the click.
    QPointer<ArtistNameReviewView> guard(review);
    apply->click();
    ASSERT_TRUE(test::spinUntil([&] { return !guard || guard->isHidden(); }));
    h.models.waitForChange();
    // The saved change reaches the library first and the list later, so the names are read once
    // the builder has the same revision.
    ASSERT_TRUE(test::spinUntil([&] { return view->builder().revision() == h.model().historyRevision(); }));
    EXPECT_EQ(names(view->visible()), QStringList { u"John Coltrane"_s });
    // The shared preferred name turns the groups of 2 and 1 copies into one of 3.
    EXPECT_EQ(view->visible().first().copyCount, 3);
    EXPECT_EQ(h.model().undoManager().undoMenuItemTitle(), u"Undo Set Preferred Artist Name"_s);

    // One undo has to bring back both groups. It is a change of the library too, so the view needs
    // the same two waits as after the apply.
    h.model().prepareHistoryChange(false);
    h.models.waitForChange();
    ASSERT_TRUE(test::spinUntil([&] { return view->builder().revision() == h.model().historyRevision(); }));
    EXPECT_EQ(names(view->visible()), (QStringList { u"John Coltrane"_s, u"Jöhn Coltrane (2)"_s }));
    window->close();
}

// A page kept behind another workspace does no catalogue work on a change (here
// each one built anew, as a bulk change is): it builds once it is on screen
// again and then shows the library as it is.
namespace {

// A main window on the Artists workspace over `records`, with its first
// catalogue; null when it never came.
OwnedArtistsView *artistsShown(test::ShellHarness &h, const QList<RecordItem> &records)
{
    h.start();
    if (!test::seed(h.models, records))
        return nullptr;
    MainWindow *window = h.app->openMainWindow();
    window->resize(1600, 1000);
    window->show();
    QApplication::setActiveWindow(window);
    h.model().browse().setWorkspace(CollectionWorkspace::artists);
    QCoreApplication::processEvents();
    auto *view = window->findChild<OwnedArtistsView *>();
    // Null stands for a window without the view as well as for a catalogue that did not come in
    // time. The view belongs to the window, so callers close the window and do not delete the
    // view.
    return view && waitForCatalogue(*view) ? view : nullptr;
}

} // namespace

TEST(OwnedArtistsWindow, AHiddenPageBuildsOnlyOnceShownAgain)
{
    test::ShellHarness h;
    test::PinnedLocale locale;
    OwnedArtistsView *view = artistsShown(h,
        {
            test::makeRecord(1, u"Blue Train"_s, u"John Coltrane"_s),
            test::makeRecord(2, u"Kind of Blue"_s, u"Miles Davis"_s),
        });
    ASSERT_TRUE(view);
    QWidget *window = view->window();
    const auto copies = [&] {
        qsizetype count = 0;
        for (const OwnedArtistGroup &artist : view->visible())
            count += artist.copyCount;
        return count;
    };
    EXPECT_EQ(copies(), 2);

    // A build under way when the page is left, overtaken by a change made
    // while it is hidden: it is dropped, not started again behind the page.
    GatedBuild gate;
    view->builder().setBuild(gate.build());
    view->builder().setFollowLimit(0);
    // No change has been made since the first catalogue, so this is still the revision of the two
    // seeded copies.
    const std::optional<qint64> shownRevision = view->builder().revision();
    ASSERT_TRUE(h.models.addRecord(3, u"Giant Steps"_s));
    // The build for copy 3 has to be held at the gate before the page is left, or there would be
    // nothing under way to overtake.
    ASSERT_TRUE(test::spinUntil([&] { return gate.started >= 1; }));
    h.model().browse().setWorkspace(CollectionWorkspace::collection);
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->isVisible());
    // Read while the page is already hidden and the first build is still held; any later rise
    // would be a build started behind the page.
    const int startedWhileShown = gate.started;
    ASSERT_TRUE(h.models.addRecord(4, u"Ballads"_s));
    // Lets the held build end. Its result belongs to a library without copy 4, so it has to be
    // dropped.
    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return !view->builder().isBuilding(); }));
    // There is no signal for something that does not happen, so twenty turns of the event loop
    // give an unwanted build the chance to start and be counted.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(gate.started, startedWhileShown);
    EXPECT_FALSE(view->builder().isBuilding());
    // The library holds four copies by now, while the builder and the page still stand at the
    // first two.
    EXPECT_EQ(view->builder().revision(), shownRevision);
    EXPECT_EQ(copies(), 2);

    h.model().browse().setWorkspace(CollectionWorkspace::artists);
    // Showing the page again starts the work that was put off. It goes straight to the newest
    // revision, so copies 3 and 4 arrive together.
    ASSERT_TRUE(test::spinUntil([&] { return view->builder().revision() == h.model().historyRevision(); }));
    EXPECT_GT(gate.started, startedWhileShown);
    EXPECT_EQ(copies(), 4);
    window->close();
}

// A change of a copy or two made while the page is hidden: on screen again,
// the page follows it with no build and no updating bar, and its list hears of
// the rows that changed only, not a reset that lays out every row again.
TEST(OwnedArtistsWindow, AHiddenPageFollowsAFewChangedCopiesWithoutABuildOrAReset)
{
    // Each case states what the list may announce for its edit. A new title changes no row. Moving
    // copy 3 to Miles Davis changes two rows, John Coltrane from 2 copies to 1 and Miles Davis
    // from 1 to 2. Art Blakey is a new group and inserts one row above the others. The follow
    // limit is left as it is, unlike in the tests that set it to 0.
    const struct {
        const char *name;
        std::function<void(QList<RecordItem> &)> change;
        int inserted;
        int changedRows;
        QStringList shown;
    } cases[] = {
        { "a title", [](QList<RecordItem> &records) { records[0].setTitle(u"Lush Life"_s); }, 0, 0,
            { u"John Coltrane"_s, u"Miles Davis"_s } },
        { "a copy to another artist", [](QList<RecordItem> &records) { records[2].setArtist(u"Miles Davis"_s); }, 0,
            2, { u"John Coltrane"_s, u"Miles Davis"_s } },
        { "a copy of a new artist",
            [](QList<RecordItem> &records) { records.append(test::makeRecord(4, u"Moanin'"_s, u"Art Blakey"_s)); }, 1,
            0, { u"Art Blakey"_s, u"John Coltrane"_s, u"Miles Davis"_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ShellHarness h;
        test::PinnedLocale locale;
        OwnedArtistsView *view = artistsShown(h,
            {
                test::makeRecord(1, u"Blue Train"_s, u"John Coltrane"_s),
                test::makeRecord(2, u"Kind of Blue"_s, u"Miles Davis"_s),
                test::makeRecord(3, u"Giant Steps"_s, u"John Coltrane"_s),
            });
        ASSERT_TRUE(view);
        QCoreApplication::processEvents();
        // The gate stays closed until the checks are done: a build would count itself and then
        // wait there, so a count of 0 shows that the change was followed without one.
        GatedBuild gate;
        view->builder().setBuild(gate.build());
        int buildsShown = 0;
        // Counts the changes to building only, so even a build that had ended before the checks
        // would be noticed.
        QObject::connect(&view->builder(), &OwnedArtistCatalogBuilder::buildingChanged, view,
            [&](bool building) { buildsShown += building ? 1 : 0; });
        QAbstractItemModel *list = view->findChild<QListView *>(u"owned-artists-list"_s)->model();
        int resets = 0;
        int inserted = 0;
        int changedRows = 0;
        QObject::connect(list, &QAbstractItemModel::modelReset, view, [&] { ++resets; });
        // Both ends of the range are included, so rows 0 to 0 count as one inserted row.
        QObject::connect(list, &QAbstractItemModel::rowsInserted, view,
            [&](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
        QObject::connect(list, &QAbstractItemModel::dataChanged, view,
            [&](const QModelIndex &from, const QModelIndex &to) { changedRows += to.row() - from.row() + 1; });

        h.model().browse().setWorkspace(CollectionWorkspace::collection);
        QCoreApplication::processEvents();
        LibraryDocument document = h.model().libraryDocument();
        QList<RecordItem> records = document.records();
        c.change(records);
        document.setRecords(records);
        // Committed while another workspace is on screen, so the page has to catch up when it is
        // shown again.
        ASSERT_TRUE(test::commit(h.models, document, u"Edit"_s));
        h.model().browse().setWorkspace(CollectionWorkspace::artists);
        QCoreApplication::processEvents();

        // Nothing is waited for here: a single turn of the event loop after the switch has to be
        // enough, because no worker takes part.
        EXPECT_EQ(view->builder().revision(), h.model().historyRevision());
        EXPECT_FALSE(view->builder().isBuilding());
        EXPECT_EQ(gate.started, 0);
        EXPECT_EQ(buildsShown, 0);
        EXPECT_TRUE(view->findChild<QProgressBar *>(u"owned-artists-updating"_s)->isHidden());
        EXPECT_EQ(names(view->visible()), c.shown);
        // Compares the followed catalogue with one built from scratch on the same records, as the
        // short way must not lead to a different result.
        EXPECT_TRUE(view->builder().artists() == OwnedArtistCatalog::build(h.model().records()));
        EXPECT_EQ(resets, 0);
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(changedRows, c.changedRows);
        // Opened at the end, so that a build which started after all does not stay waiting on a
        // gate that is about to be destroyed.
        gate.release();
        view->window()->close();
    }
}
