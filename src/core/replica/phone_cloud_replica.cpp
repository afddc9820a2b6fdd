/*
 * Keeps a replica folder on disk: one checksummed state file, and a content folder of blobs named
 * by their digest. open() takes the folder lock, reads and validates the state and hands both to a
 * Core, which keeps the lock until it is destroyed. Each public operation copies its arguments
 * into a lambda and queues it on m_actor, which calls the Core method of the same name. The Core
 * changes the state through persist() and writes a snapshot's content blobs before its manifest,
 * so a stored manifest can be relied on to be complete.
 */
#include "core/replica/phone_cloud_replica.h"

#include "core/replica/phone_cloud_replica_core.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QDir>
#include <QFile>

#include <limits>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

const QString stateFileName = u"state.json"_s;
const QString contentFolderName = u"Content"_s;
const QString lockFileName = u".lock"_s;

// The length is counted in UTF-8 bytes, not in characters: "é" counts as 2. An empty account is
// not valid.
bool validAccount(const QString &accountID)
{
    const qsizetype bytes = accountID.toUtf8().size();
    return bytes >= 1 && bytes <= PhoneCloudReplica::maximumAccountBytes;
}

// Two empty optionals are equal, and an empty one differs from any value. A first upload, made
// without a baseline, must therefore have no base head either.
template <class T> bool equalOptional(const std::optional<T> &a, const std::optional<T> &b)
{
    return a == b;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone,
// and the read that follows gets to refuse it. Any lstat failure reads as absent.
bool exists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

// --- Records -----------------------------------------------------------------

void PhoneCloudReplica::Upload::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.optionalField("baseHead", baseHead);
    writer.field("generation", generation);
    writer.field("head", head);
    writer.field("id", id);
    writer.optionalField("serverFields", serverFields);
    writer.endObject();
}

// Takes the fields as they come. Whether the upload fits the state around it is decided in
// State::validate(), which has both at hand.
PhoneCloudReplica::Upload PhoneCloudReplica::Upload::decode(const JsonObjectReader &reader)
{
    Upload upload;
    upload.id = reader.required<QUuid>("id");
    upload.head = reader.required<QString>("head");
    upload.generation = reader.required<qint64>("generation");
    upload.baseHead = reader.optional<QString>("baseHead");
    upload.serverFields = reader.optional<QByteArray>("serverFields");
    return upload;
}

void PhoneCloudReplica::Application::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("after", after);
    writer.field("before", before);
    writer.field("id", id);
    writer.field("remote", remote);
    writer.endObject();
}

PhoneCloudReplica::Application PhoneCloudReplica::Application::decode(const JsonObjectReader &reader)
{
    Application application;
    application.id = reader.required<QUuid>("id");
    application.before = reader.required<QString>("before");
    application.after = reader.required<QString>("after");
    application.remote = reader.required<RemoteHead>("remote");
    return application;
}

// The keys go out in alphabetical order. These bytes become the envelope's payload and are what
// its checksum covers.
void PhoneCloudReplica::State::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.optionalField("accountID", accountID);
    writer.optionalField("application", application);
    writer.optionalField("baseline", baseline);
    writer.field("enabled", enabled);
    writer.optionalField("engineState", engineState);
    writer.field("generation", generation);
    writer.field("incoming", incoming);
    writer.optionalField("retryState", retryState);
    writer.optionalField("serverFields", serverFields);
    writer.optionalField("upload", upload);
    writer.field("version", version);
    writer.endObject();
}

// The optional fields may be missing from the file, while `incoming` must be there even when it is
// an empty list. Ranges and the ties between fields are left to validate().
PhoneCloudReplica::State PhoneCloudReplica::State::decode(const JsonObjectReader &reader)
{
    State state;
    state.version = reader.required<qint64>("version");
    state.accountID = reader.optional<QString>("accountID");
    state.enabled = reader.required<bool>("enabled");
    state.baseline = reader.optional<QString>("baseline");
    state.generation = reader.required<qint64>("generation");
    state.serverFields = reader.optional<QByteArray>("serverFields");
    state.upload = reader.optional<Upload>("upload");
    state.incoming = reader.required<QList<RemoteHead>>("incoming");
    state.application = reader.optional<Application>("application");
    state.engineState = reader.optional<QByteArray>("engineState");
    state.retryState = reader.optional<QByteArray>("retryState");
    return state;
}

