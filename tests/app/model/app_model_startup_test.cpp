/*
 * Checks what starting the model does to the library file and what state it leaves behind. Most
 * tests prepare files or settings in a harness folder first and only then call start, since
 * loading, rewriting and marking happen there. They then compare alerts, records and raw file
 * bytes, so a rewrite that should not happen is noticed. Tests that need the backup check start
 * with services and run the event loop until it ends. The last group covers settings, selection
 * and the remembered scan batch.
 */
#include "app/backup/backup_actions.h"
#include "app/scan/scan_session.h"
#include "app_model_harness.h"

#include "core/backup/collection_backup_status.h"
#include "core/library/smart_collection.h"
#include "core/model/record_item.h"
#include "core/store/library_assets.h"
#include "core/store/library_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file, so a test that cares
// about the difference checks existence separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content, and the file is closed when the function returns. The parent
// folder must exist. A failed assertion ends only this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A library of two plain copies in the current format.
void saveTwoCopies(const QString &path)
{
    LibraryStore store(path);
    LibraryDocument document = LibraryDocument::newLibrary();
    // The second copy equals the first except for its id, which has to differ for the library to
    // hold two records.
    RecordItem second = samples::plainRecord();
    second.setId(samples::uuid(2));
    document.setRecords({ samples::plainRecord(), second });
    ASSERT_FALSE(store.save(document, false).has_value());
}

