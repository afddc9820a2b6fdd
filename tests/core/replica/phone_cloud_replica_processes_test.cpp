// Crash safety and two processes on one replica folder. The children are this
// test program run again with a test filter and the folder in the environment.

#include "replica_samples.h"

#include "core/replica/phone_cloud_sync_session.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "support/folder_cloud_transport.h"
#include "support/killed_child.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

const char folderVariable[] = "SLEEVEBOX_REPLICA_TEST_FOLDER";
const char killVariable[] = "SLEEVEBOX_REPLICA_KILL_AT";
const char modeVariable[] = "SLEEVEBOX_REPLICA_TEST_MODE";

QString environment(const char *name)
{
    return qEnvironmentVariable(name);
}

// The library kept in a file, as the app keeps it: "<changes>\n<document>",
// replaced whole. `changes` counts the commits that changed the document.
class FileCloudLibrary final : public CloudLibrary {
public:
    explicit FileCloudLibrary(QString path)
        : m_path(std::move(path))
    {
        FileResult<QByteArray> bytes = BoundedFile::read(m_path, 1 << 26);
        if (!bytes)
            return;
        const qsizetype newline = bytes->indexOf('\n');
        m_changes = bytes->left(newline).toInt();
        auto document = LibraryDocument::decoded(bytes->mid(newline + 1));
        if (document)
            m_document = *document;
    }
    static bool write(const QString &path, const LibraryDocument &document, int changes)
    {
        const QByteArray bytes = QByteArray::number(changes) + '\n' + document.encoded().value();
        return !AtomicFile::write(path, bytes, AtomicFile::Access::Private);
    }

    QFuture<StoreResult<LibraryDocument>> cloudDocument() override
    {
        return QtFuture::makeReadyFuture(StoreResult<LibraryDocument>(m_document));
    }
    QFuture<StoreResult<LibraryDocument>> commitCloudDocument(
        const LibraryDocument &document, const LibraryDocument &replacing) override
    {
        if (!(replacing == m_document))
            return QtFuture::makeReadyFuture(StoreResult<LibraryDocument>(FileError::corrupt(m_path)));
        if (!(document == m_document)) {
            if (!write(m_path, document, m_changes + 1))
                return QtFuture::makeReadyFuture(StoreResult<LibraryDocument>(FileError::corrupt(m_path)));
            m_document = document;
            ++m_changes;
        }
        return QtFuture::makeReadyFuture(StoreResult<LibraryDocument>(m_document));
    }

    const LibraryDocument &document() const { return m_document; }
    int changes() const { return m_changes; }

private:
    QString m_path;
    LibraryDocument m_document;
    int m_changes = 0;
};

// Counts the moments of every atomic write and kills the process at the
// chosen one; 0 kills never.
std::atomic_int g_stages = 0;
int g_killAt = 0;
void countStage(AtomicFile::Stage, const QString &)
{
    if (++g_stages == g_killAt)
        test::killThisProcess();
}

struct Outcome {
    LibraryDocument library;
    int changes = 0;
    PhoneCloudReplica::Status replica;
    std::optional<PhoneCloudRemoteHead> server;
};

// What the driver does: passes until the library and the server agree.
void syncUntilSettled(const QString &folder)
{
    auto opened = PhoneCloudReplica::open(folder + u"/CloudReplica"_s);
    ASSERT_TRUE(opened) << qPrintable(opened.error().message());
    PhoneCloudReplica &replica = **opened;
    ASSERT_FALSE(waitFor(replica.approveAccount(account)));
    test::FolderCloudTransport transport(folder + u"/Server"_s, account);
    FileCloudLibrary library(folder + u"/library"_s);
    PhoneCloudSyncSession session(library, replica, transport, account);
    for (int pass = 0; pass < 10; ++pass) {
        auto upload = waitFor(session.prepareUpload());
        ASSERT_TRUE(upload) << qPrintable(upload.error().message());
        if (!*upload)
            return;
        auto saved = transport.saveHead((*upload)->head, (*upload)->generation, (*upload)->serverFields);
        if (!saved)
            continue; // another computer saved first: the next pass receives it
        ASSERT_TRUE(waitFor(session.acknowledge(**upload, *saved)));
    }
    FAIL() << "did not settle";
}