// The rules a state must meet both when it is read from disk and before it is written, so
// persist() cannot leave a file that open() would refuse on these grounds.
std::optional<PhoneCloudError> PhoneCloudReplica::State::validate(const State &state)
{
    constexpr auto invalid = PhoneCloudError::invalid;
    if (state.version != stateVersion || state.generation < 0)
        return invalid;
    // Without an account the replica must not be enabled. With one, the account must have a valid
    // length, and enabled may be either.
    if (!state.accountID ? state.enabled : !validAccount(*state.accountID))
        return invalid;
    // A baseline exists exactly when the generation is above 0: generation 3 without a baseline is
    // invalid, and so is generation 0 with one. The server fields below follow the same rule.
    if (state.baseline.has_value() != (state.generation > 0)
        || (state.baseline && !PhoneCloudSnapshot::validHash(*state.baseline)))
        return invalid;
    if (state.serverFields.has_value() != (state.generation > 0))
        return invalid;
    if (state.engineState && state.engineState->size() > maximumEngineStateBytes)
        return invalid;
    // An empty retry state is refused, while an empty engine state is allowed; having no retry
    // state is expressed by leaving the field out.
    if (state.retryState && (state.retryState->isEmpty() || state.retryState->size() > maximumRetryStateBytes))
        return invalid;
    if (state.incoming.size() > maximumIncoming)
        return invalid;
    // Two incoming heads may not share a generation, even if they are otherwise equal.
    QSet<qint64> generations;
    for (const RemoteHead &remote : state.incoming) {
        if (generations.contains(remote.generation))
            return invalid;
        generations.insert(remote.generation);
    }
    if (state.serverFields
        && (state.serverFields->isEmpty() || state.serverFields->size() > RemoteHead::maximumServerFieldsBytes))
        return invalid;
    // A pending upload is exactly one step past the current state and repeats its baseline and
    // server fields. At generation 4 it must be generation 5 with the baseline as its base head;
    // at generation 0 it is generation 1 with neither. The maximum is tested first because adding
    // 1 to it would overflow a signed integer.
    if (const std::optional<Upload> &upload = state.upload) {
        if (state.generation == std::numeric_limits<qint64>::max() || upload->generation != state.generation + 1
            || !equalOptional(upload->baseHead, state.baseline)
            || !equalOptional(upload->serverFields, state.serverFields) || !PhoneCloudSnapshot::validHash(upload->head))
            return invalid;
    }
    // validate() returns the error, so a value here means the head is bad.
    for (const RemoteHead &remote : state.incoming) {
        if (RemoteHead::validate(remote))
            return invalid;
    }
    // The remote being applied must still be in the incoming list, compared on head, generation
    // and server fields together. For `before` and `after` only the form of the hash is checked,
    // not whether their blobs are stored.
    if (const std::optional<Application> &application = state.application) {
        if (RemoteHead::validate(application->remote) || !state.incoming.contains(application->remote)
            || !PhoneCloudSnapshot::validHash(application->before)
            || !PhoneCloudSnapshot::validHash(application->after))
            return invalid;
    }
    return std::nullopt;
}

// The payload is encoded by itself first and embedded as bytes, so the checksum covers exactly
// what is stored and can be checked without encoding the state again.
QByteArray PhoneCloudReplica::State::envelope() const
{
    JsonWriter payloadWriter;
    payloadWriter.value(*this);
    const QByteArray payload = payloadWriter.takeBytes();
    JsonWriter writer;
    writer.beginObject();
    writer.field("checksum", PhoneCloudSnapshot::digest(payload));
    writer.field("payload", payload);
    writer.endObject();
    return writer.takeBytes();
}

PhoneCloudResult<PhoneCloudReplica::State> PhoneCloudReplica::State::fromEnvelope(const QByteArray &bytes)
{
    struct Envelope {
        QString checksum;
        QByteArray payload;
    };
    CodingResult<Envelope> envelope = decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        return Envelope { object.required<QString>("checksum"), object.required<QByteArray>("payload") };
    });
    if (!envelope)
        return envelope.error();
    // Compared before the payload is parsed, so a damaged payload is reported as invalid and not
    // as some odd decoding error.
    if (PhoneCloudSnapshot::digest(envelope->payload) != envelope->checksum)
        return PhoneCloudError::invalid;
    CodingResult<State> state = decodeJson<State>(envelope->payload);
    if (!state)
        return state.error();
    // Tested ahead of validate(), which would call a foreign version merely invalid. The separate
    // answer tells a state of another format from a broken one.
    if (state->version != stateVersion)
        return PhoneCloudError::unsupported;
    if (std::optional<PhoneCloudError> broken = validate(*state))
        return *broken;
    return std::move(state).value();
}

