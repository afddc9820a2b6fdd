/*
 * Drives the Listening window's tabs and entry sheet through their widgets and checks both what
 * they show and what reaches the library. ViewFixture puts a shown view on top of
 * ListeningFixture. A click that changes the library has to be followed by a wait for the commit
 * and a turn of the event loop before the rows are read. The Rediscover tab also needs its settle
 * delay advanced, because its list is computed after a pause and arrives later.
 */
#include "listening_fixture.h"

#include "app/browser/browse_state.h"
#include "app/listening/listening_entry_view.h"
#include "app/listening/listening_log_tab.h"
#include "app/listening/listening_rows.h"
#include "app/listening/listening_view.h"
#include "app/listening/play_next_tab.h"
#include "app/listening/rediscover_tab.h"
#include "app/model/undo_manager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The view over a fixture's model, shown offscreen, on a seeded generator.
struct ViewFixture : ListeningFixture {
    // Declared before the view, which keeps a pointer to it. The view is thus destroyed first,
    // then the generator, then the model in the base class.
    QRandomGenerator generator { 5 };
    std::unique_ptr<ListeningView> view;

    explicit ViewFixture(const QList<RecordItem> &records, const QList<RecordLoan> &loans = {},
        const QString &tab = ListeningView::playNextTab)
        : ListeningFixture(records, loans)
    {
        view = std::make_unique<ListeningView>(model(), tab, true, &generator);
        view->resize(900, 700);
        // Needed for the tests that ask isVisible(), which is false for children of a window that
        // was never shown.
        view->show();
        QCoreApplication::processEvents();
    }
    PlayNextTab &playNext() { return view->playNext(); }
    RediscoverTab &rediscover() { return view->rediscover(); }
    // Gives null when the row or the named child does not exist. The default type suits buttons;
    // labels have to be asked for by type.
    template <typename T = QAbstractButton> T *inRow(ListeningRows *rows, qsizetype index, const QString &name)
    {
        QWidget *row = rows->row(index);
        return row ? row->findChild<T *>(name) : nullptr;
    }
    void click(QAbstractButton *button)
    {
        // A fatal assertion leaves only this helper, so after a missing button the test itself
        // goes on.
        ASSERT_TRUE(button);
        button->click();
        // First the change lands in the model, then the event loop lets the view draw it. Use this
        // helper only for buttons that change the library.
        h.waitForChange();
        QCoreApplication::processEvents();
    }
    // Lets the Rediscover tab's load settle and arrive.
    bool settled()
    {
        // Advancing the manual scheduler starts the load; the spin then waits for the worker's
        // result to reach the tab.
        scheduler.advance(ListeningDiscoveryRequest::settleDelay);
        return spinUntil([this] { return !rediscover().isLoading(); });
    }
};

TEST(PlayNextTab, MoveEarlierSwapsAndRewritesThePositionsInOrder)
{
    ViewFixture f({ listeningCopy(1, u"A"_s, 3), listeningCopy(2, u"B"_s, 7), listeningCopy(3, u"C"_s, 10) });
    ASSERT_TRUE(f.ok);
    ListeningRows *rows = f.playNext().rows();
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(f.view->findChild<QLabel *>(u"play-next-count"_s)->text(), u"3 copies queued"_s);
    // The first copy cannot move up and the last cannot move down, so these buttons are disabled.
    EXPECT_FALSE(f.inRow(rows, 0, u"move-earlier"_s)->isEnabled());
    EXPECT_FALSE(f.inRow(rows, 2, u"move-later"_s)->isEnabled());

    // B moves ahead of A and the whole queue is numbered again: places 3, 7 and 10 become 1, 0 and
    // 2, instead of A and B just trading 3 and 7.
    f.click(f.inRow(rows, 1, u"move-earlier"_s));
    EXPECT_EQ(f.position(2), 0);
    EXPECT_EQ(f.position(1), 1);
    EXPECT_EQ(f.position(3), 2);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Play Next"_s);
    ASSERT_EQ(f.playNext().shown().size(), 3);
    EXPECT_EQ(f.playNext().shown().first().id(), samples::uuid(2));
}

