/*
 * Drives backing up, restoring and clearing a library through a BackupFixture, whose model,
 * panels, cover reader and confirmer answer as the test sets them. A test seeds the library, sets
 * those answers, starts an action, lets the event loop run until it ends, then compares status
 * message, alert, files and library contents. The answers are read while the action runs, so they
 * must be in place before it starts. Where several actions run in one test, the alert, status
 * message or list of questions is cleared in between, so that an earlier result cannot satisfy a
 * later check. The memory limit needs a child process, and the worker checks need the global
 * thread pool, both being shared by the whole process.
 */
#include "backup_fixture.h"

#include "core/base/main_thread.h"
#include "core/covers/cover_test_images.h"
#include "core/store/library_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The fixture's cover reader looks its cache up by the same fully encoded text, so any other form
// of the address could miss. The record must have a cover address, as coveredCopy() gives it,
// because the optional is dereferenced unchecked.
QString key(const RecordItem &record)
{
    return record.coverArtURL()->toString(QUrl::FullyEncoded);
}

// --- Backing up --------------------------------------------------------------------

TEST(BackupCollection, VerifiedBackupWithEveryCoverCachedReportsOnlyTheStatus)
{
    BackupFixture f({ coveredCopy(1), coveredCopy(2) });
    ASSERT_TRUE(f.ok);
    // Both images go in before backUp(), since the reader consults the cache during the backup.
    // With nothing left uncached, the status message alone reports the result and no alert is due.
    f.cache.insert(key(coveredCopy(1)), pngImage(2, 2));
    f.cache.insert(key(coveredCopy(2)), pngImage(2, 2));
    f.backUp();
    EXPECT_EQ(f.model().statusMessage(), u"Complete library backup saved and verified."_s);
    EXPECT_FALSE(f.model().alert());
    // Reading the file again from disk checks what was stored, independently of what the action
    // reports about it.
    const auto read = CollectionBackup::read(f.destination);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->document(), f.model().libraryDocument());
    EXPECT_EQ(read->cachedCovers().size(), 2);
    ASSERT_TRUE(f.actions().status().portable());
    EXPECT_EQ(f.actions().status().portable()->path, f.destination);
    EXPECT_EQ(f.actions().status().title(), u"Backup last verified"_s);
}

TEST(BackupCollection, UncachedCoversAreCountedInTheBackupSavedAlert)
{
    // Three of the four copies get a cover address from coveredCopy() and the cache stays empty,
    // so the alert must count 3: the plain fourth copy does not add to it.
    BackupFixture f({ coveredCopy(1), coveredCopy(2), coveredCopy(3), samples::copy(4) });
    ASSERT_TRUE(f.ok);
    f.backUp(CollectionBackupFormat::archive);
    EXPECT_EQ(f.model().statusMessage(), u"Complete library backup saved and verified."_s);
    EXPECT_EQ(f.alertTitle(), u"Backup saved"_s);
    EXPECT_EQ(f.alertMessage(),
        u"All library data and available covers were saved. 3 remote covers were not cached; their links are included."_s);
}

