/*
 * Drives the wantlist page, its editor and its acquire sheet as real widgets over a running model,
 * and checks both what they show and what the model holds afterwards. The view and sheet tests
 * build a WantlistFixture and assert its ok before opening a widget on its model; the two window
 * tests go through ShellHarness and the main window instead. Sorting a long list, indexing owned
 * copies and saving finish later, so the tests wait on a condition before they look at such a
 * result. Many labels and buttons are found by object name, so those names must match the ones the
 * views set.
 */
#include "wantlist_fixture.h"
#include "support/widget_events.h"

#include "app/browser/browse_state.h"
#include "app/model/unrelated_alert.h"
#include "app/shell/shell_harness.h"
#include "app/shell/sidebar.h"
#include "app/wantlist/acquire_wanted_view.h"
#include "app/wantlist/wanted_release_editor.h"
#include "app/wantlist/wantlist_table_model.h"
#include "app/wantlist/wantlist_view.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/measured_label.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Gives the menu's entries in order and adds " (off)" to a disabled one, so that one comparison
// covers wording, order and state: a disabled "Shown releases (0)" reads "Shown releases (0)
// (off)".
QStringList menuTitles(QToolButton *button)
{
    QStringList titles;
    for (QAction *action : button->menu()->actions())
        titles.append(action->text() + (action->isEnabled() ? QString() : u" (off)"_s));
    return titles;
}

QString detailText(WantlistView &view, const QString &name)
{
    auto *label = view.detailPane()->widget()->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

} // namespace

TEST(WantlistView, AnEmptyWantlistShowsItsEmptyStates)
{
    WantlistFixture f;
    ASSERT_TRUE(f.ok);
    WantlistView view(f.model());
    EXPECT_EQ(view.countLabel()->text(), u"0"_s);
    EXPECT_EQ(view.listEmptyState()->titleLabel()->text(), u"No wanted releases"_s);
    // With nothing selected the pane's widget is itself the empty-state panel, hence a cast here
    // and not a search among its children.
    auto *detail = qobject_cast<EmptyStatePanel *>(view.detailPane()->widget());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->titleLabel()->text(), u"Select a wanted release"_s);
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_FALSE(f.model().selectedWantedID());
}

TEST(WantlistView, OpensOnTheFirstByArtistSearchesAndSorts)
{
    // By artist the order is 2, 3, 1 (Abe, Moe, Zed); by title it is 1, 2, 3. Opening on entry 2
    // therefore shows that the artist decides, not the title or the stored order.
    WantlistFixture f({ wanted(1, u"Blue"_s, u"Zed"_s), wanted(2, u"Green"_s, u"Abe"_s), wanted(3, u"Red"_s, u"Moe"_s) });
    ASSERT_TRUE(f.ok);
    WantlistView view(f.model());
    // Watches the table model through every sort and search below and reports a broken model rule,
    // such as rows removed without the matching signals, as a warning.
    QAbstractItemModelTester tester(view.table()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(2));
    EXPECT_EQ(view.countLabel()->text(), u"3"_s);
    EXPECT_EQ(detailText(view, u"wantlist-detail-title"_s), u"Green"_s);
    EXPECT_EQ(view.table()->horizontalHeader()->sectionSize(WantlistTableModel::format), 65);

    // Title, then Title again reverses.
    view.sortByColumn(WantlistTableModel::title);
    // Blue, Green, Red puts entry 1 first; the second call on the same column turns the order
    // round and puts Red, entry 3, first.
    EXPECT_EQ(view.shownEntries().first().id, samples::uuid(1));
    view.sortByColumn(WantlistTableModel::title);
    EXPECT_EQ(view.shownEntries().first().id, samples::uuid(3));

    // Clicking a row selects on the model.
    view.table()->selectRow(0);
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(3));

    // A search hides rows but the count and the selected detail stay.
    view.searchField()->setText(u"zed"_s);
    // "zed" finds the artist "Zed" whatever the case of the letters, which leaves entry 1 alone.
    // The selected entry 3 is now hidden, yet its detail has to stay.
    EXPECT_EQ(view.shownEntries().size(), 1);
    EXPECT_EQ(view.countLabel()->text(), u"3"_s);
    EXPECT_EQ(detailText(view, u"wantlist-detail-title"_s), u"Red"_s);
    // The menu counts two different things: the rows left by the search, and the whole list, which
    // a search does not change.
    EXPECT_EQ(menuTitles(view.exportButton()), QStringList({ u"Shown releases (1)"_s, u"Entire Wantlist (3)"_s }));

    view.searchField()->setText(u"nothing"_s);
    EXPECT_EQ(view.listEmptyState()->titleLabel()->text(), u"No matches"_s);
    // With no row left only the export of the shown rows is turned off; the entire list can still
    // be exported.
    EXPECT_EQ(menuTitles(view.exportButton()), QStringList({ u"Shown releases (0) (off)"_s, u"Entire Wantlist (3)"_s }));

    // A fresh view keeps a selection that exists.
    WantlistView again(f.model());
    // The selection lives on the model, so the second view takes over entry 3 and does not fall
    // back to entry 2, the first by artist.
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(3));
}