TEST(PlayNextTab, RemoveKeepsACopyQueuedSinceTheLastDraw)
{
    ViewFixture f({ listeningCopy(1, u"A"_s, 0), listeningCopy(2, u"B"_s, 1), listeningCopy(3, u"C"_s) });
    ASSERT_TRUE(f.ok);
    // Taken from the row drawn for the queue 1, 2, before the third copy is queued.
    QAbstractButton *remove = f.inRow(f.playNext().rows(), 0, u"remove"_s);
    ASSERT_TRUE(remove);
    {
        // Another window queues a copy; this tab has not drawn since.
        const QSignalBlocker quiet(&f.model());
        ASSERT_TRUE(f.run([&](auto done) { f.listening().enqueue(samples::uuid(3), done); }));
    }
    // The tab still shows two copies while the library's queue already has three.
    ASSERT_EQ(f.playNext().shown().size(), 2);
    f.click(remove);
    // The removal has to start from the queue as it is now. Sending back the shown list without
    // copy 1 would be just copy 2, and setPlayNext() clears the place of every active copy left
    // out, so copy 3 would be lost.
    EXPECT_EQ(f.listening().queueIDs(), uuids({ 2, 3 }));
    EXPECT_FALSE(f.position(1));
}

TEST(PlayNextTab, AddSelectedRecordFollowsTheSelectedCopy)
{
    ViewFixture f({ listeningCopy(1, u"Queued"_s, 0), listeningCopy(2, u"Free"_s),
        listeningCopy(3, u"Stored"_s, std::nullopt, {}, RecordStorageStatus::inStorage),
        listeningCopy(4, u"Stored queued"_s, 5, {}, RecordStorageStatus::inStorage) });
    ASSERT_TRUE(f.ok);
    auto *add = f.view->findChild<QPushButton *>(u"play-next-add-selected"_s);
    ASSERT_TRUE(add);
    // With no copy selected the button is hidden, not just disabled.
    EXPECT_FALSE(add->isVisibleTo(f.view.get()));

    struct Case {
        int copy;
        bool enabled;
        bool explained;
    };
    // A queued copy disables the button without a tooltip, a stored one with a tooltip. Copy 4 is
    // stored and still has place 5, and storage decides. Copy 2 comes last so that it is still
    // selected for the click below.
    for (const Case &c : { Case { 1, false, false }, Case { 3, false, true }, Case { 4, false, true },
             Case { 2, true, false } }) {
        SCOPED_TRACE(c.copy);
        f.model().browse().setSelectedRecordID(samples::uuid(c.copy));
        QCoreApplication::processEvents();
        EXPECT_TRUE(add->isVisibleTo(f.view.get()));
        EXPECT_EQ(add->isEnabled(), c.enabled);
        EXPECT_EQ(!add->toolTip().isEmpty(), c.explained);
    }
    f.click(add);
    // Copy 4 keeps its place in the library, but a stored copy is not part of the queue.
    EXPECT_EQ(f.listening().queueIDs(), uuids({ 1, 2 }));
}

TEST(PlayNextTab, PlayedThenCancelChangesNothingAndSavingTakesTheCopyOut)
{
    ViewFixture f({ listeningCopy(1, u"A"_s, 0), listeningCopy(2, u"B"_s, 1) });
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();
    // Clicked directly, because opening the sheet changes nothing in the library that f.click()
    // could wait for.
    f.inRow(f.playNext().rows(), 0, u"played"_s)->click();
    ListeningEntryView *sheet = f.view->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), u"Log Listening"_s);
    sheet->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.listening().queueIDs(), uuids({ 1, 2 }));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);

    // The button and the sheet are both looked up again instead of reusing the pointers from
    // before the cancel.
    f.inRow(f.playNext().rows(), 0, u"played"_s)->click();
    sheet = f.view->sheet();
    ASSERT_TRUE(sheet);
    sheet->setRating(5);
    f.click(sheet->findChild<QPushButton *>(u"listening-entry-save"_s));
    EXPECT_EQ(f.listening().queueIDs(), uuids({ 2 }));
    ASSERT_EQ(f.stored(1).listeningLog().size(), 1);
    EXPECT_EQ(f.stored(1).listeningLog().first().rating, 5);
    // The sheet was given no time, so the entry carries its default, the present moment of the
    // manual clock.
    EXPECT_EQ(f.stored(1).listeningLog().first().playedAt, Timestamp::fromDateTime(listeningNow()));
    EXPECT_EQ(f.playNext().rows()->count(), 1);
}

