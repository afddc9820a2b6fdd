/*
 * Tests the CloudRecoveryReview dialog, which lists the copies a recovery point has and the
 * library lacks, restores the ticked ones or the whole point, and saves the point as a backup
 * file. RecoveryFixture owns the model, a scripted confirmer and the dialog; open hands the dialog
 * the library document as it is at that moment, and run performs an action and waits until it has
 * ended. Results are read from named widgets, from the model and from files in a temporary folder.
 * The order matters: a library change made after open turns the dialog's document stale.
 */
#include "app/sync/cloud_recovery_review.h"
#include "app/model/undo_manager.h"
#include "core/backup/archive_samples.h"
#include "core/backup/verified_backup_write.h"
#include "cloud_sync_sheet_support.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The id and the other fields come from the sample of the same number, so copyBy(1, ...) and
// samples::copy(1) stand for the same copy even when the artist differs.
RecordItem copyBy(int n, const QString &artist, const QString &location = {})
{
    RecordItem record = samples::copy(n);
    record.setArtist(artist);
    record.setLocation(location);
    return record;
}

// A point of five copies by artists out of order, a wanted release and a sale.
CollectionBackup fivePoint()
{
    // The numbers run against the artist order: sorted by artist they are 4, 2, 1, 5, 3. A list
    // that merely kept the point's order would be noticed.
    return CollectionBackup(
        samples::documentOf({ copyBy(1, u"Coltrane"_s, u"Shelf A"_s), copyBy(2, u"Basie"_s), copyBy(3, u"Ellington"_s),
                                copyBy(4, u"Armstrong"_s), copyBy(5, u"Davis"_s) },
            {}, { samples::sold(9) }),
        {}, Timestamp(700002000));
}

struct RecoveryFixture {
    ModelHarness h;
    // Stands in for the confirmation box: it keeps each question in asked and replies with answer,
    // so no modal dialog stops the test.
    FakeConfirmer confirmer;
    std::unique_ptr<CloudRecoveryReview> review;

    explicit RecoveryFixture(const QList<RecordItem> &library = {}, const QList<SoldRecord> &sales = {})
    {
        h.start();
        if (!library.isEmpty() || !sales.isEmpty()) {
            LibraryDocument document = h.model->libraryDocument();
            document.setRecords(library);
            document.setSales(sales);
            EXPECT_TRUE(commit(h, document));
        }
    }
    // The dialog works on the model and the confirmer owned here, so it has to be gone before
    // either of them.
    ~RecoveryFixture() { review.reset(); }

    // Replaces a dialog opened earlier, which makes a reference from a previous call invalid.
    CloudRecoveryReview &open(const CollectionBackup &backup = fivePoint())
    {
        // The library document is captured here and is what a later restore is checked against.
        review = std::make_unique<CloudRecoveryReview>(*h.model,
            CloudRecoveryPreview { QUuid::createUuid(), backup, h.model->libraryDocument() }, nullptr, &confirmer);
        review->show();
        return *review;
    }
    void run(const std::function<void()> &action)
    {
        // Connected before the action starts, so an end signalled during the call itself is not
        // missed.
        bool ended = false;
        const auto connection
            = QObject::connect(review.get(), &CloudRecoveryReview::actionFinished, [&ended] { ended = true; });
        action();
        spinUntil([&] { return ended; });
        // The slot writes to a local variable, so the connection must not outlive this call.
        // Waiting for the model comes last, as its change may still be running when the dialog
        // reports the end.
        QObject::disconnect(connection);
        h.waitForChange();
    }
    // A label that is absent and one that is hidden both give an empty string, so an empty result
    // means only that nothing is shown.
    QString label(const QString &name) const
    {
        auto *found = review->findChild<QLabel *>(name);
        return found && found->isVisibleTo(review.get()) ? found->text() : QString();
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        auto *list = review->findChild<QListWidget *>(u"missingCopies"_s);
        for (int row = 0; row < list->count(); ++row)
            titles.append(list->item(row)->text());
        return titles;
    }
};

} // namespace

