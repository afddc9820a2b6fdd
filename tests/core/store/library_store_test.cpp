/*
 * Drives a library store against real files in a temporary folder, covering saves, loads,
 * snapshots, recovery and saves split into a preparation and a commit. Tests build documents from
 * sample records, let one store write them, then read the result through a fresh store or straight
 * from disk, so nothing held in memory can hide a bad file. Another writer is played by a second
 * store on the same path or by changing the file directly, and after a refusal the bytes on disk
 * are compared with those before. A hand-moved clock decides when snapshots are due, and a forked
 * child is killed to interrupt a save.
 */
#include "core/store/library_store.h"

#include "core/library/mobile_mutation_receipt.h"
#include "core/library/smart_collection.h"
#include "core/model/record_item.h"
#include "core/model/record_photo.h"
#include "core/store/atomic_file.h"
#include "core/store/library_assets.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::test::ManualClock;

namespace {

// The space after the second byte ends the hex escape; without it the c of cover would be read as
// another hex digit.
const QByteArray kCover("\xff\xd8 cover image bytes");
// The first byte, 0xff, makes the base64 form begin with a slash, because its top six bits are all
// ones. The portable form therefore has to escape a slash inside image data, which the round-trip
// test looks for.
const QByteArray kPhoto("\xff\xd8 photo / image bytes");

// Each call draws a new id, so two records are distinct even with equal titles, and a duplicate is
// made by listing one record twice. With images, the record holds three pictures but only two
// different contents, since the back photo reuses the cover bytes. Tests that count blobs expect 2
// where tests that count images expect 3.
RecordItem makeRecord(const QString &title, bool withImages = false)
{
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    // Both fractions, a quarter and a half, are exact in binary, so comparing a reloaded record
    // for equality does not depend on rounding.
    init.createdAt = Timestamp(760000000.25);
    init.updatedAt = Timestamp(760000001.5);
    init.title = title;
    init.artist = u"The Artist"_s;
    init.tags = QStringList { u"Jazz"_s };
    init.sourceURL = QUrl(u"https://example.com/release/1"_s);
    RecordItem record(init);
    if (withImages) {
        record.setCustomCoverData(kCover);
        record.setPhotos(
            { RecordPhoto(QUuid::createUuid(), RecordPhotoCategory::front, u"Front"_s, Timestamp(760000002), kPhoto),
                RecordPhoto(QUuid::createUuid(), RecordPhotoCategory::back, QString(), Timestamp(760000003), kCover) });
    }
    return record;
}

// Starts from a new library and replaces only its records, so the rest of the document is what a
// new library holds.
LibraryDocument makeDocument(const QList<RecordItem> &records)
{
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(records);
    return document;
}

// The ids are random, so receipts from two calls count as different. The recovery test relies on
// this when it expects one receipt from each of two documents to survive.
MobileMutationReceipt makeReceipt()
{
    MobileMutationReceipt receipt;
    receipt.deviceID = QUuid::createUuid();
    receipt.operationID = QUuid::createUuid();
    receipt.digest = QString(64, u'a');
    receipt.kind = MobileMutationKind::listen;
    receipt.resultID = QUuid::createUuid();
    receipt.appliedAt = Timestamp(760000000);
    return receipt;
}

// A file that cannot be opened reads as empty, the same as an empty file. Tests where the file may
// be gone must also check that it exists.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates and rewrites the file in place, unlike a write through a temporary file and a rename.
// The assertion only returns from this helper, so the calling test runs on after a failure.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Sets the modification time without touching the bytes. The first entry is the access time, set
// to now, and the second is the modification time split into seconds and nanoseconds: 1500 ms
// becomes 1 s and 500000000 ns.
void setModified(const QString &path, const QDateTime &when)
{
    const qint64 msecs = when.toMSecsSinceEpoch();
    const struct timespec times[2] = { { 0, UTIME_NOW }, { time_t(msecs / 1000), long((msecs % 1000) * 1000000) } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The hook is told only the stage and the path, so the point at which to die is passed through
// these globals. They are set in the forked child alone, and the parent's copies stay as they
// were.
AtomicFile::Stage g_killAt;
QString g_killPath;

// The path is compared too, because a save may write other files through the same hook, and dying
// in one of those would test a different moment. SIGKILL cannot be caught, so no destructor or
// cleanup runs afterwards.
void killWritingLibrary(AtomicFile::Stage stage, const QString &path)
{
    if (stage == g_killAt && path == g_killPath)
        ::raise(SIGKILL);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder
// and a clock at noon.
class LibraryStoreTest : public ::testing::Test {
protected:
    QString libraryPath() const { return m_dir.filePath(u"collection.json"_s); }
    QString backups() const { return m_dir.filePath(u"Backups"_s); }
    // Every call returns a store that remembers nothing of earlier loads or saves but works on the
    // same file and clock. Calling it again is how a test plays a restarted program or a second
    // writer. Its snapshot interval of 3600 seconds is the one the interval test counts against.
    std::unique_ptr<LibraryStore> makeStore()
    {
        return std::make_unique<LibraryStore>(libraryPath(), std::nullopt, 10, 3600, 30, std::nullopt, &m_clock);
    }
    // Hidden files are listed too, so a temporary file left behind would show up in a comparison.
    // Folders are not listed, and the order is by name, so expected lists must be sorted.
    QStringList entries(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_dir;
    // Time stands still until a test advances it, so saves in a row fall at the same instant and
    // no snapshot becomes due merely because a test runs slowly.
    ManualClock m_clock { QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC) };
};

} // namespace

TEST_F(LibraryStoreTest, SaveAndLoadRoundTripWithImagesAsBlobs)
{
    const LibraryDocument document = makeDocument({ makeRecord(u"With / Slash"_s, true), makeRecord(u"Plain"_s) });
    auto store = makeStore();
    // A save returns a status that is empty on success and holds the error on failure, so
    // ASSERT_FALSE means that it worked. Loads and preparations return a result that is true on
    // success, the other way round.
    ASSERT_FALSE(store->save(document, false));

    const QByteArray bytes = contents(libraryPath());
    // Checks the exact start of the file: compact JSON with its keys in alphabetical order. A
    // change to the order, the spacing or the format version fails here even if the library would
    // still load.
    EXPECT_TRUE(bytes.startsWith("{\"batches\":[],\"formatVersion\":19,\"loans\":[],"
                                 "\"mobileReceipts\":[],\"records\":["));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("\": "));
    EXPECT_TRUE(bytes.contains("\"title\":\"With \\/ Slash\""));
    EXPECT_TRUE(bytes.contains("https:\\/\\/example.com\\/release\\/1"));
    const QString coverDigest = LibraryAssets::digestOf(kCover);
    const QString photoDigest = LibraryAssets::digestOf(kPhoto);
    // The image is replaced by its length and digest, with the keys in order again. For the cover
    // this gives a byteCount of 20.
    const QByteArray reference = "\"customCoverData\":{\"byteCount\":" + QByteArray::number(kCover.size())
        + ",\"sha256\":\"" + coverDigest.toLatin1() + "\"}";
    EXPECT_TRUE(bytes.contains(reference));
    EXPECT_FALSE(bytes.contains(kPhoto.toBase64()));
    const QString assets = libraryPath() + u".assets"_s;
    // Three images yield two blobs, because a blob is named by the digest of its content and the
    // cover and back photo share one. The names are sorted to match the order in which the folder
    // is listed.
    QStringList blobs { coverDigest, photoDigest };
    blobs.sort();
    EXPECT_EQ(entries(assets), blobs);
    EXPECT_EQ(contents(assets + u'/' + photoDigest), kPhoto);

    const auto loaded = makeStore()->loadDocument();
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
    EXPECT_EQ(*loaded, document);

    // The portable form carries the images inline and reads without the folder.
    const auto portable = store->portableDocument(document);
    ASSERT_TRUE(portable);
    // Slashes are escaped in the written JSON, so the plain base64 text has to be escaped the same
    // way before it can be found.
    EXPECT_TRUE(portable->contains(kPhoto.toBase64().replace("/", "\\/")));
    const auto decoded = LibraryDocument::decoded(*portable);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, document);

    // A library file with base64 images reads, and is written back with blobs.
    writeFile(libraryPath(), *portable);
    auto reader = makeStore();
    const auto fromBase64 = reader->loadDocument();
    ASSERT_TRUE(fromBase64) << qPrintable(fromBase64.error().message());
    EXPECT_EQ(*fromBase64, document);
    ASSERT_FALSE(reader->save(*fromBase64, false));
    EXPECT_TRUE(contents(libraryPath()).contains(reference));

    // The same record listed twice breaks the rule that ids are unique. Both ways of writing must
    // refuse it: the portable form returns no value and the save returns an error.
    LibraryDocument invalid = document;
    invalid.setRecords({ document.records().first(), document.records().first() });
    EXPECT_FALSE(store->portableDocument(invalid));
    EXPECT_TRUE(store->save(invalid, false));
}

TEST_F(LibraryStoreTest, ReadingRefusesBadFilesAndLeavesThemAlone)
{
    // Encodes a single record without a document around it, so the cases below can assemble files
    // by hand.
    const QByteArray record = [] {
        JsonWriter writer;
        makeRecord(u"One"_s).encode(writer);
        return writer.takeBytes();
    }();
    const QByteArray other = [] {
        JsonWriter writer;
        makeRecord(u"Two"_s).encode(writer);
        return writer.takeBytes();
    }();
    const QString corrupt
        = u"collection.json is not a valid Sleevebox collection. The original file was left unchanged."_s;
    // A bare array is the legacy layout and loads as format 1 with the starter smart collections
    // added. The same layout with one record twice is corrupt, so the checks also cover old files.
    // A higher format number gets its own message, while a current one that lacks its other keys,
    // or is cut short, is reported as corrupt.
    const struct {
        QByteArray bytes;
        QString message; // empty: loads as a legacy library of two records
    } cases[] = {
        { '[' + record + ',' + other + ']', QString() },
        { '[' + record + ',' + record + ']', corrupt },
        { "{\"formatVersion\":20}",
            u"This collection uses format version 20, which this version of "
            u"Sleevebox cannot open."_s },
        { "{\"formatVersion\":19,\"records\":[]}", corrupt },
        { "not json", corrupt },
        { "{\"formatVersion\":19,\"records\":[]", corrupt },
    };
    for (const auto &c : cases) {
        writeFile(libraryPath(), c.bytes);
        const auto loaded = makeStore()->loadDocument();
        if (c.message.isEmpty()) {
            ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
            EXPECT_EQ(loaded->formatVersion(), 1);
            EXPECT_EQ(loaded->records().size(), 2);
            EXPECT_EQ(loaded->smartCollections().size(), SmartCollection::starters().size());
        } else {
            ASSERT_FALSE(loaded) << c.bytes.constData();
            EXPECT_EQ(loaded.error().message(), c.message) << c.bytes.constData();
            // Neither a save nor a prepared save replaces a file that can't be read.
            EXPECT_TRUE(makeStore()->save(makeDocument({}), false));
            EXPECT_FALSE(makeStore()->prepareSave(makeDocument({}), makeDocument({}), false));
        }
        // Holds in both branches: even a legacy file that loads is not converted until something
        // is saved.
        EXPECT_EQ(contents(libraryPath()), c.bytes);
    }
}

// A library whose images are gone (its whole assets folder, or some blobs)
// still opens: each missing image loads as its stand-in, and a save (and the
// snapshot it takes) keeps its reference, so the image is back with its blob.
TEST_F(LibraryStoreTest, ALibraryMissingOnlyItsImagesOpensAndKeepsTheirPlaces)
{
    const struct {
        const char *name;
        bool wholeFolder; // else only the cover's blob is gone
        // The counts are of places in the records, not of blobs. Losing the cover's blob empties
        // the cover and the back photo, which gives 2, while losing the folder empties the front
        // photo as well, which gives 3.
        qsizetype missing; // the cover and the photo holding the same bytes, or every image
    } cases[] = {
        { "the assets folder is gone", true, 3 },
        { "one blob is gone", false, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so blobs moved away in the first cannot affect the second.
        QTemporaryDir dir;
        const QString library = dir.filePath(u"collection.json"_s);
        const QString assets = library + u".assets"_s;
        const QString away = dir.filePath(u"Away"_s);
        const auto store = [&] {
            return std::make_unique<LibraryStore>(library, std::nullopt, 10, 3600, 30, std::nullopt, &m_clock);
        };
        const LibraryDocument document = makeDocument({ makeRecord(u"Photos"_s, true), makeRecord(u"Plain"_s) });
        ASSERT_FALSE(store()->save(document, false));
        const LibraryAssets::Reference cover { LibraryAssets::digestOf(kCover), kCover.size() };
        if (c.wholeFolder) {
            ASSERT_TRUE(QDir().rename(assets, away));
        } else {
            ASSERT_TRUE(QDir().mkpath(away));
            ASSERT_TRUE(QDir().rename(assets + u'/' + cover.sha256, away + u'/' + cover.sha256));
        }

        auto reader = store();
        const auto loaded = reader->loadDocument();
        ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
        EXPECT_EQ(reader->missingImageCount(), c.missing);
        const RecordItem &record = loaded->records().first();
        EXPECT_EQ(record.customCoverData(), LibraryAssets::missingImage(cover));
        // The front photo has different content from the cover, so it must load normally when only
        // the cover's blob is gone.
        EXPECT_EQ(record.photos().at(0).data, c.wholeFolder
                ? LibraryAssets::missingImage({ LibraryAssets::digestOf(kPhoto), kPhoto.size() })
                : kPhoto);
        EXPECT_EQ(loaded->records().at(1), document.records().at(1));

        // A change saved with a snapshot of the file first: no blob is made for
        // a missing image, and the file keeps its reference.
        LibraryDocument changed = *loaded;
        QList<RecordItem> records = changed.records();
        records[1].setTitle(u"Renamed"_s);
        changed.setRecords(records);
        const StoreStatus saved = reader->save(changed, true);
        ASSERT_FALSE(saved) << qPrintable(saved->message());
        EXPECT_TRUE(contents(library).contains(QByteArray("\"sha256\":\"" + cover.sha256.toLatin1() + "\"")));
        EXPECT_FALSE(QFileInfo::exists(assets + u'/' + cover.sha256));
        EXPECT_EQ(reader->automaticBackupURLs().size(), 1);

        // The images come back with their blobs.
        if (c.wholeFolder) {
            // The rename fails if something already has that name, so this also shows that the
            // save did not create a new assets folder.
            ASSERT_TRUE(QDir().rename(away, assets));
        } else {
            ASSERT_TRUE(QDir().rename(away + u'/' + cover.sha256, assets + u'/' + cover.sha256));
        }
        auto again = store();
        const auto whole = again->loadDocument();
        ASSERT_TRUE(whole) << qPrintable(whole.error().message());
        EXPECT_EQ(again->missingImageCount(), 0);
        EXPECT_EQ(whole->records().first(), document.records().first());
        EXPECT_EQ(whole->records().at(1).title(), u"Renamed"_s);
    }
}

// A blob that is there but damaged still stops the library from opening, and
// the message names that file rather than calling the library invalid.
TEST_F(LibraryStoreTest, ADamagedImageIsNamedWhenTheLibraryCannotOpen)
{
    ASSERT_FALSE(makeStore()->save(makeDocument({ makeRecord(u"Photos"_s, true) }), false));
    const QString blob = libraryPath() + u".assets/"_s + LibraryAssets::digestOf(kPhoto);
    QByteArray damaged = kPhoto;
    // Changes one byte and keeps the length at 22, so the size in the reference still matches and
    // the damage has to be found from the content.
    damaged[4] = 'X';
    writeFile(blob, damaged);
    const QByteArray before = contents(libraryPath());
    const auto loaded = makeStore()->loadDocument();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), u'"' + blob + u"\" is damaged or changed while it was being read."_s);
    EXPECT_EQ(contents(libraryPath()), before);
}

