/*
 * Runs LibrarySyncFolder::archiveHistory on temporary folders filled with revision files, then
 * reads the folders back. A run packs older revisions into an archive under History, places a
 * marker beside the remaining files and deletes the packed ones, so the file count falls while
 * read still returns the full history. The first arguments are how many revisions to keep and the
 * minimum age in seconds; the current time is passed in, so results do not depend on the clock.
 * The later tests repeat a run and disturb one halfway.
 */
#include "core/sync/library_sync_folder.h"

#include "core/values/text.h"
#include "sync_samples.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

constexpr double day = 86'400;
// Lies 100,000,000 seconds after the default start of writeLine, about 1,157 days, so its
// revisions are far older than the seven days used below.
const Timestamp now(800'000'000);

// A line of `count` revisions, revision n made n seconds after the first,
// written straight into the folder.
void writeLine(const QTemporaryDir &dir, int count, double firstAt = 700'000'000)
{
    for (int n = 1; n <= count; ++n) {
        QList<QUuid> parents;
        // Each revision has the one before it as its only parent, which leaves the last as the
        // single head.
        if (n > 1)
            parents.append(uuid(n - 1));
        const auto revision
            = prepared(n, parents, CollectionBackup(documentOf({ copy(n) }), {}, Timestamp(1)), Timestamp(firstAt + n));
        // In a helper, a failed assertion returns from the helper only; the calling test goes on
        // with the files written so far.
        ASSERT_TRUE(writeFile(dir.filePath(syncFileName(revision.id)), revision.encoded()));
    }
}

// The marker has the same extension as a revision and is counted here, while the archive in the
// History subfolder is not. After a run that archived something, expect the kept revisions plus
// one.
QStringList revisionFiles(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList({ u"*.sleeveboxsync"_s }, QDir::Files, QDir::Name);
}

} // namespace

TEST(LibrarySyncArchiving, ArgumentsAreCheckedFirst)
{
    // The folder does not exist, so a check made only after reading would give a FileError.
    // Getting invalid shows that the arguments are refused before the disk is touched.
    const LibrarySyncFolder missing(u"/nonexistent/sleevebox-sync"_s, LibrarySyncFolder::maximumHistoryLimit);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(syncError(missing.archiveHistory(0, 0, now)), LibrarySyncError::invalid);
    EXPECT_EQ(syncError(missing.archiveHistory(10'001, 0, now)), LibrarySyncError::invalid);
    EXPECT_EQ(syncError(missing.archiveHistory(1, -1, now)), LibrarySyncError::invalid);
    EXPECT_EQ(syncError(missing.archiveHistory(1, infinity, now)), LibrarySyncError::invalid);
    EXPECT_EQ(syncError(missing.archiveHistory(1, nan, now)), LibrarySyncError::invalid);
    EXPECT_EQ(syncError(missing.archiveHistory(1, 0, Timestamp(nan))), LibrarySyncError::invalid);
    // Zero age is allowed: the folder is read, and is missing.
    const auto read = missing.archiveHistory(1, 0, now);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().as<FileError>());
}

TEST(LibrarySyncArchiving, ArchivesTheOldestHundredOnceAndKeepsEveryRevision)
{
    QTemporaryDir dir;
    writeLine(dir, 300);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    const auto result = folder.archiveHistory(200, 7 * day, now, &cache);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(result->archivedCount, 100);
    EXPECT_LT(result->bytesAfter, result->bytesBefore);
    const QStringList files = revisionFiles(dir);
    EXPECT_EQ(files.size(), 201); // 200 kept and the marker
    // The cut falls between 100 and 101: the oldest hundred are gone as files and the newest two
    // hundred remain.
    EXPECT_FALSE(files.contains(syncFileName(uuid(100))));
    EXPECT_TRUE(files.contains(syncFileName(uuid(101))));
    const auto graph = folder.read(&cache);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->revisions().size(), 300);
    EXPECT_EQ(graph->heads().first().id, uuid(300));

    // The 200 loose revisions already fit the limit, so the second run archives nothing, and the
    // equal sizes show that it leaves no second marker or archive behind.
    const auto again = folder.archiveHistory(200, 7 * day, now, &cache);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->archivedCount, 0);
    EXPECT_EQ(again->bytesAfter, again->bytesBefore);
}

TEST(LibrarySyncArchiving, TheArchiveListsIdsInTextOrderAndTiesKeepTheGreaterId)
{
    QTemporaryDir dir;
    // Ids fall as time goes on; revisions 3 and 4 share a date.
    const QList<std::pair<int, double>> line { { 9, 1 }, { 8, 2 }, { 7, 3 }, { 6, 3 }, { 5, 4 } };
    QList<QUuid> parents;
    for (const auto &[id, at] : line) {
        const auto revision = prepared(
            id, parents, CollectionBackup(documentOf({ copy(id) }), {}, Timestamp(1)), Timestamp(700'000'000 + at));
        ASSERT_TRUE(writeFile(dir.filePath(syncFileName(revision.id)), revision.encoded()));
        parents = { revision.id };
    }
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    const auto result = folder.archiveHistory(2, 0, now);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    // Kept: the head (5) and of the tie the greater id (7).
    EXPECT_EQ(revisionFiles(dir).size(), 3);
    // Revision 7 is the parent of 6, yet 7 stays and 6 is archived. The choice goes by date and
    // then id, not by descent, so a kept revision can have an archived child.
    EXPECT_TRUE(revisionFiles(dir).contains(syncFileName(uuid(7))));
    const auto graph = folder.read();
    ASSERT_TRUE(graph);
    // The one file not named after a sample id is the marker.
    const QStringList markers = revisionFiles(dir).filter(QRegularExpression(u"^(?!00000000-0000-4000-8000-)"_s));
    ASSERT_EQ(markers.size(), 1);
    const auto marker = SyncArchiveMarker::decode(fileBytes(dir.filePath(markers.first())));
    ASSERT_TRUE(marker);
    // By date the archived revisions run 9, 8, 6; the marker lists them by id instead.
    EXPECT_EQ(marker->revisions, QList<QUuid>({ uuid(6), uuid(8), uuid(9) }));
}