// A long wantlist is sorted on a worker: the page says it is loading, then
// shows the list with the first entry by artist selected; a sort by another
// column keeps the rows until the new order lands, and searching still works.
// The table's rows are drawn from text laid out once: the page is painted
// whole each time it comes forward, and rows handed to the style with their
// text would be laid out and shaped anew every time.
TEST(WantlistView, RowsAreDrawnFromTextLaidOutOnce)
{
    WantlistFixture f({ wanted(1, u"Blue"_s, u"Zed"_s), wanted(2, u"Green"_s, u"Abe"_s) });
    ASSERT_TRUE(f.ok);
    // Declared before the view so that it outlives it: setStyle does not take ownership of the
    // style.
    RowTextCountingStyle style;
    WantlistView view(f.model());
    view.table()->setStyle(&style);
    view.resize(1000, 600);
    view.show();
    for (int paint = 0; paint < 2; ++paint) {
        // Counted anew for each pass, so a second painting that went back to handing over text
        // could not hide behind the first one's figures.
        style.rows = style.withText = 0;
        view.grab();
        // Rules out an empty success: had no row been drawn, the zero expected next would hold as
        // well.
        EXPECT_GE(style.rows, 2 * 3);
        EXPECT_EQ(style.withText, 0);
    }
}

TEST(WantlistView, ALongWantlistLoadsThenSortsAndSearches)
{
    QList<WantedRelease> entries;
    // Titles run backwards against the numbers, from "Title 999" for entry 1 to "Title 700" for
    // entry 300, and artists from "Artist 100" to "Artist 149". Three digits throughout make the
    // order as text the same as the order by number.
    for (int n = 1; n <= 300; ++n)
        entries.append(wanted(n, u"Title "_s + QString::number(1000 - n), u"Artist "_s + QString::number(n % 50 + 100)));
    // Comes first by artist and last by title, so the two sorts cannot be mistaken for each other
    // by their first row.
    entries.append(wanted(301, u"Zzz last title"_s, u"Aardvark"_s));
    WantlistFixture f(entries);
    ASSERT_TRUE(f.ok);
    const QUuid firstByArtist = samples::uuid(301);
    WantlistView view(f.model());
    // The view itself is never shown in this test, so isVisible would be false throughout;
    // isVisibleTo tells whether the child would be seen if the view were.
    EXPECT_TRUE(view.loadingState()->isVisibleTo(&view));
    EXPECT_EQ(view.loadingState()->titleLabel()->text(), u"Loading Wantlist\u2026"_s);
    EXPECT_FALSE(view.table()->isVisibleTo(&view));
    EXPECT_FALSE(view.exportButton()->isEnabled());
    // The count does not wait for the sorted rows; it is right while the page still says it is
    // loading.
    EXPECT_EQ(view.countLabel()->text(), u"301"_s);

    // Waiting this way keeps the event loop running, which the worker's result needs in order to
    // reach the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.table()->isVisibleTo(&view); }));
    EXPECT_EQ(view.table()->model()->rowCount(), 301);
    EXPECT_EQ(f.model().selectedWantedID(), firstByArtist);
    EXPECT_EQ(view.table()->model()->index(0, 0).data(WantlistTableModel::idRole).toUuid(), firstByArtist);
    EXPECT_EQ(detailText(view, u"wantlist-detail-title"_s), u"Zzz last title"_s);
    EXPECT_TRUE(view.exportButton()->isEnabled());

    // Reads the table afresh at each call, so it can serve as the condition of the wait below.
    const auto firstRow = [&] { return view.table()->model()->index(0, 0).data(WantlistTableModel::idRole).toUuid(); };
    view.sortByColumn(WantlistTableModel::title);
    EXPECT_TRUE(view.table()->isVisibleTo(&view)) << "the rows stay while the new order is made";
    // The header's indicator moves at once, ahead of the rows that are still in the old order.
    EXPECT_EQ(view.table()->horizontalHeader()->sortIndicatorSection(), int(WantlistTableModel::title));
    // Entry 300 has the lowest title, "Title 700", so its arrival in the first row marks the new
    // order as landed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRow() == samples::uuid(300); }));
    EXPECT_EQ(f.model().selectedWantedID(), firstByArtist) << "the selection stays";

    view.searchField()->setText(u"zzz"_s);
    // Checked without a wait: unlike a sort, a search narrows even this long list on the spot.
    EXPECT_EQ(view.table()->model()->rowCount(), 1);
    EXPECT_EQ(firstRow(), firstByArtist);
}