// The stand-in of a missing image is read back strictly: only its exact form
// names a reference.
TEST(LibraryAssets, AMissingImagesStandInReadsBackAsItsReferenceOnly)
{
    const LibraryAssets::Reference reference { LibraryAssets::digestOf("x"), 1234 };
    const QByteArray standIn = LibraryAssets::missingImage(reference);
    EXPECT_EQ(LibraryAssets::missingReference(standIn), reference);
    const QByteArray digest = reference.sha256.toLatin1();
    const QByteArray prefix = standIn.first(standIn.indexOf(digest));
    // The list covers empty bytes, a real image, a lone prefix, a trailing character, and a size
    // that is absent, has a leading zero, is negative or is far too large. The digest fails in
    // upper case or with 63 digits instead of 64. Accepting any of these could turn ordinary image
    // bytes into a reference.
    const QList<QByteArray> bad = { QByteArray(), kCover, prefix, standIn + 'x', prefix + digest + ":",
        prefix + digest + ":01", prefix + digest + ":-1", prefix + digest.toUpper() + ":1",
        prefix + digest + ":99999999999", prefix + digest.left(63) + ":1" };
    for (const QByteArray &bytes : bad) {
        EXPECT_FALSE(LibraryAssets::missingReference(bytes)) << bytes.toHex().constData();
    }
}

