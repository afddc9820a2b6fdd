#include "core/store/atomic_file.h"

#include "backup_file_samples.h"
#include "support/killed_child.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Stage = AtomicFile::Stage;

// A forked child would inherit a thread pool without its threads (the Markdown
// table is built on the pool), so the child is this program started again.
const char *stageVariable = "SLEEVEBOX_BACKUP_KILL_STAGE";
const char *pathVariable = "SLEEVEBOX_BACKUP_PATH";
const char *formatVariable = "SLEEVEBOX_BACKUP_FORMAT";

CollectionBackup oldBackup()
{
    return CollectionBackup(documentOf({ copy(7) }), {}, Timestamp(1));
}

// Runs only as the child of the test below: a backup written over an existing
// one, killed at one stage of its write.
TEST(CollectionBackupCrash, Child)
{
    const QByteArray stage = qgetenv(stageVariable);
    if (stage.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledTextWriterLeavesTheOldOrTheCompleteNewBackup";
    const auto format = collectionBackupFormat(QString::fromLatin1(qgetenv(formatVariable)));
    ASSERT_TRUE(format);
    AtomicFile::setStageHook(test::killAt(Stage(stage.toInt())));
    (void)goldenBackup().write(QString::fromUtf8(qgetenv(pathVariable)), *format);
    ::_exit(3); // not reached: the hook kills the process
}

TEST(CollectionBackupCrash, KilledTextWriterLeavesTheOldOrTheCompleteNewBackup)
{
    for (const auto format :
        { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv }) {
        for (const Stage stage : { Stage::Created, Stage::Written, Stage::Renamed }) {
            QTemporaryDir dir;
            const QString path = dir.filePath(u"backup."_s + fileExtension(format));
            ASSERT_FALSE(oldBackup().write(path, format));
            const QString where = toString(format) + u' ' + QString::number(int(stage));
            EXPECT_TRUE(test::runKilledChild(u"CollectionBackupCrash.Child"_s,
                { { stageVariable, QString::number(int(stage)) }, { pathVariable, path },
                    { formatVariable, toString(format) } }))
                << qPrintable(where);
            const auto read = CollectionBackup::read(path);
            ASSERT_TRUE(read) << qPrintable(where) << ": " << qPrintable(read.error().message());
            EXPECT_TRUE(*read == (stage == Stage::Renamed ? goldenBackup() : oldBackup())) << qPrintable(where);
        }
    }
}

} // namespace