// Builds `count` records whose photos share one byte array. QByteArray is implicitly shared, so
// 1000 records with a 1 MiB photo hold about 1 MiB of image data in memory, not 1000.
QList<RecordItem> copiesSharingOnePhoto(int count, qsizetype photoBytes)
{
    const QByteArray photo(photoBytes, 'p');
    QList<RecordItem> records;
    for (int n = 1; n <= count; ++n) {
        RecordItem record = samples::copy(n);
        // The bytes are shared, but each photo has an id and time of its own: for a count of 1000
        // the ids run from 10,001 to 11,000. The records therefore differ in everything but the
        // image.
        record.setPhotos({ RecordPhoto(
            samples::uuid(10'000 + n), RecordPhotoCategory::front, QString(), Timestamp(double(n)), photo) });
        records.append(record);
    }
    return records;
}

// Every text kind backs up `f`'s library as too large, with the limit's own
// text, and then the menu works again: an archive (the photo stored once) is
// written and verified.
void expectTextKindsRefusedAndTheMenuBack(BackupFixture &f)
{
    for (const auto format :
        { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        // The alert of the kind before has the same title and text, so without this reset a kind
        // that raised none would still pass.
        f.model().setAlert(std::nullopt);
        f.backUp(format);
        EXPECT_FALSE(f.actions().isBackingUp());
        EXPECT_EQ(f.alertTitle(), u"Backup failed"_s) << int(format);
        EXPECT_EQ(f.alertMessage(), CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge).message());
        EXPECT_FALSE(QFile::exists(f.destination));
    }
    f.model().setAlert(std::nullopt);
    // The new name ends in the archive's own extension, so the backup lands at exactly this path.
    // With the fixture's .json name an extension would be added to it and the existence check
    // below would look at the wrong file.
    f.destination = f.elsewhere.filePath(u"Sleevebox Collection Backup.sleeveboxbackup"_s);
    f.backUp(CollectionBackupFormat::archive);
    EXPECT_EQ(f.model().statusMessage(), u"Complete library backup saved and verified."_s);
    EXPECT_TRUE(QFile::exists(f.destination));
}

// A photo shared by a thousand copies is stored once, but every text kind
// writes it once per copy: the backup fails with the limit's own text before
// the payload is built, and the menu works again.
TEST(BackupCollection, ASharedPhotoPastTheTextLimitFailsWithItsTextAndTheMenuComesBack)
{
    // Written once per copy, the photos come to 1000 × 1,048,576 = 1,048,576,000 bytes before any
    // text encoding makes them longer, while the fixture itself holds the image once.
    BackupFixture f(copiesSharingOnePhoto(1000, 1'048'576));
    ASSERT_TRUE(f.ok);
    expectTextKindsRefusedAndTheMenuBack(f);
}

// Set by the parent test and looked up by the child, so both must use this one name.
constexpr const char *limitVariable = "SLEEVEBOX_TEST_ADDRESS_SPACE_CHILD";

// Runs only as the child of the test below, under a 1 GiB address space.
TEST(BackupCollectionUnderALimit, Child)
{
    // An ordinary run of all tests reaches this one too. It has to stop here, because the limit
    // set below would hold for the whole process and for the tests that run after it.
    if (qgetenv(limitVariable).isEmpty())
        GTEST_SKIP() << "runs only as the child of TheAlertShowsAndTheMenuComesBack";
    // The app's heaps: glibc's default of a heap per busy thread reserves
    // address space enough to refuse a thread under the limit on a loaded machine.
    setUpAllocator();
    // The limit is 1,073,741,824 bytes and the photos written out once per copy take
    // 1,048,576,000, which leaves 24 MiB for all else in the process. A text payload that was
    // really built would run out of memory, so passing shows that the refusal comes first. Soft
    // and hard limit are both set.
    const rlimit limit { rlim_t(1) << 30, rlim_t(1) << 30 };
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    BackupFixture f(copiesSharingOnePhoto(1000, 1'048'576));
    ASSERT_TRUE(f.ok);
    expectTextKindsRefusedAndTheMenuBack(f);
}

TEST(BackupCollectionUnderALimit, TheAlertShowsAndTheMenuComesBack)
{
    // The same executable is started again with a filter for the child test alone. Should the
    // child abort for want of memory, this process lives on and can report its output.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the system environment, so the child keeps whatever else the tests need
    // from it.
    environment.insert(QString::fromLatin1(limitVariable), u"1"_s);
    child.setProcessEnvironment(environment);
    // Test results and the messages of an abort arrive in one stream, which the expectations below
    // print when they fail.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=BackupCollectionUnderALimit.Child"_s });
    // The wait is given in milliseconds, so the child has four minutes. QProcess's default of 30
    // seconds could be too short for a loaded machine.
    ASSERT_TRUE(child.waitForFinished(240'000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a skipped test, or a filter that matches nothing, ends with 0 as
    // well. Only a count of one passed test shows that the child's body ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(BackupCollection, TheLibraryFileReachedAnyWayIsRefused)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    const QString library = f.model().store().fileURL();
    const QString elsewhere = f.elsewhere.path();
    // On Unix QFile::link makes a symbolic link, which resolving the path leads back to the
    // library. The second destination in the list below needs its ".." resolved instead.
    ASSERT_TRUE(QFile::link(library, elsewhere + u"/link.json"_s));
    // A hard link is a second name for the same file, with no target to resolve, so comparing
    // paths cannot reveal it; the identity of the file can. QFile has no call for making one,
    // hence the system's own.
    ASSERT_EQ(
        ::link(QFile::encodeName(library).constData(), QFile::encodeName(elsewhere + u"/hard.json"_s).constData()), 0);
    const QByteArray before = readFile(library);
    const QStringList destinations { elsewhere + u"/link.json"_s, f.h.folder() + u"Backups/../collection.json"_s,
        elsewhere + u"/hard.json"_s };
    for (const QString &destination : destinations) {
        f.model().setAlert(std::nullopt);
        f.destination = destination;
        // Called directly rather than through backUp(), which waits. The checks follow at once, so
        // the refusal must happen within this call, before any backup is under way.
        f.actions().backupCollection(CollectionBackupFormat::json);
        EXPECT_FALSE(f.actions().isBackingUp());
        EXPECT_EQ(f.alertTitle(), u"Choose a different backup file"_s) << qPrintable(destination);
        EXPECT_EQ(f.alertMessage(), u"A backup cannot replace the active collection file."_s);
    }
    // The alert alone would not show that nothing was written, so the library's bytes are compared
    // with those read before the three attempts.
    EXPECT_EQ(readFile(library), before);
}

TEST(BackupCollection, EditCommittedWhileCoversAreReadFailsTheBackupAndWritesNothing)
{
    BackupFixture f({ coveredCopy(1) });
    ASSERT_TRUE(f.ok);
    // Holding the covers back stops the backup in the middle: it has started but cannot finish.
    // That gives the test a fixed moment for its edit, with no dependence on timing.
    f.holdCovers = true;
    f.actions().backupCollection(CollectionBackupFormat::json);
    // The edit must wait for this point. Made earlier, it could simply be part of the library
    // being backed up, and nothing would have changed during the backup.
    ASSERT_TRUE(spinUntil([&] { return bool(f.heldAnswer); }));
    ASSERT_TRUE(f.h.addRecord(9, u"Added meanwhile"_s));
    // The empty covers passed here are ignored: the fixture's held answer delivers what its reader
    // found. The call merely lets the backup go on.
    f.heldAnswer(BackupActions::Covers {});
    ASSERT_TRUE(spinUntil([&] { return !f.actions().isBackingUp(); }));
    EXPECT_EQ(f.alertTitle(), u"Backup failed"_s);
    EXPECT_EQ(f.alertMessage(), CollectionBackupError(CollectionBackupError::Kind::CollectionChanged).message());
    // The check for a changed collection must come before the destination is touched, so that no
    // file with outdated contents is left behind.
    EXPECT_FALSE(QFile::exists(f.destination));
}

TEST(BackupCollection, SecondRequestWhileOneRunsDoesNothing)
{
    BackupFixture f({ coveredCopy(1) });
    ASSERT_TRUE(f.ok);
    // The first backup is kept waiting for its covers, so the two requests below are certain to
    // arrive while it runs.
    f.holdCovers = true;
    f.actions().backupCollection(CollectionBackupFormat::json);
    ASSERT_TRUE(spinUntil([&] { return bool(f.heldAnswer); }));
    f.actions().backupCollection(CollectionBackupFormat::csv);
    f.actions().restoreCollection();
    // One panel for two backup requests shows that the second was turned away before the user was
    // asked for a destination.
    EXPECT_EQ(f.savePanels, 1);
    EXPECT_FALSE(f.actions().isPreparingRestore());
    // Letting the first backup go on to its normal end shows that the refused requests did not
    // disturb it.
    f.heldAnswer(BackupActions::Covers {});
    ASSERT_TRUE(spinUntil([&] { return !f.actions().isBackingUp(); }));
    EXPECT_EQ(f.model().statusMessage(), u"Complete library backup saved and verified."_s);
}

TEST(BackupCollection, FailedReadBackKeepsTheGoodBackupAtTheDestination)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    // The backup already at the destination holds copy 7, while the library holds copy 1. Their
    // bytes differ, so the comparison at the end can tell the kept file from a replaced one. A
    // false result from write() means that no error occurred.
    ASSERT_FALSE(CollectionBackup(samples::documentOf({ samples::copy(7) }), {}, Timestamp(1))
                     .write(f.destination, CollectionBackupFormat::json));
    const QByteArray good = readFile(f.destination);
    // The hook gets the path of the temporary file once it is written and before it is checked.
    // Damage done here must be found by the read-back, while the destination still has its earlier
    // contents.
    VerifiedBackupWrite::setWrittenHook([](const QString &temporary) {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // ReadWrite does not truncate, so the nine bytes written from the middle on replace what
        // was there and leave the rest of the file as it was.
        file.seek(file.size() / 2);
        file.write("#damaged#");
    });
    f.backUp();
    // The hook is static and outlives the fixture. Left in place, it would damage the backups of
    // later tests in the same process.
    VerifiedBackupWrite::setWrittenHook(nullptr);
    EXPECT_EQ(f.alertTitle(), u"Backup could not be verified"_s);
    EXPECT_EQ(readFile(f.destination), good);
    EXPECT_NE(f.model().statusMessage(), u"Complete library backup saved and verified."_s);
    EXPECT_EQ(f.actions().status().title(), u"Backup check failed"_s);
}

// Restore and Verify Backup pick the kind by the extension alone, so every
// typed name ends in the kind's extension and what is reported verified is
// the file a restore reads.
TEST(BackupCollection, EveryTypedNameGetsItsKindsExtensionAndTheVerifiedFileRestores)
{
    BackupFixture f({ samples::copy(1), samples::copy(2) });
    ASSERT_TRUE(f.ok);
    // Each round restores its own backup into the library, so one document, taken before the first
    // round, serves for comparison in all of them.
    const LibraryDocument saved = f.model().libraryDocument();
    // No dot, a dot in the name, another kind's extension, the kind's own ("%1").
    const QStringList names { u"Backup"_s, u"Backup 2026.12.16"_s, u"backup1.csv"_s, u"backup2.json"_s, u"backup3.md"_s,
        u"backup4.%1"_s, u"BACKUP5.%1"_s };
    for (const auto format : collectionBackupFormats) {
        const QString extension = fileExtension(format);
        // Each kind has its own folder, so the count at the end concerns that kind alone. The
        // typed names carry different numbers or words, so none overwrites another: seven names
        // must leave seven entries. Hidden entries are counted too, which catches a temporary file
        // left behind.
        const QString folder = f.elsewhere.filePath(toString(format));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString &name : names) {
            // Only the last two names have a place for the extension; arg() on the others would
            // print a warning and insert nothing.
            QString typed = name.contains(u"%1"_s) ? name.arg(extension) : name;
            if (typed.startsWith(u"BACKUP"_s))
                typed = typed.toUpper();
            // The comparison ignores case, so for JSON "BACKUP5.JSON" stays as typed, "Backup"
            // becomes "Backup.json" and "backup1.csv" becomes "backup1.csv.json". Another kind's
            // extension is kept as part of the name.
            const bool hasOwnExtension = typed.endsWith(u'.' + extension, Qt::CaseInsensitive);
            const QString expected = hasOwnExtension ? typed : typed + u'.' + extension;
            const QString where = toString(format) + u": "_s + typed;
            f.destination = folder + u'/' + typed;
            // The message expected below is the same in each round, so the one from the round
            // before has to go first.
            f.model().setStatusMessage(QString());
            f.backUp(format);
            EXPECT_EQ(f.model().statusMessage(), u"Complete library backup saved and verified."_s)
                << qPrintable(where) << " " << qPrintable(f.alertMessage());
            ASSERT_TRUE(f.actions().status().portable()) << qPrintable(where);
            // The restore uses the path the status reports, not the one typed. This ties the file
            // named as verified to the file that really restores.
            const QString verified = f.actions().status().portable()->path;
            EXPECT_EQ(verified, folder + u'/' + expected) << qPrintable(where);
            const auto read = CollectionBackup::read(verified);
            ASSERT_TRUE(read) << qPrintable(where) << ": " << qPrintable(read.error().message());
            EXPECT_EQ(read->document(), saved) << qPrintable(where);
            f.confirmer.asked.clear();
            EXPECT_TRUE(f.restore(verified)) << qPrintable(where) << " " << qPrintable(f.alertMessage());
            EXPECT_EQ(f.model().records(), saved.records()) << qPrintable(where);
        }
        // Nothing but the saved files is left in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), names.size())
            << qPrintable(toString(format));
    }
}

// --- Restoring ---------------------------------------------------------------------

QString writeBackup(const QString &path, const LibraryDocument &document)
{
    // Writes a JSON backup without covers and returns its path, so a call can stand as the
    // argument of restore(). The path has to end in .json, since reading picks the kind by the
    // extension. EXPECT is used because gtest's ASSERT macros return without a value, which a
    // function returning QString cannot do.
    EXPECT_FALSE(CollectionBackup(document, {}, Timestamp(1)).write(path, CollectionBackupFormat::json));
    return path;
}

TEST(RestoreCollection, ConfirmationCountsTheBackupAndRestoreCanBeUndone)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    const LibraryDocument before = f.model().libraryDocument();
    LibraryDocument backup = before;
    // The four counts in the question come from the backup: no records, two wanted, one sale, and
    // the loans of the seeded library, which has none. The library itself holds one record, so
    // counting the wrong document would show.
    backup.setRecords({});
    backup.setWantlist({ samples::wanted(40, 4), samples::wanted(41, 5) });
    backup.setSales({ samples::sold(6) });
    ASSERT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), backup)));

    ASSERT_EQ(f.confirmer.asked.size(), 1);
    const Confirmer::Request &asked = f.confirmer.asked.constFirst();
    EXPECT_EQ(asked.text, u"Replace the current collection?"_s);
    EXPECT_EQ(asked.confirmLabel, u"Restore"_s);
    EXPECT_TRUE(asked.informativeText.startsWith(u"Restore 0 owned records, 2 wanted, 1 sales and 0 loan entries."_s))
        << qPrintable(asked.informativeText);
    EXPECT_EQ(f.model().wantlist().size(), 2);
    EXPECT_TRUE(f.model().records().isEmpty());
    EXPECT_EQ(f.model().statusMessage(), u"Restored 0 records."_s);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Restore Collection"_s);

    // False undoes and true redoes. The change has to be waited for before the library or the
    // message is compared, and the redo can start only after the undo is complete.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.model().libraryDocument(), before);
    EXPECT_EQ(
        f.model().statusMessage(), u"Undid Restore Collection: the collection from before the restore is back."_s);
    f.model().prepareHistoryChange(true);
    f.h.waitForChange();
    EXPECT_EQ(f.model().statusMessage(), u"Redid Restore Collection: the restored collection is back."_s);
}

