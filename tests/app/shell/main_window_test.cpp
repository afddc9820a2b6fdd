#include "app/shell/main_window.h"
#include "app/browser/collection_browser.h"
#include "app/browser/record_table_view.h"
#include "app/model/app_model_harness.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemModelTester>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace sleevebox;

TEST(MainWindow, ShowsTheLibraryAndNamesUndoAfterTheChange)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    MainWindow window(model);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Sleevebox"));
    EXPECT_FALSE(window.undoAction()->isEnabled());

    ASSERT_TRUE(h.addRecord(1));
    QAbstractItemView *list = window.browser()->table();
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(list->model()->rowCount(), 2); // the letter "M" heads the copy
    EXPECT_EQ(list->model()->index(1, 1).data().toString(), QStringLiteral("Kind of Blue (US)"));
    EXPECT_EQ(window.undoAction()->text(), QStringLiteral("Undo Add Record"));
    EXPECT_TRUE(window.undoAction()->isEnabled());

    window.undoAction()->trigger();
    h.waitForChange();
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(window.redoAction()->text(), QStringLiteral("Redo Add Record"));
}

TEST(MainWindow, PresentsTheAlertAndClearsItWhenDismissed)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    MainWindow window(model);
    window.show();
    model.setAlert(AlertMessage::make(QStringLiteral("Change was not saved"), QStringLiteral("<b>plain</b>")));
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("alert"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Change was not saved"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->done(QMessageBox::Ok);
    EXPECT_FALSE(model.alert().has_value());
}