// Reads a file of at most `limit` bytes and sorts the failures for the callers: a missing file is
// missingContent, one of the wrong kind or size is invalid, and any other file error passes
// through with its details.
PhoneCloudResult<QByteArray> PhoneCloudReplica::read(const QString &path, qint64 limit)
{
    FileResult<QByteArray> bytes = BoundedFile::read(path, limit, BoundedFile::Links::Refuse);
    if (bytes)
        return std::move(bytes).value();
    switch (bytes.error().kind()) {
    case FileError::Kind::NotFound:
        return PhoneCloudError::missingContent;
    case FileError::Kind::NotRegularFile:
    case FileError::Kind::TooLarge:
        return PhoneCloudError::invalid;
    default:
        return bytes.error();
    }
}

// --- Opening -----------------------------------------------------------------

PhoneCloudResult<std::unique_ptr<PhoneCloudReplica>> PhoneCloudReplica::open(
    const QString &directory, PhoneCloudReviewFactory reviews)
{
    // The lock lives inside the folder, so the folder is made first.
    if (!QDir().mkpath(directory))
        return FileError(FileError::Kind::System, directory, EIO);
    const QString lockPath = QDir(directory).filePath(lockFileName);
    // O_CLOEXEC keeps the descriptor out of programs started later; one that inherited it would
    // hold the lock after this process let go. The file is readable and writable by its owner
    // alone.
    const int lockFile = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile < 0)
        return FileError::fromErrno(errno, lockPath);
    // LOCK_NB makes a held lock fail at once instead of waiting. An flock lock belongs to the open
    // file, so a second replica on the same folder is refused even within one process, with
    // staleOperation.
    if (::flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, so it is saved first.
        const int error = errno;
        ::close(lockFile);
        if (error == EWOULDBLOCK)
            return PhoneCloudError::staleOperation;
        return FileError::fromErrno(error, lockPath);
    }
    // Until the Core owns the descriptor, each error return has to close it, or the folder would
    // stay locked for the life of the process.
    const auto fail = [lockFile](PhoneCloudFailure failure) -> PhoneCloudResult<std::unique_ptr<PhoneCloudReplica>> {
        ::close(lockFile);
        return failure;
    };

    // Writes killed before their rename leave temporary files; no one else can
    // be writing while the lock is held.
    const QString statePath = QDir(directory).filePath(stateFileName);
    // Also has to come before the folder is listed below: a temporary file left by a killed first
    // write would otherwise make the folder look foreign.
    AtomicFile::removeStaleTemporaryFiles(statePath);
    AtomicFile::removeStaleTemporaryFilesIn(QDir(directory).filePath(contentFolderName));

    State state;
    std::optional<QByteArray> stateBytes;
    if (exists(statePath)) {
        PhoneCloudResult<QByteArray> bytes = read(statePath, maximumStateBytes);
        if (!bytes)
            return fail(bytes.error());
        PhoneCloudResult<State> read = State::fromEnvelope(*bytes);
        if (!read)
            return fail(read.error());
        state = std::move(read).value();
        // The exact bytes are kept next to the decoded state, for persist() to compare with the
        // file later.
        stateBytes = std::move(bytes).value();
    } else {
        // With no state file the folder must be new. Anything besides the lock file, hidden
        // entries and a content folder included, is refused, so existing data is never taken over
        // by an empty state.
        const QStringList entries
            = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (entry != lockFileName)
                return fail(PhoneCloudError::invalid);
        }
    }
    // The Core takes over the descriptor and closes it in its destructor, so `fail` must not be
    // used from here on.
    auto core
        = std::make_unique<Core>(directory, lockFile, std::move(state), std::move(stateBytes), std::move(reviews));
    return std::unique_ptr<PhoneCloudReplica>(new PhoneCloudReplica(directory, std::move(core)));
}