// A copy of the library file with its assets folder beside it restores with
// its images; one whose images are gone names them and restores without
// them only when the user agrees.
TEST(RestoreCollection, ALibraryCopyRestoresWithItsImagesOrWithoutTheMissingOnesOnlyWhenAsked)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    QTemporaryDir other;
    const QString copy = other.filePath(u"collection.json"_s);
    const QByteArray cover = pngImage(3, 2);
    RecordItem pictured = samples::copy(5);
    pictured.setCustomCoverData(cover);
    {
        // The store lives in a block of its own and is gone before the restore opens the file.
        // Saving also writes the cover to the assets folder beside it, which is what makes this a
        // full copy of a library.
        LibraryStore store(copy);
        ASSERT_FALSE(store.save(samples::documentOf({ pictured, samples::copy(6) }), false));
    }
    ASSERT_TRUE(f.restore(copy)) << qPrintable(f.alertMessage());
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked.constFirst().text, u"Replace the current collection?"_s);
    ASSERT_EQ(f.model().records().size(), 2);
    EXPECT_EQ(f.model().records().constFirst().customCoverData(), cover);

    // An asset's file name is the digest of its bytes, so the cover's file can be found from the
    // image alone. The library file stays as it is and now refers to an image that is gone.
    ASSERT_TRUE(QFile::remove(copy + u".assets/"_s + LibraryAssets::digestOf(cover)));
    const LibraryDocument before = f.model().libraryDocument();
    f.confirmer.asked.clear();
    f.confirmer.answer = false;
    EXPECT_FALSE(f.restore(copy));
    // A refusal ends the restore at the first question: the one about replacing the collection is
    // not asked, the library stays as it was and no alert follows.
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    const Confirmer::Request offer = f.confirmer.asked.constFirst();
    EXPECT_EQ(offer.text, u"Restore without the missing images?"_s);
    EXPECT_EQ(offer.confirmLabel, u"Restore Without Them"_s);
    EXPECT_TRUE(offer.informativeText.contains(pictured.artist() + u" – Album 5: cover"_s))
        << qPrintable(offer.informativeText);
    EXPECT_EQ(f.model().libraryDocument(), before);
    EXPECT_FALSE(f.model().alert());

    f.confirmer.asked.clear();
    f.confirmer.answer = true;
    ASSERT_TRUE(f.restore(copy)) << qPrintable(f.alertMessage());
    // With yes as the answer to both, the question about missing images comes first and the one
    // about replacing the collection second.
    ASSERT_EQ(f.confirmer.asked.size(), 2);
    EXPECT_EQ(f.confirmer.asked.at(1).text, u"Replace the current collection?"_s);
    ASSERT_EQ(f.model().records().size(), 2);
    EXPECT_FALSE(f.model().records().constFirst().customCoverData());
    EXPECT_EQ(f.model().records().constFirst().title(), u"Album 5"_s);
}