TEST(LibrarySyncArchiving, AgeLimitAndTwoHeads)
{
    QTemporaryDir dir;
    writeLine(dir, 4);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    // Revision 2 is exactly the minimum age old; revision 3 a second younger.
    const double age = now.secondsSinceReferenceDate() - 700'000'002;
    const auto result = folder.archiveHistory(1, age, now);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(result->archivedCount, 2);
    EXPECT_TRUE(revisionFiles(dir).contains(syncFileName(uuid(3))));

    QTemporaryDir twoHeads;
    writeLine(twoHeads, 3);
    // Shares its parent, revision 2, with revision 3, so the folder has the two heads 3 and 9.
    // Nothing is archived then, even with a limit of one and no minimum age, and no marker is
    // added to the four files.
    const auto branch = prepared(9, { uuid(2) });
    ASSERT_TRUE(writeFile(twoHeads.filePath(syncFileName(branch.id)), branch.encoded()));
    const LibrarySyncFolder branched(twoHeads.path(), LibrarySyncFolder::maximumHistoryLimit);
    const auto nothing = branched.archiveHistory(1, 0, now);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->archivedCount, 0);
    EXPECT_EQ(revisionFiles(twoHeads).size(), 4);
}

TEST(LibrarySyncArchiving, AnInterruptedRunIsRepeatedByteForByte)
{
    QTemporaryDir dir;
    writeLine(dir, 6);
    // Keeps the original bytes of each revision so that the deleted ones can be put back exactly.
    QHash<QString, QByteArray> before;
    for (const QString &name : revisionFiles(dir))
        before.insert(name, fileBytes(dir.filePath(name)));
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    ASSERT_EQ(folder.archiveHistory(2, 0, now)->archivedCount, 4);
    const QStringList archived = QDir(dir.filePath(u"History"_s)).entryList(QDir::Files);
    ASSERT_EQ(archived.size(), 1);
    const QByteArray archive = fileBytes(dir.filePath(u"History/"_s + archived.first()));
    // As if the run had stopped before its deletions.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // Restores only what the run deleted. The marker and the archive stay in place, as they
        // would after a stop between placing them and deleting.
        if (!QFile::exists(dir.filePath(it.key()))) {
            ASSERT_TRUE(writeFile(dir.filePath(it.key()), it.value()));
        }
    }
    const auto again = folder.archiveHistory(2, 0, now);
    ASSERT_TRUE(again) << qPrintable(again.error().message());
    // The restored files are archived again and counted again, but into the same archive: same
    // name, same bytes, and still only one marker.
    EXPECT_EQ(again->archivedCount, 4);
    EXPECT_EQ(QDir(dir.filePath(u"History"_s)).entryList(QDir::Files), archived);
    EXPECT_EQ(fileBytes(dir.filePath(u"History/"_s + archived.first())), archive);
    EXPECT_EQ(revisionFiles(dir).size(), 3);
}

namespace {

// The hook receives just a stage and a path, so the file it should replace is handed over through
// this variable.
QString replacedPath;

// A sync client putting an identical copy in place of a file after it was read.
void replaceOnMarker(LibrarySyncFolder::Stage stage, const QString &path)
{
    // Waits until the marker has been placed; the extension tells it from the archive. By then the
    // revisions have been read and packed, and their deletion is still to come.
    if (stage != LibrarySyncFolder::Stage::Placed || !path.endsWith(u".sleeveboxsync"_s))
        return;
    // The new file has the same content, so comparing bytes could not reveal the swap.
    const QByteArray bytes = fileBytes(replacedPath);
    QFile::remove(replacedPath);
    writeFile(replacedPath, bytes);
}

} // namespace

TEST(LibrarySyncArchiving, AFileReplacedAfterItWasReadIsNotDeleted)
{
    QTemporaryDir dir;
    writeLine(dir, 4);
    replacedPath = dir.filePath(syncFileName(uuid(1)));
    LibrarySyncFolder::setStageHook(&replaceOnMarker);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    const auto result = folder.archiveHistory(1, 0, now);
    // The hook is shared by all folders, so it is cleared right after the run, before any check
    // could end the test and leave it set for the next one.
    LibrarySyncFolder::setStageHook(nullptr);
    EXPECT_EQ(syncError(result), LibrarySyncError::invalid);
    EXPECT_TRUE(QFile::exists(replacedPath));
    // Every revision is still known, from its file or from the archive.
    const auto graph = folder.read();
    ASSERT_TRUE(graph) << qPrintable(graph.error().message());
    EXPECT_EQ(graph->revisions().size(), 4);
}