PhoneCloudReplica::PhoneCloudReplica(QString directory, std::unique_ptr<Core> core)
    : m_directory(std::move(directory))
    , m_core(std::move(core))
{ }

PhoneCloudReplica::~PhoneCloudReplica()
{
    // Queued lambdas hold a plain pointer to the Core. It is destroyed, and the lock released,
    // only after they have finished.
    m_actor.waitForDone();
}

// m_contentFolder is built from the member m_directory, since the parameter has been moved from by
// then. The class must therefore declare m_directory ahead of m_contentFolder.
PhoneCloudReplica::Core::Core(
    QString directory, int lockFile, State state, std::optional<QByteArray> stateBytes, PhoneCloudReviewFactory reviews)
    : m_directory(std::move(directory))
    , m_contentFolder(QDir(m_directory).filePath(contentFolderName))
    , m_lockFile(lockFile)
    , m_state(std::move(state))
    , m_stateBytes(std::move(stateBytes))
    , m_reviews(std::move(reviews))
{ }

PhoneCloudReplica::Core::~Core()
{
    ::close(m_lockFile); // releases the lock
}

// --- The state file and the blob store ----------------------------------------

QString PhoneCloudReplica::Core::contentFolder() const
{
    return m_contentFolder;
}

// The hash becomes the file name unchanged. writeBlob() and manifest() check its form first, so
// that no other path can be formed from it.
QString PhoneCloudReplica::Core::blobPath(const QString &hash) const
{
    return contentFolder() + u'/' + hash;
}

// Replaces the state file and then the state in memory. The new state comes in as an argument and
// m_state is assigned last, so a refusal or a failed write leaves the Core with the state it had.
PhoneCloudStatus PhoneCloudReplica::Core::persist(const State &state)
{
    if (std::optional<PhoneCloudError> broken = State::validate(state))
        return *broken;
    const QString path = QDir(m_directory).filePath(stateFileName);
    // A second writer (which the folder lock keeps out) would show here.
    if (exists(path)) {
        PhoneCloudResult<QByteArray> onDisk = PhoneCloudReplica::read(path, maximumStateBytes);
        if (!onDisk)
            return onDisk.error();
        // The file must hold, byte for byte, what was last read or written here. A file that
        // appeared when none was known is refused as well.
        if (!m_stateBytes || *m_stateBytes != *onDisk)
            return PhoneCloudError::staleOperation;
    } else if (m_stateBytes) {
        // The file was known and is gone; writing a new one would hide that.
        return PhoneCloudError::staleOperation;
    }
    QByteArray bytes = state.envelope();
    // The same limit open() reads with, so a state too large to be read again is never written.
    if (bytes.size() > maximumStateBytes)
        return PhoneCloudError::invalid;
    // mkpath() only says whether it succeeded, so EIO serves as the error number.
    if (!QDir().mkpath(m_directory))
        return FileError(FileError::Kind::System, m_directory, EIO);
    if (FileStatus written = AtomicFile::write(path, bytes, AtomicFile::Access::Private))
        return *written;
    m_state = state;
    m_stateBytes = std::move(bytes);
    return std::nullopt;
}

// The entry for bytes whose name has not been checked: both the form of the hash and the digest
// must fit before anything is written.
PhoneCloudStatus PhoneCloudReplica::Core::writeBlob(const QString &hash, const QByteArray &data)
{
    if (!PhoneCloudSnapshot::validHash(hash) || PhoneCloudSnapshot::digest(data) != hash)
        return PhoneCloudError::invalid;
    return writeDigestedBlob(hash, data);
}

// Compares the stored file with `data` in full, without digesting either. A file that exists but
// cannot be read is an error, not `other`.
PhoneCloudResult<PhoneCloudReplica::Core::StoredBlob> PhoneCloudReplica::Core::storedAs(
    const QString &path, const QByteArray &data) const
{
    if (!exists(path))
        return StoredBlob::absent;
    PhoneCloudResult<QByteArray> stored = PhoneCloudReplica::read(path, PhoneCloudSnapshot::maximumBlobBytes);
    if (!stored)
        return stored.error();
    return *stored == data ? StoredBlob::same : StoredBlob::other;
}

