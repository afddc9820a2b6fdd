// A launch with desktop search on and 20,000 copies: the indexer's passes go
// through the index in slices, but the file is written once per pass, so the
// bytes written stay a small multiple of the index's size.
#include "app/desktop/search_collection.h"
#include "core/base/settings_store.h"
#include "core/remote/manual_scheduler.h"
#include "core/store/atomic_file.h"
#include "platform/file_search_index.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int launchCopies = 20000;

QList<SystemRecord> launchRecords(const QString &titlePrefix)
{
    QList<SystemRecord> records;
    records.reserve(launchCopies);
    for (int n = 0; n < launchCopies; ++n) {
        records.append({ QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QChar(u'0'))), u"Artist %1"_s.arg(n),
            u"%1 %2"_s.arg(titlePrefix).arg(n), u"Vinyl \u00B7 Shelf A \u00B7 Mint \u00B7 Active"_s,
            u"5099902894%1"_s.arg(n % 1000, 3, 10, QChar(u'0')) });
    }
    return records;
}

// The bytes this process handed to write() so far.
qint64 writtenBytes()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

struct IndexWrites {
    static inline int count = 0;
    static void hook(AtomicFile::Stage stage, const QString &path)
    {
        if (stage == AtomicFile::Stage::Renamed && path.endsWith(SearchIndexFile::fileName))
            ++count;
    }
};

// One run of the app's indexer over the file: a new process's first pass.
struct Launch {
    MemorySettingsStore settings;
    ManualClock clock;
    ManualScheduler scheduler { clock };
    FileSearchIndex index;
    SearchCollection search;

    explicit Launch(const QString &path)
        : index(path)
        , search(settings, index, scheduler)
    {
        settings.setValue(SearchCollection::enabledSettingKey, true);
        search.setEnabled(true);
    }
    bool pass(const QList<SystemRecord> &records)
    {
        search.update(records);
        QDeadlineTimer deadline(120000);
        while (search.isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return !search.isRunning() && search.status() == SearchCollection::indexedStatus(records.size());
    }
};

TEST(SearchIndexLaunch, WritesTheIndexOncePerPass)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SearchIndexFile::fileName);
    AtomicFile::setStageHook(&IndexWrites::hook);
    struct Unhook {
        ~Unhook() { AtomicFile::setStageHook(nullptr); }
    } unhook;

    const QList<SystemRecord> records = launchRecords(u"Title"_s);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run); // the first launch finds no file, the second the first one's
        IndexWrites::count = 0;
        const qint64 before = writtenBytes();
        ASSERT_GE(before, 0);
        Launch launch(path);
        ASSERT_TRUE(launch.pass(records)) << launch.search.status().toStdString();
        const qint64 written = writtenBytes() - before;
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 1000000) << "a realistic index of 20,000 copies";
        EXPECT_EQ(IndexWrites::count, 1);
        EXPECT_LE(written, 3 * size) << written << " bytes written for an index of " << size;

        // A later change of every copy: one more write.
        IndexWrites::count = 0;
        ASSERT_TRUE(launch.pass(launchRecords(u"Renamed"_s)));
        EXPECT_EQ(IndexWrites::count, 1);
    }
    const auto read = SearchIndexFile::read(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->size(), launchCopies);
    EXPECT_EQ(read->first().title, u"Renamed 0"_s);
}

} // namespace
