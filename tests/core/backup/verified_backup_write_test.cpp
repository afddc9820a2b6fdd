/*
 * Exercises writing a collection backup that is read back before it takes the place of the file at
 * its destination, using real files in temporary folders. The written hook receives the new file's
 * path between its write and its read-back, which lets a test inspect, damage or swap it. The
 * stage hook instead lets a child process be killed at a chosen step. Tests that set the written
 * hook clear it right after the write, so it cannot act on a later one. Most failure cases put an
 * older backup in place first and then check which backup survives and whether anything is left
 * beside it.
 */
#include "core/backup/verified_backup_write.h"

#include "backup_file_samples.h"
#include "support/killed_child.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Stage = VerifiedBackupWrite::Stage;

// A file that cannot be opened and an empty one both give an empty array, so the tests first
// assert that the file was written before they compare bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must stay unequal to goldenBackup(): the killed-write test tells by comparison which of the two
// is at the destination.
CollectionBackup oldBackup()
{
    return CollectionBackup(documentOf({ copy(7) }), {}, Timestamp(1));
}

// Hidden entries are included because the writer's temporary names start with a dot; without them
// a leftover would go unnoticed. QDir sorts by name by default, so the result can be compared with
// a fixed list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The mask drops the file type bits, so a regular file of mode 0100600 gives 0600. A failed stat
// gives 0, which cannot pass for the expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(VerifiedBackupWrite, EveryKindIsWrittenReadBackAndNamedByItsDestination)
{
    for (const auto format : collectionBackupFormats) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"backup."_s + fileExtension(format));
        // A false result means the write succeeded. The older backup makes the verified write a
        // replacement rather than a first write.
        ASSERT_FALSE(oldBackup().write(path, format));
        const auto receipt = VerifiedBackupWrite::write(goldenBackup(), path, format, Timestamp(9));
        ASSERT_TRUE(receipt) << qPrintable(toString(format)) << ": " << qPrintable(receipt.error().message());
        EXPECT_EQ(receipt->path, path);
        EXPECT_TRUE(receipt->isCurrent());
        EXPECT_EQ(receipt->loans, 1);
        EXPECT_TRUE(CollectionBackup::read(path).value() == goldenBackup()) << qPrintable(toString(format));
        // The part after the last slash is the bare file name, such as backup.json. A temporary
        // left behind would show up as a second entry.
        EXPECT_EQ(entries(dir.path()), QStringList { path.section(u'/', -1) }) << qPrintable(toString(format));
        // Notes, prices and loans: readable by the owner only.
        EXPECT_EQ(modeOf(path), mode_t(0600)) << qPrintable(toString(format));
    }
}

TEST(VerifiedBackupWrite, TheNewFileIsReadBackUnderTheDestinationsName)
{
    // Static so that the hook, which captures nothing, can still reach it.
    static QString seen;
    VerifiedBackupWrite::setWrittenHook([](const QString &temporary) { seen = temporary; });
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Backup 2026.12.16.json"_s);
    const auto receipt = VerifiedBackupWrite::write(goldenBackup(), path, CollectionBackupFormat::json, Timestamp(9));
    VerifiedBackupWrite::setWrittenHook(nullptr);
    ASSERT_TRUE(receipt) << qPrintable(receipt.error().message());
    // Only the last part of the path is compared, wherever the new file's folder is. The space and
    // the extra dots have to come through unchanged.
    EXPECT_EQ(QFileInfo(seen).fileName(), u"Backup 2026.12.16.json"_s);
    // A name the kind's reader would not take is never reported verified.
    const auto misnamed = VerifiedBackupWrite::write(
        goldenBackup(), dir.filePath(u"backup1.csv"_s), CollectionBackupFormat::archive, Timestamp(9));
    EXPECT_FALSE(misnamed);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"backup1.csv"_s)));
}

TEST(VerifiedBackupWrite, ACleanUpDuringAWriteLeavesThatWriteAlone)
{
    // Another back-up into the same folder cleans up while this one reads back.
    static QString folder;
    QTemporaryDir dir;
    folder = dir.path();
    // No clean-up can return -1, so the check for 0 below also proves that the hook ran.
    static int removedMeanwhile = -1;
    VerifiedBackupWrite::setWrittenHook(
        [](const QString &) { removedMeanwhile = VerifiedBackupWrite::removeStaleFiles(folder, Timestamp(2e9)); });
    const QString path = dir.filePath(u"backup.json"_s);
    const auto receipt = VerifiedBackupWrite::write(goldenBackup(), path, CollectionBackupFormat::json, Timestamp(9));
    VerifiedBackupWrite::setWrittenHook(nullptr);
    ASSERT_TRUE(receipt) << qPrintable(receipt.error().message());
    EXPECT_EQ(removedMeanwhile, 0);
    EXPECT_TRUE(CollectionBackup::read(path).value() == goldenBackup());
}

