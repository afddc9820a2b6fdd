/*
 * Tests collection backup and restore through the widgets a user meets: the File menu, the save
 * panel, the status button with its popover, and the backup menu. One test runs the whole shell;
 * the others build single widgets, most of them over the actions of a BackupFixture. Backups and
 * file checks finish on workers, so a test starts an action, polls with spinUntil until a flag or
 * a label changes, and asserts after that. Where a test needs a moment in the middle of a check,
 * it holds the worker with an atomic.
 */
#include "backup_fixture.h"

#include "app/backup/backup_menu.h"
#include "app/backup/backup_save_panel.h"
#include "app/backup/collection_backup_status_view.h"
#include "app/shell/shell_harness.h"
#include "core/covers/cover_art_cache.h"
#include "core/covers/cover_test_images.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// A backup reader that waits on the worker until `release` is set (or the
// read is cancelled), so a test can act while the backup is being checked.
BackupActions::BackupReader gatedReader(const std::atomic<bool> &release)
{
    // The flag is captured by reference, so it has to outlive the read. The stop token is watched
    // in the loop because a cancelled read would otherwise wait forever when nobody sets
    // `release`; it then goes on to readBackup as well.
    return [&release](const QString &file, const QList<RecordItem> &known, std::stop_token stop) {
        while (!release && !stop.stop_requested())
            std::this_thread::yield();
        return BackupActions::readBackup(file, known, stop);
    };
}

// Gathers the text of the labels at any depth, hidden ones included. A `contains` check on the
// result therefore proves that a label carries the text, not that it is on screen.
QStringList texts(QWidget *root)
{
    QStringList result;
    for (QLabel *label : root->findChildren<QLabel *>())
        result.append(label->text());
    return result;
}

// The road in the real window: File → Back Up Collection → JSON Backup, then
// the status bar's button tells that the backup was verified.
TEST(BackupWindow, JsonBackupFromTheFileMenuShowsAsVerifiedInTheStatusBar)
{
    ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    QTemporaryDir elsewhere;
    const QString destination = elsewhere.filePath(u"backup.json"_s);
    // The save panel is replaced by a fixed answer and the cover reader reports an empty set at
    // once, so the backup runs through without waiting for a person or for covers.
    h.model().backup().setSavePanel([&](CollectionBackupFormat) { return std::optional<QString>(destination); });
    h.model().backup().setCoverReader([](const QList<QUrl> &, auto done) { done(BackupActions::Covers {}); });
    MainWindow *window = app.openMainWindow();
    window->resize(1600, 1000);
    window->show();

    auto *button = window->findChild<CollectionBackupStatusButton *>(u"collection-backup-status-button"_s);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"No verified backup"_s);
    QMenu *file = window->menuBar()->findChild<QMenu *>(u"menu-file"_s);
    ASSERT_TRUE(file);
    auto *backUp = window->findChild<QMenu *>(u"menu-back-up-collection"_s);
    ASSERT_TRUE(backUp);
    // A submenu sits in its parent as its menuAction. Finding that action among File's own proves
    // the place of the menu, which the lookup by name in the whole window does not.
    EXPECT_TRUE(file->actions().contains(backUp->menuAction()));
    QStringList kinds;
    for (QAction *action : backUp->actions())
        kinds.append(action->text());
    EXPECT_EQ(kinds, (QStringList { u"Archive Backup"_s, u"JSON Backup"_s, u"CSV Backup"_s, u"Markdown Backup"_s }));
    backUp->findChild<QAction *>(u"backUp-json"_s)->trigger();
    // The message and the button are read straight after this wait, so both must be up to date by
    // the time isBackingUp turns false.
    ASSERT_TRUE(spinUntil([&] { return !h.model().backup().isBackingUp(); }));
    EXPECT_EQ(h.model().statusMessage(), u"Complete library backup saved and verified."_s);
    EXPECT_EQ(button->text(), u"Backup last verified"_s);

    button->click();
    ASSERT_TRUE(button->isPresented());
    auto *view = button->popover()->findChild<CollectionBackupStatusView *>(u"collection-backup-status"_s);
    ASSERT_TRUE(view);
    const QStringList shown = texts(view);
    EXPECT_TRUE(shown.contains(u"backup.json"_s));
    EXPECT_TRUE(shown.contains(u"Owned: 1 · Wantlist: 0 · Sales: 0 · Loans: 0"_s)) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(shown.contains(u"No local snapshot has been verified."_s));

    // Deleted afterwards: the button and the row say so.
    button->click();
    // The click above closes the popover, so the file disappears while nothing is shown and the
    // next click counts as a fresh opening.
    QFile::remove(destination);
    button->click(); // opening the popup looks at the file again, on a worker
    EXPECT_TRUE(spinUntil([&] { return button->text() == u"Backup no longer verified"_s; }));
}