// Does not digest the data again: the caller must already know that it matches the hash. The same
// holds for the two methods below.
PhoneCloudStatus PhoneCloudReplica::Core::writeDigestedBlob(const QString &hash, const QByteArray &data)
{
    return writeBlobFile(hash, data, BlobWrite::synced);
}

// The blob is not durable until syncBlobs() succeeds, which must happen before a manifest naming
// it is written.
PhoneCloudStatus PhoneCloudReplica::Core::writeUnsyncedBlob(const QString &hash, const QByteArray &data)
{
    return writeBlobFile(hash, data, BlobWrite::unsynced);
}

PhoneCloudStatus PhoneCloudReplica::Core::writeMadeManifest(const QString &hash, const QByteArray &data)
{
    return writeBlobFile(hash, data, BlobWrite::uncached);
}

// The common end of the four blob writers. The size limit applies to all of them, and what happens
// to a file already there depends on `write`: equal bytes are left alone, differing bytes are
// replaced only in an unsynced write.
PhoneCloudStatus PhoneCloudReplica::Core::writeBlobFile(const QString &hash, const QByteArray &data, BlobWrite write)
{
    // An uncached write counts as synced: it is not noted for syncBlobs(), and it refuses to
    // replace differing bytes.
    const bool synced = write != BlobWrite::unsynced;
    if (data.size() > PhoneCloudSnapshot::maximumBlobBytes)
        return PhoneCloudError::invalid;
    const QString path = blobPath(hash);
    // A snapshot's blob is mostly new: written at once, and only one that is
    // there already looked at.
    if (!synced) {
        FileStatus made = AtomicFile::writeUnsyncedNew(path, data, AtomicFile::Access::Private);
        // ENOENT means the content folder is missing. It is made and the write tried once more,
        // which spares a folder check for each blob.
        if (made && made->errorNumber() == ENOENT) {
            if (!QDir().mkpath(contentFolder()))
                return FileError(FileError::Kind::System, contentFolder(), EIO);
            made = AtomicFile::writeUnsyncedNew(path, data, AtomicFile::Access::Private);
        }
        // An empty status is success. EEXIST falls through to the comparison below, and any other
        // error ends the write.
        if (!made)
            return noteUnsynced(path);
        if (made->errorNumber() != EEXIST)
            return *made;
    }
    PhoneCloudResult<StoredBlob> stored = storedAs(path, data);
    if (!stored)
        return stored.error();
    if (*stored == StoredBlob::same)
        return std::nullopt;
    // Other bytes than a snapshot's own, whose digest the name says, are the
    // remains of an unsynced write cut by a power loss: replaced. Bytes from
    // elsewhere never replace a blob.
    if (*stored == StoredBlob::other && synced)
        return PhoneCloudError::invalid;
    // An unsynced batch makes the folder with its first blob.
    const bool folderMade = !synced && (!m_unsynced.isEmpty() || m_manyUnsynced);
    // Only an absent blob can need the folder; one with other bytes shows that it is there.
    if (*stored == StoredBlob::absent && !folderMade && !QDir().mkpath(contentFolder()))
        return FileError(FileError::Kind::System, contentFolder(), EIO);
    if (write == BlobWrite::uncached)
        return AtomicFile::writeUncached(path, data, AtomicFile::Access::Private);
    if (synced)
        return AtomicFile::write(path, data, AtomicFile::Access::Private);
    if (FileStatus written = AtomicFile::writeUnsynced(path, data, AtomicFile::Access::Private))
        return *written;
    // A replaced blob needs the sync as much as a new one.
    return noteUnsynced(path);
}

PhoneCloudStatus PhoneCloudReplica::Core::noteUnsynced(const QString &path)
{
    // Past a few, one sync of the file system costs less than one per file.
    if (!m_manyUnsynced) {
        m_unsynced.append(path);
        // Paths 1 to 64 are listed one by one. The 65th empties the list and sets the flag, after
        // which no paths are recorded until syncBlobs() resets both.
        if (m_unsynced.size() > 64) {
            m_unsynced.clear();
            m_manyUnsynced = true;
        }
    }
    return std::nullopt;
}

