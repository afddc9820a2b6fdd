// The replica's account binding, driver data, blob access and head exchange.

#include "core/replica/phone_cloud_replica_core.h"

#include <algorithm>
#include <limits>

namespace sleevebox {

namespace {

// Ties the replica to one account and moves its saved state along as library heads go to and come
// from the server. State is changed on a copy of m_state that goes to persist(), so a step refused
// before that leaves the current state as it was. An upload runs through prepareUpload(),
// uploadContent() and blobs() to acknowledge(), which makes the sent head the new baseline. Heads
// from elsewhere enter m_state.incoming through receive() and hold back new uploads while they
// wait. goOverServer() and mergeOverServer() rebuild baseline, generation and upload when the
// server's head does not follow from the baseline.
bool validAccountText(const QString &accountID)
{
    // The limit counts UTF-8 bytes, not characters: a two-letter name with one accented letter
    // such as é counts 3.
    const qsizetype bytes = accountID.toUtf8().size();
    return bytes >= 1 && bytes <= PhoneCloudReplica::maximumAccountBytes;
}

} // namespace

// The account is compared before the switch, so a foreign account, or a replica bound to none yet,
// gives accountChanged even while paused; notEnabled is left for the bound account.
std::optional<PhoneCloudError> PhoneCloudReplica::Core::accountGuard(const QString &accountID) const
{
    if (!m_state.accountID || *m_state.accountID != accountID)
        return PhoneCloudError::accountChanged;
    if (!m_state.enabled)
        return PhoneCloudError::notEnabled;
    return std::nullopt;
}

PhoneCloudReplica::Status PhoneCloudReplica::Core::status() const
{
    return Status { m_state.enabled, m_state.accountID, m_state.baseline, m_state.generation, m_state.upload,
        m_state.incoming, m_state.application, m_state.engineState, m_state.retryState };
}

// Binds the first account, or switches the bound one on again after pause() or observeAccount(). A
// binding is not replaced here: a second account is refused and nothing is saved.
PhoneCloudStatus PhoneCloudReplica::Core::approveAccount(const QString &accountID)
{
    if (!validAccountText(accountID))
        return PhoneCloudError::invalid;
    if (m_state.accountID && *m_state.accountID != accountID)
        return PhoneCloudError::accountChanged;
    State next = m_state;
    next.accountID = accountID;
    next.enabled = true;
    return persist(next);
}

// Without a value, nobody is signed in, which counts as a change too. The replica is then only
// switched off: binding, baseline and waiting heads stay, so approving the same account again
// carries on from them.
PhoneCloudStatus PhoneCloudReplica::Core::observeAccount(const std::optional<QString> &accountID)
{
    if (!m_state.accountID || accountID == m_state.accountID)
        return std::nullopt;
    State next = m_state;
    next.enabled = false;
    if (PhoneCloudStatus failure = persist(next))
        return failure;
    // Returned although the save succeeded, so the caller learns of the change; an earlier return
    // carries a failed save instead.
    return PhoneCloudError::accountChanged;
}

// Takes no account, so it works whoever is signed in. Steps behind accountGuard() then answer
// notEnabled to the bound account until approveAccount().
PhoneCloudStatus PhoneCloudReplica::Core::pause()
{
    State next = m_state;
    next.enabled = false;
    return persist(next);
}

PhoneCloudStatus PhoneCloudReplica::Core::storeEngineState(const QByteArray &bytes, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (bytes.size() > maximumEngineStateBytes)
        return PhoneCloudError::invalid;
    State next = m_state;
    // A null array is kept as an empty one that is not null, so that bytes stored empty stay
    // distinct from null ones.
    next.engineState = bytes.isNull() ? QByteArray("") : bytes;
    return persist(next);
}

// Not tied to the account or the switch, so it can be stored while paused. Unlike the engine
// state, empty bytes are refused.
PhoneCloudStatus PhoneCloudReplica::Core::storeRetryState(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maximumRetryStateBytes)
        return PhoneCloudError::invalid;
    State next = m_state;
    next.retryState = bytes;
    return persist(next);
}

