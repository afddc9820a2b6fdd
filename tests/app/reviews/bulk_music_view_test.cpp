/*
 * Drives the bulk music review sheet through its widgets and checks both what the sheet shows and
 * what the review behind it records. Clicks go in through widgets found by object name, the view
 * hands them to the BulkMusicReview reached through the model, and results are read back from job
 * entries, labels and the library records. Much of the work ends on a later turn of the event
 * loop, so the tests wait with spinUntil before they check. A job has to be prepared before it is
 * started, and fetched before it is applied.
 */
#include "app/browser/browse_state.h"
#include "app/model/app_model_edits_support.h"
#include "app/reviews/bulk_music_review.h"
#include "app/reviews/bulk_music_view.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/workspace/music_data_actions.h"
#include "core/reviews/bulk_music_samples.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;
using namespace sleevebox::test;

namespace {

using EntryStatus = BulkMusicEntry::Status;

// Searches the whole subtree for an object that matches both the name and the type T. A miss is
// recorded as a failure but null is still returned, so a test that must stop there needs its own
// ASSERT_TRUE before it uses the pointer.
template <typename T = QWidget> T *child(QObject *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

// Answers each request at once with the edition's data.
void answerAll(const RecordItem &record, LookupSource, const Cancellation &, RemoteCallback<MusicMetadata> done)
{
    const qint64 release = record.discogsReleaseID().value_or(0);
    // Queued, so done runs from the event loop after this function has returned. Both captures are
    // by value because the parameters no longer exist by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, release] { done(fetchedMusic(release)); }, Qt::QueuedConnection);
}

// A started model holding three linked copies, with a visible view over all of them. The view is
// declared after the harness and so is destroyed first, while the model it was built on still
// exists.
struct ViewFixture {
    ModelHarness harness;
    std::unique_ptr<BulkMusicView> view;

    ViewFixture()
    {
        AppModel &model = harness.start();
        LibraryDocument document = model.libraryDocument();
        document.setRecords(linkedCopies(3));
        // ASSERT macros return from the function and can't be used in a constructor, so a failed
        // commit is only recorded here and the set-up goes on.
        EXPECT_TRUE(commit(harness, document));
        view = std::make_unique<BulkMusicView>(model, CollectionReportScope::all);
        view->show();
        spinUntil([&] { return review().loaded(); });
    }

    AppModel &model() { return *harness.model; }
    BulkMusicReview &review() { return model().musicData().musicReview(); }
    // Says nothing about whether a job exists, so a wait for a preparation has to test job() as
    // well.
    bool settled() { return !review().saving() && !review().running(); }

    // Leaves a job whose three entries have been answered by answerAll. A failed ASSERT in here
    // ends this helper only, and the calling test carries on.
    void prepareAndFetch()
    {
        child<QPushButton>(view.get(), u"Prepare Review"_s)->click();
        ASSERT_TRUE(spinUntil([&] { return review().job() && settled(); }));
        ASSERT_TRUE(review().start(answerAll));
        ASSERT_TRUE(spinUntil([&] { return settled(); }));
    }
};

} // namespace

TEST(BulkMusicView, PreparingShowsTheJobWithItsFirstCopySelected)
{
    ViewFixture f;
    auto *prepare = child<QPushButton>(f.view.get(), u"Prepare Review"_s);
    EXPECT_TRUE(prepare->isEnabled());
    prepare->click();
    ASSERT_TRUE(spinUntil([&] { return f.review().job() && f.settled(); }));
    EXPECT_EQ(f.view->selectedID(), uuid(1));
    auto *table = child<QTableView>(f.view.get(), u"review-table"_s);
    // Watches the model for the rest of the test, so the changes made by fetching and ticking are
    // checked too. In Warning mode a broken model rule is logged and does not fail the test.
    QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(table->model()->index(1, 2).data().toString(), u"Waiting"_s);
    EXPECT_EQ(child<QLabel>(f.view.get(), u"review-progress-text"_s)->text(), u"0 / 3"_s);
    EXPECT_EQ(child<QPushButton>(f.view.get(), u"fetch-button"_s)->text(), u"Fetch Previews"_s);
    EXPECT_EQ(child<QLabel>(f.view.get(), u"ready-count"_s)->text(), u"0 copies ready"_s);

    // Started on the review and not with the fetch button, so that the canned answers are used for
    // the lookups.
    ASSERT_TRUE(f.review().start(answerAll));
    ASSERT_TRUE(spinUntil([&] { return f.settled(); }));
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), u"Ready to review"_s);
    EXPECT_EQ(child<QLabel>(f.view.get(), u"ready-count"_s)->text(), u"3 copies ready"_s);
    // The label stays at Resume after a run, even though all three entries have been answered.
    EXPECT_EQ(child<QPushButton>(f.view.get(), u"fetch-button"_s)->text(), u"Resume"_s);
    // The detail of the first copy: its fillable fields, ticked.
    auto *genres = child<QCheckBox>(f.view.get(), u"Genres"_s);
    ASSERT_TRUE(genres);
    EXPECT_TRUE(genres->isChecked());
    EXPECT_FALSE(f.view->findChild<QCheckBox *>(u"Styles"_s)) << "the copy has styles";
    // The click changes the job and not just the box, so the test waits for the review to settle
    // before it reads the entry's fields.
    genres->click();
    ASSERT_TRUE(spinUntil([&] { return f.settled(); }));
    EXPECT_FALSE(f.review().job()->entries[0].fields.contains(MusicMetadataField::genres));
    // The box is looked up again, so the check holds even if the detail was rebuilt when the job
    // changed.
    EXPECT_FALSE(child<QCheckBox>(f.view.get(), u"Genres"_s)->isChecked());
}