TEST(CloudRecoveryReview, MissingCopiesLeaveOutWhatIsOwnedOrSoldAndFollowTheArtistOrder)
{
    // Copy 1 is owned, copy 3 was sold since; copy 5 was deleted (and not sold).
    SoldRecord sale = samples::sold(3);
    RecoveryFixture f({ copyBy(1, u"Coltrane"_s) }, { sale });
    CloudRecoveryReview &review = f.open();
    // Of the five copies, 1 is owned and 3 is sold, which leaves 4, 2 and 5, listed as Armstrong,
    // Basie and Davis.
    EXPECT_EQ(f.rowTitles(), (QStringList { u"Album 4"_s, u"Album 2"_s, u"Album 5"_s }));
    EXPECT_EQ(f.label(u"recoveryCount"_s), u"3 missing copies; 0 selected"_s);
    EXPECT_EQ(buttonText(&review, u"selectionToggle"_s), u"Select All"_s);
    EXPECT_FALSE(shownAndEnabled(&review, u"restoreSelected"_s));
    // Not an empty library: no complete restore.
    EXPECT_EQ(review.findChild<QWidget *>(u"restoreCompleteCollection"_s), nullptr);
}

TEST(CloudRecoveryReview, SelectAllTurnsIntoDeselectAllUntilOneIsUnticked)
{
    RecoveryFixture f({ copyBy(1, u"Coltrane"_s) });
    CloudRecoveryReview &review = f.open();
    review.toggleSelection();
    // Five copies in the point less the one owned leave four to select.
    EXPECT_EQ(review.selected().size(), 4);
    EXPECT_EQ(f.label(u"recoveryCount"_s), u"4 missing copies; 4 selected"_s);
    EXPECT_EQ(buttonText(&review, u"selectionToggle"_s), u"Deselect All"_s);
    EXPECT_TRUE(shownAndEnabled(&review, u"restoreSelected"_s));

    // Unticking a row by its check box.
    auto *list = review.findChild<QListWidget *>(u"missingCopies"_s);
    // Changed on the list item, as a click would, to show that the selection follows the check
    // boxes as well as the dialog's own calls.
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(review.selected().size(), 3);
    EXPECT_EQ(buttonText(&review, u"selectionToggle"_s), u"Select All"_s);
    // From a partial selection the toggle completes it, 3 to 4, and does not invert it. Only a
    // full selection is cleared by the next call, which must untick the rows too.
    review.toggleSelection();
    EXPECT_EQ(review.selected().size(), 4);
    review.toggleSelection();
    EXPECT_TRUE(review.selected().isEmpty());
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
}

TEST(CloudRecoveryReview, APointWhoseCopiesAllExistOffersNothing)
{
    RecoveryFixture f({ samples::copy(1) });
    CloudRecoveryReview &review
        = f.open(CollectionBackup(samples::documentOf({ samples::copy(1) }), {}, Timestamp(700002000)));
    EXPECT_EQ(f.label(u"recoveryCount"_s), u"0 missing copies; 0 selected"_s);
    // With nothing missing, zero of zero counts as all selected, hence this caption; the button is
    // disabled, so it has no effect.
    EXPECT_EQ(buttonText(&review, u"selectionToggle"_s), u"Deselect All"_s);
    EXPECT_FALSE(review.findChild<QWidget *>(u"selectionToggle"_s)->isEnabled());
    EXPECT_FALSE(review.findChild<QWidget *>(u"restoreSelected"_s)->isEnabled());
}

TEST(CloudRecoveryReview, RowsNameTheEffectiveArtistFormatAndLocation)
{
    RecordItem plain = copyBy(1, u"Miles Davis"_s);
    // An empty location drops its separator as well, so the line ends after the format.
    EXPECT_EQ(CloudRecoveryReview::detailLine(plain), u"Miles Davis \u00B7 Vinyl"_s);
    RecordItem placed = copyBy(2, u"Bjork"_s, u"Shelf B"_s);
    // The preferred name takes the place of the record's own artist, "Björk" for "Bjork", in the
    // line shown.
    placed.setArtistNamePreference(ArtistNamePreference::make(QUuid::createUuid(), u"Björk"_s, placed, false));
    EXPECT_EQ(CloudRecoveryReview::detailLine(placed), u"Björk \u00B7 Vinyl \u00B7 Shelf B"_s);
}