PhoneCloudStatus PhoneCloudReplica::Core::storeBlob(
    const QString &hash, const QByteArray &data, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    return writeBlob(hash, data);
}

PhoneCloudStatus PhoneCloudReplica::Core::storeSnapshot(const PhoneCloudSnapshot &snapshot, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    // Decoded only for its checks: a snapshot whose blobs do not make a valid library is refused
    // before any of it is stored.
    PhoneCloudResult<LibraryDocument> document = snapshot.document();
    if (!document)
        return document.error();
    return store(snapshot);
}

PhoneCloudResult<PhoneCloudSnapshot> PhoneCloudReplica::Core::snapshot(
    const QString &head, const QString &accountID) const
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    return load(head);
}

// A blob that is not stored is an empty optional, not an error; errors mean a refused account, a
// malformed hash, a failed read or bytes that do not match their hash.
PhoneCloudResult<std::optional<QByteArray>> PhoneCloudReplica::Core::blob(
    const QString &hash, const QString &accountID) const
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (!PhoneCloudSnapshot::validHash(hash))
        return PhoneCloudError::invalid;
    // The upload in the state is compared as well, because receive(), goOverServer() and
    // mergeOverServer() can drop or replace it while m_uploadManifest still holds the earlier
    // manifest.
    if (m_uploadManifest && m_uploadManifest->first == hash && m_state.upload && m_state.upload->head == hash)
        return std::optional<QByteArray>(m_uploadManifest->second);
    PhoneCloudResult<QByteArray> bytes = PhoneCloudReplica::read(blobPath(hash), PhoneCloudSnapshot::maximumBlobBytes);
    if (!bytes) {
        if (bytes.error().is(PhoneCloudError::missingContent))
            return std::optional<QByteArray>();
        return bytes.error();
    }
    // Digested at each read, so a file that changed on disk is reported rather than handed on
    // under a hash it no longer has.
    if (PhoneCloudSnapshot::digest(*bytes) != hash)
        return PhoneCloudError::invalid;
    return std::optional<QByteArray>(std::move(bytes).value());
}

// Gives the blobs of a leading part of `hashes`, in their order, so the caller can go on after as
// many as it got. The account is checked per blob, so an empty list succeeds for any account.
PhoneCloudResult<QList<PhoneCloudBlob>> PhoneCloudReplica::Core::blobs(
    const QStringList &hashes, qint64 budget, const QString &accountID) const
{
    QList<PhoneCloudBlob> read;
    qint64 bytes = 0;
    for (const QString &hash : hashes) {
        // Checked before each read, so the first blob is read even when it is over the budget, and
        // the last may go past it. With a budget of 100 and sizes 60, 70 and 10, the first two are
        // returned, 130 bytes in all.
        if (!read.isEmpty() && bytes >= budget)
            break;
        PhoneCloudResult<std::optional<QByteArray>> stored = blob(hash, accountID);
        if (!stored)
            return stored.error();
        if (!*stored)
            return PhoneCloudError::missingContent;
        bytes += (*stored)->size();
        read.append({ hash, std::move(**stored) });
    }
    return read;
}

PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>> PhoneCloudReplica::Core::prepareUpload(
    const LibraryDocument &document, const QString &accountID, const PhoneCloudSnapshot::BlobSink &stored)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    // A new head would be built on a baseline that a waiting head or a staged merge is about to
    // replace.
    if (m_state.application || !m_state.incoming.isEmpty())
        return PhoneCloudError::pendingApplication;
    // uploadContent() compares against this manifest, so an unreadable one stops the upload before
    // anything new is stored.
    if (m_state.baseline) {
        PhoneCloudResult<PhoneCloudSnapshot::Manifest> baseline = manifest(*m_state.baseline);
        if (!baseline)
            return baseline.error();
    }
    if (m_state.upload) {
        // A stored manifest means every blob it names is stored too.
        PhoneCloudResult<PhoneCloudSnapshot::Manifest> pending = manifest(m_state.upload->head);
        if (!pending)
            return pending.error();
        // The same upload is given again, even when the document has changed since; those changes
        // go out with the next one after acknowledge().
        return m_state.upload;
    }
    // The library the baseline was made of, unchanged.
    if (m_state.baseline && knownHead(document) == m_state.baseline)
        return std::optional<Upload>();
    // With a baseline, most blobs are on the server already and
    // uploadContent() names the few that are not.
    PhoneCloudResult<PhoneCloudSnapshot::Made> made
        = makeStored(document, true, m_state.baseline ? PhoneCloudSnapshot::BlobSink() : stored);
    if (!made)
        return made.error();
    // knownHead() answers only for the last document it saw; here the content itself decides.
    // Equal content gives an equal head, and there is nothing to send.
    if (m_state.baseline && made->head == *m_state.baseline)
        return std::optional<Upload>();
    if (m_state.generation == std::numeric_limits<qint64>::max())
        return PhoneCloudError::invalid;
    // The upload names the generation it will create and the head it builds on: at generation 7 it
    // asks for 8 over the current baseline. A first upload has no base head.
    const Upload upload { QUuid::createUuid(), made->head, m_state.generation + 1, m_state.baseline,
        m_state.serverFields };
    State next = m_state;
    next.upload = upload;
    // Saved after the blobs and manifest are stored and before the caller sees the upload, so a
    // saved upload has its content behind it.
    if (PhoneCloudStatus failure = persist(next))
        return *failure;
    keepManifest(made->head, made->manifest);
    m_uploadManifest = std::pair(made->head, made->manifestBytes);
    return std::optional<Upload>(upload);
}

// Names the blobs the server lacks for this upload: the manifest and whatever differs from the
// base head's entries. Without a base head, everything the manifest refers to is named.
PhoneCloudResult<QStringList> PhoneCloudReplica::Core::uploadContent(
    const Upload &upload, const QString &accountID) const
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    const PhoneCloudResult<PhoneCloudSnapshot::Manifest> sent = manifest(upload.head);
    if (!sent)
        return sent.error();
    using Entry = PhoneCloudSnapshot::Entry;
    QSet<QString> missing { upload.head };
    // goOverServer() can make an upload whose head equals its base; the server then has the
    // manifest already, and the entries below all match.
    if (upload.baseHead == upload.head)
        missing.clear();
    // Entries are compared with the base's entry of the same item, found at
    // the same place while no item came or went: an unchanged entry costs no
    // look-up, and only a changed one's blobs are named (an image another
    // base entry had as well is sent again, which the server takes as it is).
    QList<Entry> baseList;
    if (upload.baseHead) {
        PhoneCloudResult<PhoneCloudSnapshot::Manifest> base = manifest(*upload.baseHead);
        if (!base)
            return base.error();
        baseList = base->entries;
    }
    // Read only: the list shares the kept manifest's entries, and a write
    // access would copy every one of them.
    const QList<Entry> &baseEntries = baseList;
    QHash<std::pair<int, QUuid>, qsizetype> baseIndex;
    // Once an item is inserted at place 2, the entry at place 3 no longer meets its counterpart
    // there, and the index, built at the first such miss, finds it at place 2. Kind is part of the
    // key because ids are unique only within a kind.
    const auto baseEntryFor = [&](qsizetype at, const Entry &entry) -> const Entry * {
        if (at < baseEntries.size() && baseEntries[at].kind == entry.kind && baseEntries[at].id == entry.id)
            return &baseEntries[at];
        if (baseIndex.isEmpty()) {
            baseIndex.reserve(baseEntries.size());
            for (qsizetype i = 0; i < baseEntries.size(); ++i)
                baseIndex.insert({ int(baseEntries[i].kind), baseEntries[i].id }, i);
        }
        const auto found = baseIndex.constFind({ int(entry.kind), entry.id });
        return found == baseIndex.cend() ? nullptr : &baseEntries[*found];
    };
    for (qsizetype at = 0; at < sent->entries.size(); ++at) {
        const Entry &entry = sent->entries[at];
        const Entry *before = baseEntries.isEmpty() ? nullptr : baseEntryFor(at, entry);
        if (before && *before == entry)
            continue;
        if (!before || before->hash != entry.hash)
            missing.insert(entry.hash.text());
        // A copy that had images A and B and now has A and C names its own new hash and C, but not
        // A.
        for (const PhoneCloudSnapshot::Asset &asset : entry.assets) {
            if (!before || !before->assets.contains(asset))
                missing.insert(asset.hash);
        }
    }
    QStringList hashes(missing.cbegin(), missing.cend());
    // A set has no fixed order; sorting gives the same list for the same upload, so a caller can
    // continue at a position in it.
    hashes.sort();
    return hashes;
}

