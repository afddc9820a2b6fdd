/*
 * Runs real writer processes against one sync folder and checks that no revision they saw
 * published is missing afterwards. One pair of tests kills a writer at varying stages of its work,
 * the other lets two writers publish at once. The child tests take their folder and role from
 * environment variables and skip when these are unset. A child logs an id only after publish has
 * returned, so the parent can demand that every logged id is in the folder's graph.
 */
#include "core/sync/library_sync_folder.h"

#include "support/killed_child.h"
#include "sync_samples.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

const char *folderVariable = "SLEEVEBOX_SYNC_FOLDER";
const char *killVariable = "SLEEVEBOX_SYNC_KILL_AFTER";
const char *writerVariable = "SLEEVEBOX_SYNC_WRITER";
constexpr qint64 folderLimit = LibrarySyncFolder::maximumHistoryLimit;

// Ids a writer saw published, one line each, appended after the publish returned.
QString logPath(const QString &folder, const QString &writer)
{
    // For a folder /tmp/x/Sync and the writer "writer" this is
    // /tmp/x/Sync/../published-writer.log: beside the synced folder, not in it, and one file per
    // writer, so two processes never append to the same log.
    return folder + u"/../published-"_s + writer + u".log"_s;
}

void logPublished(const QString &folder, const QString &writer, const QUuid &id)
{
    QFile log(logPath(folder, writer));
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write(Text::uuidString(id).toLatin1() + '\n');
    // QFile buffers inside the process and fsync covers only what the system already has, so the
    // flush must come first. A line left in the buffer would be lost when the child is killed.
    log.flush();
    ::fsync(log.handle());
}

QSet<QUuid> loggedIDs(const QString &folder, const QString &writer)
{
    QSet<QUuid> ids;
    QFile log(logPath(folder, writer));
    // A log that cannot be opened gives an empty set, as after a child that was killed before its
    // first publish returned.
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            // Every line ends in a newline, so the split yields an empty last piece, which is no
            // id.
            if (!line.isEmpty())
                ids.insert(QUuid(QString::fromLatin1(line)));
        }
    }
    return ids;
}

// Publishes the library of `parent` (or an empty one; also without
// `keepCopies`) with one more copy on top; the new revision's id.
QUuid publishOnto(const LibrarySyncFolder &folder, LibrarySyncReadCache &cache, const QString &writer, int step,
    const std::optional<LibrarySyncRevision> &parent, bool keepCopies = true)
{
    LibraryDocument document;
    QList<QUuid> parents;
    // Without copies the new revision still names its parent, but the parent's library is neither
    // validated nor carried over, so each revision holds a single copy.
    if (parent && !keepCopies) {
        parents.append(parent->id);
    } else if (parent) {
        const auto backup = parent->validatedBackup();
        EXPECT_TRUE(backup) << qPrintable(backup.error().message());
        if (!backup)
            return {};
        document = backup->document();
        parents.append(parent->id);
    }
    RecordItem::Init init = samples::init();
    // A fresh id for each copy keeps the copies of two writers apart when their lines are merged;
    // the final count of 100 depends on that.
    init.id = QUuid::createUuid();
    init.title = writer + u' ' + QString::number(step);
    document.setRecords(QList<RecordItem>(document.records()) << RecordItem(init));
    const auto revision = LibrarySyncRevision::preparing(QUuid::createUuid(), parents, writer,
        CollectionBackup(document, {}, Timestamp(700000000 + step)), Timestamp(700000000 + step));
    EXPECT_TRUE(revision) << qPrintable(revision.error().message());
    if (!revision)
        return {};
    const auto failure = folder.publish(*revision, false, &cache);
    EXPECT_FALSE(failure) << qPrintable(failure->message());
    if (failure)
        return {};
    // This must stay after the check of the publish: a line logged earlier could name a revision
    // that never reached the folder, and the parent would report it as lost.
    logPublished(folder.path(), writer, revision->id);
    return revision->id;
}

// The one head of the folder, if there is one.
std::optional<LibrarySyncRevision> singleHead(const LibrarySyncFolder &folder, LibrarySyncReadCache &cache)
{
    const auto graph = folder.read(&cache);
    EXPECT_TRUE(graph) << qPrintable(graph.error().message());
    // An empty result covers a failed read, no head and several heads. Only the failed read also
    // marks the test as failed, which is how the crash child tells it from a folder that is still
    // empty.
    if (!graph || graph->heads().size() != 1)
        return std::nullopt;
    return graph->heads().first();
}

// Every id any writer logged is known, and every head's library validates.
void expectSound(const QString &path, const QStringList &writers, LibrarySyncReadCache &cache)
{
    const LibrarySyncFolder folder(path, folderLimit);
    const auto graph = folder.read(&cache);
    ASSERT_TRUE(graph) << qPrintable(graph.error().message());
    for (const QString &writer : writers) {
        for (const QUuid &id : loggedIDs(path, writer))
            EXPECT_TRUE(graph->revisions().contains(id)) << qPrintable(Text::uuidString(id));
    }
    // Only heads have their libraries validated here; older revisions just have to be present in
    // the graph.
    for (const LibrarySyncRevision &head : graph->heads()) {
        const auto backup = head.validatedBackup();
        ASSERT_TRUE(backup) << qPrintable(backup.error().message());
        EXPECT_FALSE(backup->validate());
    }
}

qint64 killAfter = 0;

void killAtCount(LibrarySyncFolder::Stage, const QString &)
{
    // Counts before comparing: with 3, two stages pass and the third kills; with 1, the first
    // stage does.
    if (--killAfter <= 0)
        test::killThisProcess();
}

} // namespace