TEST(WantlistView, TheDetailShowsItsFieldsAndOwnedCopies)
{
    WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    entry.targetPrice.reset();
    entry.pressingPreference.clear();
    entry.notes.clear();
    entry.release.setCatalogNumber(u"CL 1355"_s);
    entry.release.setReleaseYear(1959);
    RecordItem owned = makeRecord(20, u"Kind of Blue"_s);
    WantlistFixture f({ entry }, { owned, makeRecord(21, u"Milestones"_s) });
    ASSERT_TRUE(f.ok);
    WantlistView view(f.model());
    EXPECT_EQ(detailText(view, u"wantlist-detail-caption"_s), u"Vinyl \u00B7 CL 1355 \u00B7 1959"_s);
    EXPECT_EQ(detailText(view, u"wantlist-detail-target-price"_s), u"Not set"_s);
    QWidget *pane = view.detailPane()->widget();
    // The accessible name carries the caption together with the value, so a single string shows
    // that the right value stands under the right caption.
    QStringList names;
    for (QLabel *label : pane->findChildren<QLabel *>())
        names.append(label->accessibleName());
    EXPECT_TRUE(names.contains(u"Preferred pressing: Not specified"_s));
    EXPECT_FALSE(names.contains(u"Notes: "_s));
    // Its wrapped lines keep the heights they measured.
    for (QLabel *label : pane->findChildren<QLabel *>()) {
        if (label->wordWrap())
            EXPECT_NE(qobject_cast<MeasuredLabel *>(label), nullptr) << label->text().toStdString();
    }
    EXPECT_NE(qobject_cast<MeasuredLabel *>(pane->findChild<QLabel *>(u"wantlist-detail-title"_s)), nullptr);
    // The owned copies come once a worker has indexed them.
    EXPECT_EQ(pane->findChild<QPushButton *>(u"wantlist-show-owned"_s), nullptr);
    // Searches the pane fetched earlier, so the button has to be added to that same widget. If the
    // worker's answer led to a new pane, this pointer could be left dangling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->findChild<QPushButton *>(u"wantlist-show-owned"_s) != nullptr; }));
    // Only the copy with the entry's title counts as related; "Milestones" adds nothing.
    EXPECT_EQ(detailText(view, u"wantlist-owned-matches"_s), u"1 related owned copy"_s);

    auto *show = pane->findChild<QPushButton *>(u"wantlist-show-owned"_s);
    ASSERT_NE(show, nullptr);
    // Puts the browsing state where a user pressing this button would be, since the click is then
    // expected to select a record there.
    f.model().browse().setWorkspace(CollectionWorkspace::wantlist);
    show->click();
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::uuid(20));
}

// A stored address may come from a restore or an import: only https with a
// host opens, and only the providers' own hosts are named after them.
TEST(WantlistView, SourceLinksOpenOnlySafeAddresses)
{
    // Pairs a stored address with the name its link should carry. The third host ends in a
    // provider's name but is another host, so a plain comparison of endings would label it
    // wrongly; it still opens, under the neutral wording.
    const struct {
        const char *stored;
        const char *title; // nullptr: no link
    } cases[] = {
        { "https://www.discogs.com/release/1", "Data provided by Discogs" },
        { "https://musicbrainz.org/release/1", "View on MusicBrainz" },
        { "https://notdiscogs.com/release/1", "Open saved source" },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "sleevebox://open/1", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        WantedRelease entry = wanted(1, u"Kind of Blue"_s);
        entry.release.setSourceURL(QUrl(QString::fromLatin1(c.stored)));
        WantlistFixture f({ entry });
        ASSERT_TRUE(f.ok);
        WantlistView view(f.model());
        auto *link = view.detailPane()->widget()->findChild<QLabel *>(u"wantlist-detail-source"_s);
        // A refused address leaves no label at all, not a disabled one, so the checks of the
        // link's name do not apply to it.
        if (!c.title) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->accessibleName(), QString::fromLatin1(c.title));
        // With openExternalLinks on, QLabel would open a clicked address itself and not emit
        // linkActivated, so the application would have no say in it.
        EXPECT_FALSE(link->openExternalLinks());
    }
}

TEST(WantedReleaseEditor, AmountsAreReadStrictly)
{
    WantlistFixture f;
    ASSERT_TRUE(f.ok);
    const QString message = u"Enter a price using digits and a decimal point or comma."_s;
    // A comma counts as a decimal sign and spaces around the number are ignored, but a space
    // inside it is not, and a decimal sign needs digits on both sides. The last case is all digits
    // and fails even so: 39 of them are too many.
    const struct {
        const char *amount;
        bool allowed;
    } cases[] = {
        { "12,50", true },
        { " 7 ", true },
        { "", true },
        { "12.", false },
        { ".5", false },
        { "-3", false },
        { "1 000", false },
        { "1.2.3", false },
        { "123456789012345678901234567890123456789", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        WantedReleaseEditor editor(f.model(), std::nullopt, u"EUR"_s);
        editor.titleField()->setText(u"Blue"_s);
        // Typed keys make the field emit textEdited, which setText alone does not. The title is
        // also filled in this way, leaving the amount as the only thing that can hold saving back.
        QTest::keyClicks(editor.titleField(), u"!"_s);
        editor.amountField()->setText(QString::fromLatin1(c.amount));
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.allowed);
        EXPECT_EQ(editor.saveButton()->toolTip(), c.allowed ? u"Save wanted release"_s : message);
        // The reason also stands beside the price field.
        auto *problem = editor.findChild<QLabel *>(u"wanted-editor-price-problem"_s);
        ASSERT_TRUE(problem);
        // A hidden label is read as having no text, so wording left over in a label that is out of
        // sight does not count as shown.
        EXPECT_EQ(problem->isVisibleTo(&editor) ? problem->text() : QString(), c.allowed ? QString() : message);
    }
}

