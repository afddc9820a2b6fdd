/*
 * Tests the currency, records and backup pages of the Settings window, each over a fresh model
 * from the settings fixture. Buttons and menu actions are triggered directly, and the outcome is
 * read from both the page and the model. Questions go to a fake confirmer and revealed files to a
 * fake viewer, so no dialog opens. The backup tests replace the save panel and the readers with
 * callbacks that hold the work in progress, which lets the locked state be checked before the work
 * is let go.
 */
#include "settings_fixture.h"

#include "app/backup/backup_actions.h"
#include "app/settings/backup_settings_page.h"
#include "app/settings/currency_settings_page.h"
#include "app/settings/records_settings_page.h"
#include "core/library/record_loan.h"
#include "core/store/library_store.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(CurrencySettingsPage, ACodeIsShownWithTheLocalesNameOrBare)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale danish(QLocale::Danish, QLocale::Denmark);
    EXPECT_EQ(CurrencySettingsPage::currencyLabel(u"DKK"_s, english), u"DKK - Danish Krone"_s);
    // The name is written in the given locale's own way: English gives "Euro" in the menu test
    // below, Danish gives "euro".
    EXPECT_EQ(CurrencySettingsPage::currencyLabel(u"EUR"_s, danish), u"EUR - euro"_s);
    // A code without a name, one with a digit and one of four letters come back as typed, with no
    // dash and no empty name.
    for (const QString &unnamed : { u"QQQ"_s, u"E1R"_s, u"EURO"_s })
        EXPECT_EQ(CurrencySettingsPage::currencyLabel(unnamed, english), unnamed);
}

TEST(CurrencySettingsPage, TheMenuShowsAndWritesTheDefaultPaidCurrency)
{
    SettingsFixture f;
    FullWidthMenu *menu = f.window->currencyPage()->defaultPaidCurrencyMenu();
    EXPECT_EQ(menu->value(), u"EUR - Euro"_s);
    // A title missing from the menu makes this false and ends the test, so a changed label is not
    // mistaken for a failed write.
    ASSERT_TRUE(chooseTitled(menu, u"DKK - Danish Krone"_s));
    EXPECT_EQ(f.model().defaultPaidCurrency(), u"DKK"_s);
    EXPECT_EQ(menu->value(), u"DKK - Danish Krone"_s);
}

TEST(RecordsSettings, WithNoCopiesTheCountIsZeroAndClearingIsOff)
{
    SettingsFixture f;
    RecordsSettingsPage *page = f.window->recordsPage();
    EXPECT_EQ(page->recordCount()->text(), u"0"_s);
    EXPECT_FALSE(page->clearButton()->isEnabled());
    // The window is never shown here, so isVisible() would be false for every widget.
    // isVisibleTo() tells whether the button would appear along with its page.
    EXPECT_FALSE(page->showRecoveryFilesButton()->isVisibleTo(page));
}

TEST(RecordsSettings, CancelInTheConfirmationChangesNothing)
{
    SettingsFixture f;
    ASSERT_TRUE(seed(f.h, { makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s) }));
    RecordsSettingsPage *page = f.window->recordsPage();
    EXPECT_EQ(page->recordCount()->text(), u"2"_s);
    ASSERT_TRUE(page->clearButton()->isEnabled());

    f.confirmer.answer = false;
    page->clearButton()->click();
    // Nothing should change after a refusal. The wait gives a clearing started by mistake time to
    // land before the records are counted.
    f.h.waitForChange();
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked.first().text, u"Clear the collection?"_s);
    EXPECT_EQ(f.confirmer.asked.first().informativeText,
        u"This removes Sleevebox's local collection database. It does not change any external accounts."_s);
    EXPECT_EQ(f.confirmer.asked.first().confirmLabel, u"Clear Collection"_s);
    EXPECT_TRUE(f.confirmer.asked.first().destructive);
    EXPECT_EQ(f.model().records().size(), 2);

    // The same page is asked again and the answer is now yes, which shows that a refusal leaves
    // the button usable. The count falls from 2 to 0 and the button switches off.
    f.confirmer.answer = true;
    page->clearButton()->click();
    f.h.waitForChange();
    EXPECT_TRUE(f.model().records().isEmpty());
    EXPECT_EQ(page->recordCount()->text(), u"0"_s);
    EXPECT_FALSE(page->clearButton()->isEnabled());
}