TEST(CloudRecoveryReview, UnavailableCoversAreCountedOnlyWhenThereAreAny)
{
    RecoveryFixture f;
    f.open();
    EXPECT_EQ(f.label(u"unavailableCovers"_s), QString());
    RecordItem covered = samples::copy(1);
    // The copy names a cover address, but the backup is built without any cover content, so this
    // one counts as unavailable. The sample copies above give no such label.
    covered.setCoverArtURL(QUrl(u"https://example.org/1.jpg"_s));
    f.open(CollectionBackup(samples::documentOf({ covered }), {}, Timestamp(700002000)));
    EXPECT_EQ(f.label(u"unavailableCovers"_s), u"1 covers not available offline"_s);
}

TEST(CloudRecoveryReview, TheCompleteRestoreIsOfferedOnlyForAnEmptyLibraryAndReplacesIt)
{
    RecoveryFixture f;
    CloudRecoveryReview &review = f.open();
    ASSERT_TRUE(shownAndEnabled(&review, u"restoreCompleteCollection"_s));
    // True asks for the complete point, so no row has to be ticked, and the sale comes back with
    // the copies.
    f.run([&] { review.restore(true); });
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked[0].text, u"Restore the complete collection into this empty library?"_s);
    EXPECT_EQ(f.confirmer.asked[0].informativeText,
        u"Existing copies and sold records will not be replaced. A local backup is made first. Restored changes "
        "reach your other computers while Cloud Sync is on (Settings, Cloud Sync)."_s);
    EXPECT_EQ(f.h.model->records(), fivePoint().document().records());
    EXPECT_EQ(f.h.model->sales(), fivePoint().document().sales());
    EXPECT_EQ(review.result(), QDialog::Accepted);
}

TEST(CloudRecoveryReview, TheConfirmationCountsTheTickedCopiesAndRestoresThem)
{
    RecoveryFixture f({ copyBy(1, u"Coltrane"_s) });
    CloudRecoveryReview &review = f.open();
    review.setChecked(samples::uuid(2), true);
    review.setChecked(samples::uuid(5), true);
    // Declined first: the question is still recorded, and the library keeps its one copy. The
    // ticks survive, so the second try needs no new selection.
    f.confirmer.answer = false;
    review.restore(false);
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked[0].text, u"Restore 2 missing copies?"_s);
    EXPECT_EQ(f.confirmer.asked[0].confirmLabel, u"Restore"_s);
    EXPECT_EQ(f.h.model->records().size(), 1);

    f.confirmer.answer = true;
    f.run([&] { review.restore(false); });
    // One owned copy plus the two ticked ones.
    EXPECT_EQ(f.h.model->records().size(), 3);
    EXPECT_EQ(f.h.model->undoManager().undoActionName(), u"Recover Cloud Copies"_s);
    EXPECT_FALSE(review.isVisible());
}

TEST(CloudRecoveryReview, ARestoreAfterTheLibraryChangedFailsInPlace)
{
    RecoveryFixture f({ copyBy(1, u"Coltrane"_s) });
    CloudRecoveryReview &review = f.open();
    review.setChecked(samples::uuid(2), true);
    LibraryDocument edited = f.h.model->libraryDocument();
    // No copy is touched by this edit, yet the restore must fail, because the whole document is
    // compared and not just the records.
    edited.setSavedLocations({ u"Shelf C"_s });
    ASSERT_TRUE(commit(f.h, edited));
    f.run([&] { review.restore(false); });
    EXPECT_EQ(f.label(u"recoveryError"_s), u"This copy changed while you were editing. Reopen it before saving."_s);
    // The dialog stays open to show the error and is no longer busy, so the user is not locked in.
    EXPECT_TRUE(review.isVisible());
    EXPECT_FALSE(review.isBusy());
    EXPECT_EQ(f.h.model->libraryDocument(), edited);
}