PhoneCloudStatus PhoneCloudReplica::Core::syncBlobs()
{
    FileStatus synced = m_manyUnsynced ? AtomicFile::syncFileSystem(contentFolder()) : AtomicFile::syncFiles(m_unsynced);
    // On failure the list and the flag stay as they are, so the next call covers the same blobs
    // again.
    if (synced)
        return *synced;
    m_unsynced.clear();
    m_manyUnsynced = false;
    return std::nullopt;
}

PhoneCloudStatus PhoneCloudReplica::Core::store(const PhoneCloudSnapshot &snapshot)
{
    // The manifest goes last: a stored manifest means every blob it names is
    // stored too.
    for (auto it = snapshot.blobs().cbegin(); it != snapshot.blobs().cend(); ++it) {
        if (it.key() == snapshot.head())
            continue;
        // Goes through the checking writer, so a snapshot with a blob that does not match its name
        // is stopped here, before its manifest is stored.
        if (PhoneCloudStatus failure = writeBlob(it.key(), it.value()))
            return failure;
    }
    const auto manifest = snapshot.blobs().constFind(snapshot.head());
    if (manifest == snapshot.blobs().cend())
        return PhoneCloudError::invalid;
    return writeBlob(snapshot.head(), *manifest);
}

PhoneCloudResult<PhoneCloudSnapshot> PhoneCloudReplica::Core::load(const QString &head) const
{
    // Each piece is checked as it is read, and all of them are held to what
    // this computer can hold of a library's images.
    return PhoneCloudSnapshot::gather(
        head, [this](const QString &hash, qint64 limit) { return PhoneCloudReplica::read(blobPath(hash), limit); },
        CollectionBackupError::recoveryArtworkBudget());
}

// Answers from m_manifests when it can, without touching the disk. Otherwise the manifest is read,
// decoded against its head and remembered; one that fails to decode is never kept.
PhoneCloudResult<PhoneCloudSnapshot::Manifest> PhoneCloudReplica::Core::manifest(const QString &head) const
{
    if (const auto known = m_manifests.constFind(head); known != m_manifests.cend())
        return *known;
    if (!PhoneCloudSnapshot::validHash(head))
        return PhoneCloudError::invalid;
    PhoneCloudResult<QByteArray> bytes = PhoneCloudReplica::read(blobPath(head), PhoneCloudSnapshot::maximumManifestBytes);
    if (!bytes)
        return bytes.error();
    PhoneCloudResult<PhoneCloudSnapshot::Manifest> decoded = PhoneCloudSnapshot::Manifest::decode(*bytes, head);
    if (!decoded)
        return decoded.error();
    keepManifest(head, *decoded);
    return decoded;
}

// Old entries go before the new one is added, so the manifest just asked for stays until the next
// call even if the state does not name its head. Without a baseline, no key equals the empty
// optional and only the upload's manifest is spared.
void PhoneCloudReplica::Core::keepManifest(const QString &head, const PhoneCloudSnapshot::Manifest &manifest) const
{
    // Only the heads the state names stay: at most the baseline and the upload.
    m_manifests.removeIf([this](const auto &known) {
        return known.key() != m_state.baseline && (!m_state.upload || known.key() != m_state.upload->head);
    });
    m_manifests.insert(head, manifest);
}

// Makes a snapshot of the document, reusing m_entries from earlier ones, and stores it in three
// steps: blobs unsynced, one sync for all, then the manifest. With `keepEntries` the new cache
// replaces m_entries, which is allowed only after the sync, because the entries may name stored
// blobs only.
PhoneCloudResult<PhoneCloudSnapshot::Made> PhoneCloudReplica::Core::makeStored(
    const LibraryDocument &document, bool keepEntries, const PhoneCloudSnapshot::BlobSink &stored)
{
    // The snapshot digested each blob it hands out.
    PhoneCloudResult<PhoneCloudSnapshot::Made> made = PhoneCloudSnapshot::makeReusing(
        document, m_entries, [this, &stored](const QString &hash, const QByteArray &bytes) -> PhoneCloudStatus {
            // The blob is written before the caller's sink sees it, but it is not yet synced at
            // that point. The sink may be empty, and a failure it returns ends the snapshot.
            if (PhoneCloudStatus failure = writeUnsyncedBlob(hash, bytes))
                return failure;
            return stored ? stored(hash, bytes) : PhoneCloudStatus();
        });
    if (!made)
        return made.error();
    // A manifest is written only once every blob it names is durable.
    if (PhoneCloudStatus failure = syncBlobs())
        return *failure;
    // Every blob the entries name is stored now.
    if (keepEntries)
        m_entries = made->cache;
    // Records which head the document has, not that its manifest is stored: documentHead() sets
    // the same pair without writing anything.
    m_lastHead = std::pair(document, made->head);
    // A head the state names is stored already.
    const bool known = made->head == m_state.baseline || (m_state.upload && made->head == m_state.upload->head);
    if (!known) {
        if (PhoneCloudStatus failure = writeMadeManifest(made->head, made->manifestBytes))
            return *failure;
    }
    return made;
}

