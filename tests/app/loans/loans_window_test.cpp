/*
 * Walks one loan through the real main window, from lending a selected copy to marking it
 * returned, by clicking the same buttons a user would. After each save it waits for the model's
 * change and then lets pending events run, and only then reads the status message, the sidebar
 * count and the lists. The second half needs the loan saved by the first, so the steps cannot be
 * reordered.
 */
#include "app/shell/shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/loans/loan_actions.h"
#include "app/loans/loan_editor.h"
#include "app/loans/loans_view.h"
#include "app/loans/return_loan_view.h"
#include "core/library/record_loan.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The window can hold several widgets with one name, so this takes the first that is on screen.
// isVisible() also needs every parent to be shown, and null means that none is.
template <typename T = QWidget> T *shownChild(QWidget *root, const QString &name)
{
    const auto all = root->findChildren<T *>(name);
    for (T *widget : all) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The whole road in the real window: lend from the inspector, then return
// from the Loans workspace; the sidebar count follows each step.
TEST(LoansWindow, LendFromTheInspectorAndReturnFromTheWorkspace)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    MainWindow *window = app.openMainWindow();
    window->resize(1600, 1000);
    window->show();
    QApplication::setActiveWindow(window);
    // Lending acts on the selected copy, so the selection comes before the search for the button.
    h.model().browse().setSelectedRecordID(samples::uuid(1));
    QCoreApplication::processEvents();

    auto *count = window->findChild<QLabel *>(u"sidebar-loans-count"_s);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), u"0"_s);
    auto *lend = shownChild<QPushButton>(window, u"loan-controls-lend"_s);
    ASSERT_TRUE(lend);
    lend->click();
    auto *editor = window->findChild<LoanEditor *>();
    ASSERT_TRUE(editor);
    editor->findChild<QLineEdit *>(u"loan-editor-borrower"_s)->setText(u"Ann"_s);
    editor->findChild<QPushButton *>(u"loan-editor-save"_s)->click();
    // Saving finishes after the click returns; the count and the status would still be the old
    // ones without this wait.
    h.models.waitForChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model().statusMessage(), u"Lend Copy saved."_s);
    EXPECT_EQ(count->text(), u"1"_s);
    EXPECT_EQ(window->findChild<QPushButton *>(u"sidebar-loans"_s)->accessibleName(), u"Loans, 1 active"_s);
    auto *borrower = shownChild<QLabel>(window, u"loan-controls-borrower"_s);
    ASSERT_TRUE(borrower);
    EXPECT_EQ(borrower->text(), u"On loan to Ann"_s);

    window->findChild<QPushButton *>(u"sidebar-loans"_s)->click();
    QCoreApplication::processEvents();
    auto *view = window->findChild<LoansView *>();
    ASSERT_TRUE(view);
    // Stops the test here if the loan is not listed, since first() on an empty list is not
    // allowed.
    ASSERT_EQ(view->items().size(), 1);
    view->setSelectedID(view->items().first().id);
    auto *markReturned = shownChild<QPushButton>(view, u"loans-detail-return"_s);
    ASSERT_TRUE(markReturned);
    markReturned->click();
    auto *sheet = window->findChild<ReturnLoanView *>();
    ASSERT_TRUE(sheet);
    sheet->findChild<QPushButton *>(u"return-loan-confirm"_s)->click();
    h.models.waitForChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model().statusMessage(), u"Return Loan saved."_s);
    EXPECT_EQ(count->text(), u"0"_s);
    EXPECT_TRUE(h.model().loanActions().activeLoans().isEmpty());
    // The page is still on the segment for active loans, so the returned one leaves the list.
    EXPECT_TRUE(view->items().isEmpty());
}

} // namespace
