/*
 * Drives the Loans page, the lending block and the loan editor as widgets against a real model,
 * without the main window. Tests find widgets by object name, act through the page's setters or
 * button clicks, and compare the ids of the listed loans and the texts of the labels. Saved
 * changes finish later, so each test waits for the change before it reads the model again. Time
 * passes only through the fixture's clock and scheduler, and the zone tests also switch the local
 * time zone.
 */
#include "loans_fixture.h"

#include "app/browser/browse_state.h"
#include "app/loans/loan_controls.h"
#include "app/loans/loan_editor.h"
#include "app/loans/loan_list_model.h"
#include "app/loans/loans_ui.h"
#include "app/loans/loans_view.h"
#include "app/model/confirmer.h"
#include "app/model/undo_manager.h"
#include "app/widgets/empty_state_panel.h"
#include "support/scoped_time_zone.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The view is often never shown, so visibility is asked relative to it; isVisible() would be false
// for every child. A missing or hidden panel gives an empty string.
QString emptyTitle(LoansView &view)
{
    auto *panel = find<EmptyStatePanel>(&view, u"loans-empty"_s);
    return panel && panel->isVisibleTo(&view) ? panel->titleLabel()->text() : QString();
}

// Here it is enough that the panel exists; unlike emptyTitle, its visibility is not checked.
QString detailEmptyTitle(LoansView &view)
{
    auto *panel = find<EmptyStatePanel>(&view, u"loans-detail-empty"_s);
    return panel ? panel->titleLabel()->text() : QString();
}

// A missing label reads as an empty string, so a match with a non-empty text also proves that the
// label is there.
QString text(QObject *root, const QString &name)
{
    auto *label = find<QLabel>(root, name);
    return label ? label->text() : QString();
}

// Reads the colour through the label's own foreground role, the one it is painted with.
bool isOrange(QLabel *label)
{
    return label->palette().color(label->foregroundRole()) == LoansUi::overdueColour();
}

// Answers every confirmation and keeps what was asked.
struct RecordingConfirmer final : Confirmer {
    // Set before the action that asks, since confirm() returns it at once.
    bool answer = true;
    QList<Request> asked;
    bool confirm(const Request &request) override
    {
        asked.append(request);
        return answer;
    }
};

// The two loans lie on either side of the limit: with today on 10 March, one due on the 9th is
// overdue and one due on the 10th is not until the day is over.
TEST(LoansView, OverdueMarksFollowTheClockWithoutInput)
{
    const RecordItem late = makeRecord(1, u"Late"_s);
    const RecordItem today = makeRecord(2, u"Today"_s);
    LoansFixture f({ late, today },
        { loanOf(71, late, u"Ann"_s, dayAt(1), dayAt(9)), loanOf(72, today, u"Bo"_s, dayAt(2), dayAt(10)) });
    ASSERT_TRUE(f.ok);
    LoansView view(f.model());
    LoanControls lateBlock(f.model(), late);
    LoanControls todayBlock(f.model(), today);
    // A broken model rule is logged as a warning here and does not fail the test by itself.
    QAbstractItemModelTester tester(find<QListView>(&view, u"loans-list"_s)->model(),
        QAbstractItemModelTester::FailureReportingMode::Warning);

    // Due yesterday: overdue, under both segments; due today: only due.
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(71), samples::uuid(72) }));
    QAbstractItemModel *rows = find<QListView>(&view, u"loans-list"_s)->model();
    EXPECT_TRUE(rows->index(0, 0).data(LoanListModel::OverdueRole).toBool());
    EXPECT_EQ(rows->index(0, 0).data(LoanListModel::SymbolRole).toString(), u"clock.badge.exclamationmark"_s);
    EXPECT_FALSE(rows->index(1, 0).data(LoanListModel::OverdueRole).toBool());
    EXPECT_EQ(rows->index(1, 0).data(LoanListModel::SymbolRole).toString(), u"arrow.up.forward.circle"_s);
    auto *lateDue = find<QLabel>(&lateBlock, u"loan-controls-due"_s);
    auto *todayDue = find<QLabel>(&todayBlock, u"loan-controls-due"_s);
    EXPECT_EQ(lateDue->text(), u"Overdue "_s + LoansUi::dayText(dayAt(9)));
    EXPECT_TRUE(isOrange(lateDue));
    EXPECT_EQ(todayDue->text(), u"Due "_s + LoansUi::dayText(dayAt(10)));
    EXPECT_FALSE(isOrange(todayDue));
    // The page stays on the overdue segment from here on, so a loan that becomes overdue shows up
    // as a new row.
    view.setFilter(LoanFilter::overdue);
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(71) }));

    // Just before midnight nothing has ticked yet; the next tick, past
    // midnight, turns today's loan overdue everywhere.
    f.clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 30)));
    // Half a minute does not complete the minute's tick, so the list and the label keep their old
    // state.
    f.scheduler.advance(30s);
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(71) }));
    EXPECT_TRUE(todayDue->text().startsWith(u"Due "_s));
    // The second half completes the minute. The list gains loan 72 and the lending block changes
    // its text and colour, with no call to either widget.
    f.scheduler.advance(30s);
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(71), samples::uuid(72) }));
    EXPECT_EQ(todayDue->text(), u"Overdue "_s + LoansUi::dayText(dayAt(10)));
    EXPECT_TRUE(isOrange(todayDue));
}