// Recognises the last document by its shared data, not by comparing contents. An equal document
// built separately is not recognised and has to be digested.
std::optional<QString> PhoneCloudReplica::Core::knownHead(const LibraryDocument &document) const
{
    if (m_lastHead && m_lastHead->first.sharesDataWith(document))
        return m_lastHead->second;
    return std::nullopt;
}

// Works out the head through the same makeReusing() call as makeStored(), with a sink that drops
// the blobs, so nothing reaches the disk. The resulting cache is left unused, since m_entries must
// not name blobs that were never stored.
PhoneCloudResult<QString> PhoneCloudReplica::Core::documentHead(const LibraryDocument &document) const
{
    if (std::optional<QString> known = knownHead(document))
        return *known;
    PhoneCloudResult<PhoneCloudSnapshot::Made> made = PhoneCloudSnapshot::makeReusing(
        document, m_entries, [](const QString &, const QByteArray &) -> PhoneCloudStatus { return std::nullopt; });
    if (!made)
        return made.error();
    m_lastHead = std::pair(document, made->head);
    return made->head;
}

// --- The actor's operations ------------------------------------------------------

QFuture<PhoneCloudReplica::Status> PhoneCloudReplica::status()
{
    // This lambda and those below take the Core as a plain pointer, kept valid by the wait in the
    // destructor, and their arguments as copies, because the caller's references may be gone when
    // the actor gets to them. None passes the cancellation on, so a Core call that has begun is
    // not told of a cancel.
    return m_actor.run([core = m_core.get()](const PhoneCloudCancellation &) { return core->status(); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::approveAccount(const QString &accountID)
{
    return m_actor.run(
        [core = m_core.get(), accountID](const PhoneCloudCancellation &) { return core->approveAccount(accountID); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::observeAccount(const std::optional<QString> &accountID)
{
    return m_actor.run(
        [core = m_core.get(), accountID](const PhoneCloudCancellation &) { return core->observeAccount(accountID); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::pause()
{
    return m_actor.run([core = m_core.get()](const PhoneCloudCancellation &) { return core->pause(); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::storeEngineState(const QByteArray &bytes, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), bytes, accountID](
                           const PhoneCloudCancellation &) { return core->storeEngineState(bytes, accountID); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::storeRetryState(const QByteArray &bytes)
{
    // Takes no account, unlike storeEngineState(), so the Core has none to compare here.
    return m_actor.run(
        [core = m_core.get(), bytes](const PhoneCloudCancellation &) { return core->storeRetryState(bytes); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::storeBlob(
    const QString &hash, const QByteArray &data, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), hash, data, accountID](
                           const PhoneCloudCancellation &) { return core->storeBlob(hash, data, accountID); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::storeSnapshot(const PhoneCloudSnapshot &snapshot, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), snapshot, accountID](
                           const PhoneCloudCancellation &) { return core->storeSnapshot(snapshot, accountID); });
}

QFuture<PhoneCloudResult<PhoneCloudSnapshot>> PhoneCloudReplica::snapshot(const QString &head, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), head, accountID](
                           const PhoneCloudCancellation &) { return core->snapshot(head, accountID); });
}

// The result has three forms: a failure, success without bytes, and success with them. Callers
// must test both layers.
QFuture<PhoneCloudResult<std::optional<QByteArray>>> PhoneCloudReplica::blob(
    const QString &hash, const QString &accountID)
{
    return m_actor.run(
        [core = m_core.get(), hash, accountID](const PhoneCloudCancellation &) { return core->blob(hash, accountID); });
}

QFuture<PhoneCloudResult<QList<PhoneCloudBlob>>> PhoneCloudReplica::blobs(
    const QStringList &hashes, qint64 budget, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), hashes, budget, accountID](const PhoneCloudCancellation &) {
        return core->blobs(hashes, budget, accountID);
    });
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>>> PhoneCloudReplica::prepareUpload(
    const LibraryDocument &document, const QString &accountID, PhoneCloudSnapshot::BlobSink stored)
{
    // The sink is moved into the lambda and called while the operation runs, so whatever it
    // captures must stay valid until the future finishes and be usable from the actor.
    return m_actor.run([core = m_core.get(), document, accountID, stored = std::move(stored)](
                           const PhoneCloudCancellation &) { return core->prepareUpload(document, accountID, stored); });
}

QFuture<PhoneCloudResult<QStringList>> PhoneCloudReplica::uploadContent(const Upload &upload, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), upload, accountID](
                           const PhoneCloudCancellation &) { return core->uploadContent(upload, accountID); });
}

QFuture<PhoneCloudResult<QString>> PhoneCloudReplica::headOf(const LibraryDocument &document, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), document, accountID](
                           const PhoneCloudCancellation &) { return core->headOf(document, accountID); });
}

QFuture<PhoneCloudResult<bool>> PhoneCloudReplica::acknowledge(
    const Upload &upload, const RemoteHead &remote, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), upload, remote, accountID](
                           const PhoneCloudCancellation &) { return core->acknowledge(upload, remote, accountID); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::receive(const RemoteHead &remote, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), remote, accountID](
                           const PhoneCloudCancellation &) { return core->receive(remote, accountID); });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::goOverServer(
    const std::optional<RemoteHead> &server, const LibraryDocument &current, const QString &accountID)
{
    // The server head may be absent and is passed on that way. `current` is the document as it was
    // when the call was queued, not when it runs.
    return m_actor.run([core = m_core.get(), server, current, accountID](const PhoneCloudCancellation &) {
        return core->goOverServer(server, current, accountID);
    });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::mergeOverServer(
    const RemoteHead &server, const QString &base, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), server, base, accountID](const PhoneCloudCancellation &) {
        return core->mergeOverServer(server, base, accountID);
    });
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudReplica::Application>>> PhoneCloudReplica::prepareApplication(
    const LibraryDocument &current, const QString &accountID, const SyncFieldChoices &choices)
{
    return m_actor.run([core = m_core.get(), current, accountID, choices](const PhoneCloudCancellation &) {
        return core->prepareApplication(current, accountID, choices);
    });
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudReplica::ConflictReview>>> PhoneCloudReplica::conflictReview(
    const LibraryDocument &current, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), current, accountID](
                           const PhoneCloudCancellation &) { return core->conflictReview(current, accountID); });
}

