/*
 * Tests the sheets for lending, editing and returning a loan, and the controls block that opens
 * them. Widgets are found by object name, filled in and clicked; the save then runs in the model,
 * so a test waits for the change before it reads the stored loan and the sheet's result. The
 * checks cover messages shown while typing, refusals that keep the sheet open, input blocked
 * during a save, and how a sheet tells its own failure from an unrelated alert.
 */
#include "loans_fixture.h"

#include "app/loans/loan_controls.h"
#include "app/loans/loan_editor.h"
#include "app/loans/return_loan_view.h"
#include "app/model/undo_manager.h"
#include "app/model/unrelated_alert.h"
#include "app/widgets/save_overlay.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The day the sheets are expected to take as today. The dayAt values fall in the same month:
// dayAt(9) is what a sheet stores for 9 March 2026.
const QDate today(2026, 3, 10);

// Uses isVisibleTo because most sheets here are never shown on screen, and isVisible would then be
// false for every child. A missing widget counts as not shown.
bool shown(QWidget *root, const QString &name)
{
    auto *widget = find(root, name);
    return widget && widget->isVisibleTo(root);
}

// The text the user would see. A missing, hidden or blank label gives an empty string, so an empty
// result means that no message is on view.
QString message(QWidget *root, const QString &name)
{
    auto *label = find<QLabel>(root, name);
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

TEST(LoanEditor, ANewLoanStartsEmptyAndValidatesAsTyped)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    LoansFixture f({ blue });
    ASSERT_TRUE(f.ok);
    LoanEditor editor(f.model(), blue, std::nullopt);
    auto *borrower = find<QLineEdit>(&editor, u"loan-editor-borrower"_s);
    auto *loaned = find<QDateEdit>(&editor, u"loan-editor-loaned-date"_s);
    auto *hasDue = find<QCheckBox>(&editor, u"loan-editor-has-due-date"_s);
    auto *due = find<QDateEdit>(&editor, u"loan-editor-due-date"_s);
    auto *save = find<QPushButton>(&editor, u"loan-editor-save"_s);
    EXPECT_EQ(find<QLabel>(&editor, u"loan-editor-heading"_s)->text(), u"Lend Copy"_s);
    EXPECT_TRUE(borrower->text().isEmpty());
    EXPECT_EQ(loaned->date(), today);
    // A loan cannot start in the future, whereas the due date below has no practical upper limit.
    EXPECT_EQ(loaned->maximumDate(), today);
    EXPECT_FALSE(hasDue->isChecked());
    EXPECT_FALSE(due->isEnabled());
    EXPECT_EQ(due->date(), today.addDays(14));
    EXPECT_GT(due->maximumDate(), today.addYears(100));
    // An untouched blank borrower already blocks Save, but no message appears until the field has
    // been edited.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(message(&editor, u"loan-editor-borrower-problem"_s).isEmpty());
    EXPECT_TRUE(message(&editor, u"loan-editor-date-problem"_s).isEmpty());
    EXPECT_FALSE(shown(&editor, u"loan-editor-returned-date"_s));

    // Each refusal is said beside its field.
    struct Step {
        const char *name;
        std::function<void()> act;
        QString borrowerMessage;
        QString dateMessage;
        bool enabled;
    };
    // Ticking the box accepts the default due day, 24 March. Then 9 March fails, 10 March passes
    // because the loan day itself is allowed, and 7 March fails. Unticking removes the message and
    // enables Save although the picker still holds 7 March.
    const Step steps[] = {
        { "spaces", [&] { borrower->setText(u"   "_s); }, u"Enter a borrower."_s, {}, false },
        { "a name", [&] { borrower->setText(u"Ann"_s); }, {}, {}, true },
        { "emptied again", [&] { borrower->clear(); }, u"Enter a borrower."_s, {}, false },
        { "a name again", [&] { borrower->setText(u"Ann"_s); }, {}, {}, true },
        { "due ticked", [&] { hasDue->setChecked(true); }, {}, {}, true },
        { "due before the loan day", [&] { due->setDate(today.addDays(-1)); }, {},
            u"The due date cannot precede the loan date."_s, false },
        { "due on the loan day", [&] { due->setDate(today); }, {}, {}, true },
        { "due before again", [&] { due->setDate(today.addDays(-3)); }, {},
            u"The due date cannot precede the loan date."_s, false },
        { "due unticked", [&] { hasDue->setChecked(false); }, {}, {}, true },
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(message(&editor, u"loan-editor-borrower-problem"_s), step.borrowerMessage) << step.name;
        EXPECT_EQ(message(&editor, u"loan-editor-date-problem"_s), step.dateMessage) << step.name;
        EXPECT_EQ(save->isEnabled(), step.enabled) << step.name;
    }
    // Unticked, the picker's earlier day is not saved.
    save->click();
    f.h.waitForChange();
    ASSERT_EQ(f.model().loans().size(), 1);
    const RecordLoan saved = f.model().loans().first();
    EXPECT_FALSE(saved.dueAt);
    // A picked day is stored as noon of that day, so the comparison needs noon and not midnight.
    EXPECT_EQ(saved.loanedAt, CalendarDay::noon(today));
    EXPECT_EQ(saved.borrower, u"Ann"_s);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST(LoanEditor, EditingAReturnedLoanShowsItsReturnDate)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordLoan returned = loanOf(71, blue, u"Ann"_s, dayAt(5), std::nullopt, dayAt(8));
    LoansFixture f({ blue }, { returned });
    ASSERT_TRUE(f.ok);
    // With no copy and an existing loan the editor works as an edit; the tests for new loans pass
    // a copy and no loan.
    LoanEditor editor(f.model(), std::nullopt, returned);
    EXPECT_EQ(find<QLabel>(&editor, u"loan-editor-heading"_s)->text(), u"Edit Loan"_s);
    auto *back = find<QDateEdit>(&editor, u"loan-editor-returned-date"_s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->maximumDate(), today);
    // The loan day is 5 March, so 4 March is one day too early. 9 March lies between the loan day
    // and today and is accepted.
    back->setDate(QDate(2026, 3, 4));
    EXPECT_EQ(message(&editor, u"loan-editor-date-problem"_s), u"The return date cannot precede the loan date."_s);
    back->setDate(QDate(2026, 3, 9));
    find<QPushButton>(&editor, u"loan-editor-save"_s)->click();
    f.h.waitForChange();
    // The loan already had a return date, so moving it from 8 to 9 March counts as an edit and not
    // as a return.
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Loan"_s);
    EXPECT_EQ(f.model().loans().first().returnedAt, dayAt(9));
}