// The minute's tick costs a Loans page kept behind another nothing: it
// catches up once when it comes forward.
TEST(LoansView, AHiddenPageFollowsTheClockWhenShownAgain)
{
    const RecordItem today = makeRecord(2, u"Today"_s);
    LoansFixture f({ today }, { loanOf(72, today, u"Bo"_s, dayAt(2), dayAt(10)) });
    ASSERT_TRUE(f.ok);
    // A stacked widget shows one page at a time, so switching pages really hides and shows the
    // view. It owns the pages added to it, and it is declared after the fixture so that they go
    // before the model does.
    QStackedWidget deck;
    auto *front = new QWidget;
    auto *view = new LoansView(f.model());
    deck.addWidget(front);
    deck.addWidget(view);
    // Without this no page would ever be visible, and the view could not tell front from back.
    deck.show();
    deck.setCurrentWidget(view);
    view->setFilter(LoanFilter::overdue);
    EXPECT_TRUE(view->items().isEmpty());
    deck.setCurrentWidget(front);

    // Past midnight today's loan is overdue; hidden, the page waits.
    f.clock.setNow(QDateTime(QDate(2026, 3, 11), QTime(0, 0, 30)));
    // A whole minute passes, enough for a tick that a visible page would have followed.
    f.scheduler.advance(60s);
    EXPECT_TRUE(view->items().isEmpty());
    deck.setCurrentWidget(view);
    EXPECT_EQ(ids(view->items()), QList<QUuid>({ samples::uuid(72) }));
}