TEST(PlayNextTab, AQueueFromAWorkerShowsNeitherCountNorEmptyStateUntilItLands)
{
    struct Case {
        const char *what;
        QList<RecordItem> records;
        QString count;
        QList<QUuid> order;
    };
    const QList<Case> cases {
        { "queued", { listeningCopy(1, u"A"_s, 2), listeningCopy(2, u"B"_s), listeningCopy(3, u"C"_s, 0) },
            u"2 copies queued"_s, uuids({ 3, 1 }) },
        { "nothing queued", { listeningCopy(1, u"A"_s), listeningCopy(2, u"B"_s) }, u"0 copies queued"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Not a ViewFixture, as that builds its view at once and the worker threshold has to be
        // set before the first read.
        ListeningFixture f(c.records);
        ASSERT_TRUE(f.ok);
        f.listening().setQueueOnWorkerFrom(0);
        ListeningView view(f.model(), ListeningView::playNextTab, true);
        view.resize(900, 700);
        view.show();
        PlayNextTab &tab = view.playNext();
        auto *count = view.findChild<QLabel *>(u"play-next-count"_s);
        ASSERT_TRUE(count);
        // No events have been processed since show(), so the worker's answer cannot have been
        // applied yet.
        EXPECT_TRUE(tab.isReading());
        // An ellipsis stands in for the number. Showing 0 or the empty state here would claim
        // something that is not known before the queue arrives.
        EXPECT_EQ(count->text(), u"\u2026"_s);
        EXPECT_FALSE(tab.rows()->isEmptyStateShown());
        EXPECT_EQ(tab.rows()->count(), 0);

        ASSERT_TRUE(spinUntil([&] { return !tab.isReading(); }));
        EXPECT_EQ(count->text(), c.count);
        // The empty state appears only now, and only in the case where the queue that arrived has
        // no copies.
        EXPECT_EQ(tab.rows()->isEmptyStateShown(), c.order.isEmpty());
        ASSERT_EQ(tab.rows()->count(), c.order.size());
        for (qsizetype i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(tab.shown().at(i).id(), c.order.at(i));
    }
}

TEST(ListeningLogTab, NewestFirstWithTiesInRecordAndLogOrder)
{
    // Three entries share the time 500: 10 and 12 in the first copy and 20 in the second. The log
    // of the first copy is not in time order either.
    const QList<RecordItem> records { listeningCopy(1, u"A"_s, std::nullopt,
                                          { entryAt(10, 500.0), entryAt(11, 900.0), entryAt(12, 500.0) }),
        listeningCopy(2, u"B"_s, std::nullopt, { entryAt(20, 500.0), entryAt(21, 1000.0) }),
        listeningCopy(3, u"C"_s, std::nullopt, {}, RecordStorageStatus::inStorage) };
    QList<QUuid> order;
    for (const auto &row : ListeningLogTab::rows(records))
        order.append(row.second.id);
    // 21 at 1000 and 11 at 900 come first. The ties follow as 10, 12, 20: copies in library order,
    // and within a copy the order of its log.
    EXPECT_EQ(order, uuids({ 21, 11, 10, 12, 20 }));
    EXPECT_TRUE(ListeningLogTab::rows({ records.at(2) }).isEmpty());
}

TEST(ListeningLogTab, DeleteAsksNothingAndUndoBringsTheEntryBack)
{
    const ListeningEntry entry = entryAt(10, 700000000.0, 4, u"loud"_s);
    ViewFixture f({ listeningCopy(1, u"A"_s, std::nullopt, { entry }) }, {}, ListeningView::logTab);
    ASSERT_TRUE(f.ok);
    ListeningRows *rows = f.view->log().list();
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(f.inRow<QLabel>(rows, 0, u"listening-log-rating"_s)->text(), u"4 / 5"_s);
    // The entry is gone after this one click, with no dialog to answer in between.
    f.click(f.inRow(rows, 0, u"listening-log-delete"_s));
    EXPECT_TRUE(f.stored(1).listeningLog().isEmpty());
    EXPECT_TRUE(rows->isEmptyStateShown());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Delete Listening Entry"_s);

    // The undo is a library change too, so it needs the same wait and turn of the event loop as
    // f.click() does.
    f.view->findChild<QToolButton *>(u"listening-undo"_s)->click();
    f.h.waitForChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ entry }));
    EXPECT_EQ(rows->count(), 1);
}