// A backup of the library itself, with one copy changed: the restored library
// holds the backup's values, and the copies that did not change keep the
// library's own data, so the window follows only the changed copy.
TEST(RestoreCollection, UnchangedCopiesKeepTheLibrarysDataAndChangedOnesTakeTheBackups)
{
    BackupFixture f({ samples::copy(1), samples::copy(2), samples::copy(3) });
    ASSERT_TRUE(f.ok);
    const QList<RecordItem> before = f.model().records();
    LibraryDocument backup = f.model().libraryDocument();
    QList<RecordItem> copies = backup.records();
    // Writing through the index separates this copy's data from the library's, so the change stays
    // out of `before`. It is the one copy of the three that differs.
    copies[1].setTitle(u"Restored title"_s);
    backup.setRecords(copies);
    ASSERT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), backup)));

    const QList<RecordItem> &after = f.model().records();
    ASSERT_EQ(after, copies);
    // The backup was read from a file, so its copies start with data of their own. Sharing with
    // `before` can come about only if equal copies are exchanged for the library's.
    EXPECT_TRUE(after[0].sharesDataWith(before[0]));
    EXPECT_FALSE(after[1].sharesDataWith(before[1]));
    EXPECT_EQ(after[1].title(), u"Restored title"_s);
    EXPECT_TRUE(after[2].sharesDataWith(before[2]));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Restore Collection"_s);
}