TEST(LoansView, EmptyStatesAndSelection)
{
    const RecordItem blue = formatRecord(1, u"Kind of Blue"_s, MediaFormat::vinyl);
    const RecordItem tape = formatRecord(2, u"Paper Moon"_s, MediaFormat::cassette);
    {
        LoansFixture f({ blue });
        ASSERT_TRUE(f.ok);
        LoansView view(f.model());
        // Only the overdue segment has a title of its own; an empty library reads the same under
        // the other two.
        const std::pair<LoanFilter, QString> cases[] = { { LoanFilter::active, u"No loans"_s },
            { LoanFilter::overdue, u"No overdue copies"_s }, { LoanFilter::returned, u"No loans"_s } };
        for (const auto &[filter, title] : cases) {
            view.setFilter(filter);
            EXPECT_EQ(emptyTitle(view), title);
            EXPECT_EQ(text(&view, u"loans-count"_s), u"0"_s);
            EXPECT_EQ(detailEmptyTitle(view), u"Select a loan"_s);
        }
    }
    LoansFixture f({ blue, tape }, { loanOf(71, blue, u"Ann"_s, dayAt(1)), loanOf(72, tape, u"Bo"_s, dayAt(2)) });
    ASSERT_TRUE(f.ok);
    LoansView view(f.model());
    // The word is in neither the titles, the artists nor the borrowers, so loan 72 is found by its
    // copy's format.
    view.setSearch(u"cassette"_s);
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(72) }));
    view.setSelectedID(samples::uuid(72));
    EXPECT_EQ(text(&view, u"loans-detail-title"_s), u"Paper Moon"_s);
    EXPECT_EQ(text(&view, u"loans-detail-due"_s), u"Not set"_s);
    // With a search text the title is the same under all three segments, even under returned,
    // where this library has no loan to begin with.
    view.setSearch(u"no such loan"_s);
    for (LoanFilter filter : { LoanFilter::active, LoanFilter::overdue, LoanFilter::returned }) {
        view.setFilter(filter);
        EXPECT_EQ(emptyTitle(view), u"No matches"_s);
    }
    // The search keeps the selection; the filter clears it.
    view.setFilter(LoanFilter::active);
    view.setSearch({});
    view.setSelectedID(samples::uuid(71));
    // The search still matches loan 71, so the selected loan stays in the list.
    view.setSearch(u"Kind"_s);
    EXPECT_EQ(view.selected()->id, samples::uuid(71));
    // Loan 71 is not returned, so it has no row in this segment and the detail pane goes back to
    // its empty state.
    view.setFilter(LoanFilter::returned);
    EXPECT_FALSE(view.selectedID());
    EXPECT_EQ(detailEmptyTitle(view), u"Select a loan"_s);
}

TEST(LoansView, DetailRevealsTheCopyOnlyWhileItIsInTheCollection)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordItem gone = makeRecord(2, u"Gone Copy"_s);
    // Only a returned loan can outlive its copy.
    LoansFixture f({ blue },
        { loanOf(71, blue, u"Ann"_s, dayAt(1)), loanOf(72, gone, u"Bo"_s, dayAt(2), std::nullopt, dayAt(3)) });
    ASSERT_TRUE(f.ok);
    // Starts in the loans workspace, so that the switch made by the click further down can be
    // seen.
    f.model().browse().setWorkspace(CollectionWorkspace::loans);
    LoansView view(f.model());
    view.setFilter(LoanFilter::returned);
    view.setSelectedID(samples::uuid(72));
    // Copy 2 is not among the library's records, so title, artist and format can only come from
    // what the loan itself keeps.
    EXPECT_EQ(text(&view, u"loans-detail-title"_s), u"Gone Copy"_s);
    EXPECT_EQ(text(&view, u"loans-detail-artist"_s), u"Miles Davis"_s);
    EXPECT_EQ(text(&view, u"loans-detail-format"_s), u"Vinyl"_s);
    // The button is left out altogether, not just disabled, since there is no copy to show. The
    // return button below is likewise missing for a loan that is already returned.
    EXPECT_FALSE(find(&view, u"loans-detail-show"_s));

    EXPECT_EQ(text(&view, u"loans-detail-returned"_s), LoansUi::dayText(dayAt(3)));
    EXPECT_FALSE(find(&view, u"loans-detail-return"_s));

    view.setFilter(LoanFilter::active);
    view.setSelectedID(samples::uuid(71));
    auto *show = find<QPushButton>(&view, u"loans-detail-show"_s);
    ASSERT_TRUE(show);
    // One click does two things: it changes the workspace and selects the loan's copy there.
    show->click();
    EXPECT_EQ(f.model().browse().workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::uuid(1));
}

