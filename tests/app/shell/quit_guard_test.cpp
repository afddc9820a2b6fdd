/*
 * Checks when the application may end and when it must stay open because work is pending. A test
 * starts the harness, brings the model into a state, asks to quit by the action, a window close, a
 * direct request or the end of the session, then reads h.exits and h.warnings, which the harness
 * fills instead of ending the process or blocking on a box. The pending work is a record change, a
 * scan queue write or an import preview save. These run on after the call that starts them, so
 * tests wait for them before asking again.
 */
#include "shell_harness.h"

#include "app/imports/discogs_import_review.h"
#include "core/capture/scan_queue.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "support/fixture_server.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// Has the form in which the harness records a box: text, informative text and button labels joined
// by bars. Comparing with it therefore checks the buttons too; a second one would add a comma and
// its label after Keep Open.
const QString warning = QStringLiteral(
    "Unsaved collection, scan queue or import progress|Wait for the save to finish. If saving failed, retry or "
    "explicitly discard the pending work in its window before quitting.|Keep Open");

} // namespace

TEST(QuitGuard, QuitWhileIdleEndsAtOnceWithoutAWarning)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));

    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 1);
    EXPECT_TRUE(h.warnings.isEmpty());
}

TEST(QuitGuard, QuitWhileAChangeIsPreparedWarnsAndKeepsRunning)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));

    // Returns while the change is still being prepared; no wait may come before the quit, or there
    // would be nothing left to guard.
    h.startChange();
    ASSERT_TRUE(h.model().isPreparingRecordChange());
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 0);
    EXPECT_EQ(h.warnings, QStringList { warning });
    EXPECT_TRUE(window->isVisible());

    // Once the save has finished, a new quit succeeds.
    h.models.waitForChange();
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 1);
    // Still the one warning from the refused quit, so the second quit asked nothing.
    EXPECT_EQ(h.warnings.size(), 1);
}

TEST(QuitGuard, ClosingTheLastWindowIsAQuitAndMayBeRefused)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *first = app.openMainWindow();
    MainWindow *second = app.openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));
    h.startChange();

    // Another window stays open: closing this one is no quit.
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(h.warnings.isEmpty());

    // Now the last window, so closing it counts as a quit. The refusal shows as close() returning
    // false and the window staying on screen.
    EXPECT_FALSE(first->close());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(h.warnings, QStringList { warning });
    EXPECT_EQ(h.exits, 0);

    h.models.waitForChange();
    EXPECT_TRUE(first->close());
    EXPECT_EQ(h.exits, 1);
}

TEST(QuitGuard, BeforeAnyMainWindowWasShownTheProcessEndsAtOnce)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    h.startChange();
    ASSERT_TRUE(h.model().isPreparingRecordChange());

    // The same pending change that stops a quit elsewhere does not stop this one, because no main
    // window has been opened.
    EXPECT_TRUE(app.requestQuit());
    EXPECT_EQ(h.exits, 1);
    EXPECT_TRUE(h.warnings.isEmpty());
    // The exit was merely counted, so the change may still be running and is allowed to finish
    // before the harness is destroyed.
    h.models.waitForChange();
}

TEST(QuitGuard, TheWarningHasOneButton)
{
    auto box = QuitGuard::makeWarning();
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("Keep Open"));
    EXPECT_EQ(box->text(), QStringLiteral("Unsaved collection, scan queue or import progress"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

TEST(QuitGuard, TheSessionEndingIsRefusedLikeQuit)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    app.openMainWindow();
    // The argument says whether the user may be asked. The call gives an answer and ends nothing
    // itself: exits is still 0 at the end of the test, although this call returns true.
    EXPECT_TRUE(app.sessionMayEnd(true));
    ASSERT_TRUE(h.models.addRecord(1));
    h.startChange();
    EXPECT_FALSE(app.sessionMayEnd(false));
    EXPECT_TRUE(h.warnings.isEmpty()); // the session gave no leave to ask
    EXPECT_FALSE(app.sessionMayEnd(true));
    EXPECT_EQ(h.warnings, QStringList { warning });
    EXPECT_EQ(h.exits, 0);
    h.models.waitForChange();
}

TEST(QuitGuard, QuitFromARecordDetailsWindowIsGuardedToo)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    app.openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));
    RecordDetailsWindow *details = app.openRecordDetails(h.model().records().first().id());
    h.startChange();
    // Looked up inside the details window, so the quit goes through that window's own action and
    // not the main window's.
    details->findChild<QAction *>(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.warnings, QStringList { warning });
    EXPECT_EQ(h.exits, 0);
    h.models.waitForChange();
}