// The restore's read is given the library's copies: the backup's copies equal
// to them are those from the start, so the check never holds a second library.
TEST(RestoreCollection, TheBackupIsReadSharingTheLibrarysEqualCopies)
{
    BackupFixture f({ samples::copy(1), samples::copy(2), samples::copy(3) });
    ASSERT_TRUE(f.ok);
    const QList<RecordItem> library = f.model().records();
    LibraryDocument backup = f.model().libraryDocument();
    QList<RecordItem> copies = backup.records();
    copies[1].setTitle(u"Restored title"_s);
    backup.setRecords(copies);
    for (const CollectionBackupFormat format : { CollectionBackupFormat::archive, CollectionBackupFormat::json }) {
        // The name must carry the extension of the format written, because the reader chooses how
        // to decode by the extension.
        const QString path = withFileExtension(f.elsewhere.filePath(u"b"_s), format);
        ASSERT_FALSE(CollectionBackup(backup, {}, Timestamp(1)).write(path, format));
        std::optional<QList<RecordItem>> read;
        // Two layers keep two questions apart: the outer one tells whether the answer has come,
        // the inner one whether it brought a backup.
        std::optional<std::optional<CollectionBackup>> answer;
        f.actions().prepareCollectionRestore(
            path,
            [&read](const QString &file, const QList<RecordItem> &known, std::stop_token stop) {
                // Wraps the real reader to see its result before anything else handles it. Sharing
                // found here is thus the work of the reading, not of a later step of the restore.
                auto got = BackupActions::readBackup(file, known, stop);
                if (got)
                    read = got->document().records();
                return got;
            },
            [&answer](std::optional<CollectionBackup> got) { answer = std::move(got); });
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(read);
        ASSERT_EQ(*read, copies);
        EXPECT_TRUE((*read)[0].sharesDataWith(library[0]));
        EXPECT_FALSE((*read)[1].sharesDataWith(library[1]));
        EXPECT_TRUE((*read)[2].sharesDataWith(library[2]));
        // Drops the prepared backup without applying it, so the library is still the seeded one
        // when the second format is tried.
        f.actions().cancelCollectionRestore();
    }
}