TEST(LoanEditor, ARefusedSaveKeepsTheSheetOpenWithTheModelsReason)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    LoansFixture f({ blue });
    ASSERT_TRUE(f.ok);
    LoanEditor editor(f.model(), blue, std::nullopt);
    find<QLineEdit>(&editor, u"loan-editor-borrower"_s)->setText(u"Ann"_s);
    // Lent from elsewhere while the sheet is open.
    ASSERT_TRUE(f.run([&](auto done) {
        f.loans().saveLoan(loanOf(72, blue, u"Bo"_s, dayAt(10)), blue, std::nullopt, done);
    }));
    // Called directly, so the save reaches the model whatever state the button is in.
    editor.save();
    f.h.waitForChange();
    EXPECT_EQ(message(&editor, u"loan-editor-error"_s),
        u"The copy changed or is already on loan. Open it again before continuing."_s);
    // Zero is a QDialog's result before it has been accepted. The typed name must survive too, so
    // the user can read the reason without losing input.
    EXPECT_EQ(editor.result(), 0);
    EXPECT_EQ(find<QLineEdit>(&editor, u"loan-editor-borrower"_s)->text(), u"Ann"_s);
    EXPECT_EQ(f.model().loans().size(), 1);
}

TEST(LoanEditor, AValueWrittenIntoTheCopyWhileTheEditorIsOpenDoesNotRefuseTheLoan)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    LoansFixture f({ blue });
    ASSERT_TRUE(f.ok);
    // The editor is opened through the controls block here, so the test also covers the block
    // closing its sheet and following the model afterwards.
    LoanControls block(f.model(), blue);
    block.lend();
    auto *editor = qobject_cast<LoanEditor *>(block.sheet());
    ASSERT_TRUE(editor);
    find<QLineEdit>(editor, u"loan-editor-borrower"_s)->setText(u"Ann"_s);
    // Changes the stored copy after the editor has taken its own. The notes have no bearing on
    // whether the copy can be lent, so the save must still succeed.
    f.model().updateRecord(blue.id(), [](RecordItem &record) { record.setNotes(u"valued"_s); });
    editor->save();
    f.h.waitForChange();
    // The accepted sheet deletes itself from the event loop; a loaded machine
    // may end the wait before that turn comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(block.sheet());
    ASSERT_EQ(f.model().loans().size(), 1);
    // The block was built while the copy was free. It now shows the borrower and hides the lend
    // button without being rebuilt by the test.
    EXPECT_EQ(find<QLabel>(&block, u"loan-controls-borrower"_s)->text(), u"On loan to Ann"_s);
    EXPECT_FALSE(find(&block, u"loan-controls-lend"_s)->isVisibleTo(&block));
}