// Keeps the event loop turning, at most 50 ms a round, because the result arrives through it.
// After 180000 ms, three minutes, it gives up without failing, so the caller's own expectations
// must report a check that never ended.
void waitForLocalCheck(const CollectionBackupStatus &status)
{
    const QDeadlineTimer deadline(180000);
    while (status.checkingLocal() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

TEST(AppModelStartup, FirstStartWritesTheLibraryAndTheMarker)
{
    test::ModelHarness h;
    AppModel &model = h.start();

    EXPECT_FALSE(model.alert().has_value());
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Ready for a barcode scan."));
    EXPECT_EQ(model.smartCollections().size(), 4);

    // The test never saves, so a readable file here was written by the start itself.
    const QJsonObject file = QJsonDocument::fromJson(readFile(h.libraryPath())).object();
    EXPECT_EQ(file.value(QStringLiteral("formatVersion")).toInt(), 19);
    EXPECT_EQ(file.value(QStringLiteral("smartCollections")).toArray().size(), 4);
    // The next test shows why this marker matters: where it exists without a library, the start
    // reports a loss and does not begin afresh.
    EXPECT_EQ(readFile(h.folder() + QStringLiteral(".sleevebox-library-created")),
        QByteArray("Sleevebox library initialized\n"));
}

TEST(AppModelStartup, AMissingLibraryIsNeverReplacedByAnEmptyOne)
{
    // Each case leaves one sign that a library once existed in the folder. Any one of them alone
    // is enough to stop a new library from being written.
    struct Case {
        const char *evidence;
        bool folder;
    };
    const Case cases[] = {
        { ".sleevebox-library-created", false },
        { "LibrarySync.json", false },
        { "Recovery", true },
    };
    for (const Case &c : cases) {
        test::ModelHarness h;
        // The name is appended directly, so the folder path has to end with a separator.
        const QString evidence = h.folder() + QString::fromLatin1(c.evidence);
        if (c.folder)
            QDir().mkpath(evidence);
        else
            writeFile(evidence, "x");

        AppModel &model = h.start();
        ASSERT_TRUE(model.alert().has_value()) << c.evidence;
        EXPECT_EQ(model.alert()->title, QStringLiteral("Collection could not be loaded"));
        EXPECT_EQ(model.alert()->message, LibraryStoreError::missingCollection().message());
        // Creating the file here would hide the loss: the next start would find a valid, empty
        // collection.
        EXPECT_FALSE(QFile::exists(h.libraryPath())) << c.evidence;
        EXPECT_TRUE(model.records().isEmpty());
        // An empty model normally looks like a new user's, but the import offer must not appear
        // when a collection has gone missing.
        EXPECT_FALSE(model.offersFirstImport());
    }
}

TEST(AppModelStartup, DamagedOrNewerFilesStayByteForByte)
{
    // One file breaks off inside its records array, one is valid but a version above the current
    // 19, and one is no JSON at all. The length 31 covers the whole first text.
    const QByteArray cases[] = {
        QByteArray("{\"formatVersion\":19,\"records\":[", 31),
        QByteArray("{\"formatVersion\":20,\"records\":[]}"),
        QByteArray("not json at all"),
    };
    for (const QByteArray &bytes : cases) {
        test::ModelHarness h;
        writeFile(h.libraryPath(), bytes);
        AppModel &model = h.start();
        ASSERT_TRUE(model.alert().has_value()) << bytes.constData();
        EXPECT_EQ(model.alert()->title, QStringLiteral("Collection could not be loaded"));
        EXPECT_EQ(readFile(h.libraryPath()), bytes);
        // A failed load must not leave the marker either, as no library was initialised.
        EXPECT_FALSE(QFile::exists(h.folder() + QStringLiteral(".sleevebox-library-created")));
    }
    test::ModelHarness newer;
    writeFile(newer.libraryPath(), "{\"formatVersion\":20,\"records\":[]}");
    EXPECT_EQ(newer.start().alert()->message,
        QStringLiteral("This collection uses format version 20, which this version of Sleevebox cannot open."));
}

// A library whose assets folder (or some image files in it) is gone opens
// with the missing images as placeholders and says what is missing; nothing
// is rewritten, and the images are back once their files are.
TEST(AppModelStartup, ALibraryMissingOnlyItsImagesOpensAndSaysWhatIsMissing)
{
    struct Case {
        const char *name;
        // Chooses what is moved away, the whole folder or the one image file, and with it which
        // message is expected.
        bool wholeFolder;
        QString message;
    };
    const Case cases[] = {
        { "the assets folder is gone", true,
            QStringLiteral("The folder \"collection.json.assets\" that holds the images of collection.json is missing. "
                           "The collection is open and its images show as missing images (1 missing); put the "
                           "folder back beside the file and reopen Sleevebox to see them.") },
        { "an image file is gone", false,
            QStringLiteral("Images of collection.json are missing from the folder \"collection.json.assets\" (1 "
                           "missing). The collection is open and they show as missing images.") },
    };
    // The space after the second escape is needed: a hex escape takes in every hex digit that
    // follows, so an "a" directly behind it would become part of the number.
    const QByteArray cover("\xff\xd8 a cover");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ModelHarness h;
        RecordItem withCover = samples::plainRecord();
        withCover.setCustomCoverData(cover);
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords({ withCover });
        ASSERT_FALSE(LibraryStore(h.libraryPath()).save(document, false).has_value());
        const QString assets = h.libraryPath() + QStringLiteral(".assets");
        // An image file is named by the digest of its content, which lets the test find it without
        // asking the store.
        const QString blob = assets + QStringLiteral("/") + LibraryAssets::digestOf(cover);
        const QString away = h.folder() + QStringLiteral("away");
        // Moved, not deleted, so that the same files can be put back at the end.
        ASSERT_TRUE(c.wholeFolder ? QDir().rename(assets, away) : QFile::rename(blob, away));
        const QByteArray bytes = readFile(h.libraryPath());

        AppModel &model = h.start();
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, QStringLiteral("Collection images are missing"));
        EXPECT_EQ(model.alert()->message, c.message);
        ASSERT_EQ(model.records().size(), 1);
        EXPECT_EQ(model.records().first().title(), withCover.title());
        // The placeholder is built from the digest and size of the image, so the record still
        // knows which image it lacks.
        EXPECT_EQ(model.records().first().customCoverData(),
            LibraryAssets::missingImage({ LibraryAssets::digestOf(cover), cover.size() }));
        EXPECT_EQ(readFile(h.libraryPath()), bytes);

        ASSERT_TRUE(c.wholeFolder ? QDir().rename(away, assets) : QFile::rename(away, blob));
        // A fresh store reads the library again. The cover returns without any repair because the
        // file still refers to it by digest.
        const auto again = LibraryStore(h.libraryPath()).loadDocument();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->records().first().customCoverData(), cover);
    }
}

