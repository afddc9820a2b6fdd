#include "replica_samples.h"

#include "core/values/json_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;
using State = PhoneCloudReplica::State;

namespace {

PhoneCloudResult<std::unique_ptr<PhoneCloudReplica>> openAt(const QString &path)
{
    return PhoneCloudReplica::open(path);
}

std::optional<PhoneCloudError> openError(const QString &path)
{
    return cloudError(openAt(path));
}

QByteArray envelopeAround(const QByteArray &payload, const QString &checksum)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("checksum", checksum);
    writer.field("payload", payload);
    writer.endObject();
    return writer.takeBytes();
}

QByteArray payloadOf(const State &state)
{
    JsonWriter writer;
    writer.value(state);
    return writer.takeBytes();
}

State boundState()
{
    State state;
    state.accountID = account;
    state.enabled = true;
    return state;
}

struct stat statOf(const QString &path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

TEST(PhoneCloudReplicaState, MissingFolderGivesTheFreshStateAndTheFirstWriteCreatesTheFile)
{
    QTemporaryDir temporary;
    const QString path = temporary.filePath(u"Support/CloudReplica"_s);
    auto replica = openAt(path);
    ASSERT_TRUE(replica);
    EXPECT_EQ(waitFor((*replica)->status()), PhoneCloudReplica::Status());
    // Only the lock is made at opening.
    EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { u".lock"_s });
    EXPECT_FALSE(waitFor((*replica)->approveAccount(account)));
    EXPECT_TRUE(QFileInfo::exists(path + u"/state.json"_s));
    EXPECT_EQ(QFileInfo(path + u"/state.json"_s).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    replica->reset();
    auto reopened = openAt(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(waitFor((*reopened)->status()).accountID, account);
}

TEST(PhoneCloudReplicaState, FolderWithOtherEntriesButNoStateIsRefused)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(writeFile(temporary.filePath(u".DS_Store"_s), "x"));
    EXPECT_EQ(openError(temporary.path()), PhoneCloudError::invalid);
    EXPECT_FALSE(QFileInfo::exists(temporary.filePath(u"state.json"_s)));
}

TEST(PhoneCloudReplicaState, StateFileChecks)
{
    State twoAtOneGeneration = boundState();
    twoAtOneGeneration.baseline = PhoneCloudSnapshot::digest("base");
    twoAtOneGeneration.generation = 4;
    twoAtOneGeneration.serverFields = "fields";
    State noBaseline = twoAtOneGeneration;
    noBaseline.generation = 3;
    noBaseline.baseline.reset();
    State newer = boundState();
    newer.version = 2;
    State enabledUnbound;
    enabledUnbound.enabled = true;
    State sameHeads = twoAtOneGeneration;
    sameHeads.incoming
        = { remoteHead(PhoneCloudSnapshot::digest("a"), 5), remoteHead(PhoneCloudSnapshot::digest("a"), 5) };
    State otherHeads = twoAtOneGeneration;
    otherHeads.incoming
        = { remoteHead(PhoneCloudSnapshot::digest("a"), 5), remoteHead(PhoneCloudSnapshot::digest("b"), 5) };
    State unadvancedUpload = twoAtOneGeneration;
    unadvancedUpload.upload = PhoneCloudReplica::Upload { uuid(1), PhoneCloudSnapshot::digest("u"), 4,
        twoAtOneGeneration.baseline, twoAtOneGeneration.serverFields };
    State goodUpload = unadvancedUpload;
    goodUpload.upload->generation = 5;
    State longAccount = boundState();
    longAccount.accountID = QString(1025, u'a');

    const QByteArray good = payloadOf(twoAtOneGeneration);
    struct Case {
        const char *name;
        QByteArray file;
        std::optional<PhoneCloudError> expected;
    };
    const Case cases[] = {
        { "valid", twoAtOneGeneration.envelope(), std::nullopt },
        { "valid upload", goodUpload.envelope(), std::nullopt },
        { "upper-case checksum", envelopeAround(good, PhoneCloudSnapshot::digest(good).toUpper()),
            PhoneCloudError::invalid },
        { "other checksum", envelopeAround(good, PhoneCloudSnapshot::digest("x")), PhoneCloudError::invalid },
        { "version 2", newer.envelope(), PhoneCloudError::unsupported },
        { "generation without baseline", noBaseline.envelope(), PhoneCloudError::invalid },
        { "enabled without account", enabledUnbound.envelope(), PhoneCloudError::invalid },
        { "two equal heads of one generation", sameHeads.envelope(), PhoneCloudError::invalid },
        { "two heads of one generation", otherHeads.envelope(), PhoneCloudError::invalid },
        { "upload at the state's generation", unadvancedUpload.envelope(), PhoneCloudError::invalid },
        { "account of 1,025 bytes", longAccount.envelope(), PhoneCloudError::invalid },
    };
    for (const Case &c : cases) {
        QTemporaryDir temporary;
        ASSERT_TRUE(writeFile(temporary.filePath(u"state.json"_s), c.file));
        auto opened = openAt(temporary.path());
        EXPECT_EQ(cloudError(opened), c.expected) << c.name;
        EXPECT_EQ(bool(opened), !c.expected) << c.name;
        EXPECT_EQ(fileBytes(temporary.filePath(u"state.json"_s)), c.file) << c.name;
    }
}

TEST(PhoneCloudReplicaState, UnreadableStateFiles)
{
    QTemporaryDir notJson;
    ASSERT_TRUE(writeFile(notJson.filePath(u"state.json"_s), "{\"checksum\":"));
    auto opened = openAt(notJson.path());
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().as<CodingError>());

    QTemporaryDir linked;
    ASSERT_TRUE(writeFile(linked.filePath(u"real.json"_s), boundState().envelope()));
    ASSERT_TRUE(QFile::link(linked.filePath(u"real.json"_s), linked.filePath(u"state.json"_s)));
    EXPECT_EQ(openError(linked.path()), PhoneCloudError::invalid);
}