TEST(BackupWindow, RowsShowTheReceiptsCoversAndSharedArtworkLines)
{
    BackupFixture f;
    BackupVerification receipt;
    // Nothing is ever written at this path, so the check of the accepted receipt finds no file and
    // the status turns stale.
    receipt.path = f.elsewhere.filePath(u"gone.json"_s);
    receipt.unavailableCovers = 3;
    // Seven digits show that the count is printed plainly: the row below must read 1234567,
    // without group separators.
    receipt.records = 1234567;
    bool kept = false;
    f.actions().status().acceptPortable(receipt, [&](bool) { kept = true; });
    ASSERT_TRUE(spinUntil([&] { return kept; }));
    // A failure after an accepted receipt does not replace it: the view has to show the error text
    // and the receipt's counts together.
    f.actions().status().failPortable(u"Damaged."_s);
    ASSERT_TRUE(spinUntil([&] { return f.actions().status().portableIsStale(); }));
    CollectionBackupStatusView view(f.actions().status());
    const QStringList shown = texts(&view);
    EXPECT_TRUE(shown.contains(u"3 remote covers were not cached. Their links are included."_s));
    EXPECT_TRUE(shown.contains(u"Damaged."_s));
    EXPECT_TRUE(shown.contains(u"Owned: 1234567 · Wantlist: 0 · Sales: 0 · Loans: 0"_s));
    EXPECT_TRUE(shown.contains(u"This file was changed, moved or deleted after it was verified."_s));
    // Only a portable receipt was handed in, so the line about shared artwork must stay away.
    EXPECT_FALSE(shown.contains(u"Requires the shared Backups/Artwork folder. Not a separate copy of your library."_s));
}

// The status view and its button draw from what the status knows: showing
// them never waits for the file system, which answers on a worker.
TEST(BackupWindow, ShowingTheStatusMakesNoFileSystemCallOnTheMainThread)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    f.backUp();
    CollectionBackupStatus &status = f.actions().status();
    ASSERT_TRUE(status.portable());
    // Any check begun with the real stamp reader has to end before the reader is swapped, so that
    // the counters below see only calls made from here on.
    ASSERT_TRUE(spinUntil([&] { return !status.checkingPortableFile(); }));

    // Static storage lets the reader use these without capturing them and keeps them alive if a
    // failed ASSERT leaves the test while a worker is still inside the reader.
    static std::atomic<bool> release = false;
    static std::atomic<int> calls = 0;
    static std::atomic<int> onMainThread = 0;
    // The init-capture runs here, on the main thread. Asked inside the reader, currentThread gives
    // whichever thread makes the call, and the two are compared.
    status.setStampReader([main = QThread::currentThread()](const QString &file) {
        ++calls;
        if (QThread::currentThread() == main)
            ++onMainThread;
        // Holds the answer back until the test has looked at the widgets. A call on the main
        // thread would hang here, because that same thread sets `release` further down.
        while (!release)
            std::this_thread::yield();
        return FileStamp::read(file);
    });
    // With the file gone before the widgets exist, the last known state and the disk disagree, so
    // a widget that looked at the disk itself would give itself away.
    QFile::remove(f.destination);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new CollectionBackupStatusButton(status, &window);
    auto *view = new CollectionBackupStatusView(status, &window);
    layout->addWidget(button);
    layout->addWidget(view);
    window.show();
    button->click();
    view->redraw();
    button->redraw();
    // The last known state meanwhile.
    EXPECT_EQ(button->text(), u"Backup last verified"_s);
    EXPECT_FALSE(texts(view).contains(u"This file was changed, moved or deleted after it was verified."_s));
    // Proves that a check really reached the reader; without this, the zero expected at the end
    // could also mean that nobody asked.
    ASSERT_TRUE(spinUntil([&] { return calls >= 1; }));

    release = true;
    ASSERT_TRUE(spinUntil([&] { return button->text() == u"Backup no longer verified"_s; }));
    EXPECT_TRUE(spinUntil(
        [&] { return texts(view).contains(u"This file was changed, moved or deleted after it was verified."_s); }));
    // The main-thread count is final only when no check is running any more.
    ASSERT_TRUE(spinUntil([&] { return !status.checkingPortableFile(); }));
    EXPECT_EQ(onMainThread, 0);
}

// The panel adds the kind's extension to any typed name before it asks about
// replacing a file, and shows the privacy line itself.
TEST(BackupWindow, TheSavePanelAddsTheKindsExtensionAndShowsThePrivacyLine)
{
    QTemporaryDir dir;
    for (const auto format : collectionBackupFormats) {
        BackupSavePanel panel(format);
        panel.setDirectory(dir.path());
        // A child widget reports isVisible only when its parents are shown, so the panel has to be
        // open before the note is tested.
        panel.show();
        ASSERT_TRUE(panel.privacyNote());
        EXPECT_TRUE(panel.privacyNote()->isVisible());
        EXPECT_EQ(panel.privacyNote()->text(),
            u"Complete library, including private notes, prices, sales and loans. Keep this file private."_s);
        auto *name = panel.findChild<QLineEdit *>(u"fileNameEdit"_s);
        ASSERT_TRUE(name);
        // The dots make the name look as if it already ended in an extension. The kind's own must
        // be appended after "16", not put in its place.
        name->setText(u"Backup 2026.12.16"_s);
        panel.accept();
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        ASSERT_EQ(panel.selectedFiles().size(), 1);
        EXPECT_EQ(panel.selectedFiles().constFirst(), dir.filePath(u"Backup 2026.12.16."_s + fileExtension(format)));
    }
}