TEST(VerifiedBackupWrite, FailedReadBackKeepsThePreviousBackupByteForByte)
{
    for (const auto format : collectionBackupFormats) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"backup."_s + fileExtension(format));
        ASSERT_FALSE(oldBackup().write(path, format));
        const QByteArray before = fileBytes(path);
        // The new file is damaged between its write and its read-back.
        VerifiedBackupWrite::setWrittenHook([](const QString &temporary) {
            QFile file(temporary);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // ReadWrite does not truncate, so these eleven bytes overwrite the file from its
            // middle on and the first half stays as written.
            file.seek(file.size() / 2);
            file.write("\x01\x02\x03\x04garbage");
        });
        bool readingBack = false;
        const auto receipt = VerifiedBackupWrite::write(
            goldenBackup(), path, format, Timestamp(9), {}, SystemClock::instance(), &readingBack);
        VerifiedBackupWrite::setWrittenHook(nullptr);
        EXPECT_FALSE(receipt) << qPrintable(toString(format));
        // A write that failed earlier would also leave the old file alone; the flag shows that
        // this one got as far as the read-back.
        EXPECT_TRUE(readingBack);
        EXPECT_EQ(fileBytes(path), before) << qPrintable(toString(format));
        EXPECT_EQ(entries(dir.path()).size(), 1) << qPrintable(toString(format));
    }
}

TEST(VerifiedBackupWrite, TheLibraryAndTheSupportFolderAreRefusedHoweverNamed)
{
    QTemporaryDir dir;
    const QString support = dir.filePath(u"Support"_s);
    ASSERT_TRUE(QDir().mkpath(support + u"/Backups"_s));
    const QString library = support + u"/collection.json"_s;
    // The unnamed QFile creates an empty library and closes it at the end of the statement. The
    // hard link below needs an existing file.
    ASSERT_TRUE(QFile(library).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"Elsewhere"_s)));
    ASSERT_TRUE(QFile::link(library, dir.filePath(u"Elsewhere/link.json"_s)));
    ASSERT_TRUE(QFile::link(support, dir.filePath(u"Elsewhere/support-link"_s)));
    // A hard link has no target path to follow: only the file's identity on disk ties this name to
    // the library.
    ASSERT_EQ(::link(QFile::encodeName(library).constData(),
                  QFile::encodeName(dir.filePath(u"Elsewhere/hard.json"_s)).constData()),
        0);

    using Refusal = VerifiedBackupWrite::Refusal;
    struct Case {
        const char *name;
        QString destination;
        std::optional<Refusal> refusal;
    };
    // The library also lies inside the support folder, so the first cases show that libraryFile
    // takes precedence over supportFolder. The last case shares the text "Support" with the folder
    // without being inside it, which a bare prefix comparison would wrongly refuse.
    const QList<Case> cases {
        { "the library itself", library, Refusal::libraryFile },
        { "through a symbolic link", dir.filePath(u"Elsewhere/link.json"_s), Refusal::libraryFile },
        { "through \"..\"", support + u"/Backups/../collection.json"_s, Refusal::libraryFile },
        { "a hard link", dir.filePath(u"Elsewhere/hard.json"_s), Refusal::libraryFile },
        { "the receipt", support + u"/VerifiedBackup.json"_s, Refusal::supportFolder },
        { "a snapshot folder file", dir.filePath(u"Elsewhere/support-link/Backups/x.json"_s), Refusal::supportFolder },
        { "a folder elsewhere", dir.filePath(u"Elsewhere/backup.json"_s), std::nullopt },
        { "a sibling named like the folder", dir.filePath(u"Support2.json"_s), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VerifiedBackupWrite::refusal(c.destination, library, support), c.refusal) << c.name;
}