Outcome outcomeOf(const QString &folder)
{
    Outcome outcome;
    FileCloudLibrary library(folder + u"/library"_s);
    outcome.library = library.document();
    outcome.changes = library.changes();
    auto replica = PhoneCloudReplica::open(folder + u"/CloudReplica"_s);
    EXPECT_TRUE(replica) << (replica ? "" : qPrintable(replica.error().message()));
    if (replica)
        outcome.replica = waitFor((*replica)->status());
    test::FolderCloudTransport transport(folder + u"/Server"_s, account);
    auto head = waitFor(transport.head(account));
    EXPECT_TRUE(head);
    if (head)
        outcome.server = *head;
    return outcome;
}

// A scenario's starting point: this computer's library and, when `withServer`,
// another computer's head on the server.
void prepareScenario(const QString &folder, bool withServer, int seed)
{
    QList<RecordItem> mine { copy(1), copy(100 + seed) };
    mine[0].setNotes(u"kept here"_s);
    ASSERT_TRUE(FileCloudLibrary::write(folder + u"/library"_s, documentOf(mine), 0));
    if (!withServer)
        return;
    test::FolderCloudTransport server(folder + u"/Server"_s, account);
    const PhoneCloudSnapshot theirs = snapshotOf(documentOf({ copy(200 + seed), copy(2), copy(3) }));
    for (auto it = theirs.blobs().cbegin(); it != theirs.blobs().cend(); ++it)
        ASSERT_FALSE(waitFor(server.upload(it.key(), it.value(), account)));
    ASSERT_TRUE(server.saveHead(theirs.head(), 1, std::nullopt));
}

// Crash scenarios sync hundreds of times: kept in memory where the machine
// offers it, since a killed process (unlike a power cut) loses nothing synced
// or not.
std::unique_ptr<QTemporaryDir> scenarioFolder()
{
    if (QFileInfo(u"/dev/shm"_s).isWritable())
        return std::make_unique<QTemporaryDir>(u"/dev/shm/sleevebox-replica-XXXXXX"_s);
    return std::make_unique<QTemporaryDir>();
}

enum class Ended { killed, finished, failed };

Ended runChild(const QString &filter, const QString &folder, int killAt, const QString &mode = {})
{
    QProcess child;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QString::fromLatin1(folderVariable), folder);
    variables.insert(QString::fromLatin1(killVariable), QString::number(killAt));
    variables.insert(QString::fromLatin1(modeVariable), mode);
    child.setProcessEnvironment(variables);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { u"--gtest_filter="_s + filter });
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return Ended::failed;
    }
    if (child.exitStatus() == QProcess::CrashExit)
        return Ended::killed;
    if (child.exitCode() != 0) {
        ADD_FAILURE() << child.readAll().toStdString();
        return Ended::failed;
    }
    return Ended::finished;
}

} // namespace

// --- The children -----------------------------------------------------------------