TEST(PhoneCloudReplicaState, SecondReplicaOnTheFolderIsRefusedUntilTheFirstCloses)
{
    ReplicaFolder folder;
    EXPECT_EQ(openError(folder.path), PhoneCloudError::staleOperation);
    EXPECT_EQ(folder.status().accountID, account);
    folder.replica.reset();
    EXPECT_TRUE(openAt(folder.path));
}

TEST(PhoneCloudReplicaState, AnotherWriterIsNoticedAndItsFileKept)
{
    ReplicaFolder folder;
    State other = boundState();
    other.engineState = "other writer";
    ASSERT_TRUE(writeFile(folder.file(u"state.json"_s), other.envelope()));
    EXPECT_EQ(cloudError(waitFor(folder.replica->pause())), PhoneCloudError::staleOperation);
    EXPECT_EQ(fileBytes(folder.file(u"state.json"_s)), other.envelope());
    EXPECT_TRUE(folder.status().enabled);

    QFile::remove(folder.file(u"state.json"_s));
    EXPECT_EQ(cloudError(waitFor(folder.replica->pause())), PhoneCloudError::staleOperation);
    EXPECT_FALSE(QFileInfo::exists(folder.file(u"state.json"_s)));
}

TEST(PhoneCloudReplicaState, LeftoversOfAKilledFirstWriteDoNotBlockOpening)
{
    QTemporaryDir temporary;
    {
        auto replica = openAt(temporary.path());
        ASSERT_TRUE(replica);
    }
    // What AtomicFile leaves when killed before its rename.
    ASSERT_TRUE(writeFile(temporary.filePath(u".state.json.k3x9.tmp"_s), "partial"));
    auto reopened = openAt(temporary.path());
    ASSERT_TRUE(reopened) << qPrintable(reopened.error().message());
}