TEST(ReturnLoanView, TheReturnDayMayNotPrecedeTheLoanDay)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordLoan loan = loanOf(71, blue, u"Ann"_s, dayAt(10));
    LoansFixture f({ blue }, { loan });
    ASSERT_TRUE(f.ok);
    ReturnLoanView sheet(f.model(), loan);
    auto *date = find<QDateEdit>(&sheet, u"return-loan-date"_s);
    auto *confirm = find<QPushButton>(&sheet, u"return-loan-confirm"_s);
    EXPECT_EQ(date->date(), today);
    EXPECT_EQ(date->maximumDate(), today);
    EXPECT_TRUE(confirm->isEnabled());
    // One day before the loan day of 10 March. Confirm goes off and the reason stands beside the
    // date, while the separate error label for failed saves stays empty.
    date->setDate(today.addDays(-1));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(message(&sheet, u"return-loan-date-problem"_s), u"The return date cannot precede the loan date."_s);
    EXPECT_TRUE(message(&sheet, u"return-loan-error"_s).isEmpty());
    // Returning on the loan day itself is allowed, so going back to today makes Confirm usable
    // again.
    date->setDate(today);
    confirm->click();
    f.h.waitForChange();
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Return Loan"_s);
    EXPECT_EQ(f.model().loans().first().returnedAt, CalendarDay::noon(today));
    EXPECT_TRUE(f.loans().activeLoans().isEmpty());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// A typed day is read by the locale's short format with two-digit years near
// today; text that is no day is refused with its reason, never guessed.
TEST(ReturnLoanView, ATypedDayIsReadByTheShortFormatOrRefused)
{
    // A default-constructed QLocale copies the current default. It is put back at the end, because
    // the default applies to the whole process and later tests would otherwise run with this one.
    // The new default is set before the sheet is built so that its date field picks it up.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // M/d/yy
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordLoan loan = loanOf(71, blue, u"Ann"_s, dayAt(2));
    LoansFixture f({ blue }, { loan });
    ASSERT_TRUE(f.ok);
    ReturnLoanView sheet(f.model(), loan);
    sheet.show();
    auto *date = find<QDateEdit>(&sheet, u"return-loan-date"_s);
    auto *confirm = find<QPushButton>(&sheet, u"return-loan-confirm"_s);
    // Replaces the field's text as a user would and then leaves the field. Selecting everything
    // first makes the keys overwrite the old date. The focus event is sent by hand, so the typed
    // text is taken up without relying on the window system to move the focus.
    const auto type = [&](const QString &text) {
        date->setFocus();
        date->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(date, text);
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(date, &leave);
    };
    // Month first: 5 March 2026, which lies between the loan day, 2 March, and today, 10 March.
    type(u"3/5/26"_s);
    EXPECT_EQ(date->date(), QDate(2026, 3, 5));
    EXPECT_TRUE(message(&sheet, u"return-loan-date-problem"_s).isEmpty());
    EXPECT_TRUE(confirm->isEnabled());

    // No thirtieth month: the day stays, the reason shows, Confirm is off.
    type(u"30/11/26"_s);
    EXPECT_EQ(date->date(), QDate(2026, 3, 5));
    EXPECT_EQ(
        message(&sheet, u"return-loan-date-problem"_s), u"\"30/11/26\" is not a date. Enter a date like 3/10/2026."_s);
    EXPECT_FALSE(confirm->isEnabled());

    // After the latest allowed day (today).
    type(u"11/30/26"_s);
    EXPECT_EQ(date->date(), QDate(2026, 3, 5));
    EXPECT_EQ(message(&sheet, u"return-loan-date-problem"_s), u"\"11/30/26\" is outside the days allowed here."_s);

    // Leading zeros and a four-digit year are read as well. A good entry clears the earlier reason
    // and turns Confirm back on.
    type(u"03/09/2026"_s);
    EXPECT_EQ(date->date(), QDate(2026, 3, 9));
    EXPECT_TRUE(message(&sheet, u"return-loan-date-problem"_s).isEmpty());
    EXPECT_TRUE(confirm->isEnabled());
    QLocale::setDefault(previous);
}

