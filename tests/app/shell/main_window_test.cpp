#include "app/shell/main_window.h"
#include "app/model/app_model_harness.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/record_list_model.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemModelTester>
#include <QListView>
#include <QItemSelectionModel>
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

TEST(MainWindow, TheListFollowsTheSearchAndTheSelection)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1, QStringLiteral("Kind of Blue")));
    ASSERT_TRUE(h.addRecord(2, QStringLiteral("Sketches of Spain")));
    MainWindow window(model);
    window.show();
    auto *list = window.findChild<QListView *>(QStringLiteral("recordList"));
    ASSERT_EQ(list->model()->rowCount(), 2);

    BrowseState &browse = model.browse();
    test::spinUntil([&] { return browse.isSearchReady(); });
    browse.setSearchText(QStringLiteral("spain"));
    test::spinUntil([&] { return browse.isSearchReady(); });
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Miles Davis – Sketches of Spain"));

    // A click in the list selects in the model; the model's selection shows in the list.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(browse.selectedRecordID(), samples::uuid(2));
    browse.setSearchText(QString());
    test::spinUntil([&] { return list->model()->rowCount() == 2; });
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data(RecordListModel::RecordIDRole).toUuid(), samples::uuid(2));
}