TEST(PhoneCloudReplicaProcesses, SyncChild)
{
    const QString folder = environment(folderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by SurvivesBeingKilledAtAnyMoment";
    g_killAt = environment(killVariable).toInt();
    AtomicFile::setStageHook(&countStage);
    syncUntilSettled(folder);
    AtomicFile::setStageHook(nullptr);
}

TEST(PhoneCloudReplicaProcesses, OpenChild)
{
    const QString folder = environment(folderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ASecondProcessIsRefusedAtOpen";
    auto opened = PhoneCloudReplica::open(folder);
    if (environment(modeVariable) == u"refused"_s) {
        EXPECT_EQ(cloudError(opened), PhoneCloudError::staleOperation);
        return;
    }
    ASSERT_TRUE(opened) << qPrintable(opened.error().message());
    EXPECT_EQ(waitFor((*opened)->status()).accountID, account);
    EXPECT_FALSE(waitFor((*opened)->storeRetryState("from the second process")));
}

// --- The tests ---------------------------------------------------------------------

TEST(PhoneCloudReplicaProcesses, SurvivesBeingKilledAtAnyMoment)
{
    QRandomGenerator random(83);
    int kills = 0;
    int scenario = 0;
    while (kills < 300) {
        ++scenario;
        const bool withServer = scenario % 2 == 0;
        const int seed = scenario % 7;

        // The run nothing interrupts gives the expected end and its write count.
        const auto reference = scenarioFolder();
        prepareScenario(reference->path(), withServer, seed);
        g_stages = 0;
        g_killAt = 0;
        AtomicFile::setStageHook(&countStage);
        syncUntilSettled(reference->path());
        AtomicFile::setStageHook(nullptr);
        const int moments = g_stages;
        ASSERT_GT(moments, 10);
        const Outcome expected = outcomeOf(reference->path());
        ASSERT_TRUE(expected.server);
        EXPECT_EQ(expected.library.records().size(), withServer ? 5 : 2);

        const auto crashedFolder = scenarioFolder();
        const QString crashed = crashedFolder->path();
        prepareScenario(crashed, withServer, seed);
        // Killed again and again, each time somewhere in what is left.
        for (int attempt = 0; attempt < 12 && kills < 300; ++attempt) {
            const int killAt = 1 + int(random.bounded(moments));
            const Ended ended = runChild(u"PhoneCloudReplicaProcesses.SyncChild"_s, crashed, killAt);
            ASSERT_NE(ended, Ended::failed) << "scenario " << scenario << " kill at " << killAt;
            if (ended == Ended::finished)
                break;
            ++kills;
            // Whatever the kill left, the state loads.
            auto replica = PhoneCloudReplica::open(crashed + u"/CloudReplica"_s);
            ASSERT_TRUE(replica) << qPrintable(replica.error().message()) << " scenario " << scenario;
        }
        ASSERT_EQ(runChild(u"PhoneCloudReplicaProcesses.SyncChild"_s, crashed, 0), Ended::finished);

        const Outcome outcome = outcomeOf(crashed);
        EXPECT_EQ(outcome.library, expected.library) << "scenario " << scenario;
        // Each head was applied once: as many library changes and server heads
        // as without a crash.
        EXPECT_EQ(outcome.changes, expected.changes) << "scenario " << scenario;
        ASSERT_TRUE(outcome.server);
        EXPECT_EQ(outcome.server->generation, expected.server->generation) << "scenario " << scenario;
        EXPECT_EQ(outcome.replica.generation, outcome.server->generation);
        EXPECT_EQ(outcome.replica.baseline, outcome.server->head);
        EXPECT_EQ(outcome.server->head, headOf(outcome.library));
        EXPECT_FALSE(outcome.replica.upload);
        EXPECT_FALSE(outcome.replica.application);
        EXPECT_TRUE(outcome.replica.incoming.isEmpty());
        if (HasFailure())
            return;
    }
}

TEST(PhoneCloudReplicaProcesses, ASecondProcessIsRefusedAtOpen)
{
    ReplicaFolder folder;
    ASSERT_FALSE(waitFor(folder.replica->storeEngineState("engine", account)));
    const QByteArray before = fileBytes(folder.file(u"state.json"_s));
    EXPECT_EQ(runChild(u"PhoneCloudReplicaProcesses.OpenChild"_s, folder.path, 0, u"refused"_s), Ended::finished);
    EXPECT_EQ(fileBytes(folder.file(u"state.json"_s)), before);
    // The first goes on writing.
    EXPECT_FALSE(waitFor(folder.replica->pause()));
    EXPECT_FALSE(waitFor(folder.replica->approveAccount(account)));

    folder.replica.reset();
    EXPECT_EQ(runChild(u"PhoneCloudReplicaProcesses.OpenChild"_s, folder.path, 0, u"opens"_s), Ended::finished);
    folder.reopen();
    const PhoneCloudReplica::Status status = folder.status();
    EXPECT_EQ(status.accountID, account);
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.engineState, QByteArray("engine"));
    EXPECT_EQ(status.retryState, QByteArray("from the second process"));
}
