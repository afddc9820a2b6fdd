#include "app/shell/main_window.h"
#include "app/model/app_model_harness.h"
#include "app/model/scan_session.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QTest>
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
    auto *list = window.findChild<QListView *>(QStringLiteral("recordList"));
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Miles Davis – Kind of Blue"));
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

TEST(MainWindow, TheScannerFieldSubmitsTypedCodesToTheScanSession)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1)); // carries the barcode 012345678905
    MainWindow window(model);
    window.show();
    QLineEdit *field = window.scannerField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Scan barcode"));

    QTest::keyClicks(field, QStringLiteral("12-34"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Enter an 8, 12, 13 or 14 digit barcode."));
    EXPECT_EQ(field->text(), QStringLiteral("12-34")) << "a refused code stays for correction";

    field->clear();
    QTest::keyClicks(field, QStringLiteral("012345678905"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Already in collection: Miles Davis - Kind of Blue."));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(model.scan().duplicateRecordIDs().size(), 1);
}
