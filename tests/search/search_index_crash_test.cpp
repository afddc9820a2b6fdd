// The app killed by SIGKILL in the middle of its index passes: whenever the
// provider reads the file, during the passes and after the kill, it loads a
// whole index.
#include "app/desktop/search_collection.h"
#include "core/base/settings_store.h"
#include "core/remote/manual_scheduler.h"
#include "core/store/atomic_file.h"
#include "platform/file_search_index.h"
#include "search/provider_index.h"
#include "support/killed_child.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int passCount = 100;

// Pass k indexes a collection whose size and titles change with k, so passes
// remove and add in several slices.
QList<SystemRecord> passRecords(int pass)
{
    QList<SystemRecord> records;
    const int size = 120 + (pass % 7) * 15;
    for (int n = 0; n < size; ++n) {
        records.append({ QUuid(u"00000000-0000-0000-0000-%1"_s.arg(n + (pass % 3) * 40, 12, 10, QChar(u'0'))),
            u"Artist %1"_s.arg(n), u"Title %1 of pass %2"_s.arg(n).arg(pass), u"Vinyl \u00B7 Mint \u00B7 Active"_s,
            QString() });
    }
    return records;
}

// Counts the writes of the index file and kills the process at one of them.
struct KillAtWrite {
    static inline int write = 0;
    static inline int killAt = 0;
    static inline AtomicFile::Stage stage = AtomicFile::Stage::Written;
    static void hook(AtomicFile::Stage reached, const QString &)
    {
        if (reached != stage)
            return;
        if (++write == killAt)
            killThisProcess();
    }
};

// The child: the app's indexer writing passes until the hook kills it.
TEST(SearchIndexCrash, Child)
{
    const QByteArray folder = qgetenv("SLEEVEBOX_SEARCH_CRASH_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by SearchIndexCrash.AKilledAppLeavesAWholeIndex";
    KillAtWrite::killAt = qEnvironmentVariableIntValue("SLEEVEBOX_SEARCH_CRASH_WRITE");
    KillAtWrite::stage = AtomicFile::Stage(qEnvironmentVariableIntValue("SLEEVEBOX_SEARCH_CRASH_STAGE"));
    AtomicFile::setStageHook(&KillAtWrite::hook);
    MemorySettingsStore settings;
    settings.setValue(SearchCollection::enabledSettingKey, true);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    FileSearchIndex index(QString::fromLocal8Bit(folder) + u"/"_s + SearchIndexFile::fileName);
    SearchCollection search(settings, index, scheduler);
    for (int pass = 0; pass < passCount; ++pass) {
        search.update(passRecords(pass));
        QDeadlineTimer deadline(60000);
        while (search.isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(search.status().endsWith(u" records indexed"_s)) << search.status().toStdString();
    }
}

TEST(SearchIndexCrash, AKilledAppLeavesAWholeIndex)
{
    struct Case {
        AtomicFile::Stage stage;
        int write;
    };
    // Each pass writes the file once.
    const QList<Case> cases { { AtomicFile::Stage::Created, 17 }, { AtomicFile::Stage::Written, 58 },
        { AtomicFile::Stage::Renamed, 93 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.write);
        QTemporaryDir dir;
        const QString path = dir.filePath(SearchIndexFile::fileName);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SLEEVEBOX_SEARCH_CRASH_DIR"_s, dir.path());
        environment.insert(u"SLEEVEBOX_SEARCH_CRASH_WRITE"_s, QString::number(c.write));
        environment.insert(u"SLEEVEBOX_SEARCH_CRASH_STAGE"_s, QString::number(int(c.stage)));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=SearchIndexCrash.Child"_s });
        ASSERT_TRUE(child.waitForStarted());

        // The provider reads while the passes run: never a half index.
        ProviderIndex provider(path);
        int reads = 0;
        QDeadlineTimer deadline(120000);
        while (child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            const auto read = SearchIndexFile::read(path);
            ASSERT_TRUE(read.ok()) << read.error().toStdString();
            provider.refresh();
            ++reads;
            child.waitForFinished(2);
        }
        ASSERT_EQ(child.state(), QProcess::NotRunning);
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
        EXPECT_GT(reads, 0);

        const auto left = SearchIndexFile::read(path);
        ASSERT_TRUE(left.ok()) << left.error().toStdString();
        EXPECT_FALSE(left->isEmpty());
        provider.refresh();
        EXPECT_EQ(provider.size(), left->size());
    }
}

} // namespace