TEST(QuitGuard, ScansNotYetInTheQueueFileKeepTheApplicationOpen)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    ScanQueue &queue = h.model().scanQueue();
    queue.setPaused(true);
    queue.load();
    // The queue file is read and written off the main thread.
    const auto fileWorkDone = [&queue] { return !queue.hasPendingFileWork(); };
    // The load has to be finished before the first capture, and that capture written before the
    // file is touched from outside, so that the later failure has one cause.
    ASSERT_TRUE(test::processEventsUntil(fileWorkDone));
    ASSERT_TRUE(queue.capture(QStringLiteral("5099902894225")));
    ASSERT_TRUE(test::processEventsUntil(fileWorkDone));
    ASSERT_FALSE(queue.hasUnsavedChanges());

    // Another instance rewrote the file: the next capture stays in memory only.
    QFile file(queue.path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\n");
    file.close();
    EXPECT_TRUE(queue.capture(QStringLiteral("12345670")));
    // No events have been processed since the capture, so this sees the state before the result of
    // the write is known.
    EXPECT_TRUE(queue.hasUnsavedChanges()) << "a capture counts as unsaved until its write is done";
    ASSERT_TRUE(test::processEventsUntil(fileWorkDone));
    ASSERT_TRUE(queue.persistenceError());
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 0);
    EXPECT_EQ(h.warnings, QStringList { warning });

    queue.discardUnsavedChanges();
    // Discarding may start file work as well, so the queue is checked after that has ended.
    ASSERT_TRUE(test::processEventsUntil(fileWorkDone));
    ASSERT_FALSE(queue.hasUnsavedChanges());
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 1);
}

namespace {

// A fatal assertion leaves just the function it stands in, so after a timeout here the calling
// test still goes on.
void settlePreview(const DiscogsImportReview &review)
{
    ASSERT_TRUE(test::processEventsUntil([&review] { return !review.saving(); }));
}

// The application's preview, read (there is no file yet) and ready to save.
DiscogsImportReview &restoredPreview(test::ShellHarness &h)
{
    DiscogsImportReview &review = h.model().discogsImportReview();
    review.restore(h.model().libraryDocument());
    settlePreview(review);
    return review;
}

} // namespace

TEST(QuitGuard, QuittingWhileTheImportPreviewIsSavedAsks)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    DiscogsImportReview &review = restoredPreview(h);

    review.setReviewMusic(false);
    review.persistChoices();
    // Makes sure the quit below meets a save in progress and not one already done.
    ASSERT_TRUE(review.saving());
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 0);
    EXPECT_EQ(h.warnings, QStringList { warning });

    settlePreview(review);
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 1);
}

TEST(QuitGuard, APreviewThatCannotBeSavedMayBeLeftAndTheLastGoodOneComesBack)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    DiscogsImportReview &review = restoredPreview(h);
    review.setReviewMusic(false);
    review.persistChoices();
    settlePreview(review);
    ASSERT_FALSE(review.saveError());

    // A state the file refuses: every later save fails the same way.
    review.setLink(QUuid::createUuid(), QUuid::createUuid());
    // Differs from the value saved before. Had the refused state reached the file, the restored
    // preview would show true and a link instead of false and none.
    review.setReviewMusic(true);
    review.persistChoices();
    settlePreview(review);
    ASSERT_TRUE(review.saveError());

    // Keep Open first, then Quit Anyway.
    QStringList clicks { QStringLiteral("Keep Open"), QStringLiteral("Quit Anyway") };
    QStringList shown;
    // Replaces the harness's presenter, so these warnings go to shown and h.warnings stays empty.
    // The locals are captured by reference, so the quits must happen while they are in scope.
    app.quitGuard().setPresenter([&](QMessageBox &box) {
        QStringList buttons;
        for (QAbstractButton *button : box.buttons())
            buttons.append(button->text());
        shown.append(buttons.join(u','));
        EXPECT_TRUE(box.informativeText().startsWith(*review.saveError()));
        // Takes one answer for each warning: the first quit gets Keep Open, the second Quit
        // Anyway. A third warning would find the list empty.
        const QString wanted = clicks.takeFirst();
        for (QAbstractButton *button : box.buttons()) {
            if (button->text() == wanted)
                button->click();
        }
    });
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 0);
    window->action(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(h.exits, 1);
    EXPECT_EQ(shown, QStringList(2, QStringLiteral("Keep Open,Quit Anyway")));

    // The next start finds the last good preview.
    DiscogsImportReview next(review.path(), h.model().clock());
    next.restore(h.model().libraryDocument());
    settlePreview(next);
    EXPECT_FALSE(next.saveError());
    EXPECT_FALSE(next.reviewMusic());
    EXPECT_TRUE(next.links().isEmpty());
}