// Runs only as the child of the crash test: publishes and archives until its
// stage hook kills it.
TEST(LibrarySyncCrash, Child)
{
    const QByteArray kill = qgetenv(killVariable);
    if (kill.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledWritersLoseNoPublishedRevision";
    const QString path = QString::fromUtf8(qgetenv(folderVariable));
    killAfter = kill.toLongLong();
    LibrarySyncFolder::setStageHook(&killAtCount);
    const LibrarySyncFolder folder(path, folderLimit);
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    // The loop has no normal end: the hook kills the process, or a failed assertion leaves the
    // test.
    for (int step = 0;; ++step) {
        // One writer: the history always has a single head.
        const auto head = singleHead(folder, cache);
        ASSERT_FALSE(HasFailure());
        // Small libraries keep 200 runs quick: each child validates the whole history once.
        ASSERT_FALSE(publishOnto(folder, cache, u"writer"_s, step, head, false).isNull());
        // Steps 1, 3, 5 and so on also archive, so that a kill can land between the stages of
        // archiving as well as those of publishing.
        if (step % 2 == 1) {
            const auto result = folder.archiveHistory(2, 0, Timestamp(800000000), &cache);
            ASSERT_TRUE(result) << qPrintable(result.error().message());
        }
    }
}

TEST(LibrarySyncCrash, KilledWritersLoseNoPublishedRevision)
{
    QTemporaryDir root;
    // The synced folder is a subfolder so that the logs, which go one level up, still lie in the
    // temporary directory and are deleted with it.
    const QString path = root.filePath(u"Sync"_s);
    ASSERT_TRUE(QDir().mkpath(path));
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    // The fixed seed gives the same sequence of kill points each time the test runs.
    QRandomGenerator random(81);
    for (int run = 0; run < 200; ++run) {
        // The upper bound is exclusive, so a child dies at its first to eighth stage.
        const int killAfterStages = random.bounded(1, 9);
        ASSERT_TRUE(test::runKilledChild(u"LibrarySyncCrash.Child"_s,
            { { folderVariable, path }, { killVariable, QString::number(killAfterStages) } }))
            << "run " << run;
        // All runs share one folder, so each child continues on what the killed ones before it
        // left behind.
        expectSound(path, { u"writer"_s }, cache);
        if (HasFailure())
            return;
    }
    // Most children published something before they were killed.
    EXPECT_GE(loggedIDs(path, u"writer"_s).size(), 100);
}

// Runs only as one of the two writers of the test below.
TEST(LibrarySyncTwoWriters, Child)
{
    const QString writer = QString::fromUtf8(qgetenv(writerVariable));
    if (writer.isEmpty())
        GTEST_SKIP() << "runs only as a child of TwoProcessesPublishIntoOneFolder";
    const LibrarySyncFolder folder(QString::fromUtf8(qgetenv(folderVariable)), folderLimit);
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    // Each writer builds its own line on the shared start, as two computers
    // working apart would.
    std::optional<LibrarySyncRevision> last = singleHead(folder, cache);
    ASSERT_TRUE(last);
    for (int step = 0; step < 50; ++step) {
        const QUuid id = publishOnto(folder, cache, writer, step, last);
        ASSERT_FALSE(id.isNull());
        const auto graph = folder.read(&cache);
        ASSERT_TRUE(graph);
        // Looks up its own revision instead of asking for the head, because the other writer's
        // line can give the folder a second one.
        last = graph->revisions().value(id);
    }
}

TEST(LibrarySyncTwoWriters, TwoProcessesPublishIntoOneFolder)
{
    QTemporaryDir root;
    const QString path = root.filePath(u"Sync"_s);
    ASSERT_TRUE(QDir().mkpath(path));
    const QStringList writers { u"Mac A"_s, u"Mac B"_s };
    // The shared start both writers build on.
    ASSERT_FALSE(LibrarySyncFolder(path, folderLimit)
                     .publish(prepared(1, {}, CollectionBackup(documentOf({}), {}, Timestamp(1))), true));
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &writer : writers) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(folderVariable), path);
        environment.insert(QString::fromLatin1(writerVariable), writer);
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        // The filter keeps the child from running the parent test too, which would start further
        // children.
        child->start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=LibrarySyncTwoWriters.Child"_s });
        children.push_back(std::move(child));
    }
    // Waiting begins only after both have been started, so that they run side by side. Each wait
    // lasts at most five minutes.
    for (auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(300000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    expectSound(path, writers, cache);
    const LibrarySyncFolder folder(path, folderLimit);
    auto graph = folder.read(&cache);
    ASSERT_TRUE(graph);
    // The shared start and 50 revisions from each writer: 1 + 2 * 50.
    EXPECT_EQ(graph->revisions().size(), 101);
    ASSERT_EQ(graph->heads().size(), 2);
    {
        const auto merged = graph->automaticMerge();
        // The result can succeed and still hold no merge, so both layers are checked before the
        // double dereference below.
        ASSERT_TRUE(merged && *merged) << qPrintable(merged.error().message());
        ASSERT_FALSE(folder.publish(**merged, false, &cache));
        graph = folder.read(&cache);
        ASSERT_TRUE(graph);
    }
    ASSERT_EQ(graph->heads().size(), 1);
    // Every copy either writer added is in the one library.
    const auto backup = graph->heads().first().validatedBackup();
    ASSERT_TRUE(backup);
    // The shared start has no copies, so the merged library holds just the 50 that each writer
    // added.
    EXPECT_EQ(backup->document().records().size(), 100);
    EXPECT_EQ(loggedIDs(path, writers[0]).size() + loggedIDs(path, writers[1]).size(), 100);
}
