// What a hostile or untidy folder does to a read: copies a sync client leaves
// for good, damaged revision files, a revision that claims far more than it
// holds, and archives whose marker never came.

#include "core/store/bounded_file.h"
#include "core/sync/library_sync_folder.h"
#include "core/sync/sync_history_compression.h"
#include "support/manual_clock.h"
#include "sync_samples.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct EdgeFolder {
    QTemporaryDir dir;
    LibrarySyncFolder folder;
    test::ManualClock clock;
    LibrarySyncReadCache cache { LibrarySyncReadCache::maximumBudget, clock };

    explicit EdgeFolder(std::optional<qint64> memoryBudget = std::nullopt)
        : folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit, memoryBudget)
    {
        const auto failure = folder.publish(prepared(1), false);
        EXPECT_FALSE(failure) << qPrintable(failure->message());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

const QString waitingText = errorMessage(LibrarySyncError::waiting);

// The names a sync client leaves beside a revision, none of them a revision's own.
const QString pendingNames[] = {
    u"00000000-0000-4000-8000-000000000001 (conflicted copy 2026-12-17).sleeveboxsync"_s,
    u"00000000-0000-4000-8000-000000000001.sync-conflict-20261217-101500-ABCDEFG.sleeveboxsync"_s,
    u".sleeveboxsync"_s,
    u".00000000-0000-4000-8000-000000000001.sleeveboxsync.part"_s,
    u"00000000-0000-4000-8000-000000000001.sleeveboxsync.tmp"_s,
};

} // namespace

TEST(LibrarySyncPendingCopies, ACopyThatStopsChangingIsLeftAsideAfterThePatience)
{
    for (const QString &name : pendingNames) {
        EdgeFolder f;
        ASSERT_TRUE(writeFile(f.path(name), prepared(1).encoded()));
        auto read = f.folder.read(&f.cache);
        ASSERT_FALSE(read) << qPrintable(name);
        EXPECT_EQ(read.error().message(), waitingText) << qPrintable(name);
        f.clock.advance(LibrarySyncReadCache::pendingPatience - 1s);
        EXPECT_EQ(syncError(f.folder.read(&f.cache)), LibrarySyncError::waiting) << qPrintable(name);
        f.clock.advance(1s);
        read = f.folder.read(&f.cache);
        ASSERT_TRUE(read) << qPrintable(name) << qPrintable(read.error().message());
        EXPECT_EQ(read->revisions().size(), 1) << qPrintable(name);
        // Publishing reads past it too.
        EXPECT_FALSE(f.folder.publish(prepared(2, { uuid(1) }), false, &f.cache)) << qPrintable(name);
        // A copy that changes again is arriving again.
        ASSERT_TRUE(writeFile(f.path(name), "other bytes"));
        EXPECT_EQ(syncError(f.folder.read(&f.cache)), LibrarySyncError::waiting) << qPrintable(name);
    }
}

TEST(LibrarySyncPendingCopies, AWaitLongerThanThePatienceNamesTheFileStillChanging)
{
    EdgeFolder f;
    const QString name = pendingNames[0];
    const QString other = pendingNames[2];
    ASSERT_TRUE(writeFile(f.path(other), "x"));
    QByteArray growing = "x";
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(writeFile(f.path(name), growing += "more"));
        const auto read = f.folder.read(&f.cache);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), waitingText) << step;
        f.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(LibrarySyncReadCache::pendingPatience) / 4);
    }
    // The other copy stopped changing at once and is left aside; this one still grows.
    ASSERT_TRUE(writeFile(f.path(name), growing += "more"));
    const auto read = f.folder.read(&f.cache);
    ASSERT_FALSE(read);
    EXPECT_EQ(*read.error().as<LibrarySyncError>(), LibrarySyncError::waiting);
    EXPECT_EQ(read.error().file().value_or(QString()), name);
    EXPECT_TRUE(read.error().message().contains(name)) << qPrintable(read.error().message());
    EXPECT_FALSE(read.error().message().contains(u"“"_s + other)) << qPrintable(read.error().message());
    // Once it is gone the read goes on, and forgets it.
    ASSERT_TRUE(QFile::remove(f.path(name)));
    ASSERT_TRUE(f.folder.read(&f.cache));
}

TEST(LibrarySyncPendingCopies, WithoutACacheACopyIsWaitedForAsLongAsItIsThere)
{
    EdgeFolder f;
    ASSERT_TRUE(writeFile(f.path(pendingNames[0]), "x"));
    EXPECT_EQ(syncError(f.folder.read()), LibrarySyncError::waiting);
}