QFuture<PhoneCloudResult<PhoneCloudReplica::Application>> PhoneCloudReplica::resolve(const ConflictReview &review,
    const LibraryDocument &current, const PhoneCloudReviewChoices &choices, const QString &accountID)
{
    // The review and the choices travel together as copies, so changes the caller makes to them
    // after this call do not reach the Core.
    return m_actor.run([core = m_core.get(), review, current, choices, accountID](const PhoneCloudCancellation &) {
        return core->resolve(review, current, choices, accountID);
    });
}

QFuture<PhoneCloudResult<LibraryDocument>> PhoneCloudReplica::applicationDocument(
    const Application &application, const LibraryDocument &current, const QString &accountID)
{
    // The caller hands back the whole application record, so the Core receives its id, both heads
    // and the remote as they were at the call. finishApplication() and invalidateApplication()
    // take the same three arguments.
    return m_actor.run([core = m_core.get(), application, current, accountID](const PhoneCloudCancellation &) {
        return core->applicationDocument(application, current, accountID);
    });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::finishApplication(
    const Application &application, const LibraryDocument &current, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), application, current, accountID](const PhoneCloudCancellation &) {
        return core->finishApplication(application, current, accountID);
    });
}

QFuture<PhoneCloudStatus> PhoneCloudReplica::invalidateApplication(
    const Application &application, const LibraryDocument &current, const QString &accountID)
{
    return m_actor.run([core = m_core.get(), application, current, accountID](const PhoneCloudCancellation &) {
        return core->invalidateApplication(application, current, accountID);
    });
}

} // namespace sleevebox