TEST(BulkMusicView, ApplyingWritesTheCopiesAndMarksThemApplied)
{
    ViewFixture f;
    f.prepareAndFetch();
    auto *apply = child<QPushButton>(f.view.get(), u"Apply Selected Changes"_s);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    // Applying has begun by the time the click returns. Without this check the wait below could
    // pass at once without anything having been applied.
    EXPECT_TRUE(f.view->applying());
    ASSERT_TRUE(spinUntil([&] { return !f.view->applying(); }));
    // The second copy is checked because the first is the selected one: applying covers the ready
    // entries and not just the selection.
    EXPECT_EQ(f.model().records()[1].music().genres(), QStringList { u"Jazz"_s });
    EXPECT_EQ(f.review().job()->entries[1].status, EntryStatus::applied);
    EXPECT_EQ(child<QLabel>(f.view.get(), u"ready-count"_s)->text(), u"0 copies ready"_s);
    EXPECT_TRUE(f.view->message().isEmpty());
    auto *table = child<QTableView>(f.view.get(), u"review-table"_s);
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), u"Applied"_s);
    EXPECT_FALSE(child<QCheckBox>(f.view.get(), u"Genres"_s)->isEnabled());
}

TEST(BulkMusicView, ARefusedApplyShowsItsOwnMessageAndNotTheWindowsAlert)
{
    ViewFixture f;
    f.prepareAndFetch();
    // The second copy's music data changes after the review took it.
    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    MusicMetadata edited = records[1].music();
    edited.setStyles({ u"Cool Jazz"_s });
    records[1].setMusic(edited);
    document.setRecords(records);
    ASSERT_TRUE(commit(f.harness, document));
    // Taken after the edit to the second copy, so the comparison below shows that the refusal left
    // the first and third copies unwritten as well.
    const QList<RecordItem> before = f.model().records();

    child<QPushButton>(f.view.get(), u"Apply Selected Changes"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !f.view->applying(); }));
    EXPECT_EQ(f.view->message(),
        u"A selected record or its music metadata changed. No changes were applied. Start a new review to use the "
        "current collection."_s);
    EXPECT_FALSE(f.model().alert()) << "shown in the sheet only";
    EXPECT_FALSE(child<QPushButton>(f.view.get(), u"Retry Save"_s)->isVisible());
    EXPECT_EQ(f.model().records(), before);
    EXPECT_EQ(f.review().ready().size(), 3) << "the entries stay ready";
}