TEST(RecordsSettings, CopiesOnLoanAreReportedBeforeTheUserIsAsked)
{
    SettingsFixture f;
    // The same item goes into the records and into the loan, so the loan refers to a copy that is
    // in the collection.
    const RecordItem lent = makeRecord(1, u"Kind of Blue"_s);
    LibraryDocument document = f.model().libraryDocument();
    document.setRecords({ lent, makeRecord(2, u"Blue Train"_s) });
    document.setLoans({ RecordLoan(QUuid::createUuid(), lent, u"Alex"_s, Timestamp(700000500), {}, {}, {}) });
    ASSERT_TRUE(commit(f.h, document));
    f.window->recordsPage()->clearButton()->click();
    f.h.waitForChange();
    // An empty list shows that the loan stopped the clearing before the question, not after a yes.
    // Both copies must still be there.
    EXPECT_TRUE(f.confirmer.asked.isEmpty());
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Copies are on loan"_s);
    EXPECT_EQ(f.model().records().size(), 2);
}

TEST(RecordsSettings, TheLibraryFileGoesToTheFileViewer)
{
    SettingsFixture f;
    RecordsSettingsPage *page = f.window->recordsPage();
    page->showLibraryFileButton()->click();
    EXPECT_EQ(f.revealer.revealed, QStringList { f.model().store().fileURL() });
    // Both paths are normalised first, so a doubled slash or a "." segment does not count as a
    // different file.
    EXPECT_EQ(QDir::cleanPath(f.revealer.revealed.first()), QDir::cleanPath(f.h.libraryPath()));
}

TEST(BackupSettings, WritingABackupLocksBothControlsAndShowsItsRow)
{
    SettingsFixture f;
    ASSERT_TRUE(seed(f.h, { makeRecord(1, u"Kind of Blue"_s) }));
    QTemporaryDir elsewhere;
    f.model().backup().setSavePanel(
        [&](CollectionBackupFormat) { return std::optional<QString>(elsewhere.filePath(u"backup.json"_s)); });
    // The cover reader holds its answer, so the backup stays in progress.
    std::function<void()> release;
    f.model().backup().setCoverReader(
        [&](const QList<QUrl> &, std::function<void(FileResult<BackupActions::Covers>)> done) {
            // The completion callback is copied into `release`, because it is called after the
            // reader has returned. Empty covers are enough, as the test looks at the controls and
            // the file.
            release = [done] { done(BackupActions::Covers {}); };
        });
    BackupSettingsPage *page = f.window->backupPage();
    EXPECT_TRUE(page->backupButton()->isEnabled());
    QAction *json = page->backupButton()->menu()->findChild<QAction *>(u"settingsBackUp-json"_s);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->text(), u"JSON Backup"_s);
    json->trigger();
    // Until the reader has been called `release` is empty, and calling an empty std::function
    // throws.
    spinUntil([&] { return bool(release); });
    ASSERT_TRUE(f.model().backup().isBackingUp());
    EXPECT_FALSE(page->backupButton()->isEnabled());
    EXPECT_FALSE(page->restoreButton()->isEnabled());
    // The window is not on screen, so the row's visibility is judged relative to the page.
    EXPECT_TRUE(page->savingRow()->isVisibleTo(page));
    release();
    spinUntil([&] { return !f.model().backup().isBackingUp(); });
    EXPECT_TRUE(page->backupButton()->isEnabled());
    EXPECT_FALSE(page->savingRow()->isVisibleTo(page));
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(u"backup.json"_s)));
}

TEST(BackupSettings, CancellingTheBackupCheckRemovesItsRow)
{
    SettingsFixture f;
    BackupSettingsPage *page = f.window->backupPage();
    std::function<void()> release;
    // The reader waits until the test lets it go, as a large file would.
    f.model().backup().prepareCollectionRestore(
        u"/nowhere/backup.json"_s,
        [&](const QString &, const QList<RecordItem> &, std::stop_token stop) -> BackupActions::BackupResult {
            // The loop ends only on a stop request. The call that starts the check can return, and
            // the test go on, because the reader runs on another thread.
            while (!stop.stop_requested())
                QThread::yieldCurrentThread();
            // The reader has to return something once it is stopped. The completion callback
            // ignores its argument, so this value is not checked.
            return CollectionBackupFailure(CollectionBackupError::Kind::Invalid);
        },
        [](std::optional<CollectionBackup>) {});
    ASSERT_TRUE(f.model().backup().isPreparingRestore());
    EXPECT_TRUE(page->checkingRow()->isVisibleTo(page));
    EXPECT_FALSE(page->backupButton()->isEnabled());
    EXPECT_FALSE(page->restoreButton()->isEnabled());
    EXPECT_EQ(page->cancelCheckButton()->toolTip(), u"Cancel backup check"_s);
    // This click is what asks the reader to stop. Without it the reader would keep looping and the
    // preparing state would not end.
    page->cancelCheckButton()->click();
    spinUntil([&] { return !f.model().backup().isPreparingRestore(); });
    EXPECT_FALSE(page->checkingRow()->isVisibleTo(page));
    EXPECT_TRUE(page->backupButton()->isEnabled());
    EXPECT_TRUE(page->restoreButton()->isEnabled());
}

} // namespace