TEST(LoansView, RemovingAnEntryAsksFirstAndKeepsTheCopy)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    LoansFixture f({ blue }, { loanOf(71, blue, u"Ann"_s, dayAt(1)) });
    ASSERT_TRUE(f.ok);
    LoansView view(f.model());
    RecordingConfirmer confirmer;
    view.setConfirmer(&confirmer);
    view.setSelectedID(samples::uuid(71));

    // The refusal comes first, on the same loan, so the entry is still there for the second round.
    confirmer.answer = false;
    find<QToolButton>(&view, u"loans-detail-remove"_s)->click();
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked[0].text, u"Remove this loan entry?"_s);
    EXPECT_EQ(confirmer.asked[0].informativeText,
        u"This removes the loan entry, not the record. You can undo this change."_s);
    EXPECT_EQ(confirmer.asked[0].confirmLabel, u"Remove Loan"_s);
    EXPECT_TRUE(confirmer.asked[0].destructive);
    // A refused question must not even begin a change; there is nothing to wait for here.
    EXPECT_FALSE(f.model().isPreparingRecordChange());

    confirmer.answer = true;
    // Calls the page's method directly this time. The selection survived the refusal, so
    // selected() still holds loan 71.
    view.confirmRemove(*view.selected());
    f.h.waitForChange();
    EXPECT_TRUE(f.model().loans().isEmpty());
    // Only the entry is gone; the copy it was about stays in the collection.
    EXPECT_EQ(f.model().records().size(), 1);
    EXPECT_EQ(detailEmptyTitle(view), u"Select a loan"_s);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove Loan"_s);
}

// A loan lent in Auckland and opened after a move to Los Angeles: its dates
// are untouched by the move and an edit of its notes is not blocked.
TEST(LoansView, ALoanMadeInOneZoneIsEditedInAnother)
{
    // Declared before the fixture, so that "today" at 15:00 and the new loan's dates are made in
    // Auckland time.
    ScopedTimeZone zone("Pacific/Auckland");
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    LoansFixture f({ blue });
    ASSERT_TRUE(f.ok);
    {
        LoanEditor lend(f.model(), blue, std::nullopt);
        find<QLineEdit>(&lend, u"loan-editor-borrower"_s)->setText(u"Ann"_s);
        // Only the box is ticked and no date is picked, so the due day is the editor's own
        // default, 14 days after the loan day: 10 March gives 24 March.
        find<QCheckBox>(&lend, u"loan-editor-has-due-date"_s)->setChecked(true);
        lend.save();
        f.h.waitForChange();
        ASSERT_EQ(f.model().loans().size(), 1);
    }
    // A copy taken before the edit; its two timestamps are what the edited loan is compared with
    // at the end.
    const RecordLoan lent = f.model().loans().first();
    const QDate loanDay = CalendarDay::of(lent.loanedAt);
    const QDate dueDay = CalendarDay::of(*lent.dueAt);
    EXPECT_EQ(loanDay, QDate(2026, 3, 10));
    EXPECT_EQ(loanDay.daysTo(dueDay), 14);

    // Los Angeles is 20 hours behind Auckland in March, so noon on 10 March there is 16:00 on 9
    // March here. The calendar day may therefore shift, and the checks below compare the span and
    // the texts, not fixed dates.
    zone.set("America/Los_Angeles");
    LoansView view(f.model());
    view.setSelectedID(lent.id);
    // Both days read in the new zone, together: the same span, the same text
    // in the list, the detail and the editor, and nothing overdue.
    const QString loaned = text(&view, u"loans-detail-loaned"_s);
    const QString due = text(&view, u"loans-detail-due"_s);
    EXPECT_EQ(loaned, LoansUi::dayText(lent.loanedAt));
    EXPECT_EQ(due, LoansUi::dayText(*lent.dueAt));
    EXPECT_EQ(CalendarDay::of(lent.loanedAt).daysTo(CalendarDay::of(*lent.dueAt)), 14);
    EXPECT_FALSE(lent.isOverdue(Timestamp::now(f.clock)));

    // Opens the editor as the page's sheet, which is why it is fetched from the view and not built
    // here.
    view.edit(lent);
    auto *editor = qobject_cast<LoanEditor *>(view.sheet());
    ASSERT_TRUE(editor);
    EXPECT_EQ(find<QDateEdit>(editor, u"loan-editor-loaned-date"_s)->date(), CalendarDay::of(lent.loanedAt));
    EXPECT_EQ(find<QDateEdit>(editor, u"loan-editor-due-date"_s)->date(), CalendarDay::of(*lent.dueAt));
    find<QPlainTextEdit>(editor, u"loan-editor-notes"_s)->setPlainText(u"Back by the holidays"_s);
    // An empty result means that nothing blocks saving, even though the dates were picked in
    // another zone.
    EXPECT_FALSE(editor->validation());
    editor->save();
    f.h.waitForChange();
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Loan"_s);
    const RecordLoan edited = f.model().loans().first();
    EXPECT_EQ(edited.notes, u"Back by the holidays"_s);
    // The date fields show whole days only. Saving the notes must keep the exact timestamps and
    // not rebuild them from those days in the new zone.
    EXPECT_EQ(edited.loanedAt, lent.loanedAt);
    EXPECT_EQ(edited.dueAt, lent.dueAt);
}

