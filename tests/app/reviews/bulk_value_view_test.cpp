/*
 * Runs the bulk value sheet against canned price replies, first from the main window's button to
 * the saved records, then with a save that is refused. The harness supplies the model and the fake
 * server, and its settle and drive calls move the work on between clicks. Replies are queued
 * before any fetch starts. The checks compare the sheet's labels and table with the model's
 * records, so a display that differs from the saved data is noticed.
 */
#include "value_review_fixture.h"

#include "app/reviews/bulk_value_view.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Returns null without recording a failure, so the tests check the pointers they can't be sure of.
template <typename T> T *child(QObject *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// Prefers a visible sheet among the top-level widgets and falls back to a descendant of the
// window, which may be hidden. Returns null if there is neither.
BulkValueView *openSheet(QWidget *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *sheet = qobject_cast<BulkValueView *>(widget); sheet && sheet->isVisible())
            return sheet;
    }
    return window->findChild<BulkValueView *>();
}

// In the real window: "Update Values" prepares, fetches and saves.
TEST(BulkValueView, TheSidebarButtonRunsAReviewAndSavesTheTickedValues)
{
    ValueHarness h;
    h.start();
    ASSERT_TRUE(h.addCopies(3));
    for (int n : {1, 2, 3})
        h.remote.server.addReply(statsPath(n), CannedReply::json(stats("15")));
    SleeveboxApp app(*h.model);
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    window->show();
    auto *button = child<QPushButton>(window, u"bulk-values-open"_s);
    ASSERT_TRUE(button);
    button->click();
    QCoreApplication::processEvents();
    BulkValueView *sheet = openSheet(window);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    auto *prepare = child<QPushButton>(sheet, u"bulk-values-prepare"_s);
    ASSERT_TRUE(prepare && prepare->isEnabled());
    prepare->click();
    ASSERT_TRUE(h.review().job());
    EXPECT_EQ(sheet->selectedID(), linkedCopy(1).id()) << "a new job selects its first entry";
    auto *fetch = child<QPushButton>(sheet, u"bulk-values-fetch"_s);
    EXPECT_EQ(fetch->text(), u"Fetch Values"_s);
    auto *save = child<QPushButton>(sheet, u"bulk-values-save"_s);
    EXPECT_FALSE(save->isEnabled());
    fetch->click();
    // The run starts within the click, so the button offers Pause before any reply has been
    // handled.
    EXPECT_EQ(fetch->text(), u"Pause"_s);
    EXPECT_FALSE(save->isEnabled());
    h.settle();
    EXPECT_EQ(child<QLabel>(sheet, u"bulk-values-progress-text"_s)->text(), u"3 / 3"_s);
    EXPECT_EQ(fetch->text(), u"Resume"_s);
    // The text is Resume but the button is off, as all three entries have been fetched and nothing
    // is left to look up.
    EXPECT_FALSE(fetch->isEnabled());
    auto *table = child<QTableView>(sheet, u"bulk-values-table"_s);
    EXPECT_EQ(table->model()->index(0, 3).data().toString(), u"Ready"_s);
    // Fetched entries start out ticked, so three replies give three selected without a click.
    EXPECT_EQ(child<QLabel>(sheet, u"bulk-values-count"_s)->text(), u"3 selected"_s);

    // Untick the third row: the runner takes it and the count follows.
    table->model()->setData(table->model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QLabel>(sheet, u"bulk-values-count"_s)->text(), u"2 selected"_s);

    save->click();
    EXPECT_TRUE(sheet->applying());
    h.remote.drive([&] { return !sheet->applying(); });
    // The canned reply of 15 ends up as the low value of the first copy. The third copy was
    // unticked, so its low value must still be empty.
    EXPECT_EQ(h.model->records()[0].value().low, Decimal::fromString(u"15"));
    EXPECT_FALSE(h.model->records()[2].value().low);
    EXPECT_EQ(table->model()->index(0, 3).data().toString(), u"Saved"_s);
    // A saved row shows what was saved: the recorded column and the detail
    // name the fetched value the copy now records.
    const QString fetched = table->model()->index(0, 5).data().toString();
    EXPECT_TRUE(fetched.contains(u"15"_s)) << fetched.toStdString();
    EXPECT_EQ(table->model()->index(0, 4).data().toString(), fetched);
    EXPECT_EQ(table->model()->index(2, 4).data().toString(), u"Not recorded"_s) << "an unsaved row is unchanged";
    // Delivers pending deleteLater calls first, so that a detail label that has been replaced
    // can't be the one found by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(child<QLabel>(sheet, u"bulk-values-detail-message"_s)->text(),
        u"Saved. Your recorded value is now "_s + fetched + u"."_s);
    // Two rows are saved and the third is unticked, so nothing remains selected.
    EXPECT_EQ(child<QLabel>(sheet, u"bulk-values-count"_s)->text(), u"0 selected"_s);
    EXPECT_EQ(child<QPushButton>(sheet, u"bulk-values-undo"_s)->toolTip(), u"Undo Update Recorded Values"_s);

    sheet->reject();
    EXPECT_FALSE(h.review().running());
}

// A refused save shows its own message in the sheet, not as the main window's alert.
TEST(BulkValueView, ARefusedSaveShowsItsMessageInTheSheetOnly)
{
    ValueHarness h;
    h.start();
    ASSERT_TRUE(h.addCopies(2));
    for (int n : {1, 2})
        h.remote.server.addReply(statsPath(n), CannedReply::json(stats("15")));
    h.prepare();
    // The fetch runs to its end before a sheet exists, so the sheet below opens on a job that is
    // already prepared and fetched.
    ValueReviewActions::of(*h.model).startBulkValueReview();
    h.settle();
    // Changes the second copy after the review took it, which is what makes the save refuse.
    h.model->updateRecordInBackground(linkedCopy(2).id(), [](RecordItem &copy) { copy.setTitle(u"Other"_s); });
    h.remote.drive([&] { return !h.model->isPreparingRecordChange(); });

    BulkValueView sheet(*h.model, CollectionReportScope::all);
    sheet.show();
    child<QPushButton>(&sheet, u"bulk-values-save"_s)->click();
    h.remote.drive([&] { return !sheet.applying(); });
    auto *message = child<QLabel>(&sheet, u"bulk-values-message"_s);
    EXPECT_TRUE(message->isVisible());
    // The message names the copy by the title the review took, Title 2, and not by its new title,
    // Other.
    EXPECT_TRUE(message->text().startsWith(u"Artist 2 - Title 2: The edition or recorded value changed."_s));
    EXPECT_FALSE(h.model->alert().has_value()) << "the main window shows no second alert";
    EXPECT_FALSE(child<QPushButton>(&sheet, u"bulk-values-retry-save"_s)->isVisible());
    EXPECT_EQ(h.review().ready().size(), 2) << "the entries stay ready and selected";
}

} // namespace
