/*
 * Kills a CSV export at three stages of its write and checks which bytes are left at the
 * destination. The parent test writes an old file, starts the child test in a process of its own
 * with the stage and path in environment variables, then compares the file with the old or the new
 * text. Both sides build their own fixture, so the child's export has to match the parent's
 * expected text byte for byte.
 */
#include "export_fixture.h"

#include "core/exports/csv_exporter.h"
#include "core/store/atomic_file.h"
#include "support/killed_child.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

const char *stageVariable = "SLEEVEBOX_EXPORT_KILL_STAGE";
const char *pathVariable = "SLEEVEBOX_EXPORT_PATH";

// Runs only as the child of the test below: the whole-collection export over
// an existing file, killed at one stage of its write.
TEST(ExportCrash, Child)
{
    const QByteArray stage = qgetenv(stageVariable);
    // A normal run of the test binary also reaches this test; without the skip it would end the
    // whole process.
    if (stage.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKilledExportLeavesTheOldOrTheNewFile";
    ExportFixture f;
    ASSERT_TRUE(f.ok);
    f.answer = QString::fromUtf8(qgetenv(pathVariable));
    AtomicFile::setStageHook(killAt(AtomicFile::Stage(stage.toInt())));
    f.run([&] { f.exports().exportCSV(); });
    ::_exit(3); // not reached: the hook kills the process
}

TEST(ExportCrash, AKilledExportLeavesTheOldOrTheNewFile)
{
    ExportFixture f;
    ASSERT_TRUE(f.ok);
    const QByteArray fresh = CSVExporter::exportRecords(f.model().records(), f.now()).toUtf8();
    const QByteArray old = "an earlier export\n";
    const QString path = f.dir.filePath(u"Sleevebox Collection.csv"_s);
    for (AtomicFile::Stage stage :
        { AtomicFile::Stage::Created, AtomicFile::Stage::Written, AtomicFile::Stage::Renamed }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();

        EXPECT_TRUE(runKilledChild(u"ExportCrash.Child"_s,
            { { stageVariable, QString::number(int(stage)) }, { pathVariable, path } }))
            << int(stage);
        // The path changes hands at the rename: killed at Created or Written, the old bytes must
        // still be there.
        EXPECT_EQ(readAll(path), stage == AtomicFile::Stage::Renamed ? fresh : old) << int(stage);
    }
}

} // namespace