// A view opened on another tab never reads every copy's log for the Log tab,
// not even after a change; the first opening builds it and changes follow.
TEST(ListeningLogTab, BuiltWhenFirstOpenedThenFollowsChanges)
{
    const ListeningEntry first = entryAt(10, 700000000.0);
    const ListeningEntry second = entryAt(11, 700000500.0);
    // Opens on the default Play Next tab, so the log tab has not been shown yet.
    ViewFixture f({ listeningCopy(1, u"A"_s, std::nullopt, { first }) });
    ASSERT_TRUE(f.ok);
    ListeningLogTab &log = f.view->log();
    EXPECT_FALSE(log.isOpened());
    ASSERT_TRUE(f.run([&](auto done) { f.listening().saveListening(second, samples::uuid(1), std::nullopt, done); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.shown().isEmpty());
    // The save has landed, yet the closed tab has neither read the log nor built a row.
    EXPECT_EQ(log.list()->builtCount(), 0);

    f.view->setTab(ListeningView::logTab);
    EXPECT_TRUE(log.isOpened());
    ASSERT_EQ(log.shown().size(), 2);
    // The second entry is 500 later than the first and so heads the list, although the tab was
    // closed when it was saved.
    EXPECT_EQ(log.shown().at(0).second, second);

    // Now that the tab has been opened it follows changes by itself, without being opened again.
    ASSERT_TRUE(f.run([&](auto done) { f.listening().removeListening(second, samples::uuid(1), done); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(log.shown().size(), 1);
    EXPECT_EQ(log.shown().at(0).second, first);
    // Back on another tab and again: built once, the rows kept.
    f.view->setTab(ListeningView::playNextTab);
    f.view->setTab(ListeningView::logTab);
    EXPECT_EQ(log.list()->count(), 1);
}

TEST(ListeningEntryView, ARefusedSaveShowsTheLineAndKeepsTheDraft)
{
    const ListeningEntry entry = entryAt(10, 700000000.0, 4, u"loud"_s);
    // The copy is queued at 0 so that the end of the test can tell an edit, which keeps the place,
    // from a new entry, which clears it.
    ViewFixture f({ listeningCopy(1, u"A"_s, 0, { entry }) }, {}, ListeningView::logTab);
    ASSERT_TRUE(f.ok);
    f.inRow(f.view->log().list(), 0, u"listening-log-edit"_s)->click();
    ListeningEntryView *sheet = f.view->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), u"Edit Listening"_s);
    // The sheet starts from the stored entry. On saving, that same entry is what the library must
    // still hold.
    EXPECT_EQ(sheet->draft(), entry);

    // The entry changes elsewhere before the save.
    ListeningEntry elsewhere = entry;
    elsewhere.rating = 2;
    // The library now holds rating 2 while the open sheet was filled from rating 4. The sheet's
    // save therefore no longer matches and is refused, as in the stale case of the action tests.
    ASSERT_TRUE(f.run([&](auto done) { f.listening().saveListening(elsewhere, samples::uuid(1), entry, done); }));
    sheet->findChild<QPlainTextEdit *>(u"listening-entry-notes"_s)->setPlainText(u"quiet"_s);
    f.click(sheet->findChild<QPushButton *>(u"listening-entry-save"_s));
    // The same sheet is still open after the refusal, with the typed notes in its draft, so the
    // user loses nothing.
    ASSERT_EQ(f.view->sheet(), sheet);
    EXPECT_TRUE(sheet->hasError());
    auto *line = sheet->findChild<QLabel *>(u"listening-entry-error"_s);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), u"The entry could not be saved. It may have changed on another computer."_s);
    EXPECT_EQ(sheet->draft().notes, u"quiet"_s);
    // The other change survives: neither the old rating nor the new notes have overwritten it.
    EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ elsewhere }));

    // Editing keeps the copy in Play Next.
    EXPECT_EQ(f.position(1), 0);
}