TEST(AppModelStartup, AnOlderFormatIsSnapshottedBeforeItsRewrite)
{
    test::ModelHarness h;
    {
        // Write a current library, then mark it as the previous format.
        LibraryStore store(h.libraryPath());
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords({ samples::plainRecord() });
        ASSERT_FALSE(store.save(document, false).has_value());
    }
    QByteArray bytes = readFile(h.libraryPath());
    // Works on the text, so it depends on the store writing the key and number without a space
    // between them.
    bytes.replace("\"formatVersion\":19", "\"formatVersion\":18");
    writeFile(h.libraryPath(), bytes);

    AppModel &model = h.start();
    EXPECT_FALSE(model.alert().has_value());
    EXPECT_EQ(model.records().size(), 1);
    // With a record present, the start also selects one, here the only one.
    EXPECT_EQ(model.browse().selectedRecordID(), samples::uuid(1));

    const QStringList snapshots = model.store().automaticBackupURLs();
    // One start makes one snapshot, and it lies in the Backups folder beside the library.
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_TRUE(snapshots.first().startsWith(h.folder() + QStringLiteral("Backups/")));
    const QJsonObject rewritten = QJsonDocument::fromJson(readFile(h.libraryPath())).object();
    EXPECT_EQ(rewritten.value(QStringLiteral("formatVersion")).toInt(), 19);
}

TEST(AppModelStartup, WithServicesTheSnapshotOfTheRewriteIsCheckedBeforeTheFirstEvent)
{
    test::ModelHarness h;
    saveTwoCopies(h.libraryPath());
    QByteArray bytes = readFile(h.libraryPath());
    bytes.replace("\"formatVersion\":19", "\"formatVersion\":18");
    writeFile(h.libraryPath(), bytes);

    // The argument starts the model with its services, among them the backup check this test
    // watches.
    AppModel &model = h.start(true);
    CollectionBackupStatus &status = model.backup().status();
    // Under way beside the first window, not after it.
    EXPECT_EQ(status.localChecksStarted(), 1);
    EXPECT_TRUE(status.checkingLocal());
    waitForLocalCheck(status);

    // The snapshot that the start-up rewrite made, never the folder before it.
    const QStringList snapshots = model.store().automaticBackupURLs();
    ASSERT_EQ(snapshots.size(), 1);
    ASSERT_TRUE(status.local().has_value()) << status.localError().value_or(QString()).toStdString();
    // Canonical paths are compared because a temporary folder reached through a symbolic link can
    // give one file two spellings.
    EXPECT_EQ(QFileInfo(status.local()->path).canonicalFilePath(), QFileInfo(snapshots.first()).canonicalFilePath());
    // Matches the two copies saved above, so the check has counted the records in the snapshot.
    EXPECT_EQ(status.local()->records, 2);
}

TEST(AppModelStartup, ASnapshotHoldingTheLibrarysBytesIsVerifiedAndADamagedOneStillFails)
{
    struct Case {
        const char *name;
        bool damaged;
    };
    for (const Case &c : { Case { "a copy of the file", false }, Case { "a copy with one byte damaged", true } }) {
        SCOPED_TRACE(c.name);
        test::ModelHarness h;
        saveTwoCopies(h.libraryPath());
        // As a first start of an older format leaves it, in the bytes the file holds now.
        QByteArray bytes = readFile(h.libraryPath());
        // The quoted key is nine characters long, so offset 9 is the colon after it. A semicolon
        // there breaks the JSON while the length stays the same.
        if (c.damaged)
            bytes[bytes.indexOf("\"records\":") + 9] = ';';
        // Needed first, since writeFile does not create folders.
        ASSERT_TRUE(QDir().mkpath(h.folder() + QStringLiteral("Backups")));
        writeFile(h.folder() + QStringLiteral("Backups/Sleevebox-snapshot.json"), bytes);

        AppModel &model = h.start(true);
        CollectionBackupStatus &status = model.backup().status();
        waitForLocalCheck(status);

        // Only the snapshot is damaged. The library itself is whole and loads in both cases.
        EXPECT_EQ(model.records().size(), 2);
        // A check ends with either a result or an error, not both, and only the error brings up
        // the warning.
        EXPECT_EQ(status.local().has_value(), !c.damaged);
        EXPECT_EQ(status.localError().has_value(), c.damaged);
        EXPECT_EQ(status.showsWarning(), c.damaged);
        if (status.local())
            EXPECT_EQ(status.local()->records, 2);
    }
}