TEST_F(LibraryStoreTest, NewLibraryIsPreparedAndCommittedWhereNoFileWas)
{
    const QString folder = m_dir.filePath(u"Support/Nested"_s);
    // The parent folders do not exist yet, so the load has to cope with that and return a new
    // library instead of an error.
    LibraryStore model(folder + u"/collection.json"_s, std::nullopt, 10, 3600, 30, std::nullopt, &m_clock);
    const auto loaded = model.loadDocument();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->formatVersion(), 19);
    EXPECT_EQ(loaded->smartCollections().size(), 4);
    EXPECT_TRUE(loaded->records().isEmpty());

    // One store prepares and another commits, so everything the commit needs must travel in the
    // prepared value rather than in either store's memory.
    LibraryStore worker(model.fileURL(), std::nullopt, 10, 3600, 30, std::nullopt, &m_clock);
    LibraryDocument changed = *loaded;
    changed.setRecords({ makeRecord(u"First"_s, true) });
    const auto prepared = worker.prepareSave(changed, *loaded, false);
    ASSERT_TRUE(prepared) << qPrintable(prepared.error().message());
    // No file stood here, so there is no original for the commit to compare with. The two stamps
    // match the two distinct blobs of a record with three images.
    EXPECT_FALSE(prepared->original);
    EXPECT_EQ(prepared->stamps.size(), 2);
    // The library must not appear before the commit, although its blobs are already written. Files
    // nothing refers to yet do no harm, whereas a library referring to absent blobs would open
    // without its pictures.
    EXPECT_FALSE(QFile::exists(model.fileURL()));
    // The new bytes wait in a hidden temporary file until the commit renames it.
    const QDir dir(folder);
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 1);
    ASSERT_FALSE(model.commit(*prepared));
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList { u"collection.json"_s });
    EXPECT_EQ(*model.loadDocument(), changed);
    // The prepared value carries the document in its stored form, which is what a later
    // preparation should take as its baseline.
    EXPECT_EQ(prepared->document, changed.storedForm());

    // A preparation never committed leaves nothing behind.
    {
        // The prepared value owns its temporary file, so leaving this block without a commit
        // removes it. Inside the block two files are listed, the library and the one waiting.
        const auto dropped = worker.prepareSave(*loaded, changed, false);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList { u"collection.json"_s });
}