// Within twelve hours of the zone a day was picked in, it reads as the same day.
TEST(LoansView, APickedDayKeepsItsDateAcrossNearbyZones)
{
    ScopedTimeZone zone("Europe/Berlin");
    // Noon in Berlin is 07:00 in New York, 08:00 in São Paulo, 11:00 in London and 20:00 in Tokyo,
    // all still 10 March. A time near midnight would slip to a neighbouring day in some of them.
    const Timestamp picked = CalendarDay::noon(QDate(2026, 3, 10));
    for (const char *other : { "America/New_York", "Asia/Tokyo", "Europe/London", "America/Sao_Paulo" }) {
        zone.set(other);
        EXPECT_EQ(CalendarDay::of(picked), QDate(2026, 3, 10)) << other;
    }
}

} // namespace

// A change elsewhere in the library keeps the list's rows and the detail pane
// as they are (a reset lays out and paints the whole list again); a change to
// what the pane shows builds it again.
TEST(LoansView, AnEditOfAnotherCopyKeepsTheRowsAndTheDetailPane)
{
    // Copy 3 has no loan, so editing it touches nothing on the page; copy 1 belongs to loan 71,
    // which the pane shows in the last case.
    const struct {
        const char *name;
        std::optional<int> selected;
        int edited;
        bool paneRebuilt;
    } cases[] = {
        { "nothing selected", std::nullopt, 3, false },
        { "a loan selected", 71, 3, false },
        { "the selected loan's copy edited", 71, 1, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
        const RecordItem tape = formatRecord(2, u"Paper Moon"_s, MediaFormat::cassette);
        LoansFixture f({ blue, tape, makeRecord(3, u"Nefertiti"_s) },
            { loanOf(71, blue, u"Ann"_s, dayAt(1)), loanOf(72, tape, u"Bo"_s, dayAt(2)) });
        ASSERT_TRUE(f.ok);
        LoansView view(f.model());
        if (c.selected)
            view.setSelectedID(samples::uuid(*c.selected));
        // The pane is either the loan's content or the empty panel, whichever exists now.
        const auto pane = [&]() -> QWidget * {
            QWidget *content = find<QWidget>(&view, u"loans-detail-content"_s);
            return content ? content : find<QWidget>(&view, u"loans-detail-empty"_s);
        };
        // The guarded pointer turns null when the pane is deleted. A plain pointer could equal a
        // new pane that was given the same address, and the rebuild would be missed.
        const QPointer<QWidget> before = pane();
        ASSERT_TRUE(before);
        QAbstractItemModel *rows = find<QListView>(&view, u"loans-list"_s)->model();
        int resets = 0;
        // Connected before the commit, so that a reset caused by it is counted.
        QObject::connect(rows, &QAbstractItemModel::modelReset, &view, [&] { ++resets; });

        LibraryDocument document = f.model().libraryDocument();
        QList<RecordItem> records = document.records();
        for (RecordItem &record : records) {
            if (record.id() == samples::uuid(c.edited))
                record.setTitle(u"Edited"_s);
        }
        document.setRecords(records);
        ASSERT_TRUE(commit(f.h, document, u"Edit"_s));

        // Holds in the last case too, where the edited copy belongs to a listed loan.
        EXPECT_EQ(resets, 0);
        EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(71), samples::uuid(72) }));
        EXPECT_EQ(pane() != before.data(), c.paneRebuilt);
        // Even when copy 1 has been renamed to "Edited", the pane shows the title the loan was
        // made with.
        if (c.selected)
            EXPECT_EQ(text(&view, u"loans-detail-title"_s), u"Kind of Blue"_s);
    }
}