TEST(BulkMusicView, ClosingPausesTheRunAndDiscardingShowsTheSetUpAgain)
{
    ViewFixture f;
    child<QPushButton>(f.view.get(), u"Prepare Review"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return f.review().job() && f.settled(); }));
    // Keeps the callback of the open request, so the run stays unfinished until it is cancelled.
    // It is captured by reference and has to outlive the run.
    RemoteCallback<MusicMetadata> held;
    ASSERT_TRUE(f.review().start(
        [&held](const RecordItem &, LookupSource, const Cancellation &cancel, RemoteCallback<MusicMetadata> done) {
            held = done;
            cancel.onCancel([&held] {
                // Empties held before the callback runs, so a repeated cancel finds nothing left
                // to call.
                if (auto callback = std::exchange(held, {}))
                    callback(RemoteError::cancelled());
            });
        }));
    ASSERT_TRUE(spinUntil([&] { return bool(held); }));
    EXPECT_EQ(child<QPushButton>(f.view.get(), u"fetch-button"_s)->text(), u"Pause"_s);
    EXPECT_FALSE(child<QPushButton>(f.view.get(), u"New Review"_s)->isEnabled());
    f.view->reject();
    // The held request is answered only on cancel, so reaching a settled state shows that closing
    // the sheet cancelled it.
    ASSERT_TRUE(spinUntil([&] { return f.settled(); }));
    // A cancelled lookup goes back to pending without a message instead of counting as failed.
    EXPECT_EQ(f.review().job()->entries[0].status, EntryStatus::pending);
    EXPECT_TRUE(f.review().job()->entries[0].message.isEmpty());

    f.view->show();
    child<QPushButton>(f.view.get(), u"New Review"_s)->click();
    // The confirmation must open without blocking: the click has to return while the question is
    // still unanswered, or the test could not reach the box.
    auto *confirmation = f.view->findChild<QMessageBox *>(u"discard-confirmation"_s);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->text(), u"Discard this saved review?"_s);
    child<QPushButton>(confirmation, u"Discard Review"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !f.review().job() && f.settled(); }));
    EXPECT_FALSE(f.view->selectedID());
    EXPECT_TRUE(child<QPushButton>(f.view.get(), u"Prepare Review"_s)->isVisible());
    EXPECT_EQ(f.view->scope(), CollectionReportScope::all);
}

TEST(BulkMusicView, TheSidebarOpensTheSheetOnTheMatchingCopies)
{
    ModelHarness harness;
    AppModel &model = harness.start();
    SleeveboxApp app(model);
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    window->show();
    auto *button = child<QPushButton>(window, u"music-review-button"_s);
    ASSERT_TRUE(button);
    button->click();
    QCoreApplication::processEvents();
    BulkMusicView *sheet = window->musicReviewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The sidebar opens the sheet on the filtered copies, where the fixture above asks for all.
    EXPECT_EQ(sheet->scope(), CollectionReportScope::filtered);
    EXPECT_FALSE(child<QPushButton>(sheet, u"Prepare Review"_s)->isEnabled()) << "no copies";
    // A second click while the sheet is open keeps the same sheet and does not make another.
    button->click();
    EXPECT_EQ(window->musicReviewSheet(), sheet);
    sheet->reject();
    spinUntil([&] {
        // Delivers pending deleteLater calls explicitly, as processing ordinary events at this
        // loop level would leave them waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !window->musicReviewSheet();
    });
    EXPECT_FALSE(window->musicReviewSheet());
}