// The save worker prepares, someone else writes, the model commits: the commit
// must refuse and leave the other writer's file alone.
TEST_F(LibraryStoreTest, CommitRefusesWhenFileOrBlobChangedAfterPreparing)
{
    const LibraryDocument baseline = makeDocument({ makeRecord(u"Shared"_s, true) });
    const QString blob = libraryPath() + u".assets/"_s + LibraryAssets::digestOf(kPhoto);
    // The last two changes leave the blob's bytes alone. They must be refused all the same,
    // because a blob is checked by its stamp and not read again at commit.
    enum class Change { rewriteSameDocument, removeFile, touchBlob, replaceBlobWithSameBytes };
    const struct {
        Change change;
        bool blobError;
    } cases[] = {
        { Change::rewriteSameDocument, false },
        { Change::removeFile, false },
        { Change::touchBlob, true },
        { Change::replaceBlobWithSameBytes, true },
    };
    for (const auto &c : cases) {
        // Wipes the folder but keeps its path, so each case starts with no library, blobs or
        // snapshots from the one before.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        auto model = makeStore();
        ASSERT_FALSE(model->save(baseline, false));
        auto worker = makeStore();
        LibraryDocument changed = baseline;
        changed.setRecords({ baseline.records().first(), makeRecord(u"Added"_s) });
        const auto prepared = worker->prepareSave(changed, baseline, false);
        ASSERT_TRUE(prepared) << qPrintable(prepared.error().message());

        switch (c.change) {
        case Change::rewriteSameDocument: {
            // Same document, other spacing: bytes differ, so it counts as changed.
            QByteArray bytes = contents(libraryPath());
            bytes.replace(",", ", ");
            writeFile(libraryPath(), bytes);
            break;
        }
        case Change::removeFile:
            QFile::remove(libraryPath());
            break;
        case Change::touchBlob:
            // Only the time changes here. Adding to the manual clock gives a fixed moment
            // unrelated to when the blob was really written.
            setModified(blob, m_clock.now().addSecs(5));
            break;
        case Change::replaceBlobWithSameBytes:
            ASSERT_FALSE(AtomicFile::write(blob, kPhoto));
            break;
        }
        const QByteArray before = contents(libraryPath());
        const auto refused = model->commit(*prepared);
        ASSERT_TRUE(refused) << int(c.change);
        // The kind of error tells the two causes apart: a changed blob is a corrupt file, while a
        // changed library means that another writer came first.
        if (c.blobError) {
            EXPECT_TRUE(refused->isFileError(FileError::Kind::Corrupt)) << int(c.change);
        } else {
            EXPECT_TRUE(refused->isLibraryError(LibraryStoreError::Kind::recoveryChanged));
        }
        EXPECT_EQ(contents(libraryPath()), before);
        // Reading a removed file gives empty bytes both before and after, so the comparison above
        // could not tell whether the commit had created an empty file. This check can.
        EXPECT_EQ(QFile::exists(libraryPath()), c.change != Change::removeFile);
    }
}

TEST_F(LibraryStoreTest, PrepareRefusesAFileThatNoLongerHoldsTheBaseline)
{
    auto store = makeStore();
    const LibraryDocument baseline = makeDocument({ makeRecord(u"Old"_s) });
    ASSERT_FALSE(store->save(baseline, false));
    const LibraryDocument other = makeDocument({ makeRecord(u"Other writer"_s) });
    // The first store still remembers the baseline as its own last write. The preparation must
    // look at the disk and not rely on that memory, or it would overwrite the other writer's
    // library.
    ASSERT_FALSE(makeStore()->save(other, false));
    const QByteArray bytes = contents(libraryPath());

    const auto prepared = store->prepareSave(makeDocument({}), baseline, false);
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
    EXPECT_EQ(contents(libraryPath()), bytes);

    // A cancelled preparation stops before anything.
    std::stop_source stop;
    stop.request_stop();
    // The baseline is now the library really on disk, so a changed file cannot be the reason for
    // the failure and the cancellation is what gets reported.
    const auto cancelled = store->prepareSave(makeDocument({}), other, false, stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isFileError(FileError::Kind::Cancelled));
}