TEST(RediscoverTab, TypingWithinTheSettleComputesOnceAndInvalidMinutesListNothing)
{
    ViewFixture f({ lasting(listeningCopy(1, u"A"_s), 1200), listeningCopy(2, u"B"_s) }, {},
        ListeningView::rediscoverTab);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.rediscover().candidates().size(), 2);
    // Opening the tab has already computed once or more, so the starts are counted from here.
    const int started = f.view->discovery().startedCount();

    f.rediscover().setTimeLimit(true);
    // The first digit of 30 on its way in. After 100 ms the settle delay has not run out, so the
    // second text starts the wait again and the 3 is never computed.
    f.rediscover().setMinutes(u"3"_s);
    f.scheduler.advance(std::chrono::milliseconds(100));
    f.rediscover().setMinutes(u"30"_s);
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.view->discovery().startedCount(), started + 1);
    // Copy 1 lasts 1200 seconds, or 20 minutes, and fits into 30; it would not have fitted into 3.
    // Copy 2 has no track times and shows up only in the count of unknown lengths.
    ASSERT_EQ(f.rediscover().candidates().size(), 1);
    EXPECT_EQ(f.view->findChild<QLabel *>(u"listening-unknown"_s)->text(), u"1 without complete track times"_s);

    auto *invalid = f.view->findChild<QLabel *>(u"listening-minutes-error"_s);
    // Includes the empty text: with the limit switched on, an empty field is an error and not the
    // same as no limit.
    for (const QString &text : { u"0"_s, u"1441"_s, u"-5"_s, u"4 5"_s, u"12.5"_s, u"abc"_s, u""_s }) {
        SCOPED_TRACE(text.toStdString());
        f.rediscover().setMinutes(text);
        ASSERT_TRUE(f.settled());
        EXPECT_TRUE(invalid->isVisible());
        EXPECT_EQ(invalid->text(), u"Enter a whole number from 1 to 1440 minutes."_s);
        // An invalid text empties the list. Keeping the copies found for the last valid limit
        // would show them under a limit they were not chosen for.
        EXPECT_TRUE(f.rediscover().candidates().isEmpty());
        EXPECT_EQ(f.view->findChild<QLabel *>(u"listening-count"_s)->text(), u"0 available copies"_s);
        EXPECT_TRUE(f.rediscover().rows()->isEmptyStateShown());
    }
    f.rediscover().setTimeLimit(false);
    ASSERT_TRUE(f.settled());
    // The field still holds the last invalid text, but the message goes away together with the
    // limit.
    EXPECT_FALSE(invalid->isVisible());
}