namespace {

int opened = 0;
QString openedName;

void countOpened(const QString &path)
{
    if (path.endsWith(openedName))
        ++opened;
}

struct CountingHook {
    explicit CountingHook(BoundedFile::OpenedHook hook) { BoundedFile::setOpenedHook(hook); }
    ~CountingHook() { BoundedFile::setOpenedHook(nullptr); }
};

LibrarySyncRevision withBackup(int id, QByteArray backup)
{
    LibrarySyncRevision revision = prepared(id, { uuid(1) });
    revision.backup = std::move(backup);
    return revision;
}

} // namespace

// A revision file that fails on its own bytes is named and said to be damaged
// (not given a backup file's text), and is not decoded again until it changes.
TEST(LibrarySyncDamagedFiles, AreNamedAndTheirVerdictKeptUntilTheyChange)
{
    const QString incomplete = CollectionBackupError(CollectionBackupError::Kind::Incomplete).message();
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "not JSON", "{ not json" },
        { "a backup that is no backup", withBackup(2, "damaged bytes").encoded() },
        { "a backup that is a list of nothing", withBackup(2, "[1, 2]").encoded() },
        { "a revision missing its device", R"({"backup":"","createdAt":1,"id":"00000000-0000-4000-8000-000000000002","parents":[],"version":2})" },
    };
    for (const auto &c : cases) {
        EdgeFolder f;
        const QString name = syncFileName(uuid(2));
        ASSERT_TRUE(writeFile(f.path(name), c.bytes));
        const auto read = f.folder.read(&f.cache);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().message(), u"The sync file “%1” is damaged. Your local library was kept."_s.arg(name))
            << c.name;
        EXPECT_NE(read.error().message(), incomplete) << c.name;
        EXPECT_EQ(f.cache.failedFiles(), QStringList { name }) << c.name;
        // The good file's entry stays.
        EXPECT_EQ(f.cache.retainedFiles(), QStringList { syncFileName(uuid(1)) }) << c.name;

        opened = 0;
        openedName = name;
        {
            const CountingHook hook(&countOpened);
            const auto again = f.folder.read(&f.cache);
            ASSERT_FALSE(again) << c.name;
            EXPECT_EQ(again.error().message(), read.error().message()) << c.name;
            EXPECT_EQ(opened, 0) << c.name;
            // A changed file is read again.
            ASSERT_TRUE(QFile::remove(f.path(name)));
            ASSERT_TRUE(writeFile(f.path(name), prepared(2, { uuid(1) }).encoded()));
            const auto mended = f.folder.read(&f.cache);
            ASSERT_TRUE(mended) << c.name << qPrintable(mended.error().message());
            EXPECT_EQ(opened, 1) << c.name;
        }
        EXPECT_TRUE(f.cache.failedFiles().isEmpty()) << c.name;
    }
}

namespace {

// One zlib stream of `count` zero bytes, made a mebibyte at a time.
QByteArray zeroStream(qint64 count)
{
    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const QByteArray zeros(1'048'576, '\0');
    QByteArray out;
    char buffer[65536];
    qint64 left = count;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 step = std::min<qint64>(left, zeros.size());
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(step);
        left -= step;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

const QByteArray &fiveHundredTwelveMebibytesOfZeros()
{
    static const QByteArray stream = zeroStream(LibrarySyncRevision::maximumExpandedBackupBytes);
    return stream;
}

LibrarySyncRevision claiming(qint64 expanded, const QByteArray &stream)
{
    LibrarySyncRevision revision = prepared(2, { uuid(1) });
    revision.version = LibrarySyncRevision::compressedVersion;
    revision.artwork.reset();
    revision.preparedArtwork.reset();
    revision.backup = stream;
    revision.expandedBackupBytes = expanded;
    return revision;
}

// While it lives, the process may map at most `extra` bytes more than now.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(qint64 extra)
    {
        ::getrlimit(RLIMIT_AS, &m_old);
        QFile statm(u"/proc/self/statm"_s);
        EXPECT_TRUE(statm.open(QIODevice::ReadOnly));
        const qint64 pages = statm.readAll().split(' ').first().toLongLong();
        const rlimit cap { rlim_t(pages * ::sysconf(_SC_PAGESIZE) + extra), m_old.rlim_max };
        EXPECT_EQ(::setrlimit(RLIMIT_AS, &cap), 0);
    }
    ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &m_old); }

private:
    rlimit m_old {};
};

} // namespace

// The expanded backup of a revision may be 536,870,912 bytes, not one more.
TEST(LibrarySyncExpansion, ARevisionExpandsToExactlyTheLimitAndNotOneByteMore)
{
    const QByteArray &stream = fiveHundredTwelveMebibytesOfZeros();
    {
        const auto expanded = claiming(LibrarySyncRevision::maximumExpandedBackupBytes, stream).expandedBackup();
        ASSERT_TRUE(expanded) << qPrintable(expanded.error().message());
        EXPECT_EQ(expanded->size(), 536'870'912);
    }
    const auto over = claiming(LibrarySyncRevision::maximumExpandedBackupBytes + 1, stream).expandedBackup();
    ASSERT_FALSE(over);
    EXPECT_EQ(*over.error().as<LibrarySyncError>(), LibrarySyncError::invalid);
}