TEST_F(LibraryStoreTest, AForcedSnapshotHoldsTheFileAsItIsWhenPrepared)
{
    // The store remembers the library it wrote; each case changes the file
    // behind it before a preparation that must snapshot it.
    const LibraryDocument baseline = makeDocument({ makeRecord(u"Base"_s) });
    // What counts is whether the file still holds the same library, not the same bytes. A trailing
    // newline leaves the document equal, so that case is prepared, and the snapshot must include
    // the newline.
    const struct {
        const char *name;
        std::function<void(const QString &)> change;
        bool prepared;
    } cases[] = {
        { "unchanged", [](const QString &) {}, true },
        { "same library in other bytes", [](const QString &path) { writeFile(path, contents(path) + "\n"); }, true },
        { "another library",
            [this](const QString &) { ASSERT_FALSE(makeStore()->save(makeDocument({ makeRecord(u"Other"_s) }), false)); },
            false },
        { "removed", [](const QString &path) { QFile::remove(path); }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(libraryPath());
        QDir(backups()).removeRecursively();
        auto store = makeStore();
        ASSERT_FALSE(store->save(baseline, false));
        c.change(libraryPath());
        const QByteArray now = contents(libraryPath());
        // Counted after the change, because the other writer's save can take a snapshot of its own
        // when the backup folder is empty. Only what the preparation adds is compared.
        const QStringList before = store->automaticBackupURLs();

        const auto prepared = store->prepareSave(makeDocument({}), baseline, true);
        EXPECT_EQ(bool(prepared), c.prepared);
        if (c.prepared) {
            ASSERT_EQ(store->automaticBackupURLs().size(), before.size() + 1);
            // The newest snapshot comes first in the list. It must match the file as it was just
            // before the call, not the bytes this store remembers writing.
            EXPECT_EQ(contents(store->automaticBackupURLs().first()), now);
        } else {
            EXPECT_TRUE(prepared.error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
            EXPECT_EQ(store->automaticBackupURLs(), before);
        }
    }
}

TEST_F(LibraryStoreTest, SnapshotsAreTakenByIntervalOrWhenForced)
{
    auto store = makeStore();
    ASSERT_FALSE(store->save(makeDocument({}), false));
    // An empty backup folder: the first save over an existing file snapshots it.
    const QByteArray first = contents(libraryPath());
    ASSERT_FALSE(store->save(makeDocument({ makeRecord(u"A"_s) }), false));
    ASSERT_EQ(store->automaticBackupURLs().size(), 1);
    EXPECT_EQ(contents(store->automaticBackupURLs().first()), first);

    const struct {
        int minutesLater;
        bool force;
        qsizetype snapshots;
    } steps[] = { { 59, false, 1 }, { 1, false, 2 }, { 1, true, 3 }, { 1, false, 3 } };
    for (const auto &step : steps) {
        m_clock.advance(std::chrono::minutes(step.minutesLater));
        ASSERT_FALSE(store->save(makeDocument({ makeRecord(u"B"_s) }), step.force));
        EXPECT_EQ(store->automaticBackupURLs().size(), step.snapshots) << step.minutesLater;
    }

    // An older format is always snapshotted before it is rewritten, but a
    // prepared save forces a snapshot only when asked to.
    const QByteArray old = "{\"formatVersion\":12,\"loans\":[],\"records\":[],\"sales\":[],"
                           "\"smartCollections\":[],\"wantlist\":[]}";
    writeFile(libraryPath(), old);
    const auto oldDocument = store->loadDocument();
    ASSERT_TRUE(oldDocument);
    // The result is dropped at once, so its temporary file goes and the old file stays for the
    // save that follows.
    ASSERT_TRUE(store->prepareSave(makeDocument({}), *oldDocument, false));
    EXPECT_EQ(store->automaticBackupURLs().size(), 3);
    ASSERT_FALSE(store->save(makeDocument({}), false));
    // Only a minute has passed since the last snapshot and none was forced, so this one is due to
    // the old format alone. It keeps the original bytes, which the rewrite would otherwise lose.
    ASSERT_EQ(store->automaticBackupURLs().size(), 4);
    EXPECT_EQ(contents(store->automaticBackupURLs().first()), old);
}

TEST_F(LibraryStoreTest, LibraryWithImagesGetsAnAssetSnapshotThatReadsBack)
{
    auto store = makeStore();
    const LibraryDocument document = makeDocument({ makeRecord(u"Photos"_s, true) });
    ASSERT_FALSE(store->save(document, false));
    // A snapshot holds the file about to be replaced, so saving an empty library here is what
    // captures the one with images.
    ASSERT_FALSE(store->save(makeDocument({}), false));
    const QStringList snapshots = store->automaticBackupURLs();
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_TRUE(snapshots.first().endsWith(u".sleeveboxsnapshot"_s));
    EXPECT_EQ(entries(backups() + u"/Artwork"_s).size(), 2);
    const auto read = LibraryStore::readSnapshot(snapshots.first());
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    EXPECT_EQ(*read, document);

    // Restoring from it (the extension test ignores case) installs it again.
    const QString renamed = backups() + u"/x.SLEEVEBOXSNAPSHOT"_s;
    ASSERT_TRUE(QFile::copy(snapshots.first(), renamed));
    // The copy has an unfamiliar name and is not counted as an automatic backup, yet it can still
    // be restored when given by path.
    EXPECT_EQ(store->automaticBackupURLs().size(), 1);
    const auto restored = store->restoreDocument(renamed);
    ASSERT_TRUE(restored) << qPrintable(restored.error().message());
    EXPECT_EQ(*restored, document);
    EXPECT_EQ(*makeStore()->loadDocument(), document);

    const QString link = backups() + u"/link.sleeveboxsnapshot"_s;
    // A symbolic link is refused even though it leads to a valid snapshot in the same folder.
    ASSERT_TRUE(QFile::link(snapshots.first(), link));
    const auto refused = LibraryStore::readSnapshot(link);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isLibraryError(LibraryStoreError::Kind::unsafeRecoverySource));
}

TEST_F(LibraryStoreTest, RecoveryStateDescribesTheFileAsFound)
{
    auto store = makeStore();
    // The answer has two layers. An error means that the state could not be read, and an empty
    // value means that the library is healthy with nothing to recover. A state without bytes means
    // there is no file, and a state with bytes holds the damaged content.
    const auto none = store->recoveryState();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, LibraryStore::RecoveryState {});

    ASSERT_FALSE(store->save(makeDocument({ makeRecord(u"Fine"_s) }), false));
    const auto healthy = store->recoveryState();
    ASSERT_TRUE(healthy);
    EXPECT_FALSE(healthy->has_value());

    writeFile(libraryPath(), "garbage");
    const auto damaged = store->recoveryState();
    ASSERT_TRUE(damaged);
    EXPECT_EQ(*damaged, LibraryStore::RecoveryState { QByteArray("garbage") });

    const QString target = m_dir.filePath(u"elsewhere.json"_s);
    // Moves the file and puts a link in its place, so the path still leads to readable bytes. The
    // result is an error and not a damaged state, so recovery never gets a state to work from.
    ASSERT_TRUE(QFile::rename(libraryPath(), target));
    ASSERT_TRUE(QFile::link(target, libraryPath()));
    const auto link = store->recoveryState();
    ASSERT_FALSE(link);
    EXPECT_TRUE(link.error().isLibraryError(LibraryStoreError::Kind::unsafeRecoverySource));
}

