/*
 * Exercises the phone store through real files in a temporary folder: opening, the scan queue,
 * competing writers, backups, cloud documents and the device ID. Many tests read a file's bytes
 * before a call that should be refused and compare them afterwards, so a refusal is shown to leave
 * the disk alone. A second store opened on the same folder plays the other writer. The final test
 * goes through PhoneLibrary instead, whose calls hand back results to be waited for.
 */
#include "phone_samples.h"

#include "core/library/phone_library_error.h"
#include "core/phone/phone_library.h"
#include "core/values/text.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

// Adds nothing to the fixture; the separate type gives these tests their own suite name.
class PhoneLibraryStoreTest : public PhoneStoreTest { };

QByteArray queueWith(const QList<PhoneScan> &scans)
{
    return PhoneScanQueue::encoded(scans);
}

// The id depends on n alone, so scan(1) and scan(1, u"12345670"_s) are two scans sharing one id,
// which the duplicate id case below needs.
PhoneScan scan(int n, const QString &barcode = u"4006381333931"_s)
{
    return PhoneScan(barcode, uuid(n), Timestamp(10.0));
}

TEST_F(PhoneLibraryStoreTest, NewFolderOpensEmptyAndWritesNothing)
{
    // SetUp has already opened a store on this folder. This is a new one, and its revision still
    // starts at 1, so the count belongs to the store object and not to the folder.
    const auto opened = ok(reopen());
    EXPECT_EQ(opened.revision, 1u);
    EXPECT_EQ(opened.document.formatVersion(), 19);
    EXPECT_TRUE(opened.document.records().isEmpty());
    EXPECT_EQ(opened.document.smartCollections().size(), SmartCollection::starters().size());
    EXPECT_TRUE(opened.scans.isEmpty());
    // An empty name makes path() give the folder itself, so this checks that neither open left an
    // entry in it.
    EXPECT_TRUE(QDir(path(QString())).isEmpty());

    const auto first = ok(store->snapshot());
    const auto second = ok(store->snapshot());
    // Taking a snapshot raises the revision even when nothing changed. A higher revision therefore
    // orders snapshots but does not prove that the document differs.
    EXPECT_EQ(second.revision, first.revision + 1);
    EXPECT_EQ(second.document, first.document);

    // The first change is what creates the library file, and the file must not be readable by the
    // group or by others.
    ok(store->addLocation(u"Shelf"_s));
    EXPECT_TRUE(QFileInfo::exists(libraryPath()));
    EXPECT_EQ(QFileInfo(libraryPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(PhoneLibraryStoreTest, DamagedQueueFilesFailTheOpenAndStayUntouched)
{
    // One scan over the limit. The ids differ, so the number of scans is the only thing wrong with
    // this list.
    QList<PhoneScan> many;
    for (int i = 0; i < PhoneScanQueue::maximumScans + 1; ++i)
        many.append(PhoneScan(u"4006381333931"_s, QUuid::createUuid(), Timestamp(1.0)));
    PhoneScan crowded = scan(1);
    crowded.candidates = QList<LookupCandidate>(101);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // These kinds of damage all lead to the same error, so the name streamed into each check is
    // what tells a failing case from the others.
    const Case cases[] = {
        { "version 2", R"({"version":2,"scans":[]})" },
        { "four-digit barcode", queueWith({ scan(1, u"1234"_s) }) },
        { "10,001 scans", queueWith(many) },
        { "one id twice", queueWith({ scan(1), scan(1, u"12345670"_s) }) },
        { "101 candidates", queueWith({ crowded }) },
        { "not JSON", "{" },
        { "larger than 32 MiB", QByteArray(PhoneScanQueue::maximumFileBytes + 1, ' ') },
    };
    for (const Case &c : cases) {
        writeFile(queuePath(), c.bytes);
        EXPECT_TRUE(fails(reopen(), PhoneLibraryError::damagedQueue)) << c.name;
        // After the failed open the two changes answer differently: the library change reports
        // notLoaded, while the queue change repeats damagedQueue.
        EXPECT_TRUE(fails(store->addLocation(u"x"_s), PhoneLibraryError::notLoaded)) << c.name;
        EXPECT_TRUE(fails(store->removeScan(uuid(1)), PhoneLibraryError::damagedQueue)) << c.name;
        // The bytes have to survive the two refused changes as well as the open, so that nothing
        // replaces a damaged queue with an empty one.
        EXPECT_EQ(readFile(queuePath()), c.bytes) << c.name;
    }
    // Dropping one scan leaves exactly maximumScans, which opens: the limit itself is still
    // allowed.
    many.removeLast();
    writeFile(queuePath(), queueWith(many));
    EXPECT_EQ(ok(reopen()).scans.size(), PhoneScanQueue::maximumScans);
}

TEST_F(PhoneLibraryStoreTest, QueuedScansOfCopiesShowAsSaved)
{
    PhoneScan waiting = scan(1);
    waiting.status = PhoneScan::Status::failed;
    waiting.message = u"No release"_s;
    waiting.candidates = { LookupCandidate {} };
    writeFile(queuePath(), queueWith({ waiting, scan(2, u"12345670"_s) }));
    ok(reopen());
    // record(1) carries uuid(1), the id of the first scan, and has no barcode. The scan is
    // therefore tied to its copy by id, not by barcode.
    ok(store->saveRecord(record(1), std::nullopt));
    // The saved status is worked out for the snapshot: the message and candidates are dropped
    // there, while the queue file still holds the failed scan as it was written.
    const auto shown = scans();
    EXPECT_EQ(shown[0].status, PhoneScan::Status::saved);
    EXPECT_TRUE(shown[0].candidates.isEmpty());
    EXPECT_FALSE(shown[0].message);
    EXPECT_EQ(shown[1].status, PhoneScan::Status::waiting);
    EXPECT_EQ(PhoneScanQueue::decoded(readFile(queuePath()))->first(), waiting) << "the file keeps the scan";
}

TEST_F(PhoneLibraryStoreTest, AnotherWriterIsNeverOverwritten)
{
    ok(store->addLocation(u"Shelf"_s));
    const LibraryDocument before = document();
    // Opened after the first save, so this store has loaded the file with Shelf in it and its own
    // save of Attic goes through.
    PhoneLibraryStore other(path(QString()), clock);
    ok(other.open());
    ok(other.addLocation(u"Attic"_s));
    const QByteArray theirs = readFile(libraryPath());
    // This store still goes by the file as it was before Attic. The save compares that with the
    // disk and refuses, and the last check shows that the refused location did not stay in memory
    // either.
    const auto refused = store->addLocation(u"Cellar"_s);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
    EXPECT_EQ(readFile(libraryPath()), theirs);
    EXPECT_EQ(document(), before);
}

TEST_F(PhoneLibraryStoreTest, NeverSavedLibraryComparesOnceAFileAppears)
{
    // Both stores opened a folder without a library file, so there are no earlier bytes to
    // compare. The absence of the file has to count as what `other` last saw.
    PhoneLibraryStore other(path(QString()), clock);
    ok(other.open());
    ok(store->addLocation(u"First"_s));
    // `other` never saw the file this store created.
    EXPECT_TRUE(other.addLocation(u"Second"_s).error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
}

TEST_F(PhoneLibraryStoreTest, DeviceIDIsMadeOnceAndReadStrictly)
{
    // The first call creates the file, and the later call has to return the same ID from it.
    const auto made = store->mutationDeviceID();
    ASSERT_TRUE(made);
    const QByteArray text = readFile(path(PhoneLibraryStore::deviceIDFileName));
    EXPECT_EQ(text, Text::uuidString(made.value()).toUtf8());
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(store->mutationDeviceID().value(), made.value());

    // The text must match exactly: one trailing newline is enough for a refusal, so the reader
    // does not trim. A bad file gives an error rather than a freshly made ID.
    for (const QByteArray &bad : { QByteArray(text + "\n"), QByteArray(129, 'A'), QByteArray("not a uuid") }) {
        writeFile(path(PhoneLibraryStore::deviceIDFileName), bad);
        const auto refused = store->mutationDeviceID();
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(MobileMutationError::invalid));
    }
}

TEST_F(PhoneLibraryStoreTest, QueueOverThirtyTwoMebibytesIsRefused)
{
    ok(store->capture(u"4006381333931"_s, false, std::nullopt, std::nullopt, false));
    const QByteArray before = readFile(queuePath());
    PhoneScan huge = scan(50);
    // Each x takes one byte in UTF-8, so the message alone is as long as the file limit and the
    // JSON around it takes the encoded queue over.
    huge.message = QString(PhoneScanQueue::maximumFileBytes, u'x');
    QList<PhoneScan> crowded = scans();
    // Through the only way in that stores a long text: a lookup's error text.
    const auto result
        = store->lookupFinished(crowded.first().id, {}, huge.message, std::nullopt, LookupSource::discogs);
    // A queue that is too large in bytes gives the same error as one with too many scans.
    EXPECT_TRUE(fails(result, PhoneLibraryError::queueFull))
        << (result ? "ok" : result.error().message().toStdString());
    // Neither the file nor the queue in memory may keep any part of the refused result.
    EXPECT_EQ(readFile(queuePath()), before);
    EXPECT_EQ(scans(), crowded);
}

// --- Backups and the cloud document --------------------------------------------

TEST_F(PhoneLibraryStoreTest, EmptyLibraryTest)
{
    const LibraryDocument fresh = LibraryDocument::newLibrary();
    EXPECT_TRUE(PhoneLibrary::canImportBackup(fresh));
    // Having no smart collections at all still counts as empty; the starters need not be present.
    LibraryDocument none = fresh;
    none.setSmartCollections({});
    EXPECT_TRUE(PhoneLibrary::canImportBackup(none));
    LibraryDocument renamed = fresh;
    QList<SmartCollection> collections = renamed.smartCollections();
    // Renaming one starter is enough to make the library count as used. The list is a copy, so
    // `fresh` keeps its own names for the cases below.
    collections[1].name = u"Other"_s;
    renamed.setSmartCollections(collections);
    EXPECT_FALSE(PhoneLibrary::canImportBackup(renamed));
    LibraryDocument withCopy = fresh;
    withCopy.setRecords({ record(1) });
    EXPECT_FALSE(PhoneLibrary::canImportBackup(withCopy));
    LibraryDocument withWanted = fresh;
    withWanted.setWantlist({ WantedRelease { uuid(2), record(2), {}, {}, u"EUR"_s, {}, Timestamp(0.0) } });
    EXPECT_FALSE(PhoneLibrary::canImportBackup(withWanted));
    // Saved locations alone do not block an import, which is why the import has to merge them, as
    // the next test shows.
    LibraryDocument locations = fresh;
    locations.setSavedLocations({ u"Shelf"_s });
    EXPECT_TRUE(PhoneLibrary::canImportBackup(locations));
}

TEST_F(PhoneLibraryStoreTest, ImportKeepsLocationNamesAfterTheBackupsOwn)
{
    ok(store->addLocation(u"Caf\u00e9"_s));
    ok(store->addLocation(u"Attic"_s));
    LibraryDocument backed = LibraryDocument::newLibrary();
    backed.setRecords({ record(1) });
    backed.setSavedLocations({ u"cafe"_s, u"Box"_s });
    const CollectionBackup backup(backed, {}, Timestamp(5.0));

    // The second argument is the document the caller last saw. This one differs from the stored
    // library only in its locations, and that already makes the edit stale.
    LibraryDocument stale = document();
    stale.setSavedLocations({});
    EXPECT_TRUE(fails(store->importBackup(backup, stale), PhoneLibraryError::staleEdit));
    const auto imported = ok(store->importBackup(backup, document()));
    // The backup's names come first in their own order, then the library's names that it lacks.
    // Café equals cafe once case and accent are ignored, so the backup's spelling stays and only
    // Attic is added.
    EXPECT_EQ(imported.document.savedLocations(), (QStringList { u"cafe"_s, u"Box"_s, u"Attic"_s }));
    EXPECT_EQ(imported.document.records().size(), 1);
    // The import above brought in a copy, so the library no longer counts as empty and a second
    // import is refused.
    EXPECT_TRUE(fails(store->importBackup(backup, std::nullopt), PhoneLibraryError::nonEmptyImport));
}

TEST_F(PhoneLibraryStoreTest, CloudDocumentEqualToTheLoadedOneWritesNothing)
{
    ok(store->addLocation(u"Shelf"_s));
    const QByteArray before = readFile(libraryPath());
    const auto first = ok(store->snapshot());
    const auto applied = ok(store->applyCloudDocument(first.document, first.document));
    // The call succeeds and gives a new revision although the library file is not rewritten and no
    // queue file appears.
    EXPECT_GT(applied.revision, first.revision);
    EXPECT_EQ(readFile(libraryPath()), before);
    EXPECT_FALSE(QFileInfo::exists(queuePath()));
}

TEST_F(PhoneLibraryStoreTest, CloudDocumentAfterAnotherWriterIsRefused)
{
    ok(store->addLocation(u"Shelf"_s));
    const LibraryDocument loaded = document();
    PhoneLibraryStore other(path(QString()), clock);
    ok(other.open());
    ok(other.addLocation(u"Attic"_s));
    const QByteArray theirs = readFile(libraryPath());
    LibraryDocument merged = loaded;
    merged.setRecords({ record(1) });
    // `loaded` equals what this store holds, so the stale check passes and the refusal comes from
    // comparing the file on disk.
    const auto refused = store->applyCloudDocument(merged, loaded);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
    EXPECT_EQ(readFile(libraryPath()), theirs);

    // The file on disk has changed here too, yet the answer is staleEdit: the caller's document is
    // compared before the file is.
    LibraryDocument notSeen = loaded;
    notSeen.setSavedLocations({});
    EXPECT_TRUE(fails(store->applyCloudDocument(merged, notSeen), PhoneLibraryError::staleEdit));
}

TEST_F(PhoneLibraryStoreTest, CloudDocumentMarksScansOfItsCopiesSavedAfterTheCommit)
{
    ok(store->capture(u"4006381333931"_s, false, std::nullopt, std::nullopt, false));
    const QUuid scanID = scans().first().id;
    const LibraryDocument loaded = document();
    LibraryDocument merged = loaded;
    RecordItem copy = record(1);
    // Giving the copy the scan's id is what links the two; the copy itself has no barcode.
    copy.setId(scanID);
    merged.setRecords({ copy });
    ok(store->applyCloudDocument(merged, loaded));
    // The status is read from the file, so applying a cloud document writes the saved mark to
    // disk, whereas saveRecord leaves the queue file as it was.
    const auto stored = PhoneScanQueue::decoded(readFile(queuePath()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first().status, PhoneScan::Status::saved);
}

TEST_F(PhoneLibraryStoreTest, CloudDocumentThatFailsToCommitLeavesTheQueue)
{
    ok(store->capture(u"4006381333931"_s, false, std::nullopt, std::nullopt, false));
    const QUuid scanID = scans().first().id;
    const QByteArray queue = readFile(queuePath());
    const LibraryDocument loaded = document();
    LibraryDocument merged = loaded;
    RecordItem copy = record(1);
    copy.setId(scanID);
    merged.setRecords({ copy });
    // A folder where the library file goes makes the save fail after every check.
    ASSERT_TRUE(QDir().mkpath(libraryPath()));
    EXPECT_FALSE(store->applyCloudDocument(merged, loaded));
    // The scan must not be marked saved when its copy never reached the library file.
    EXPECT_EQ(readFile(queuePath()), queue);
    EXPECT_EQ(document(), loaded);
}

TEST_F(PhoneLibraryStoreTest, RecoveryBackupsAreTheStoresSnapshotsOnly)
{
    EXPECT_TRUE(store->recoveryBackups().isEmpty()) << "no Backups folder";
    ok(store->saveRecord(record(1), std::nullopt));
    // The first save had no earlier file to keep, so this deletion accounts for the single backup
    // expected below.
    ok(store->deleteRecord(record(1))); // a forced snapshot of the file holding the copy
    const auto backups = store->recoveryBackups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups.first().modifiedAt);

    // The forged file has the same bytes in the same folder under a different name. It is still
    // refused, so neither valid content nor the location is enough.
    const QString forged = QFileInfo(backups.first().url).dir().filePath(u"forged.md"_s);
    ASSERT_TRUE(QFile::copy(backups.first().url, forged));
    const auto refused = store->readRecoveryBackup(forged);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().as<CollectionBackupFailure>());
    EXPECT_TRUE(refused.error().as<CollectionBackupFailure>()->isBackupError(CollectionBackupError::Kind::Invalid));

    const auto backup = store->readRecoveryBackup(backups.first().url);
    ASSERT_TRUE(backup) << backup.error().message().toStdString();
    EXPECT_EQ(backup->document().records().size(), 1);
    // Restoring with no ids chosen is refused as stale; naming uuid(1) brings back the copy
    // deleted above.
    EXPECT_TRUE(fails(store->restoreCopies(backup.value(), {}, document()), PhoneLibraryError::staleEdit));
    const auto restored = ok(store->restoreCopies(backup.value(), { uuid(1) }, document()));
    EXPECT_EQ(restored.document.records().size(), 1);
}

TEST_F(PhoneLibraryStoreTest, BackupDataIsAJsonBackupOfTheLibrary)
{
    ok(store->saveRecord(record(1), std::nullopt));
    const auto bytes = store->backupData({});
    ASSERT_TRUE(bytes);
    const auto read = CollectionBackup::decode(bytes.value(), u"json");
    ASSERT_TRUE(read);
    // Comparing whole documents checks that the trip through JSON keeps everything their equality
    // covers.
    EXPECT_EQ(read->document(), document());
}

TEST(PhoneLibraryActorTest, RunsOperationsInOrderAndServesTheCloudRole)
{
    QTemporaryDir folder;
    test::ManualClock clock;
    // Locals are destroyed in reverse order, so the library goes first, while its clock and folder
    // still exist.
    PhoneLibrary library(folder.path(), clock);
    auto opened = library.open();
    // Asked for before the result of open() is read. It can succeed only if the open ran first,
    // since a store that is not loaded refuses changes.
    auto located = library.addLocation(u"Shelf"_s);
    ASSERT_TRUE(opened.result());
    ASSERT_TRUE(located.result());
    EXPECT_GT(located.result()->revision, opened.result()->revision);

    CloudLibrary &cloud = library;
    const auto read = cloud.cloudDocument().result();
    ASSERT_TRUE(read);
    LibraryDocument changed = read.value();
    changed.setRecords({ record(1) });
    const auto committed = cloud.commitCloudDocument(changed, read.value()).result();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->records().size(), 1);
    // The commit above changed the library, so read.value() is now out of date. The cloud role
    // reports this as recoveryChanged, where the store's own applyCloudDocument answers staleEdit
    // for a document it no longer holds.
    const auto stale = cloud.commitCloudDocument(changed, read.value()).result();
    ASSERT_FALSE(stale);
    EXPECT_TRUE(stale.error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
}

} // namespace