// While the backup is read, the check of the library file's own state holds no
// second decoded library: the file's bytes are those the model decoded or saved.
TEST(RestoreCollection, TheLibraryFilesStateHoldsNoSecondLibraryWhileTheBackupIsRead)
{
    // Ten thousand copies make a decoded library large beside the small allocations that go on in
    // any case, so a second one would stand out.
    QList<RecordItem> records;
    for (int n = 1; n <= 10000; ++n)
        records.append(samples::copy(n));
    BackupFixture f(records);
    ASSERT_TRUE(f.ok);
    const auto heapInUse = [] {
        // glibc counts blocks taken from its heaps in uordblks and large blocks mapped on their
        // own in hblkhd. Either figure alone would miss part of what a library holds.
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const QString path = writeBackup(f.elsewhere.filePath(u"b.json"_s), f.model().libraryDocument());
    // What one decoded copy of the library file holds.
    size_t decoded = 0;
    {
        const size_t start = heapInUse();
        LibraryStore store(f.model().store().fileURL());
        const auto document = store.loadDocument();
        ASSERT_TRUE(document);
        ASSERT_EQ(document->records().size(), records.size());
        // Measured while `document` and the store are still alive, so the difference is what they
        // hold, not what decoding used in passing.
        decoded = heapInUse() - start;
    }
    const size_t start = heapInUse();
    std::optional<size_t> whileReading;
    std::optional<std::optional<CollectionBackup>> answer;
    f.actions().prepareCollectionRestore(
        path,
        [&](const QString &file, const QList<RecordItem> &known, std::stop_token stop) {
            // Taken before the backup is decoded, so the growth since `start` is what preparing
            // the restore holds besides the backup.
            whileReading = heapInUse();
            return BackupActions::readBackup(file, known, stop);
        },
        [&answer](std::optional<CollectionBackup> got) { answer = std::move(got); });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    ASSERT_TRUE(whileReading);
    // If one decoded library held 8,000,000 bytes, growth would have to stay under 2,000,000, and
    // a second library would exceed that four times over. The subtraction is signed because the
    // heap may have shrunk since `start`, and an unsigned result would wrap to a huge number.
    EXPECT_LT(qint64(*whileReading) - qint64(start), qint64(decoded / 4));
    f.actions().cancelCollectionRestore();
}

// The restored library's first copy is selected by the time the window hears
// of the restored copies, so the inspector shows it alone, not the copy
// selected before first.
TEST(RestoreCollection, TheFirstRestoredCopyIsSelectedAsTheCopiesArePublished)
{
    BackupFixture f({ samples::copy(1), samples::copy(2) });
    ASSERT_TRUE(f.ok);
    // Selects the second copy first, so a selection left over from before the restore differs from
    // the expected one.
    f.model().browse().setSelectedRecordID(samples::copy(2).id());
    LibraryDocument backup = f.model().libraryDocument();
    backup.setRecords({ samples::copy(5), samples::copy(6) });
    QList<std::optional<QUuid>> selectedWhenPublished;
    // As the connection's context, this object ends the connection when it is destroyed. It is
    // declared after the list the handler fills, so it goes first and the handler cannot reach a
    // destroyed list.
    QObject listening;
    QObject::connect(&f.model(), &AppModel::changed, &listening, [&](AppModel::Member member) {
        // The selection is noted inside the signal, at the moment listeners hear of the new
        // copies. Looking after the restore would miss a selection that was corrected late.
        if (member == AppModel::Member::records)
            selectedWhenPublished.append(f.model().browse().selectedRecordID());
    });
    ASSERT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), backup)));

    ASSERT_EQ(selectedWhenPublished.size(), 1);
    EXPECT_EQ(selectedWhenPublished.constFirst(), samples::copy(5).id());
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::copy(5).id());
    EXPECT_EQ(f.model().browse().selectedRecordIDs(), QSet<QUuid> { samples::copy(5).id() });
}

// A backup of the library as it is restores as no change of the copies:
// nothing announces them, so the views over them keep what they made, and the
// first copy is selected as after any restore.
TEST(RestoreCollection, ABackupOfTheLibraryAsItIsLeavesItsCopiesUnannounced)
{
    BackupFixture f({ samples::copy(1), samples::copy(2), samples::copy(3) });
    ASSERT_TRUE(f.ok);
    f.model().browse().setSelectedRecordID(samples::copy(2).id());
    const QList<RecordItem> before = f.model().records();
    int announced = 0;
    QObject listening;
    QObject::connect(&f.model(), &AppModel::changed, &listening, [&](AppModel::Member member) {
        if (member == AppModel::Member::records)
            ++announced;
    });
    ASSERT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), f.model().libraryDocument())));

    EXPECT_EQ(announced, 0);
    // Stronger than equality: the model must still use the very list storage it had, not a new
    // list with equal contents.
    EXPECT_TRUE(f.model().records().isSharedWith(before));
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::copy(1).id());
    EXPECT_EQ(f.model().statusMessage(), u"Restored 3 records."_s);
}