TEST(RediscoverTab, LentStoredAndQueuedCopiesNeverAppearInEitherScope)
{
    // Kept in a variable because the loan has to refer to the same copy that is in the library.
    const RecordItem lent = listeningCopy(4, u"Lent"_s);
    ViewFixture f({ listeningCopy(1, u"Free"_s), listeningCopy(2, u"Queued"_s, 0),
                      listeningCopy(3, u"Stored"_s, std::nullopt, {}, RecordStorageStatus::inStorage), lent },
        { RecordLoan(samples::uuid(90), lent, u"Ann"_s, Timestamp(700000000.0), std::nullopt, std::nullopt, {}) },
        ListeningView::rediscoverTab);
    ASSERT_TRUE(f.ok);
    // Only the scope changes and no filter is set here, so both rounds must leave the same single
    // copy.
    for (bool filters : { false, true }) {
        SCOPED_TRACE(filters);
        f.rediscover().setUseFilters(filters);
        ASSERT_TRUE(f.settled());
        ASSERT_EQ(f.rediscover().candidates().size(), 1);
        EXPECT_EQ(f.rediscover().candidates().first().id(), samples::uuid(1));
    }
}

TEST(RediscoverTab, RowCapAndItsNotes)
{
    struct Case {
        int copies;
        bool suggest;
        QString note;
    };
    // At most 100 rows are drawn, and a suggested copy is shown apart from them. Of 150 copies,
    // 150 or 149 are left for the rows, so the note appears in either case. Of 101 copies exactly
    // 100 are left, so nothing is cut off and there is no note.
    for (const Case &c : { Case { 150, false, u"Showing the first 100 copies"_s },
             Case { 150, true, u"Showing the first 100 other copies"_s }, Case { 101, true, QString() } }) {
        SCOPED_TRACE(c.copies);
        QList<RecordItem> records;
        for (int n = 1; n <= c.copies; ++n)
            records.append(listeningCopy(n, u"Album %1"_s.arg(n)));
        ViewFixture f(records, {}, ListeningView::rediscoverTab);
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.settled());
        if (c.suggest) {
            f.rediscover().chooseForMe();
            // The pick arrives through the event loop, and the turn after it lets the view show
            // the suggestion.
            ASSERT_TRUE(spinUntil([&] { return f.rediscover().suggestedID().has_value(); }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(f.view->findChild<QWidget *>(u"listening.suggestion"_s)->isVisible());
        }
        EXPECT_EQ(f.rediscover().rows()->count(), 100);
        auto *footer = f.view->findChild<QLabel *>(u"rediscover-rows-footer"_s);
        // A hidden footer counts as no note, whatever text its label may still hold.
        EXPECT_EQ(footer->isVisible() ? footer->text() : QString(), c.note);
        // This label counts all available copies, so neither the row limit nor the suggestion
        // lowers the number.
        EXPECT_EQ(f.view->findChild<QLabel *>(u"listening-count"_s)->text(),
            QString::number(c.copies) + u" available copies"_s);
    }
}

TEST(ListeningView, SwitchingTabsKeepsTheRediscoverSettingsAndUnknownTagsShowPlayNext)
{
    // The tag matches none of the tabs, and the view falls back to Play Next instead of showing
    // nothing.
    ViewFixture f({ listeningCopy(1, u"A"_s) }, {}, u"Elsewhere"_s);
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.playNext().isVisible());
    f.view->setTab(ListeningView::rediscoverTab);
    f.rediscover().setTimeLimit(true);
    f.rediscover().setMinutes(u"20"_s);
    f.rediscover().setUnloggedAlbumsOnly(true);
    // Leaves the tab and comes back to it, so the checks below read settings that have lived
    // through being hidden.
    f.view->setTab(ListeningView::playNextTab);
    f.view->setTab(ListeningView::rediscoverTab);
    EXPECT_TRUE(f.rediscover().timeLimit());
    EXPECT_EQ(f.rediscover().minutes(), u"20"_s);
    EXPECT_TRUE(f.rediscover().unloggedAlbumsOnly());
    EXPECT_FALSE(f.view->findChild<QPushButton *>(u"listening-done"_s));
}

} // namespace