PhoneCloudResult<QString> PhoneCloudReplica::Core::headOf(const LibraryDocument &document, const QString &accountID) const
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    return documentHead(document);
}

// False means the upload is no longer the pending one, as with a repeated answer, and changes
// nothing. An answer that contradicts the pending upload is an error.
PhoneCloudResult<bool> PhoneCloudReplica::Core::acknowledge(
    const Upload &upload, const RemoteHead &remote, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (!m_state.upload || !(*m_state.upload == upload))
        return false;
    if (remote.head != upload.head || remote.generation != upload.generation || remote.serverFields.isEmpty()
        || remote.serverFields.size() > RemoteHead::maximumServerFieldsBytes)
        return PhoneCloudError::invalid;
    if (m_state.application)
        return PhoneCloudError::pendingApplication;
    // One generation can have only one head, so a waiting head that disagrees makes the answer
    // invalid.
    for (const RemoteHead &waiting : std::as_const(m_state.incoming)) {
        if (waiting.generation == remote.generation && waiting.head != remote.head)
            return PhoneCloudError::invalid;
    }
    // The manifest must still be readable, since as the baseline it is what the next upload is
    // compared with.
    PhoneCloudResult<PhoneCloudSnapshot::Manifest> uploaded = manifest(upload.head);
    if (!uploaded)
        return uploaded.error();
    State next = m_state;
    next.baseline = remote.head;
    next.generation = remote.generation;
    next.serverFields = remote.serverFields;
    next.upload.reset();
    // Heads up to the acknowledged generation are superseded: after 8, waiting heads 7 and 8 go
    // and 9 stays to be merged.
    next.incoming.removeIf([&](const RemoteHead &waiting) { return waiting.generation <= remote.generation; });
    if (PhoneCloudStatus failure = persist(next))
        return *failure;
    m_uploadManifest.reset();
    return true;
}

// Sorts a head by its generation: an older one is ignored, a newer one waits, and one at the
// current generation must be the baseline itself and can only bring new server fields.
PhoneCloudStatus PhoneCloudReplica::Core::receive(const RemoteHead &remote, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (RemoteHead::validate(remote))
        return PhoneCloudError::invalid;
    if (remote.generation < m_state.generation || m_state.incoming.contains(remote))
        return std::nullopt;
    if (remote.generation > m_state.generation) {
        for (const RemoteHead &waiting : std::as_const(m_state.incoming)) {
            // The same head with other server fields is accepted but does not replace the waiting
            // one; a different head at that generation is refused.
            if (waiting.generation == remote.generation)
                return waiting.head == remote.head ? PhoneCloudStatus() : PhoneCloudStatus(PhoneCloudError::invalid);
        }
        if (m_state.incoming.size() >= maximumIncoming)
            return PhoneCloudError::invalid;
        State next = m_state;
        next.incoming.append(remote);
        // Kept in ascending generation, so that waiting heads are merged oldest first, whatever
        // order they arrived in.
        std::stable_sort(next.incoming.begin(), next.incoming.end(),
            [](const RemoteHead &a, const RemoteHead &b) { return a.generation < b.generation; });
        return persist(next);
    }
    if (!m_state.baseline || *m_state.baseline != remote.head)
        return PhoneCloudError::invalid;
    if (m_state.serverFields == remote.serverFields)
        return std::nullopt;
    State next = m_state;
    next.serverFields = remote.serverFields;
    // The pending upload carries the old server fields. Dropping it lets prepareUpload() make one
    // with the new ones.
    next.upload.reset();
    return persist(next);
}