// Every thread of the global pool held busy while it lives, so what is handed
// to the pool meanwhile waits for release().
class PoolHold {
public:
    // Starts as many blocking tasks as the pool may have threads and returns once all of them run.
    // Tasks that the pool was already busy with delay this until they end.
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        // Each task releases once when it begins, so this waits for the last of them. Without it,
        // a thread could still be free for the work the test means to hold up.
        m_started.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    void release()
    {
        // Gives one permit to each blocked task. The count is then set to zero, so the
        // destructor's call after an explicit release() adds no permits.
        m_gate.release(m_threads);
        m_threads = 0;
    }

private:
    int m_threads = 0;
    QSemaphore m_started;
    QSemaphore m_gate;
};

// Restored, undone, then another change: the restored library, which only the
// redo step held, is handed to a worker to free, not freed by the window's
// thread between two frames.
TEST(RestoreCollection, TheRestoredLibraryLeftOnlyToRedoIsFreedByAWorker)
{
    BackupFixture f({ samples::copy(1), samples::copy(2) });
    ASSERT_TRUE(f.ok);
    LibraryDocument backup = f.model().libraryDocument();
    backup.setRecords({ samples::copy(5), samples::copy(6) });
    backup.setWantlist({ samples::wanted(40, 4) });
    ASSERT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), backup)));
    // Of the restored library, what nothing but the library holds.
    QList<WantedRelease> restored = f.model().wantlist();
    // `restored` shares its storage with the model's wantlist. isDetached() is true once no one
    // else holds that storage, which makes the list a probe for whether the restored library has
    // been freed.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    // Work left from the restore and the undo may hold the restored library as well. It must be
    // finished, so that the redo step is the remaining holder when the pool is blocked.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(f.model().redoSnapshotCount(), 1);
    ASSERT_FALSE(restored.isDetached()); // the redo step holds it too

    PoolHold hold;
    // A new edit discards the redo step. With every pool thread blocked, the freeing can be no
    // more than queued, so the storage must still be shared after the step is gone; freeing it on
    // this thread would show as detached here.
    ASSERT_TRUE(f.h.addRecord(7));
    EXPECT_EQ(f.model().redoSnapshotCount(), 0);
    EXPECT_FALSE(restored.isDetached());
    // From here the queued work can run, and waiting for the pool makes sure it has ended before
    // the last look at the probe.
    hold.release();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(restored.isDetached());
}

TEST(RestoreCollection, CancelledConfirmationLeavesNothingToApply)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    f.confirmer.answer = false;
    const LibraryDocument before = f.model().libraryDocument();
    // The backup is an empty library, so applying it in spite of the refusal would remove the
    // seeded copy and show in the comparison.
    EXPECT_FALSE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), samples::documentOf({}))));
    EXPECT_EQ(f.model().libraryDocument(), before);
    std::optional<bool> applied;
    // No event loop runs between this call and the check, so the callback must be called with
    // false before the call returns. Had it not been called, the optional would be empty and the
    // comparison would fail.
    f.actions().applyPreparedCollectionRestore([&](bool ok) { applied = ok; });
    EXPECT_EQ(applied, false);
    EXPECT_FALSE(f.model().alert());
}

TEST(RestoreCollection, DamagedLibraryIsRecoveredWithItsBytesKept)
{
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    const QString library = f.model().store().fileURL();
    const QByteArray damaged = "{ this is not a library";
    {
        // The file is closed at the end of the block, which writes out the buffered bytes before
        // the restore looks at the library.
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    LibraryDocument backup = samples::documentOf({ samples::copy(2), samples::copy(3) });
    ASSERT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), backup)));

    EXPECT_EQ(f.confirmer.asked.constFirst().text, u"Recover the collection from this backup?"_s);
    EXPECT_EQ(f.confirmer.asked.constFirst().confirmLabel, u"Recover"_s);
    EXPECT_EQ(f.model().records().size(), 2);
    EXPECT_EQ(f.model().statusMessage(), u"Recovered 2 records. Sync is disconnected."_s);
    EXPECT_EQ(f.alertTitle(), u"Collection recovered"_s);
    // A recovery leaves no undo step. What was there before is to be found in the recovery archive
    // instead, as the loop below checks.
    EXPECT_FALSE(f.model().undoManager().canUndo());
    ASSERT_TRUE(f.model().recoveryArchiveURL());
    bool kept = false;
    // Compares contents rather than names, so the check does not depend on what the archive calls
    // the damaged file.
    for (const QFileInfo &file : QDir(*f.model().recoveryArchiveURL()).entryInfoList(QDir::Files))
        kept = kept || readFile(file.filePath()) == damaged;
    EXPECT_TRUE(kept);
    // The library file now holds the recovered library.
    LibraryStore store(library);
    EXPECT_EQ(store.loadDocument().value().records().size(), 2);
}