TEST(WantedReleaseEditor, SavesANewEntryAndShowsTheModelsRefusal)
{
    WantlistFixture f;
    ASSERT_TRUE(f.ok);
    WantedReleaseEditor editor(f.model(), std::nullopt, u""_s);
    // Gives the text of a message line only while it is on show, so a missing, a hidden and an
    // empty line all read the same.
    const auto beside = [&](const QString &name) {
        auto *line = editor.findChild<QLabel *>(name);
        return line && line->isVisibleTo(&editor) ? line->text() : QString();
    };
    // Nothing typed yet: the blank title is not said until the user tries to save.
    EXPECT_EQ(beside(u"wanted-editor-title-problem"_s), QString());
    EXPECT_EQ(beside(u"wanted-editor-price-problem"_s), u"Choose a valid currency."_s);
    // Title and currency are both wrong at this point. The tooltip names the title first and turns
    // to the currency only after a title has been typed.
    editor.save();
    EXPECT_EQ(editor.saveButton()->toolTip(), u"Enter a title."_s);
    EXPECT_EQ(beside(u"wanted-editor-title-problem"_s), u"Enter a title."_s);
    EXPECT_TRUE(f.model().wantlist().isEmpty());
    QTest::keyClicks(editor.titleField(), u"Kind of Blue"_s);
    EXPECT_EQ(editor.saveButton()->toolTip(), u"Choose a valid currency."_s);
    EXPECT_EQ(beside(u"wanted-editor-title-problem"_s), QString());
    // choose takes a position in the menu, so the entry is found by its text and then turned into
    // an index. This relies on the menu offering USD.
    editor.currencyMenu()->choose(editor.currencyMenu()->nativeMenu()->actions().indexOf(
        *std::find_if(editor.currencyMenu()->nativeMenu()->actions().cbegin(),
            editor.currencyMenu()->nativeMenu()->actions().cend(),
            [](QAction *a) { return a->text() == u"USD"_s; })));
    editor.amountField()->setText(u"12,50"_s);
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    // The wait below looks for the editor to disappear; a dialog that had never been shown would
    // meet that condition at once.
    editor.show();
    editor.save();
    // save returns before the outcome is known, and the editor closes itself only when the entry
    // has been stored.
    spinUntil([&] { return !editor.isVisible(); });
    f.h.waitForChange();
    ASSERT_EQ(f.model().wantlist().size(), 1);
    // The comma was read as a decimal sign: "12,50" is stored as 12.5, not as 1250.
    EXPECT_EQ(f.model().wantlist().first().targetPrice, Decimal::fromString(u"12.5"));
    EXPECT_EQ(f.model().wantlist().first().currency, u"USD"_s);
    EXPECT_EQ(editor.result(), QDialog::Accepted);

    // An edit after the entry changed elsewhere stays open with the alert's text.
    const WantedRelease seen = f.model().wantlist().first();
    WantedRelease changed = seen;
    changed.notes = u"Changed elsewhere"_s;
    // A save hands over the new entry together with the one the edit started from. This one starts
    // from what is stored and goes through, which leaves seen out of date for the editor opened
    // next.
    ASSERT_TRUE(f.run([&](auto done) { f.actions().saveWanted(changed, seen, done); }));
    WantedReleaseEditor stale(f.model(), seen, u"EUR"_s);
    stale.show();
    // The amount is filled in from the stored number, not from what was typed, so "12,50" comes
    // back as "12.5".
    EXPECT_EQ(stale.amountField()->text(), u"12.5"_s);
    QTest::keyClicks(stale.notesField(), u"x"_s);
    stale.save();
    spinUntil([&] { return stale.errorLabel()->isVisible(); });
    EXPECT_EQ(stale.errorLabel()->text(), u"Open the entry again before saving your changes."_s);
    EXPECT_TRUE(stale.isVisible());
}