TEST(AppModelStartup, OnlyAFileWhoseBytesWouldChangeIsRewritten)
{
    // Three ways in which a readable file can differ from what the store would write: its version,
    // its layout or its permissions.
    enum class Change { none, olderFormat, reindented, sharedPermissions };
    struct Case {
        Change change;
        bool rewritten;
    };
    const Case cases[] = {
        { Change::none, false },
        { Change::olderFormat, true },
        { Change::reindented, true },
        { Change::sharedPermissions, true },
    };
    for (const Case &c : cases) {
        const int label = static_cast<int>(c.change);
        test::ModelHarness h;
        {
            LibraryStore store(h.libraryPath());
            LibraryDocument document = LibraryDocument::newLibrary();
            document.setRecords({ samples::plainRecord() });
            ASSERT_FALSE(store.save(document, false).has_value());
        }
        // The store's own output serves as the yardstick: every rewritten file must end up with
        // exactly these bytes.
        const QByteArray current = readFile(h.libraryPath());
        QByteArray bytes = current;
        if (c.change == Change::olderFormat)
            bytes.replace("\"formatVersion\":19", "\"formatVersion\":18");
        // Same content with other white space, which is still enough for a rewrite.
        if (c.change == Change::reindented)
            bytes = QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented);
        // Skipped when the text is unchanged, so those cases keep the very file the store wrote.
        if (bytes != current)
            writeFile(h.libraryPath(), bytes);
        if (c.change == Change::sharedPermissions)
            ASSERT_TRUE(QFile::setPermissions(h.libraryPath(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // A rewrite replaces the file, so its old date marks that none happened.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
        {
            QFile file(h.libraryPath());
            // ReadWrite keeps the content, whereas WriteOnly would empty the file before its date
            // is set.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }

        AppModel &model = h.start();
        EXPECT_FALSE(model.alert().has_value()) << label;
        EXPECT_EQ(model.records().size(), 1) << label;
        const QFileInfo after(h.libraryPath());
        EXPECT_EQ(after.lastModified() != old, c.rewritten) << label;
        // For the shared permissions case both sides are equal, as only the access rights
        // differed. The date above and the permissions below decide that one.
        EXPECT_EQ(readFile(h.libraryPath()), c.rewritten ? current : bytes) << label;
        EXPECT_EQ(after.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions())
            << label;
    }
}

TEST(AppModelStartup, LegacyLocationsJoinOnceAndLeaveTheSettings)
{
    test::ModelHarness h;
    // One old entry repeats a saved location apart from spaces and case, the other is new.
    h.settings.setValue(QStringLiteral("zq8.sleevebox.locationOptions"),
        QStringList { QStringLiteral("  shelf a "), QStringLiteral("Attic") });
    {
        LibraryStore store(h.libraryPath());
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setSavedLocations({ QStringLiteral("Shelf A") });
        ASSERT_FALSE(store.save(document, false).has_value());
    }
    AppModel &model = h.start(true);
    // "  shelf a " merges into "Shelf A" and the library's spelling wins, while "Attic" is added
    // behind it.
    EXPECT_EQ(model.locationOptions(), (QStringList { QStringLiteral("Shelf A"), QStringLiteral("Attic") }));
    // The old key is removed once its entries have been taken over, so a later start has nothing
    // to join again.
    EXPECT_FALSE(h.settings.contains(QStringLiteral("zq8.sleevebox.locationOptions")));
}

TEST(AppModelState, SettingsHaveTheirDefaultsAndAreWrittenOnAssignment)
{
    test::ModelHarness h;
    // Both stored values have the wrong type, a text for a Boolean and a number for a text, so the
    // defaults must be used.
    h.settings.setValue(QStringLiteral("zq8.sleevebox.autoAddSingleMatch"), QStringLiteral("false"));
    h.settings.setValue(QStringLiteral("zq8.sleevebox.defaultLocation"), 7);
    AppModel &model = h.start();
    EXPECT_TRUE(model.autoAddSingleMatch()); // a text is not a Boolean
    EXPECT_EQ(model.defaultLocation(), QStringLiteral("Home"));
    EXPECT_EQ(model.defaultPaidCurrency(), QStringLiteral("EUR"));

    int announced = 0;
    // The comparison yields 0 or 1, so only announcements of this one member are counted.
    QObject::connect(
        &model, &AppModel::changed, [&](AppModel::Member m) { announced += m == AppModel::Member::defaultLocation; });
    // The model already reports "Home" as its default. Assigning the same value still announces it
    // and replaces the 7 in the settings.
    model.setDefaultLocation(QStringLiteral("Home"));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(h.settings.value(QStringLiteral("zq8.sleevebox.defaultLocation")).toString(), QStringLiteral("Home"));
    model.setAutoAddSingleMatch(false);
    // Compared as a QVariant so that a Boolean is expected, not the text form that was rejected at
    // the start.
    EXPECT_EQ(h.settings.value(QStringLiteral("zq8.sleevebox.autoAddSingleMatch")), QVariant(false));
}

TEST(AppModelState, SelectionRules)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    const QSet<QUuid> three { samples::uuid(1), samples::uuid(2), samples::uuid(3) };
    // No records were seeded, so these rules work on ids alone.
    model.browse().setSelectedRecordIDs(three);
    // Choosing an id inside the current selection keeps all three. An id outside it, as with 9
    // below, replaces the selection, and none clears it.
    model.browse().setSelectedRecordID(samples::uuid(2));
    EXPECT_EQ(model.browse().selectedRecordIDs(), three);
    model.browse().setSelectedRecordID(samples::uuid(9));
    EXPECT_EQ(model.browse().selectedRecordIDs(), QSet<QUuid> { samples::uuid(9) });
    model.browse().setSelectedRecordID(std::nullopt);
    EXPECT_TRUE(model.browse().selectedRecordIDs().isEmpty());

    // Two candidates leave the choice to the user, a single one is chosen at once, and an empty
    // list drops the earlier choice.
    model.scan().setDuplicateRecordIDs({ samples::uuid(1), samples::uuid(2) });
    EXPECT_FALSE(model.scan().selectedDuplicateRecordID().has_value());
    model.scan().setDuplicateRecordIDs({ samples::uuid(1) });
    EXPECT_EQ(model.scan().selectedDuplicateRecordID(), samples::uuid(1));
    model.scan().setDuplicateRecordIDs({});
    EXPECT_FALSE(model.scan().selectedDuplicateRecordID().has_value());
}

TEST(AppModelState, TheScanBatchIsRememberedPerLibraryFile)
{
    test::ModelHarness h;
    // The path is part of the key, so libraries at different places each keep their own batch.
    const QString key = QStringLiteral("zq8.sleevebox.scanBatch.") + h.libraryPath();
    h.batchDefaults.setValue(key, samples::uuid(5).toString(QUuid::WithoutBraces));
    EXPECT_EQ(h.start().scan().scanBatchID(), samples::uuid(5));

    test::ModelHarness other;
    other.batchDefaults.setValue(
        QStringLiteral("zq8.sleevebox.scanBatch.") + other.libraryPath(), QStringLiteral("not a uuid"));
    // Text that is no UUID counts as no batch, rather than as a null id.
    EXPECT_FALSE(other.start().scan().scanBatchID().has_value());
}