TEST(BackupWindow, ClearCollectionWithCopiesOnLoanIsRefusedBeforeTheQuestion)
{
    BackupFixture f;
    const RecordItem lent = samples::copy(1);
    LibraryDocument document = f.model().libraryDocument();
    document.setRecords({ lent });
    // The loan is written straight into the document and names the copy that is also in the
    // records, which is the state that has to block clearing.
    document.setLoans({ RecordLoan(samples::uuid(60), lent, u"Alex"_s, Timestamp(700000500), {}, {}, {}) });
    ASSERT_TRUE(commit(f.h, document));
    QWidget window;
    BackupMenu menu(f.model(), &window);
    menu.setConfirmer(&f.confirmer);
    QAction *clear = menu.clearAction();
    ASSERT_TRUE(clear);
    clear->trigger();
    f.h.waitForChange();
    // An empty list of questions shows that the refusal came before the confirmer was consulted,
    // not after an answer.
    EXPECT_TRUE(f.confirmer.asked.isEmpty());
    EXPECT_EQ(f.alertTitle(), u"Copies are on loan"_s);
    EXPECT_EQ(f.model().records().size(), 1);
}

TEST(BackupWindow, RestoreEntryReadsCheckingWhileABackupIsCheckedAndCanBeCancelled)
{
    BackupFixture f({ samples::copy(1) });
    QWidget window;
    BackupMenu menu(f.model(), &window);
    const QString path = f.elsewhere.filePath(u"b.json"_s);
    // write returns something only on failure, so ASSERT_FALSE means that the file was written.
    ASSERT_FALSE(CollectionBackup(samples::documentOf({}), {}, Timestamp(1)).write(path, CollectionBackupFormat::json));
    std::atomic<bool> release = false;
    // The outer optional tells whether the callback came, the inner one what it brought. An answer
    // that holds an empty inner value means that the call was made without a backup.
    std::optional<std::optional<CollectionBackup>> answer;
    f.actions().prepareCollectionRestore(
        path, gatedReader(release), [&](std::optional<CollectionBackup> backup) { answer = backup; });
    EXPECT_EQ(menu.restoreAction()->text(), u"Checking backup..."_s);
    EXPECT_TRUE(menu.cancelCheckAction()->isVisible());
    // `release` stays false in this test, so the stop token is the worker's only way out. The menu
    // must read normally at once, before the callback has been waited for.
    menu.cancelCheckAction()->trigger();
    EXPECT_FALSE(f.actions().isPreparingRestore());
    EXPECT_EQ(menu.restoreAction()->text(), u"Restore Collection…"_s);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(f.model().alert());
}

TEST(BackupWindow, EditWhileTheBackupIsReadAsksToChooseItAgain)
{
    BackupFixture f({ samples::copy(1) });
    const QString path = f.elsewhere.filePath(u"b.json"_s);
    ASSERT_FALSE(CollectionBackup(samples::documentOf({}), {}, Timestamp(1)).write(path, CollectionBackupFormat::json));
    std::atomic<bool> release = false;
    std::optional<std::optional<CollectionBackup>> answer;
    f.actions().prepareCollectionRestore(
        path, gatedReader(release), [&](std::optional<CollectionBackup> backup) { answer = backup; });
    // The edit has to be saved while the gate still holds the reader. With `release` set first,
    // the read could finish against an unchanged library and the restore would be prepared.
    ASSERT_TRUE(f.h.addRecord(2));
    release = true;
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(f.alertTitle(), u"Collection changed"_s);
    EXPECT_FALSE(f.actions().hasPreparedRestore());
}

TEST(BackupWindow, RestoredCoversGoBackIntoTheCoverCache)
{
    BackupFixture f({ samples::copy(1) });
    const QByteArray png = pngImage(2, 2);
    const QString url = u"https://coverartarchive.org/release/9/front.jpg"_s;
    const QString path = f.elsewhere.filePath(u"b.json"_s);
    RecordItem covered = samples::copy(9);
    covered.setCoverArtURL(QUrl(url));
    // The URL joins the parts: the record carries it, the backup's covers are keyed by it, and the
    // cache is asked with it at the end.
    ASSERT_FALSE(CollectionBackup(samples::documentOf({ covered }), { { url, png } }, Timestamp(1))
                     .write(path, CollectionBackupFormat::json));
    ASSERT_TRUE(f.restore(path));
    // The cache does its disk work in the background, so it is waited for before the bytes are
    // compared.
    f.model().coverCache().waitForDiskWork();
    EXPECT_EQ(f.model().coverCache().cachedData(QUrl(url)), png);
    EXPECT_FALSE(f.model().alert());
}

} // namespace
