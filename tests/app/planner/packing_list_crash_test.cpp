/*
 * Checks that a packing list export killed partway leaves either the old file or the whole new
 * one. The parent test writes an old list and starts the other test in a child process, passing
 * the stage and the path through environment variables. When the child has died, the parent
 * compares the bytes at that path.
 */
#include "planner_fixture.h"

#include "core/store/atomic_file.h"
#include "support/killed_child.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

const char *packingStageVariable = "SLEEVEBOX_PACKING_KILL_STAGE";
const char *packingPathVariable = "SLEEVEBOX_PACKING_PATH";

// Runs only as the child of the test below: the packing list written over an
// existing file, killed at one stage of its write.
TEST(PackingListCrash, Child)
{
    const QByteArray stage = qgetenv(packingStageVariable);
    if (stage.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKilledExportLeavesTheOldOrTheNewList";
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    f.answer = QString::fromUtf8(qgetenv(packingPathVariable));
    // The hook has to be in place before the export starts. The stage arrives as the enum's
    // integer in text form.
    AtomicFile::setStageHook(killAt(AtomicFile::Stage(stage.toInt())));
    f.planner().exportPackingList(f.plan(), { samples::uuid(2) });
    ::_exit(3); // not reached: the hook kills the process
}

TEST(PackingListCrash, AKilledExportLeavesTheOldOrTheNewList)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    // The parent doesn't export; it renders the expected bytes from its own fixture, so both
    // processes must build the same plan.
    const QByteArray fresh = f.plan().markdown({ samples::uuid(2) }).toUtf8();
    const QByteArray old = "an earlier packing list\n";
    const QString path = f.files.filePath(u"Sleevebox-Packing-List.md"_s);
    for (AtomicFile::Stage stage :
        { AtomicFile::Stage::Created, AtomicFile::Stage::Written, AtomicFile::Stage::Renamed }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();

        EXPECT_TRUE(runKilledChild(u"PackingListCrash.Child"_s,
            { { packingStageVariable, QString::number(int(stage)) }, { packingPathVariable, path } }))
            << int(stage);
        // Until the rename, the path still holds the old bytes.
        EXPECT_EQ(readFile(path), stage == AtomicFile::Stage::Renamed ? fresh : old) << int(stage);
    }
}

} // namespace