TEST(CloudRecoveryReview, SavingTheBackupFileVerifiesItAndLeavesTheLibraryAlone)
{
    RecoveryFixture f({ samples::copy(1) });
    QTemporaryDir out;
    std::optional<FilePanels::Request> asked;
    CloudRecoveryReview &review = f.open();
    // The lambda keeps the request for the checks below and answers with a path in the temporary
    // folder, under the name the dialog suggested.
    review.setSavePanel([&](const FilePanels::Request &request) {
        asked = request;
        return std::optional<QString>(out.filePath(request.suggestedName));
    });
    const LibraryDocument before = f.h.model->libraryDocument();
    f.run([&] { review.exportBackup(); });
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->suggestedName, u"Sleevebox-Recovery.sleeveboxbackup"_s);
    EXPECT_TRUE(review.exported());
    EXPECT_EQ(review.error(), std::nullopt);
    EXPECT_TRUE(shownAndEnabled(&review, u"backupSaved"_s));
    const auto written = CollectionBackup::read(out.filePath(u"Sleevebox-Recovery.sleeveboxbackup"_s));
    ASSERT_TRUE(written) << qPrintable(written.error().message());
    // Equality covers the whole backup as read from disk, against a freshly built point with the
    // same contents and time.
    EXPECT_TRUE(*written == fivePoint());
    EXPECT_EQ(f.h.model->libraryDocument(), before);
}

// A good backup at the destination survives a read-back that fails.
TEST(CloudRecoveryReview, AFailedReadBackKeepsTheOldBackupFile)
{
    RecoveryFixture f;
    QTemporaryDir out;
    const QString path = out.filePath(u"Sleevebox-Recovery.sleeveboxbackup"_s);
    // write returns an error when it fails, so a false value means that the older backup is in
    // place.
    ASSERT_FALSE(CollectionBackup(samples::documentOf({ samples::copy(7) }), {}, Timestamp(1))
                     .write(path, CollectionBackupFormat::archive));
    const QByteArray before = readFile(path);
    CloudRecoveryReview &review = f.open();
    review.setSavePanel([&](const FilePanels::Request &) { return std::optional<QString>(path); });
    // The hook gets the path of the temporary file once it is written and before it is read back.
    // Overwriting bytes from the middle on makes the check fail while the destination is still
    // untouched.
    VerifiedBackupWrite::setWrittenHook([](const QString &temporary) {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        file.write("\x01\x02\x03\x04garbage");
    });
    f.run([&] { review.exportBackup(); });
    // The hook is shared by the whole process, so leaving it set would damage the backups that
    // later tests write.
    VerifiedBackupWrite::setWrittenHook(nullptr);
    EXPECT_FALSE(review.exported());
    EXPECT_TRUE(review.error().has_value());
    EXPECT_FALSE(f.label(u"recoveryError"_s).isEmpty());
    EXPECT_EQ(readFile(path), before);
    // Hidden entries and folders are listed too, so a leftover temporary file would show up beside
    // the old backup.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"Sleevebox-Recovery.sleeveboxbackup"_s });
}

TEST(CloudRecoveryReview, TheLibraryAndItsFolderAreNeverABackupDestination)
{
    RecoveryFixture f({ samples::copy(1) });
    const QByteArray before = readFile(f.h.libraryPath());
    CloudRecoveryReview &review = f.open();
    review.setSavePanel([&](const FilePanels::Request &) { return std::optional<QString>(f.h.libraryPath()); });
    // Called without run, and the error is read straight after: this refusal happens within the
    // call, before any writing begins.
    review.exportBackup();
    EXPECT_EQ(review.error(), u"A backup cannot be saved among the collection's own files. Choose another folder."_s);
    EXPECT_FALSE(review.isBusy());
    EXPECT_EQ(readFile(f.h.libraryPath()), before);
    // A cancelled panel does nothing.
    review.setSavePanel([](const FilePanels::Request &) { return std::optional<QString>(); });
    review.exportBackup();
    EXPECT_FALSE(review.isBusy());
    EXPECT_FALSE(review.exported());
}
