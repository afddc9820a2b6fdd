/*
 * Tests the receipt that records a successful check of a backup file, and the verifier that finds
 * and checks the newest backup in a folder. BackupVerification::check() reads a backup, counts its
 * contents and stamps the file's identity and dates; isCurrent() later compares that stamp with
 * the file on disk. Receipts are also written to a file of their own and read back under strict
 * limits. LocalBackupVerifier picks a candidate by date and name and keeps its receipt for the
 * next call. Tests set modification times by hand, since the choice and the cache depend on them.
 */
#include "core/backup/backup_verification.h"
#include "core/backup/local_backup_verifier.h"
#include "core/store/bounded_file.h"
#include "core/store/library_store.h"
#include "core/values/json_writer.h"

#include "backup_file_samples.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Sets a file's modification time to the given Unix seconds and nanoseconds.
void setModified(const QString &path, qint64 seconds, long nanoseconds = 0)
{
    // utimensat() takes the access time first and the modification time second; both get the same
    // value.
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

bool isError(const CollectionBackupFailure &failure, CollectionBackupError::Kind kind)
{
    return failure.isBackupError(kind);
}

// The counts set here all differ, so two fields swapped in writing or reading would show. Loans
// stay 0, which the missing key case below relies on.
BackupVerification sampleReceipt(const QString &path)
{
    BackupVerification receipt;
    receipt.path = path;
    receipt.verifiedAt = Timestamp(800000000.5);
    receipt.fileModifiedAt = Timestamp(799999000);
    receipt.records = 3;
    receipt.wanted = 2;
    receipt.sales = 1;
    receipt.unavailableCovers = 4;
    return receipt;
}

TEST(BackupVerification, ReceiptCountsTheBackupAsReadAndDropsTheSecondsFraction)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.json"_s);
    ASSERT_FALSE(goldenBackup().write(path, CollectionBackupFormat::json));
    setModified(path, 1'700'000'000, 750'000'000); // 12:00:00.750 of some day

    const auto receipt = BackupVerification::check(path, Timestamp(5));
    ASSERT_TRUE(receipt) << qPrintable(receipt.error().message());
    EXPECT_EQ(receipt->path, path);
    EXPECT_EQ(receipt->verifiedAt, Timestamp(5));
    // The receipt's date is cut to whole seconds, while the stamp keeps the 750,000,000
    // nanoseconds, so a change within one second can still be noticed.
    EXPECT_EQ(receipt->fileModifiedAt, Timestamp::fromUnixSeconds(1'700'000'000));
    EXPECT_EQ(receipt->records, 1);
    EXPECT_EQ(receipt->wanted, 1);
    EXPECT_EQ(receipt->sales, 1);
    EXPECT_EQ(receipt->loans, 1);
    EXPECT_EQ(receipt->unavailableCovers, goldenBackup().unavailableCoverCount());
    EXPECT_FALSE(receipt->requiresSharedArtwork);
    ASSERT_TRUE(receipt->stamp);
    EXPECT_EQ(receipt->stamp->modifiedNanoseconds, 750'000'000);
}

TEST(BackupVerification, FileTouchedWhileReadIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.json"_s);
    ASSERT_FALSE(goldenBackup().write(path, CollectionBackupFormat::json));
    // The hook changes the file's date once it has been opened, so the dates before and after the
    // read differ although the bytes stay the same.
    BoundedFile::setOpenedHook([](const QString &file) { setModified(file, 1'000'000'000); });
    const auto receipt = BackupVerification::check(path, Timestamp(5));
    // The hook is static and would outlive this test, touching files that later tests read.
    BoundedFile::setOpenedHook(nullptr);
    ASSERT_FALSE(receipt);
    EXPECT_TRUE(isError(receipt.error(), CollectionBackupError::Kind::CollectionChanged));
}

TEST(BackupVerification, ReceiptFileKeepsTheNineKeysThenTheStampAndReadsBack)
{
    QTemporaryDir dir;
    BackupVerification receipt = sampleReceipt(dir.filePath(u"My Backup.json"_s));
    // The device and inode numbers exceed the signed 64-bit range and need more digits than a
    // double holds exactly, so the comparison at the end fails if either is rounded on the way.
    receipt.stamp = FileStamp { dev_t(0xFFFF'FFFF'0000'0001ull), 0xFFFF'FFFF'FFFF'FFF0ull, 42, 1, 2, 3, 4 };
    // The Support folder does not exist yet, so writeReceipt() has to create it.
    const QString path = dir.filePath(u"Support/VerifiedBackup.json"_s);
    ASSERT_FALSE(BackupVerification::writeReceipt(path, receipt));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith(R"({"url":"file:)")) << text.constData();
    EXPECT_LT(text.indexOf(R"("requiresSharedArtwork":false)"), text.indexOf(R"("fileDevice")"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The owner may read and write the receipt; group and others get no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(BackupVerification::readReceipt(path), receipt);
}

TEST(BackupVerification, ReceiptFileIsReadUpToItsLimitAndNeverForASnapshot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VerifiedBackup.json"_s);
    // Encodes in memory with the keys in written order, so the cases below can alter the bytes
    // before they reach the file.
    const auto encoded = [&](const BackupVerification &receipt) {
        JsonWriter writer(JsonWriter::KeyOrder::asWritten);
        receipt.encode(writer);
        return writer.takeBytes();
    };
    const QByteArray plain = encoded(sampleReceipt(dir.filePath(u"a.json"_s)));
    BackupVerification snapshot = sampleReceipt(dir.filePath(u"a.sleeveboxsnapshot"_s));
    snapshot.requiresSharedArtwork = true;
    struct Case {
        const char *name;
        QByteArray bytes;
        bool read;
    };
    // Blanks after the closing brace leave the JSON value alone, so the first two rows differ only
    // in size: 65,535 bytes are read, 65,536 are not. The last two rows edit a valid receipt in
    // one place each.
    const QList<Case> cases {
        { "exactly the limit", plain + QByteArray(65'535 - plain.size(), ' '), true },
        { "one byte over", plain + QByteArray(65'536 - plain.size(), ' '), false },
        { "a snapshot's receipt", encoded(snapshot), false },
        { "a key missing", QByteArray(plain).replace("\"loans\":0,", ""), false },
        { "not a file URL", QByteArray(plain).replace("file:", "https:"), false },
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeBytes(path, c.bytes));
        EXPECT_EQ(BackupVerification::readReceipt(path).has_value(), c.read) << c.name;
    }
}

TEST(BackupVerification, DeletedReplacedOrRewrittenFileIsNoLongerCurrent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.json"_s);
    // Writes the backup again and checks it, so each step below starts from a receipt that fits
    // the file on disk.
    const auto verified = [&] {
        EXPECT_FALSE(goldenBackup().write(path, CollectionBackupFormat::json));
        return BackupVerification::check(path, Timestamp(5)).value();
    };
    EXPECT_TRUE(verified().isCurrent());

    const BackupVerification deleted = verified();
    QFile::remove(path);
    EXPECT_FALSE(deleted.isCurrent());

    // The same bytes under a new inode, within the same second.
    const BackupVerification replaced = verified();
    ASSERT_FALSE(goldenBackup().write(path, CollectionBackupFormat::json));
    EXPECT_FALSE(replaced.isCurrent());

    const BackupVerification touched = verified();
    // Bytes and inode stay as they are; the moved modification time alone ends the receipt's
    // validity.
    setModified(path, replaced.stamp->modifiedSeconds, 1);
    EXPECT_FALSE(touched.isCurrent());
}

// --- The local snapshot verifier -------------------------------------------------------

struct VerifierFolder {
    QTemporaryDir dir;
    test::ManualClock clock;
    // Declared after the clock because members are initialized in order of declaration. Advancing
    // the clock later shows in the verifiedAt of new receipts.
    LocalBackupVerifier verifier { clock };

    QString path(const QString &name) const { return dir.filePath(name); }
    void backup(const QString &name, qint64 modified, const CollectionBackup &content = goldenBackup())
    {
        ASSERT_FALSE(content.write(path(name), CollectionBackupFormat::json));
        // The date is set last, because writing the file would replace it with the current time.
        setModified(path(name), modified);
    }
    // An empty result is the normal answer for a folder without a candidate, whereas an error
    // fails the test. Tests that expect an error call the verifier directly.
    std::optional<BackupVerification> latest(bool force = false)
    {
        auto result = verifier.latest(dir.path(), force);
        EXPECT_TRUE(result) << qPrintable(result.error().message());
        return result ? *result : std::nullopt;
    }
};

TEST(LocalBackupVerifier, NoFolderOrNoCandidateGivesNothingAndEmptiesTheCache)
{
    VerifierFolder f;
    f.backup(u"a.json"_s, 1000);
    ASSERT_TRUE(f.latest());
    ASSERT_TRUE(f.verifier.hasCachedReceipt());

    // The folder still holds the old bytes and a new JSON file, but a .txt name and a hidden name
    // are no candidates, so the receipt cached above must go.
    QFile::rename(f.path(u"a.json"_s), f.path(u"a.txt"_s));
    ASSERT_TRUE(writeBytes(f.path(u".hidden.json"_s), "{}"));
    EXPECT_FALSE(f.latest());
    EXPECT_FALSE(f.verifier.hasCachedReceipt());

    // A folder that does not exist is a success without a value, not an error.
    auto missing = f.verifier.latest(f.path(u"absent"_s), false);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(LocalBackupVerifier, NewestCandidateWinsThenTheNameThatSortsLast)
{
    VerifierFolder f;
    // It has no records but is still a valid backup, and it must win by date alone, with its
    // extension in capitals.
    CollectionBackup empty(documentOf({}), {}, Timestamp(1));
    f.backup(u"newer.JSON"_s, 2000, empty);
    f.backup(u"older.json"_s, 1000);
    EXPECT_EQ(f.latest()->path, f.path(u"newer.JSON"_s));

    // Both files now have the date 2000, so the name decides, and "zz" sorts after "newer".
    f.backup(u"zz.json"_s, 2000);
    EXPECT_EQ(f.latest()->path, f.path(u"zz.json"_s));
}

TEST(LocalBackupVerifier, UnchangedFileIsAnsweredFromTheCacheUnlessForced)
{
    VerifierFolder f;
    f.backup(u"a.json"_s, 1000);
    const auto first = f.latest();
    f.clock.advance(std::chrono::minutes(5));
    // Five minutes have passed on the clock, so an unchanged verifiedAt shows that the file was
    // not checked again. Forcing gives a later time.
    EXPECT_EQ(f.latest()->verifiedAt, first->verifiedAt);
    EXPECT_GT(f.latest(true)->verifiedAt, first->verifiedAt);

    // Rewritten in place with the same date: a new inode, verified again.
    f.clock.advance(std::chrono::minutes(5));
    f.backup(u"a.json"_s, 1000);
    EXPECT_GT(f.latest()->verifiedAt, first->verifiedAt);
}

TEST(LocalBackupVerifier, InvalidNewestCandidateFailsWithoutTryingOlderOnes)
{
    VerifierFolder f;
    f.backup(u"good.json"_s, 1000);
    // Valid JSON but no backup, and dated later than good.json. The failure must reach the caller
    // and not be hidden by the older file's success.
    ASSERT_TRUE(writeBytes(f.path(u"unrelated.json"_s), R"({"hello":"world"})"));
    setModified(f.path(u"unrelated.json"_s), 2000);
    EXPECT_FALSE(f.verifier.latest(f.dir.path(), false));
    EXPECT_FALSE(f.verifier.hasCachedReceipt());
}

TEST(LocalBackupVerifier, ASnapshotOfTheWrittenBytesReadsAsTheirLibraryAndAnyOtherIsCheckedAsRead)
{
    // The ids in capitals, the form searched for in the saved bytes by the case that gives two
    // copies one id.
    const QString first = uuid(1).toString(QUuid::WithoutBraces).toUpper();
    const QString second = uuid(2).toString(QUuid::WithoutBraces).toUpper();
    enum class Outcome { sharesTheLibrary, decoded, refused };
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> change;
        Outcome outcome;
    };
    // The damaged byte is the colon, at offset 9 of "records": counted from its first quote, and a
    // semicolon there breaks the JSON without changing the size. The added blank leaves the JSON
    // valid but no longer equal to the saved bytes, so it has to be decoded.
    const Case cases[] = {
        { "the same bytes", [](QByteArray &) {}, Outcome::sharesTheLibrary },
        { "one more blank", [](QByteArray &bytes) { bytes.append(' '); }, Outcome::decoded },
        // The same size: only the bytes tell them apart.
        { "a damaged byte", [](QByteArray &bytes) { bytes[bytes.indexOf("\"records\":") + 9] = ';'; },
            Outcome::refused },
        { "two copies of one id",
            [&](QByteArray &bytes) { bytes.replace(second.toLatin1(), first.toLatin1()); }, Outcome::refused },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        LibraryStore store(dir.filePath(u"collection.json"_s));
        const LibraryDocument library = documentOf({ copy(1), copy(2), copy(3) }, { wanted(40, 4) }, { sold(5) });
        ASSERT_FALSE(store.save(library, false));
        // The encoding kept from the save also carries the document it was made from, which a
        // reader can reuse when a file holds the same bytes.
        const auto written = store.lastEncoding();
        ASSERT_TRUE(written);
        QByteArray bytes = fileBytes(store.fileURL());
        c.change(bytes);
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"Backups"_s));
        const QString snapshot = dir.filePath(u"Backups/snapshot.json"_s);
        ASSERT_TRUE(writeBytes(snapshot, bytes));

        LocalBackupVerifier verifier;
        const auto receipt = verifier.latest(dir.filePath(u"Backups"_s), false, {}, {}, written);
        if (c.outcome == Outcome::refused) {
            EXPECT_FALSE(receipt);
            // A refused snapshot has no receipt to look into, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(receipt) << qPrintable(receipt.error().message());
        ASSERT_TRUE(*receipt);
        EXPECT_EQ((*receipt)->records, 3);
        EXPECT_EQ((*receipt)->wanted, 1);
        EXPECT_EQ((*receipt)->sales, 1);
        // The receipt holds only counts, so the snapshot is read once more to get at its document.
        const auto read = CollectionBackup::read(snapshot, SystemClock::instance(), {},
            CollectionBackup::MissingImages::refuse, {}, written);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->document(), written->document);
        // The documents are equal in both accepted cases. Only shared record data shows whether
        // the library in memory was reused or the file was decoded into new records.
        EXPECT_EQ(read->document().records().first().sharesDataWith(written->document.records().first()),
            c.outcome == Outcome::sharesTheLibrary);
    }
}

} // namespace