TEST(VerifiedBackupWrite, StaleFilesOfKilledWritesAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    // An unlocked folder of this writer's naming: its writer is gone.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u".sleevebox-verify-Ab12Cd/backup.json"_s));
    const QString old = u".sleevebox-verify-8A1F3C56-1B2C-4D5E-8F90-123456789ABC.json"_s;
    const QString fresh = u".sleevebox-verify-0A1F3C56-1B2C-4D5E-8F90-123456789ABC.json"_s;
    for (const QString &name : { old, fresh, u".sleevebox-verify-nonsense.json"_s, u"backup.json"_s })
        ASSERT_TRUE(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    // A loose file of an earlier version only once a day old.
    QFile oldFile(dir.filePath(old));
    // setFileTime() works only on an open file.
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(oldFile.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    oldFile.close();
    // The 2 are the unlocked folder, counted once together with what is in it, and the loose file
    // dated two days back.
    EXPECT_EQ(
        VerifiedBackupWrite::removeStaleFiles(dir.path(), Timestamp::fromDateTime(QDateTime::currentDateTimeUtc())), 2);
    EXPECT_EQ(entries(dir.path()),
        QStringList({ u".sleevebox-verify-0A1F3C56-1B2C-4D5E-8F90-123456789ABC.json"_s,
            u".sleevebox-verify-nonsense.json"_s, u"backup.json"_s }));
}

// --- Killed writes ------------------------------------------------------------------

const char *stageVariable = "SLEEVEBOX_VERIFIED_KILL_STAGE";
const char *pathVariable = "SLEEVEBOX_VERIFIED_PATH";
// Carries the text of toString(format), which the child turns back with collectionBackupFormat(),
// so the two functions must agree on it.
const char *formatVariable = "SLEEVEBOX_VERIFIED_FORMAT";
// Runs only as the child of the test below.
TEST(VerifiedBackupWriteCrash, Child)
{
    const QByteArray stage = qgetenv(stageVariable);
    // An ordinary run of the whole test program also reaches this test, but without the variable,
    // and must not kill itself.
    if (stage.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledWriteLeavesTheOldOrTheVerifiedNewBackup";
    const auto format = collectionBackupFormat(QString::fromLatin1(qgetenv(formatVariable)));
    ASSERT_TRUE(format);
    // The stage arrives as the decimal number the parent made from the enum, so both sides rely on
    // the same enum values.
    VerifiedBackupWrite::setStageHook(test::killAt(Stage(stage.toInt())));
    (void)VerifiedBackupWrite::write(goldenBackup(), QString::fromUtf8(qgetenv(pathVariable)), *format, Timestamp(9));
    ::_exit(3); // not reached: the hook kills the process
}

TEST(VerifiedBackupWriteCrash, KilledWriteLeavesTheOldOrTheVerifiedNewBackup)
{
    for (const auto format : { CollectionBackupFormat::json, CollectionBackupFormat::archive }) {
        for (const Stage stage : { Stage::Written, Stage::Verified, Stage::Renamed }) {
            QTemporaryDir dir;
            const QString path = dir.filePath(u"backup."_s + fileExtension(format));
            ASSERT_FALSE(oldBackup().write(path, format));
            const QString where = toString(format) + u' ' + QString::number(int(stage));
            EXPECT_TRUE(test::runKilledChild(u"VerifiedBackupWriteCrash.Child"_s,
                { { stageVariable, QString::number(int(stage)) }, { pathVariable, path },
                    { formatVariable, toString(format) } }))
                << qPrintable(where);
            // Read before the clean-up below, so that what is judged is what the kill itself left
            // at the destination.
            const auto read = CollectionBackup::read(path);
            ASSERT_TRUE(read) << qPrintable(where) << ": " << qPrintable(read.error().message());
            // The rename is the turning point: a kill at Written or Verified leaves the old
            // backup, a kill at Renamed the new one.
            EXPECT_TRUE(*read == (stage == Stage::Renamed ? goldenBackup() : oldBackup())) << qPrintable(where);
            // The next write in the folder clears what the killed one left.
            VerifiedBackupWrite::removeStaleFiles(dir.path(), Timestamp(9));
            EXPECT_EQ(entries(dir.path()).size(), 1) << qPrintable(where);
        }
    }
}


// A file that reads back as a valid backup, but not the one written, passes
// only the plain check; the identical one refuses it and keeps the old file.
TEST(VerifiedBackupWrite, AnIdenticalReadBackRefusesAnotherValidBackup)
{
    using ReadBack = VerifiedBackupWrite::ReadBack;
    for (const ReadBack readBack : { ReadBack::valid, ReadBack::identical }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Recovery.sleeveboxbackup"_s);
        ASSERT_FALSE(oldBackup().write(path, CollectionBackupFormat::archive));
        const QByteArray before = fileBytes(path);
        VerifiedBackupWrite::setWrittenHook([](const QString &temporary) {
            // The file is replaced by a complete backup of another copy, so it reads back without
            // error and only a comparison with goldenBackup() can tell it apart.
            QFile::remove(temporary);
            ASSERT_FALSE(CollectionBackup(documentOf({ copy(8) }), {}, Timestamp(1))
                             .write(temporary, CollectionBackupFormat::archive));
        });
        const auto receipt = VerifiedBackupWrite::write(goldenBackup(), path, CollectionBackupFormat::archive,
            Timestamp(9), {}, SystemClock::instance(), nullptr, readBack);
        VerifiedBackupWrite::setWrittenHook(nullptr);
        // Here the swapped file is accepted and takes the destination, so there is no error to
        // read and no old file to compare; the checks below are for the identical case alone.
        if (readBack == ReadBack::valid) {
            EXPECT_TRUE(receipt);
            continue;
        }
        ASSERT_FALSE(receipt);
        EXPECT_EQ(receipt.error().message(),
            u"The backup is damaged or its recovery data was changed. Nothing was restored."_s);
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(entries(dir.path()), QStringList { u"Recovery.sleeveboxbackup"_s });
    }
}

TEST(VerifiedBackupWrite, AnIdenticalReadBackAcceptsTheBackupWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Recovery.sleeveboxbackup"_s);
    // The counterpart of the refusal above: with no hook set, the file read back is the one
    // written. A comparison that tripped over something the archive format does not keep would
    // fail here.
    const auto receipt = VerifiedBackupWrite::write(goldenBackup(), path, CollectionBackupFormat::archive, Timestamp(9),
        {}, SystemClock::instance(), nullptr, VerifiedBackupWrite::ReadBack::identical);
    ASSERT_TRUE(receipt) << qPrintable(receipt.error().message());
    EXPECT_TRUE(CollectionBackup::read(path).value() == goldenBackup());
}

} // namespace