TEST(ReturnLoanView, WhileSavingTheSheetIgnoresInputAndEscape)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordLoan loan = loanOf(71, blue, u"Ann"_s, dayAt(10));
    LoansFixture f({ blue }, { loan });
    ASSERT_TRUE(f.ok);
    LoanControls block(f.model(), blue);
    block.markReturned(loan);
    // A QPointer becomes null when its object is deleted, which lets the end of the test check
    // that the sheet is really gone.
    QPointer<QDialog> sheet = block.sheet();
    ASSERT_TRUE(sheet);
    find<QPushButton>(sheet, u"return-loan-confirm"_s)->click();
    // The checks that follow depend on the save still being under way, so nothing may run the
    // event loop to its end before them.
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    auto *overlay = find<SaveOverlay>(sheet, u"save-overlay"_s);
    EXPECT_TRUE(overlay->isVisibleTo(sheet));
    EXPECT_EQ(find<QLabel>(overlay, u"save-overlay-title"_s)->text(), u"Saving"_s);
    EXPECT_FALSE(find<QDateEdit>(sheet, u"return-loan-date"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(sheet, u"return-loan-cancel"_s)->isEnabled());
    // Escape and a direct reject() are the two ways tried to close the dialog early; neither may
    // hide it while the change is pending.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    f.h.waitForChange();
    // Runs the sheet's deferred deletion now, so the null check does not depend on how far the
    // event loop got during the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
    EXPECT_TRUE(find(&block, u"loan-controls-lend"_s)->isVisibleTo(&block));
}

// A sheet explains a failed save only with that save's own reason: an alert
// another part of the app posts meanwhile is neither shown nor cleared.
TEST(LoanSheets, AFailedSaveShowsOnlyItsOwnReason)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordItem train = makeRecord(2, u"Blue Train"_s);
    const RecordLoan lent = loanOf(71, train, u"Ann"_s, dayAt(8));
    // The flag returning picks the return sheet over the lend editor. With changedElsewhere the
    // stored loans are altered first, so the model refuses the save; otherwise the save starts and
    // is cancelled while another alert is posted. The last two fields are the text in the sheet
    // and the text in the model's alert afterwards.
    struct Case {
        const char *name;
        bool returning;
        bool changedElsewhere;
        QString shown;
        QString alertAfter;
    };
    const QString cancelled = u"Change cancelled."_s;
    const QString disk = u"The disk is full."_s;
    const QString unavailable = u"The copy changed or is already on loan. Open it again before continuing."_s;
    const QString reopen = u"Open the loan again before saving your changes."_s;
    const QList<Case> cases {
        { "lend, another alert while saving", false, false, cancelled, disk },
        { "return, another alert while saving", true, false, cancelled, disk },
        { "lend, refused", false, true, unavailable, unavailable },
        { "return, refused", true, true, reopen, reopen },
    };
    for (const Case &c : cases) {
        LoansFixture f({ blue, train }, { lent });
        ASSERT_TRUE(f.ok) << c.name;
        if (c.changedElsewhere && c.returning) {
            // Changes the stored loan's notes, so the sheet opened below with lent holds an
            // outdated loan and its save is refused.
            RecordLoan noted = lent;
            noted.notes = u"Changed elsewhere"_s;
            ASSERT_TRUE(f.run([&](auto done) { f.loans().saveLoan(noted, std::nullopt, lent, done); })) << c.name;
        } else if (c.changedElsewhere) {
            ASSERT_TRUE(f.run([&](auto done) {
                // Lends blue to someone else first, so the editor's own attempt finds the copy
                // taken.
                f.loans().saveLoan(loanOf(72, blue, u"Bo"_s, dayAt(9)), blue, std::nullopt, done);
            })) << c.name;
        }
        // Counted after the preparation, which adds a loan in the refused lend case, so the final
        // check measures the sheet's save alone.
        const qsizetype loans = f.model().loans().size();
        // Created after the preparing change, so that change cannot set it off, and before the
        // sheet's save, which it has to catch.
        UnrelatedAlertDuringChange other(f.model());
        // The sheet has no parent, so this pointer owns it. It is declared after the fixture and
        // therefore destroyed before the model it refers to.
        std::unique_ptr<LoanSheet> sheet;
        if (c.returning) {
            auto *returning = new ReturnLoanView(f.model(), lent);
            sheet.reset(returning);
            find<QPushButton>(returning, u"return-loan-confirm"_s)->click();
        } else {
            auto *editor = new LoanEditor(f.model(), blue, std::nullopt);
            sheet.reset(editor);
            find<QLineEdit>(editor, u"loan-editor-borrower"_s)->setText(u"Cy"_s);
            editor->save();
        }
        // Waits for the sheet's own error, since the failed save may report back only after events
        // have run.
        spinUntil([&] { return sheet->error().has_value(); });
        f.h.waitForChange();
        // The other alert is posted only where a change got as far as being prepared; a refused
        // save ends before that.
        EXPECT_EQ(other.posted(), !c.changedElsewhere) << c.name;
        EXPECT_EQ(sheet->error().value_or(QString()), c.shown) << c.name;
        EXPECT_EQ(sheet->result(), 0) << c.name;
        // In the first two cases the sheet says the change was cancelled while the alert still
        // reads that the disk is full. In the refused cases both carry the same reason.
        EXPECT_EQ(f.alertMessage(), c.alertAfter) << c.name;
        EXPECT_EQ(f.model().loans().size(), loans) << c.name;
    }
}

} // namespace