TEST(PhoneCloudReplicaState, BlobsAreReadInOrderUpToTheirBudgetAndCheckedEachAsOne)
{
    ReplicaFolder folder;
    QStringList hashes;
    for (const QByteArray &bytes : { QByteArray(10, 'a'), QByteArray(10, 'b'), QByteArray(10, 'c') }) {
        hashes.append(PhoneCloudSnapshot::digest(bytes));
        ASSERT_FALSE(waitFor(folder.replica->storeBlob(hashes.last(), bytes, account)));
    }
    struct Case {
        qint64 budget;
        qsizetype read;
    };
    // One blob at least, then until the budget is reached.
    for (const Case c : { Case { 0, 1 }, Case { 10, 1 }, Case { 11, 2 }, Case { 1000, 3 } }) {
        auto read = waitFor(folder.replica->blobs(hashes, c.budget, account));
        ASSERT_TRUE(read) << c.budget;
        ASSERT_EQ(read->size(), c.read) << c.budget;
        for (qsizetype i = 0; i < read->size(); ++i) {
            EXPECT_EQ((*read)[i].hash, hashes[i]);
            EXPECT_EQ(PhoneCloudSnapshot::digest((*read)[i].bytes), hashes[i]);
        }
    }
    EXPECT_EQ(cloudError(waitFor(folder.replica->blobs({ hashes[0], PhoneCloudSnapshot::digest("absent") }, 1000, account))),
        PhoneCloudError::missingContent);
    EXPECT_EQ(cloudError(waitFor(folder.replica->blobs(hashes, 1000, u"account-2"_s))), PhoneCloudError::accountChanged);
    ASSERT_TRUE(writeFile(folder.file(u"Content/"_s + hashes[1]), "damaged"));
    EXPECT_EQ(cloudError(waitFor(folder.replica->blobs(hashes, 1000, account))), PhoneCloudError::invalid);
}

TEST(PhoneCloudReplicaState, BlobsAreComparedNotRewritten)
{
    ReplicaFolder folder;
    const QByteArray bytes = "blob bytes";
    const QString hash = PhoneCloudSnapshot::digest(bytes);
    ASSERT_FALSE(waitFor(folder.replica->storeBlob(hash, bytes, account)));
    const QString path = folder.file(u"Content/"_s + hash);
    const struct stat before = statOf(path);
    EXPECT_FALSE(waitFor(folder.replica->storeBlob(hash, bytes, account)));
    const struct stat after = statOf(path);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    ASSERT_TRUE(writeFile(path, "damaged"));
    EXPECT_EQ(cloudError(waitFor(folder.replica->storeBlob(hash, bytes, account))), PhoneCloudError::invalid);
    EXPECT_EQ(fileBytes(path), "damaged");
    EXPECT_EQ(cloudError(waitFor(folder.replica->blob(hash, account))), PhoneCloudError::invalid);
    EXPECT_EQ(cloudError(waitFor(folder.replica->storeBlob(hash, "other", account))), PhoneCloudError::invalid);
    EXPECT_EQ(cloudError(waitFor(folder.replica->storeBlob(hash.toUpper(), bytes, account))), PhoneCloudError::invalid);
}

TEST(PhoneCloudReplicaState, BlobSizeLimit)
{
    ReplicaFolder folder;
    QByteArray largest(PhoneCloudSnapshot::maximumBlobBytes, 'b');
    ASSERT_FALSE(waitFor(folder.replica->storeBlob(PhoneCloudSnapshot::digest(largest), largest, account)));
    largest.append('b');
    EXPECT_EQ(cloudError(waitFor(folder.replica->storeBlob(PhoneCloudSnapshot::digest(largest), largest, account))),
        PhoneCloudError::invalid);
}

TEST(PhoneCloudReplicaState, SnapshotsAreStoredManifestLastAndLoadedWithEveryBlob)
{
    ReplicaFolder folder;
    const PhoneCloudSnapshot snapshot = snapshotOf(documentOf({ copy(1), copy(2) }));
    ASSERT_FALSE(waitFor(folder.replica->storeSnapshot(snapshot, account)));
    auto loaded = waitFor(folder.replica->snapshot(snapshot.head(), account));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->blobs(), snapshot.blobs());

    QFile::remove(folder.file(u"Content/"_s + snapshot.manifest().entries[1].hash.text()));
    EXPECT_EQ(cloudError(waitFor(folder.replica->snapshot(snapshot.head(), account))), PhoneCloudError::missingContent);
    EXPECT_EQ(
        cloudError(waitFor(folder.replica->snapshot(snapshot.head().toUpper(), account))), PhoneCloudError::invalid);
}