TEST(RestoreCollection, RecoveryDisconnectsFolderSyncFirst)
{
    // The second argument starts the harness with its services, which provides the sync controller
    // that the recovery has to disconnect.
    BackupFixture f({ samples::copy(1) }, true);
    ASSERT_TRUE(f.ok);
    const QString library = f.model().store().fileURL();
    {
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    const QString state = f.h.folder() + u"LibrarySync.json"_s;
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. Its presence stands for a sync connection that is still set up.
    ASSERT_TRUE(QFile(state).open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), samples::documentOf({ samples::copy(2) }))));
    EXPECT_EQ(f.alertTitle(), u"Collection recovered"_s);
    EXPECT_FALSE(QFileInfo::exists(state));
    EXPECT_EQ(f.model().records().size(), 1);
    EXPECT_TRUE(f.model().recoveryArchiveURL());
}

TEST(RestoreCollection, AStateFileThatStaysStopsTheRecovery)
{
    // Without services there is no controller to disconnect.
    BackupFixture f({ samples::copy(1) });
    ASSERT_TRUE(f.ok);
    const QString library = f.model().store().fileURL();
    {
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    ASSERT_TRUE(QFile(f.h.folder() + u"LibrarySync.json"_s).open(QIODevice::WriteOnly));
    // The recovery must stop before its first change: the library keeps its damaged bytes and no
    // archive is made.
    EXPECT_FALSE(f.restore(writeBackup(f.elsewhere.filePath(u"b.json"_s), samples::documentOf({}))));
    EXPECT_EQ(f.alertTitle(), u"Disconnect sync before recovery"_s);
    EXPECT_EQ(readFile(library), "damaged");
    EXPECT_FALSE(f.model().recoveryArchiveURL());
}

// --- Clearing ----------------------------------------------------------------------

TEST(ClearCollection, RefusedWithAnActiveLoanAndKeepsEverythingButTheCopies)
{
    BackupFixture f;
    const RecordItem lent = samples::copy(1);
    LibraryDocument document = f.model().libraryDocument();
    document.setRecords({ lent, samples::copy(2) });
    document.setWantlist({ samples::wanted(40, 4) });
    document.setSales({ samples::sold(6) });
    // The sixth argument, empty here, is what makes the loan active; the second version below
    // fills it with a time and counts as returned.
    document.setLoans({ RecordLoan(samples::uuid(60), lent, u"Alex"_s, Timestamp(700000500), {}, {}, {}) });
    ASSERT_TRUE(commit(f.h, document));

    EXPECT_FALSE(runAction(f.h, [&](auto done) { f.actions().clearCollection(done); }));
    EXPECT_EQ(f.alertTitle(), u"Copies are on loan"_s);
    EXPECT_EQ(f.alertMessage(), u"Mark loaned copies as returned before clearing the collection."_s);
    EXPECT_EQ(f.model().records().size(), 2);

    // Taken from the model again, so that the commit starts from the library as it stands after
    // the refused clearing.
    document = f.model().libraryDocument();
    document.setLoans(
        { RecordLoan(samples::uuid(60), lent, u"Alex"_s, Timestamp(700000500), {}, Timestamp(700000600), {}) });
    ASSERT_TRUE(commit(f.h, document));
    f.model().setAlert(std::nullopt);
    EXPECT_TRUE(runAction(f.h, [&](auto done) { f.actions().clearCollection(done); }));
    EXPECT_TRUE(f.model().records().isEmpty());
    EXPECT_EQ(f.model().wantlist(), document.wantlist());
    EXPECT_EQ(f.model().sales(), document.sales());
    // The returned loan stays although the copy it names is gone, as do the wantlist, sales and
    // boxes.
    EXPECT_EQ(f.model().loans(), document.loans());
    EXPECT_EQ(f.model().savedBoxes(), document.savedBoxes());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Clear Collection"_s);
}

TEST(ClearCollection, CopiesOnLoanAreReportedBeforeTheUserIsAskedAndNothingIsAskedForAnEmptyCollection)
{
    BackupFixture f;
    const RecordItem lent = samples::copy(1);
    LibraryDocument document = f.model().libraryDocument();
    document.setRecords({ lent });
    document.setLoans({ RecordLoan(samples::uuid(60), lent, u"Alex"_s, Timestamp(700000500), {}, {}, {}) });
    ASSERT_TRUE(commit(f.h, document));
    // Asked before any confirmation is shown: a loan that would block the clearing is reported at
    // once, and false tells the caller not to ask the user.
    EXPECT_FALSE(f.actions().mayClearCollection());
    EXPECT_EQ(f.alertTitle(), u"Copies are on loan"_s);

    document.setRecords({});
    document.setLoans({});
    ASSERT_TRUE(commit(f.h, document));
    f.model().setAlert(std::nullopt);
    // False again, but with no alert: an empty collection leaves nothing to clear and nothing to
    // report. The alert from the first half was reset so that this can be seen.
    EXPECT_FALSE(f.actions().mayClearCollection());
    EXPECT_FALSE(f.model().alert());
}

} // namespace