// A new entry's form opens without a word in red; the blank title is said
// once the user tries to save, by Save or by Return, and saving waits for it.
TEST(WantedReleaseEditor, ABlankTitleIsSaidOnlyOnceTheUserTriesToSave)
{
    // Three ways to ask for a save, each run on a fresh form, because the first attempt changes
    // how a blank title is treated from then on.
    const struct {
        const char *name;
        std::function<void(WantedReleaseEditor &)> tryToSave;
    } cases[] = {
        { "Save", [](WantedReleaseEditor &editor) { QTest::mouseClick(editor.saveButton(), Qt::LeftButton); } },
        { "Return in Title", [](WantedReleaseEditor &editor) { QTest::keyClick(editor.titleField(), Qt::Key_Return); } },
        { "Return in Artist",
            [](WantedReleaseEditor &editor) { QTest::keyClick(editor.artistField(), Qt::Key_Return); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WantlistFixture f;
        ASSERT_TRUE(f.ok);
        WantedReleaseEditor editor(f.model(), std::nullopt, u"EUR"_s);
        editor.show();
        auto *problem = editor.findChild<QLabel *>(u"wanted-editor-title-problem"_s);
        ASSERT_NE(problem, nullptr);
        EXPECT_FALSE(problem->isVisibleTo(&editor));
        // Typing in another field is not an attempt to save, so the title's message must stay
        // hidden.
        QTest::keyClicks(editor.artistField(), u"Miles Davis"_s);
        EXPECT_FALSE(problem->isVisibleTo(&editor));
        // A blank title leaves the button enabled, unlike a bad price, which disables it.
        // Otherwise the user could not make the attempt that brings up the message.
        EXPECT_TRUE(editor.saveButton()->isEnabled());

        c.tryToSave(editor);
        EXPECT_TRUE(problem->isVisibleTo(&editor));
        EXPECT_EQ(problem->text(), u"Enter a title."_s);
        // The attempt has to stop short of the model: the form stays open and nothing is stored.
        EXPECT_TRUE(editor.isVisible());
        EXPECT_TRUE(f.model().wantlist().isEmpty());
        // Typing a title takes the word away again.
        QTest::keyClicks(editor.titleField(), u"Kind of Blue"_s);
        EXPECT_FALSE(problem->isVisibleTo(&editor));
    }
}

// Return saves the entry from every field of one line and every menu; the
// fields of several lines take Ctrl+Return, their Return starting a new line.
TEST(WantedReleaseEditor, ReturnSavesFromEveryField)
{
    // Each case names the field that gets the key and the modifier it needs. The field comes from
    // a function because every case builds its own editor.
    const struct {
        const char *name;
        std::function<QWidget *(WantedReleaseEditor &)> field;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        { "Artist", [](WantedReleaseEditor &e) -> QWidget * { return e.artistField(); }, {} },
        { "Sort name", [](WantedReleaseEditor &e) -> QWidget * { return e.sortNameField(); }, {} },
        { "Title", [](WantedReleaseEditor &e) -> QWidget * { return e.titleField(); }, {} },
        { "Format", [](WantedReleaseEditor &e) -> QWidget * { return e.formatMenu(); }, {} },
        { "Catalog No.", [](WantedReleaseEditor &e) -> QWidget * { return e.catalogNumberField(); }, {} },
        { "Preferred pressing", [](WantedReleaseEditor &e) -> QWidget * { return e.pressingField(); },
            Qt::ControlModifier },
        { "Target price", [](WantedReleaseEditor &e) -> QWidget * { return e.amountField(); }, {} },
        { "Currency", [](WantedReleaseEditor &e) -> QWidget * { return e.currencyMenu(); }, {} },
        { "Notes", [](WantedReleaseEditor &e) -> QWidget * { return e.notesField(); }, Qt::ControlModifier },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WantlistFixture f;
        ASSERT_TRUE(f.ok);
        WantedReleaseEditor editor(f.model(), std::nullopt, u"EUR"_s);
        editor.show();
        QTest::keyClicks(editor.titleField(), u"Kind of Blue"_s);
        QWidget *field = c.field(editor);
        field->setFocus();
        // The fields of several lines are told apart by their type, so they go through the check
        // of a plain Return before the saving key is sent.
        if (auto *lines = qobject_cast<QPlainTextEdit *>(field)) {
            // A plain Return is a new line there.
            QTest::keyClicks(lines, u"first"_s);
            QTest::keyClick(lines, Qt::Key_Return);
            // Had the plain Return been taken as a save, the text would lack its line break or the
            // editor might already be closing.
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(lines->toPlainText(), u"first\n"_s);
        }
        QTest::keyClick(field, Qt::Key_Return, c.modifiers);
        spinUntil([&] { return !editor.isVisible(); });
        f.h.waitForChange();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        // Exactly one entry also shows that a single key press led to a single save.
        ASSERT_EQ(f.model().wantlist().size(), 1);
        EXPECT_EQ(f.model().wantlist().first().release.title(), u"Kind of Blue"_s);
    }
}

TEST(AcquireWantedView, OpensWithTheDefaultsAndSaysWhyItRefuses)
{
    WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    // Differs from the default currency set below, so the menu's starting value tells which of the
    // two the sheet uses.
    entry.currency = u"USD"_s;
    WantlistFixture f({ entry }, { makeRecord(20, u"Kind of Blue"_s) });
    ASSERT_TRUE(f.ok);
    f.model().setDefaultLocation(u"Shelf 9"_s);
    f.model().setDefaultPaidCurrency(u"eur"_s); // not a common code
    AcquireWantedView sheet(f.model(), entry);
    sheet.show();
    // The entry's target price of 20 is not offered as the price paid.
    EXPECT_TRUE(sheet.amountField()->text().isEmpty());
    // The default is taken over as it is spelled, ahead of the entry's USD, even though saving
    // will refuse it further down.
    EXPECT_EQ(sheet.currencyMenu()->value(), u"eur"_s);
    EXPECT_TRUE(sheet.currencyMenu()->isVisible());
    // The menu sits inside the sheet, right of the price field.
    const QRect field(sheet.amountField()->mapTo(&sheet, QPoint()), sheet.amountField()->size());
    // Both rectangles are mapped into the sheet's coordinates, as a widget's own position is
    // relative to its parent and could not be compared across parents.
    const QRect menu(sheet.currencyMenu()->mapTo(&sheet, QPoint()), sheet.currencyMenu()->size());
    EXPECT_EQ(menu.width(), 105);
    // QRect's right edge is the last pixel inside it, so a greater left edge means the two do not
    // overlap.
    EXPECT_GT(menu.left(), field.right());
    EXPECT_TRUE(sheet.rect().contains(menu));
    EXPECT_EQ(sheet.locationMenu()->value(), u"Shelf 9"_s);
    // The collection holds a copy with the same title, which is what brings up this notice.
    EXPECT_TRUE(sheet.ownedNotice()->isVisible());
    auto *problem = sheet.findChild<QLabel *>(u"acquire-wanted-paid-problem"_s);
    ASSERT_TRUE(problem);
    for (const QString &bad : { u"19.99.1"_s, u"-5"_s, u"abc"_s }) {
        sheet.amountField()->setText(bad);
        EXPECT_FALSE(sheet.addButton()->isEnabled()) << bad.toStdString();
        EXPECT_TRUE(problem->isVisible()) << bad.toStdString();
        EXPECT_EQ(problem->text(), u"Enter a price using digits and a decimal point or comma."_s);
    }
    sheet.amountField()->setText(u"19,99"_s);
    // The button answers for the amount alone. The currency "eur" does not hold it back and is
    // turned down only when the copy is added.
    ASSERT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_FALSE(problem->isVisible());
    sheet.add();
    spinUntil([&] { return sheet.errorLabel()->isVisible(); });
    EXPECT_EQ(sheet.errorLabel()->text(), u"Choose a valid currency."_s);
    EXPECT_TRUE(sheet.isVisible());
    // A refused purchase leaves the entry on the wantlist.
    EXPECT_EQ(f.model().wantlist().size(), 1);
}

// A sheet explains a failed save only with that save's own reason: an alert
// another part of the app posts meanwhile is neither shown nor cleared.
TEST(WantlistSheets, AFailedSaveShowsOnlyItsOwnReason)
{
    const WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    // acquire picks the sheet and changedElsewhere picks the way the save fails: refused for a
    // stale entry, or cancelled while another alert comes up.
    struct Case {
        const char *name;
        bool acquire;
        bool changedElsewhere;
        // What the sheet itself must say, which may differ from the alert the model holds at the
        // end.
        QString shown;
        QString alertAfter;
    };
    const QString cancelled = u"Change cancelled."_s;
    const QString disk = u"The disk is full."_s;
    const QString reopenEdit = u"Open the entry again before saving your changes."_s;
    const QString reopenAcquire = u"Open the entry again before marking it as acquired."_s;
    // In the first two cases the sheet says the change was cancelled while the disk alert stays on
    // the model. In the last two the model's alert is the save's own reason, so both texts agree.
    const QList<Case> cases {
        { "edit, another alert while saving", false, false, cancelled, disk },
        { "acquire, another alert while saving", true, false, cancelled, disk },
        { "edit, refused", false, true, reopenEdit, reopenEdit },
        { "acquire, refused", true, true, reopenAcquire, reopenAcquire },
    };
    for (const Case &c : cases) {
        WantlistFixture f({ entry });
        ASSERT_TRUE(f.ok) << c.name;
        // Stores a newer version while the sheet opens on the old one, which makes the save below
        // out of date.
        if (c.changedElsewhere) {
            WantedRelease changed = entry;
            changed.notes = u"Changed elsewhere"_s;
            ASSERT_TRUE(f.run([&](auto done) { f.actions().saveWanted(changed, entry, done); })) << c.name;
        }
        // Set up after the change above, so that only the sheet's own save can meet it.
        UnrelatedAlertDuringChange other(f.model());
        // One of the two is filled in each case. They are held out here because error points into
        // the sheet and is read to the end of the loop.
        std::unique_ptr<WantedReleaseEditor> editor;
        std::unique_ptr<AcquireWantedView> acquiring;
        QLabel *error = nullptr;
        if (c.acquire) {
            acquiring = std::make_unique<AcquireWantedView>(f.model(), entry);
            acquiring->show();
            acquiring->amountField()->setText(u"19,99"_s);
            error = acquiring->errorLabel();
            acquiring->add();
        } else {
            editor = std::make_unique<WantedReleaseEditor>(f.model(), entry, u"EUR"_s);
            editor->show();
            QTest::keyClicks(editor->notesField(), u"x"_s);
            error = editor->errorLabel();
            editor->save();
        }
        spinUntil([&] { return error->isVisible(); });
        f.h.waitForChange();
        // A stale entry is refused before the other alert gets its turn, so that alert is posted
        // only in the cases where the save gets further.
        EXPECT_EQ(other.posted(), !c.changedElsewhere) << c.name;
        EXPECT_EQ(error->text(), c.shown) << c.name;
        // The label's window is the sheet it belongs to, so one line covers both kinds: a failed
        // save leaves the sheet open.
        EXPECT_TRUE(error->window()->isVisible()) << c.name;
        EXPECT_EQ(f.alertMessage(), c.alertAfter) << c.name;
        // Neither failure may lose the entry, not even that of an acquisition, which would have
        // removed it.
        EXPECT_EQ(f.model().wantlist().size(), 1) << c.name;
    }
}

// The whole road in the real window: the sidebar row, the workspace, the
// acquire sheet, and the entry gone with the copy first in the collection.
// What the page shows anew (the rows when a list lands after none was shown,
// the detail of another entry) is painted whole once, also when the window
// paints before the events already posted are handled (as a click's button
// does): Qt's later repaint of what it just showed would paint it whole again.
TEST(WantlistView, WhatComesOnScreenIsPaintedOnce)
{
    struct Step {
        const char *name;
        std::function<void(WantlistView &)> before; // not counted
        std::function<void(WantlistView &)> change;
        // Asked after the change, because a new detail may be a different widget from the one
        // shown before.
        std::function<QWidget *(WantlistView &)> shown;
    };
    const Step steps[] = {
        { "rows after no matches", [](WantlistView &view) { view.setSearch(u"no such"_s); },
            [](WantlistView &view) { view.setSearch(QString()); },
            [](WantlistView &view) { return view.table()->viewport(); } },
        { "another entry's detail", [](WantlistView &) {},
            [](WantlistView &view) {
                // The view opens on row 0, Abe's entry; row 1 is Zed's, so this moves to the other
                // detail.
                view.table()->selectionModel()->setCurrentIndex(
                    view.table()->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
            },
            [](WantlistView &view) { return view.detailPane()->widget(); } },
    };
    // Counts paint events for each object, leaving out those that cover less than everything
    // visible of the widget.
    struct WholePaints : QObject {
        QHash<QObject *, int> paints;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Whole paints only: a selectable label lays its text out in its
            // first paint and repaints itself.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (event->type() == QEvent::Paint
                && static_cast<QPaintEvent *>(event)->rect() == widget->visibleRegion().boundingRect())
                ++paints[watched];
            // Lets every event go on to its receiver; the filter only counts.
            return false;
        }
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        WantlistFixture f({ wanted(1, u"Blue"_s, u"Zed"_s), wanted(2, u"Green"_s, u"Abe"_s) });
        ASSERT_TRUE(f.ok);
        WantlistView view(f.model());
        view.resize(1000, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        step.before(view);
        // Handles the paints still owed for showing the view and for the preparing step, so they
        // are not counted. Handling one event can post another, hence several passes.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        WholePaints painted;
        // A filter on the application sees the events of all widgets, including one the change has
        // only just created and which could not have been given a filter beforehand.
        qApp->installEventFilter(&painted);
        step.change(view);
        // Laid out first, as the main window does before each paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Paints at once, ahead of the events the change has posted; the passes that follow give a
        // second painting the chance to turn up.
        view.repaint();
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        qApp->removeEventFilter(&painted);
        QWidget *shown = step.shown(view);
        ASSERT_TRUE(shown->isVisible());
        // Two would mean that the same content was painted over again; none, that it was never
        // painted whole.
        EXPECT_EQ(painted.paints.value(shown), 1);
    }
}

TEST(WantlistWindow, MarkAsAcquiredFromTheSidebarRow)
{
    ShellHarness shell;
    SleeveboxApp &app = shell.start();
    AppModel &model = shell.model();
    model.setDefaultPaidCurrency(u"EUR"_s);
    LibraryDocument document = model.libraryDocument();
    document.setWantlist({ wanted(1, u"Kind of Blue"_s), wanted(2, u"Blue Train"_s, u"John Coltrane"_s) });
    // Saved before the window opens, so the sidebar's first count already comes from this list.
    ASSERT_TRUE(commit(shell.models, document));
    MainWindow *window = app.openMainWindow();
    window->show();

    auto *row = window->findChild<QPushButton *>(u"sidebar-wantlist"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(window->findChild<QLabel *>(u"sidebar-wantlist-count"_s)->text(), u"2"_s);
    EXPECT_EQ(row->accessibleName(), u"Wantlist, 2 wanted releases"_s);
    row->click();
    auto *view = window->findChild<WantlistView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(row->isChecked());
    // John Coltrane sorts before Miles Davis.
    EXPECT_EQ(model.selectedWantedID(), samples::uuid(2));

    auto *acquire = view->detailPane()->widget()->findChild<QPushButton *>(u"wantlist-mark-acquired"_s);
    ASSERT_NE(acquire, nullptr);
    acquire->click();
    auto *sheet = qobject_cast<AcquireWantedView *>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    sheet->addButton()->click();
    // The view gives no sheet once the acquisition is through and the sheet has gone, so the sheet
    // pointer is not to be used from here on.
    spinUntil([&] { return !view->sheet(); });
    shell.models.waitForChange();
    ASSERT_EQ(model.records().size(), 1);
    EXPECT_EQ(model.records().first().title(), u"Blue Train"_s);
    // The acquired entry was the selected one; the selection moves to the entry that is left, and
    // the detail below follows it.
    EXPECT_EQ(model.selectedWantedID(), samples::uuid(1));
    EXPECT_EQ(window->findChild<QLabel *>(u"sidebar-wantlist-count"_s)->text(), u"1"_s);
    EXPECT_EQ(view->detailPane()->widget()->findChild<QLabel *>(u"wantlist-detail-title"_s)->text(), u"Kind of Blue"_s);
    EXPECT_EQ(model.statusMessage(), u"Added Blue Train to your collection."_s);
    // The outcome shows in the workspace where the action was taken.
    auto *status = view->findChild<QLabel *>(u"wantlist-status"_s);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), u"Added Blue Train to your collection."_s);
    // Another workspace's outcome is not this one's.
    model.browse().setWorkspace(CollectionWorkspace::collection);
    model.setStatusMessage(u"Scanned elsewhere."_s);
    model.browse().setWorkspace(CollectionWorkspace::wantlist);
    QCoreApplication::processEvents();
    EXPECT_FALSE(status->isVisible());
}

// An edit of the copies made while the page is hidden shows when it opens
// again, in the owned copies alone: the rest of the detail stays as built.
TEST(WantlistWindow, AnEditOfTheCopiesWhileHiddenShowsInTheOwnedCopies)
{
    // In the first case the second copy becomes a match and the count rises from 1 to 2. In the
    // second its title changes but still does not match, so nothing on the page should move.
    const struct {
        QString retitled; // the second copy's new title
        QString owned; // what the detail then says
    } cases[] = {
        { u"Kind of Blue"_s, u"2 related owned copies"_s },
        { u"So What"_s, u"1 related owned copy"_s },
    };
    for (const auto &edit : cases) {
        SCOPED_TRACE(edit.retitled.toStdString());
        ShellHarness shell;
        SleeveboxApp &app = shell.start();
        AppModel &model = shell.model();
        LibraryDocument document = model.libraryDocument();
        document.setWantlist({ wanted(1, u"Kind of Blue"_s) });
        document.setRecords({ makeRecord(20, u"Kind of Blue"_s), makeRecord(21, u"Milestones"_s) });
        ASSERT_TRUE(commit(shell.models, document));
        MainWindow *window = app.openMainWindow();
        window->show();
        model.browse().setWorkspace(CollectionWorkspace::wantlist);
        auto *view = window->findChild<WantlistView *>();
        ASSERT_NE(view, nullptr);
        const auto ownedText = [&] { return detailText(*view, u"wantlist-owned-matches"_s); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return ownedText() == u"1 related owned copy"_s; }));
        // A QPointer turns null when its object is destroyed, so the end of the test can tell a
        // widget that was kept from one that was replaced.
        const QPointer<QWidget> pane = view->detailPane()->widget();
        const QPointer<QLabel> owned = pane->findChild<QLabel *>(u"wantlist-owned-matches"_s);

        model.browse().setWorkspace(CollectionWorkspace::collection);
        // Fetched again so that the edit builds on the model's present document; the copies keep
        // their numbers, and only the second one's title may differ.
        document = model.libraryDocument();
        document.setRecords({ makeRecord(20, u"Kind of Blue"_s), makeRecord(21, edit.retitled) });
        ASSERT_TRUE(commit(shell.models, document));
        QCoreApplication::processEvents();
        EXPECT_EQ(ownedText(), u"1 related owned copy"_s); // hidden: nothing done yet

        model.browse().setWorkspace(CollectionWorkspace::wantlist);
        const std::optional<WantedRelease> entry = view->selected();
        ASSERT_TRUE(entry.has_value());
        // Waits for the matches themselves and not for the label's text, because in the second
        // case the text stays the same and would tell nothing about when the work is done.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.wantlistActions().ownedMatchesIfReady(*entry).has_value(); }));
        QCoreApplication::processEvents();
        // Widgets given up through deleteLater are destroyed only when this event is handled, and
        // processEvents alone does not do that here. Without it a replaced label would still seem
        // alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ownedText(), edit.owned);
        // The pane has to be the very same widget as before the page was hidden, whichever way the
        // copies changed.
        EXPECT_EQ(view->detailPane()->widget(), pane.data());
        // The label is replaced only when its text has to change: gone for two copies, kept for
        // one.
        EXPECT_EQ(owned.isNull(), edit.owned != u"1 related owned copy"_s);
        auto *show = pane->findChild<QPushButton *>(u"wantlist-show-owned"_s);
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->isVisible());
    }
}