// A revision file of about a megabyte whose compressed backup claims 512 MiB
// is refused, on a computer whose memory budget cannot hold its validation,
// before anything is expanded: the read runs with no room for the expansion,
// and the file's verdict is kept.
TEST(LibrarySyncExpansion, AFolderRefusesARevisionClaimingMoreThanItsBudgetInBoundedMemory)
{
    EdgeFolder f(1'073'741'824);
    EXPECT_EQ(f.folder.maximumRevisionExpandedBytes(), 1'073'741'824 / LibrarySyncFolder::expansionCost);
    EXPECT_EQ(LibrarySyncFolder(f.dir.path(), 1, 8'589'934'592).maximumRevisionExpandedBytes(), 536'870'912);
    const QString name = syncFileName(uuid(2));
    const QByteArray file = claiming(LibrarySyncRevision::maximumExpandedBackupBytes, fiveHundredTwelveMebibytesOfZeros())
                                .encoded();
    EXPECT_LT(file.size(), 1'100'000);
    ASSERT_TRUE(writeFile(f.path(name), file));
    std::optional<QString> message;
    {
        const AddressSpaceCap cap(256 * 1'048'576);
        const auto read = f.folder.read(&f.cache);
        if (!read)
            message = read.error().message();
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, u"The sync file “%1” is too large to read. Your local library was kept."_s.arg(name));
    EXPECT_EQ(f.cache.failedFiles(), QStringList { name });

    // Within the budget an archived copy reads.
    EdgeFolder small;
    const QByteArray backup = prepared(2, { uuid(1) }).backup;
    LibrarySyncRevision archived = claiming(backup.size(), SyncHistoryCompression::encode(backup).value());
    ASSERT_TRUE(writeFile(small.path(name), archived.encoded()));
    const auto read = small.folder.read(&small.cache);
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    EXPECT_EQ(read->revisions().size(), 2);
}

namespace {

QString hashName(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
        + u".sleeveboxhistory"_s;
}

Timestamp daysFromNow(double days)
{
    return Timestamp::fromUnixSeconds(double(std::time(nullptr)) + days * 86'400);
}

} // namespace

// An archive a writer left without its marker is removed by the next
// archiving run once it is a day old; the archives markers name, and files
// that are not named as archives are, stay.
TEST(LibrarySyncArchiving, AnArchiveNoMarkerNamesIsRemovedByTheNextRun)
{
    EdgeFolder f;
    ASSERT_TRUE(QDir(f.dir.path()).mkpath(u"History"_s));
    const QString orphan = u"History/"_s + hashName("an archive whose marker never came");
    const QStringList kept { u"History/notes.txt"_s, u"History/mine.sleeveboxhistory"_s,
        u"History/"_s + hashName("x").toUpper() };
    ASSERT_TRUE(writeFile(f.path(orphan), "an archive whose marker never came"));
    for (const QString &name : kept)
        ASSERT_TRUE(writeFile(f.path(name), "the user's own"));
    // A named archive: the one a real run makes.
    for (int n = 2; n <= 5; ++n)
        ASSERT_FALSE(f.folder.publish(
            prepared(n, { uuid(n - 1) }, CollectionBackup(documentOf({ copy(n) }), {}, Timestamp(1)),
                Timestamp(700'000'000 + n)),
            false, &f.cache));

    // Young, it may be another computer's whose marker is still on its way.
    auto run = f.folder.archiveHistory(1, 0, daysFromNow(0.5), &f.cache);
    ASSERT_TRUE(run) << qPrintable(run.error().message());
    EXPECT_TRUE(QFile::exists(f.path(orphan)));
    const QStringList named = QDir(f.path(u"History"_s)).entryList({ u"*.sleeveboxhistory"_s }, QDir::Files);

    const qint64 before = f.folder.storedBytes().value();
    run = f.folder.archiveHistory(1, 0, daysFromNow(2), &f.cache);
    ASSERT_TRUE(run) << qPrintable(run.error().message());
    EXPECT_FALSE(QFile::exists(f.path(orphan)));
    EXPECT_EQ(run->bytesBefore, before - qint64(sizeof "an archive whose marker never came" - 1));
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(f.path(name))) << qPrintable(name);
    for (const QString &name : named) {
        if (u"History/"_s + name != orphan && !kept.contains(u"History/"_s + name))
            EXPECT_TRUE(QFile::exists(f.path(u"History/"_s + name))) << qPrintable(name);
    }
    const auto graph = f.folder.read(&f.cache);
    ASSERT_TRUE(graph) << qPrintable(graph.error().message());
    EXPECT_EQ(graph->revisions().size(), 5);
}