TEST_F(LibraryStoreTest, RecoveryPreservesEverythingInAPrivateFolder)
{
    auto store = makeStore();
    writeFile(libraryPath(), "damaged bytes");
    const auto reviewed = store->recoveryState();
    ASSERT_TRUE(reviewed && reviewed->has_value());

    LibraryDocument open = makeDocument({ makeRecord(u"Open"_s) });
    // Each document gets one receipt with its own ids, so the installed library shows whether the
    // receipts were merged or one set replaced the other.
    open.setMobileReceipts({ makeReceipt() });
    LibraryDocument restore = makeDocument({ makeRecord(u"Restored"_s, true) });
    // An older format number shows that recovery installs the library in the current format and
    // does not copy the number over.
    restore.setFormatVersion(18);
    restore.setMobileReceipts({ makeReceipt() });

    // The state read earlier is handed back, so recovery can confirm that the file is still the
    // one it described. The double star unwraps the result and then the optional inside it.
    const auto folder = store->recover(restore, open, **reviewed);
    ASSERT_TRUE(folder) << qPrintable(folder.error().message());
    EXPECT_EQ(entries(*folder),
        (QStringList {
            u"damaged-collection.json"_s, u"previous-open-collection.json"_s, u"restored-collection.json"_s }));
    EXPECT_EQ(contents(*folder + u"/damaged-collection.json"_s), "damaged bytes");
    // In Qt's permission flags the last two hex digits stand for group and others, so the mask
    // gives zero only if neither has any access.
    EXPECT_EQ(QFileInfo(*folder).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(*folder).dir().path(), m_dir.filePath(u"Recovery"_s));

    const auto installed = makeStore()->loadDocument();
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->formatVersion(), 19);
    EXPECT_EQ(installed->records(), restore.records());
    // The receipts of the open library are added to those of the restored one, one from each,
    // while the records come from the restored library alone.
    EXPECT_EQ(installed->mobileReceipts().size(), 2);
}

TEST_F(LibraryStoreTest, RecoveryRefusesWhenTheFileChangedSinceReview)
{
    auto store = makeStore();
    const auto reviewed = store->recoveryState(); // no file
    ASSERT_TRUE(reviewed && reviewed->has_value());
    // The file appears after the state said there was none. Recovery must compare again before it
    // writes, or this library would be lost.
    ASSERT_FALSE(makeStore()->save(makeDocument({ makeRecord(u"Appeared"_s) }), false));
    const QByteArray bytes = contents(libraryPath());

    const auto refused = store->recover(makeDocument({}), makeDocument({}), **reviewed);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isLibraryError(LibraryStoreError::Kind::recoveryChanged));
    EXPECT_EQ(contents(libraryPath()), bytes);
}

// A process killed in the middle of a save leaves the old library or the new
// one, never a broken file: first at each step of the write, then at whatever
// moment a child saving in a loop happens to be in.
TEST_F(LibraryStoreTest, KilledSaveLeavesOldOrNewLibrary)
{
    const LibraryDocument before = makeDocument({ makeRecord(u"Before"_s, true) });
    const LibraryDocument after = makeDocument({ makeRecord(u"After"_s), makeRecord(u"More"_s, true) });
    // The rename is the moment of change. Killed before it, the library still holds the old
    // document, and killed just after it, the new one.
    const struct {
        AtomicFile::Stage stage;
        bool expectNew;
    } stages[] = {
        { AtomicFile::Stage::Created, false },
        { AtomicFile::Stage::Written, false },
        { AtomicFile::Stage::Renamed, true },
    };
    for (const auto &c : stages) {
        // Saves the old library again, since the last case would otherwise leave the new one in
        // place. The hook is never set in this process, so this save runs to its end.
        ASSERT_FALSE(makeStore()->save(before, false));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = c.stage;
            g_killPath = libraryPath();
            AtomicFile::setStageHook(killWritingLibrary);
            makeStore()->save(after, false);
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Confirms that the hook fired. A child that finished its save would exit normally, and
        // the checks below would then say nothing about an interrupted write.
        ASSERT_TRUE(WIFSIGNALED(status)) << int(c.stage);
        const auto loaded = makeStore()->loadDocument();
        ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
        EXPECT_EQ(*loaded, c.expectNew ? after : before) << int(c.stage);
    }

    // The child sends one byte after each finished save, which tells the parent when the loop is
    // really under way.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        auto store = makeStore();
        for (int i = 0;; ++i) {
            // Failures in the child become exit codes, because a failed assertion would return
            // into the test runner and carry on with the tests in a second process. Even rounds
            // save the new library and odd ones the old, so each save changes the file.
            if (store->save(i % 2 ? before : after, false))
                ::_exit(1);
            const char done = 1;
            if (::write(pipe[1], &done, 1) != 1)
                ::_exit(2);
        }
    }
    ::close(pipe[1]);
    char buffer[8];
    qsizetype saves = 0;
    while (saves < 5) {
        // One read may return several bytes, each standing for a finished save. The parent has
        // closed its own writing end, so if the child dies the read returns 0 and the test fails
        // instead of waiting forever.
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        ASSERT_GT(got, 0) << "the saving child stopped";
        saves += got;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe[0]);
    // A child that had stopped by itself with an error code would fail here, so the kill is known
    // to have hit a running loop.
    EXPECT_TRUE(WIFSIGNALED(status));
    const auto loaded = makeStore()->loadDocument();
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
    EXPECT_TRUE(*loaded == before || *loaded == after);
}

TEST_F(LibraryStoreTest, TheTreeOfADenseFileIsBoundedAndRefusedClearly)
{
    // The sparest library the app writes stays far below the node budget...
    QList<RecordItem> sparse;
    for (int i = 0; i < 500; ++i) {
        RecordItem::Init init;
        // Only the id is set, which keeps the written record as short as it can be and so gives
        // the most values for the size.
        init.id = QUuid::createUuid();
        sparse.append(RecordItem(init));
    }
    auto store = makeStore();
    ASSERT_FALSE(store->save(makeDocument(sparse), false));
    const QByteArray bytes = contents(libraryPath());
    const auto tree = JsonTree::parse(bytes);
    ASSERT_TRUE(tree);
    EXPECT_LT(tree->nodeCount() * 7, bytes.size()); // eight bytes a value at its sparsest; the budget allows six
    ASSERT_TRUE(makeStore()->loadDocument());

    // ...while two bytes a value, which would cost twelve times the file, is refused.
    QByteArray dense = "{\"formatVersion\":19,\"records\":[0";
    // Each step adds two bytes and one value. The text starts at 32 bytes and stops at 262144,
    // which makes 131057 zeros.
    while (dense.size() < 256 * 1024)
        dense += ",0";
    dense += "]}";
    // The tree is tested directly first, because numbers in place of records would make the file
    // corrupt anyway. This shows that the number of values is what stops it.
    const auto refused = JsonTree::parse(dense, JsonTree::nodeBudget(dense.size()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CodingError::Kind::dataCorrupted);
    EXPECT_TRUE(refused.error().underlyingDescription().startsWith(u"Too many values for the size of the data."_s));
    writeFile(libraryPath(), dense);
    const auto loaded = makeStore()->loadDocument();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().isLibraryError(LibraryStoreError::Kind::corruptCollection));
    EXPECT_EQ(contents(libraryPath()), dense);
}