// With the replica at generation 5, a server at 4 is behind, and so is one at 5 with another head;
// one at 6 is not and goes through receive(). Without a baseline, or with a merge staged, nothing
// is judged behind.
bool PhoneCloudReplica::isBehind(const Status &status, const RemoteHead &server)
{
    if (!status.baseline || status.application)
        return false;
    return server.generation < status.generation
        || (server.generation == status.generation && server.head != *status.baseline);
}

// Makes the current library the next upload over what the server now holds, without merging. No
// server head means an empty server, and the replica starts over.
PhoneCloudStatus PhoneCloudReplica::Core::goOverServer(
    const std::optional<RemoteHead> &server, const LibraryDocument &current, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (server) {
        if (RemoteHead::validate(*server))
            return PhoneCloudError::invalid;
        if (!isBehind(status(), *server))
            return PhoneCloudError::staleOperation;
        if (m_state.generation == std::numeric_limits<qint64>::max())
            return PhoneCloudError::invalid;
        // The whole snapshot must be held here, because its head becomes the baseline that later
        // steps read from the store.
        PhoneCloudResult<PhoneCloudSnapshot> basis = load(server->head);
        if (!basis)
            return basis.error();
    } else if (!m_state.baseline && m_state.incoming.isEmpty() && !m_state.application) {
        return PhoneCloudError::staleOperation;
    }
    PhoneCloudResult<PhoneCloudSnapshot::Made> snapshot = makeStored(current, true);
    if (!snapshot)
        return snapshot.error();
    State next = m_state;
    // Left waiting, these heads would keep prepareUpload() from handing out the upload made below.
    next.incoming.clear();
    if (server) {
        next.baseline = server->head;
        next.serverFields = server->serverFields;
    } else {
        // An empty server takes a first head: generation 1 over nothing.
        next.baseline.reset();
        next.serverFields.reset();
        next.generation = 0;
        next.application.reset();
    }
    // Built from `next`, so base and generation fit the new state. The generation is kept over a
    // server head: a replica at 9 over a server at 7 uploads 10, above both.
    next.upload
        = Upload { QUuid::createUuid(), snapshot->head, next.generation + 1, next.baseline, next.serverFields };
    return persist(next);
}

// Only sets the merge up: the state is put back to `base` with the server's head waiting, and the
// application steps do the merging afterwards.
PhoneCloudStatus PhoneCloudReplica::Core::mergeOverServer(
    const RemoteHead &server, const QString &base, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (RemoteHead::validate(server) || !PhoneCloudSnapshot::validHash(base))
        return PhoneCloudError::invalid;
    if (!m_state.baseline || m_state.application)
        return PhoneCloudError::staleOperation;
    // The merge needs both documents, so both snapshots must load in full before the current
    // baseline is given up.
    for (const QString &head : { base, server.head }) {
        PhoneCloudResult<PhoneCloudSnapshot> held = load(head);
        if (!held)
            return held.error();
    }
    // Never above the generation this replica had reached, which the caller
    // chose the base by; never above the server head's either, so the heads
    // saved after it wait behind it.
    State next = m_state;
    next.baseline = base;
    // A replica at 9 with a server at 7 goes back to 7; at 5 with a server at 8 it stays at 5.
    next.generation = std::min(m_state.generation, server.generation);
    // The pending upload was built on the baseline being replaced.
    next.upload.reset();
    next.incoming = { server };
    return persist(next);
}

} // namespace sleevebox