TEST_F(LibraryStoreTest, ARecordFailingAmongManyIsReportedAsInOrder)
{
    // Enough copies to be decoded in parallel; the first broken one is named.
    QList<RecordItem> records;
    for (int i = 0; i < 2000; ++i)
        records.append(makeRecord(u"Title %1"_s.arg(i)));
    ASSERT_FALSE(makeStore()->save(makeDocument(records), false));
    QByteArray bytes = contents(libraryPath());
    // Turns a title from a string into a number, so "Title 700" becomes 700. The JSON still
    // parses, and the fault appears only when that record is decoded.
    const auto breakTitle = [&](int index) {
        const QByteArray title = QByteArray("\"title\":\"Title " + QByteArray::number(index) + "\"");
        const qsizetype at = bytes.indexOf(title);
        ASSERT_GE(at, 0);
        bytes.replace(at, title.size(), QByteArray("\"title\":" + QByteArray::number(index)));
    };
    breakTitle(1900);
    // With two faults in records far apart, a parallel decoder could meet record 1900 first. The
    // error must still name 700, as decoding in order would.
    breakTitle(700);
    const auto decoded = LibraryDocument::decoded(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), CodingError::Kind::typeMismatch);
    EXPECT_EQ(decoded.error().codingPath(), u"records[700].title"_s);
}

TEST_F(LibraryStoreTest, ALargeLibraryLoadsWholeWhileItsBytesAreGivenBack)
{
    // Blocks of decoded records release their bytes; every copy still arrives.
    QList<RecordItem> records;
    for (int i = 0; i < 1500; ++i)
        records.append(makeRecord(u"Title %1 with some length to span pages"_s.arg(i)));
    const LibraryDocument document = makeDocument(records);
    ASSERT_FALSE(makeStore()->save(document, false));
    auto store = makeStore();
    const auto loaded = store->loadDocument();
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
    EXPECT_EQ(*loaded, document.storedForm());

    // What the load saw is what the next change is checked against.
    LibraryDocument changed = *loaded;
    // Drops the first record, so every remaining one moves up a place and the whole list has to be
    // written anew.
    changed.setRecords(records.mid(1));
    // The same store loaded the library and now compares its file with the loaded document. Giving
    // the bytes back during the load must not leave it without what this check needs.
    const auto prepared = store->prepareSave(changed, *loaded, false);
    ASSERT_TRUE(prepared) << qPrintable(prepared.error().message());
    ASSERT_FALSE(store->commit(*prepared));
    EXPECT_EQ(*makeStore()->loadDocument(), changed.storedForm());
}

// The commit's check reads the file against the digest of what the
// preparation saw: it refuses what a whole re-read refuses, and only that.
TEST_F(LibraryStoreTest, CommitAcceptsAFileRewrittenWithTheSameBytes)
{
    const LibraryDocument baseline = makeDocument({ makeRecord(u"Shared"_s) });
    auto model = makeStore();
    ASSERT_FALSE(model->save(baseline, false));
    auto worker = makeStore();
    LibraryDocument changed = baseline;
    changed.setRecords({ makeRecord(u"Other"_s) });
    const auto prepared = worker->prepareSave(changed, baseline, false);
    ASSERT_TRUE(prepared);

    // Another file with the same bytes: new inode and times, same content.
    const QByteArray bytes = contents(libraryPath());
    // Goes through a temporary file and a rename, unlike a rewrite in place. For the library equal
    // content is enough, whereas a blob replaced in the same way is refused.
    ASSERT_FALSE(AtomicFile::write(libraryPath(), bytes));
    EXPECT_FALSE(model->commit(*prepared));
    EXPECT_EQ(*makeStore()->loadDocument(), prepared->document);

    // One byte changed in place, size kept: refused.
    const auto again = worker->prepareSave(baseline, changed.storedForm(), false);
    ASSERT_TRUE(again);
    QByteArray edited = contents(libraryPath());
    const qsizetype at = edited.indexOf("Other");
    ASSERT_GE(at, 0);
    // Turns "Other" into "other", which leaves valid JSON of the same length. Neither the size nor
    // a failed parse can give the change away.
    edited[at] = 'o';
    writeFile(libraryPath(), edited);
    const auto refused = model->commit(*again);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isLibraryError(LibraryStoreError::Kind::recoveryChanged));
    EXPECT_EQ(contents(libraryPath()), edited);
}

// Validation runs beside the encoding: a document found invalid reports the
// broken rule before any value the file cannot hold, and nothing is written.
TEST_F(LibraryStoreTest, AnInvalidSaveReportsItsRuleFirstAndWritesNothing)
{
    auto store = makeStore();
    const RecordItem kept = makeRecord(u"Kept"_s);
    ASSERT_FALSE(store->save(makeDocument({ kept }), false));
    const QByteArray bytes = contents(libraryPath());

    RecordItem unpriced = makeRecord(u"Unpriced"_s);
    // A price that is not a number has no form in the file, so this record fails in the encoding
    // and not in validation.
    unpriced.setPurchasePrice(Decimal::nan());
    // Returns the error text, or an empty string if the save went through, which is why the
    // emptiness checks below matter. Every call also confirms that the file was not touched.
    const auto message = [&](const QList<RecordItem> &records) {
        const auto failed = store->save(makeDocument(records), false);
        EXPECT_EQ(contents(libraryPath()), bytes);
        return failed ? failed->message() : QString();
    };
    const QString duplicate = message({ kept, kept });
    const QString unwritable = message({ kept, unpriced });
    EXPECT_FALSE(duplicate.isEmpty());
    EXPECT_FALSE(unwritable.isEmpty());
    EXPECT_NE(duplicate, unwritable);
    // This document has both faults, and the encoder may reach the price before validation finds
    // the duplicate. The texts were shown to differ above, so equality here proves which error
    // won.
    EXPECT_EQ(message({ kept, unpriced, kept }), duplicate);
}

namespace {

// The mask drops the file type and keeps the permission bits. A path that cannot be examined gives
// 0, which differs from 0600 and so fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// Prices, private notes and loans: the library and every copy of it are
// readable by the owner only, also a file that was readable by all before.
TEST_F(LibraryStoreTest, TheLibraryItsSnapshotsAndCopiesAreOwnerOnly)
{
    writeFile(libraryPath(), *makeDocument({ makeRecord(u"Old"_s) }).encoded());
    // Makes the file readable by everyone first, so a save or a snapshot that copied the old mode
    // would be caught.
    ASSERT_EQ(::chmod(QFile::encodeName(libraryPath()).constData(), 0644), 0);
    const auto store = makeStore();
    ASSERT_FALSE(store->save(makeDocument({ makeRecord(u"Plain"_s) }), true)); // a byte-copy snapshot
    EXPECT_EQ(modeOf(libraryPath()), mode_t(0600));
    // This save takes no snapshot, since the clock has not moved and none is forced. It puts a
    // library with images in place, so that the next forced one has images to keep.
    ASSERT_FALSE(store->save(makeDocument({ makeRecord(u"Pictured"_s, true) }), false));
    ASSERT_FALSE(store->save(makeDocument({ makeRecord(u"Pictured again"_s, true) }), true)); // an asset snapshot
    const QStringList snapshots = store->automaticBackupURLs();
    ASSERT_EQ(snapshots.size(), 2);
    for (const QString &snapshot : snapshots)
        EXPECT_EQ(modeOf(snapshot), mode_t(0600)) << qPrintable(snapshot);

    // Through the pipeline's two steps too.
    const LibraryDocument baseline = store->loadDocument().value();
    // Opens the permissions again, because the saves above have already narrowed them and the
    // commit would otherwise have nothing to prove.
    ASSERT_EQ(::chmod(QFile::encodeName(libraryPath()).constData(), 0644), 0);
    const auto prepared = store->prepareSave(makeDocument({ makeRecord(u"Committed"_s) }), baseline, false);
    ASSERT_TRUE(prepared);
    ASSERT_FALSE(store->commit(*prepared));
    EXPECT_EQ(modeOf(libraryPath()), mode_t(0600));

    const QString copy = m_dir.filePath(u"copy.json"_s);
    ASSERT_FALSE(store->backup(copy, baseline));
    EXPECT_EQ(modeOf(copy), mode_t(0600));
}

// A library of several blocks of records is read in pieces while its records
// are decoded: it loads as the same library as its bytes decoded whole, and a
// fault in any block, or a file cut anywhere, fails the same way.
TEST_F(LibraryStoreTest, ALibraryReadInPiecesLoadsAsItsWholeBytes)
{
    QList<RecordItem> records;
    for (int i = 0; i < 700; ++i)
        records.append(makeRecord(u"Record \u00e9 %1"_s.arg(i), i == 300));
    const LibraryDocument document = makeDocument(records);
    ASSERT_FALSE(makeStore()->save(document, false));
    const QByteArray saved = contents(libraryPath());
    const auto loaded = makeStore()->loadDocument();
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().message());
    // Decoding the complete bytes in one go serves as the reference for the load in pieces.
    EXPECT_EQ(loaded->records(), makeStore()->decodeDocument(saved, u"collection.json"_s)->records());
    EXPECT_EQ(loaded->records().size(), 700);
    EXPECT_EQ(loaded->records().at(300).photos().size(), 2);

    // The second record of the third block, then of the last one, no longer decodes; then cuts.
    const auto damaged = [&](int index) {
        // Ids are written in upper case without braces, so the search text has to be put in that
        // form.
        const QByteArray id = records.at(index).id().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        QByteArray bytes = saved;
        const qsizetype at = bytes.indexOf(QByteArray("\"id\":\"" + id + '"'));
        EXPECT_GE(at, 0);
        // The 43 characters are the six of the key and its opening quote, the 36 of the id and the
        // closing quote. The replacement is valid JSON of the wrong type, so only this record
        // fails.
        return bytes.replace(at, 43, "\"id\":7");
    };
    // The last three are a file cut in half, one without its final brace and one with a brace too
    // many. The extra brace comes after a complete document, so the load must read to the end
    // before it accepts anything.
    const std::vector<QByteArray> inputs { damaged(513), damaged(699), saved.left(saved.size() / 2),
        saved.left(saved.size() - 1), saved + "}" };
    for (const QByteArray &bytes : inputs) {
        writeFile(libraryPath(), bytes);
        const auto whole = makeStore()->decodeDocument(bytes, u"collection.json"_s);
        const auto read = makeStore()->loadDocument();
        ASSERT_FALSE(whole);
        ASSERT_FALSE(read);
        // The same text is required and not just a failure, so a user sees one message for a given
        // fault however the file was read.
        EXPECT_EQ(read.error().message(), whole.error().message());
        EXPECT_EQ(contents(libraryPath()), bytes);
    }
}

TEST_F(LibraryStoreTest, OnlyBytesItsEncoderMadeWithoutImagesAreKnownAsAnEncoding)
{
    const LibraryDocument document = makeDocument({ makeRecord(u"One"_s), makeRecord(u"Two"_s) });
    {
        auto writer = makeStore();
        ASSERT_FALSE(writer->save(document, false));
        const auto encoding = writer->lastEncoding();
        ASSERT_TRUE(encoding);
        // The digest is that of the bytes on disk and the document is what a load would return, so
        // the pair can stand in for reading the file again.
        EXPECT_EQ(encoding->digest, BlockDigest::of(contents(libraryPath())));
        EXPECT_EQ(encoding->document, makeStore()->loadDocument().value());
    }
    // Bytes only read were not made by this store's encoder.
    auto reader = makeStore();
    ASSERT_TRUE(reader->loadDocument());
    EXPECT_FALSE(reader->lastEncoding());
    // Images live in blobs beside the bytes, so the bytes alone say nothing.
    auto withImages = makeStore();
    ASSERT_FALSE(withImages->save(makeDocument({ makeRecord(u"Three"_s, true) }), false));
    EXPECT_FALSE(withImages->lastEncoding());
}
