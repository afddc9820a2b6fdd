#pragma once

// The replica's state and steps, run only on the replica's own thread. Private
// to the replica's source files.

#include "core/replica/phone_cloud_replica.h"

namespace sleevebox {

class PhoneCloudReplica::Core {
public:
    Core(QString directory, int lockFile, State state, std::optional<QByteArray> stateBytes,
        PhoneCloudReviewFactory reviews);
    ~Core();

    // --- The state file and the blob store ---
    PhoneCloudStatus persist(const State &state);
    PhoneCloudStatus writeBlob(const QString &hash, const QByteArray &data);
    // For bytes whose digest `hash` was just computed here.
    PhoneCloudStatus writeDigestedBlob(const QString &hash, const QByteArray &data);
    // A snapshot's blob, digested here, written without a sync of its own:
    // syncBlobs() makes all of them durable before a manifest names them.
    PhoneCloudStatus writeUnsyncedBlob(const QString &hash, const QByteArray &data);
    PhoneCloudStatus syncBlobs();
    // Counts a blob written unsynced for syncBlobs().
    PhoneCloudStatus noteUnsynced(const QString &path);
    // A manifest made and digested here: written past the file cache, since
    // it is sent from memory and kept decoded, so nothing reads it back soon.
    PhoneCloudStatus writeMadeManifest(const QString &hash, const QByteArray &data);
    enum class BlobWrite { synced, unsynced, uncached };
    PhoneCloudStatus writeBlobFile(const QString &hash, const QByteArray &data, BlobWrite write);
    // What the blob file at `path` holds compared with `data`.
    enum class StoredBlob { absent, same, other };
    PhoneCloudResult<StoredBlob> storedAs(const QString &path, const QByteArray &data) const;
    PhoneCloudStatus store(const PhoneCloudSnapshot &snapshot);
    PhoneCloudResult<PhoneCloudSnapshot> load(const QString &head) const;
    // A stored manifest, read and checked once and then kept while it is the
    // baseline's or the pending upload's.
    PhoneCloudResult<PhoneCloudSnapshot::Manifest> manifest(const QString &head) const;
    void keepManifest(const QString &head, const PhoneCloudSnapshot::Manifest &manifest) const;
    // The document's snapshot made with the kept entries and stored, manifest
    // last; `keepEntries` makes its entries the ones kept for the next.
    // `stored` hears of each entry and asset blob once it is written.
    PhoneCloudResult<PhoneCloudSnapshot::Made> makeStored(
        const LibraryDocument &document, bool keepEntries, const PhoneCloudSnapshot::BlobSink &stored = {});
    // The document's head, made with the kept entries, storing nothing.
    PhoneCloudResult<QString> documentHead(const LibraryDocument &document) const;
    // The head of `document` when it is the last one a head was made of.
    std::optional<QString> knownHead(const LibraryDocument &document) const;
    QString contentFolder() const;
    QString blobPath(const QString &hash) const;

    // --- Account, driver data, blobs and heads ---
    std::optional<PhoneCloudError> accountGuard(const QString &accountID) const;
    Status status() const;
    PhoneCloudStatus approveAccount(const QString &accountID);
    PhoneCloudStatus observeAccount(const std::optional<QString> &accountID);
    PhoneCloudStatus pause();
    PhoneCloudStatus storeEngineState(const QByteArray &bytes, const QString &accountID);
    PhoneCloudStatus storeRetryState(const QByteArray &bytes);
    PhoneCloudStatus storeBlob(const QString &hash, const QByteArray &data, const QString &accountID);
    PhoneCloudStatus storeSnapshot(const PhoneCloudSnapshot &snapshot, const QString &accountID);
    PhoneCloudResult<PhoneCloudSnapshot> snapshot(const QString &head, const QString &accountID) const;
    PhoneCloudResult<std::optional<QByteArray>> blob(const QString &hash, const QString &accountID) const;
    PhoneCloudResult<QList<PhoneCloudBlob>> blobs(
        const QStringList &hashes, qint64 budget, const QString &accountID) const;
    PhoneCloudResult<std::optional<Upload>> prepareUpload(
        const LibraryDocument &document, const QString &accountID, const PhoneCloudSnapshot::BlobSink &stored);
    PhoneCloudResult<QStringList> uploadContent(const Upload &upload, const QString &accountID) const;
    PhoneCloudResult<QString> headOf(const LibraryDocument &document, const QString &accountID) const;
    PhoneCloudResult<bool> acknowledge(const Upload &upload, const RemoteHead &remote, const QString &accountID);
    PhoneCloudStatus receive(const RemoteHead &remote, const QString &accountID);
    PhoneCloudStatus goOverServer(
        const std::optional<RemoteHead> &server, const LibraryDocument &current, const QString &accountID);
    PhoneCloudStatus mergeOverServer(const RemoteHead &server, const QString &base, const QString &accountID);

    // --- Application ---
    PhoneCloudResult<std::optional<Application>> prepareApplication(
        const LibraryDocument &current, const QString &accountID, const SyncFieldChoices &choices);
    PhoneCloudResult<std::optional<ConflictReview>> conflictReview(
        const LibraryDocument &current, const QString &accountID);
    PhoneCloudResult<Application> resolve(const ConflictReview &review, const LibraryDocument &current,
        const PhoneCloudReviewChoices &choices, const QString &accountID);
    PhoneCloudResult<LibraryDocument> applicationDocument(
        const Application &application, const LibraryDocument &current, const QString &accountID) const;
    PhoneCloudStatus finishApplication(
        const Application &application, const LibraryDocument &current, const QString &accountID);
    PhoneCloudStatus invalidateApplication(
        const Application &application, const LibraryDocument &current, const QString &accountID);

private:
    struct MergeInputs {
        LibraryDocument base;
        LibraryDocument local;
        LibraryDocument server;
    };
    PhoneCloudResult<LibraryDocument> loadDocument(const QString &head) const;
    PhoneCloudResult<MergeInputs> mergeInputs(const LibraryDocument &current, const RemoteHead &remote) const;
    // The first waiting head and the documents to merge it with; nothing when
    // no head waits. Refused for another account or a staged application.
    struct WaitingMerge {
        RemoteHead remote;
        MergeInputs inputs;
    };
    PhoneCloudResult<std::optional<WaitingMerge>> waitingMerge(
        const LibraryDocument &current, const QString &accountID) const;
    PhoneCloudResult<Application> stageApplication(const LibraryDocument &current, const LibraryDocument &merged,
        const RemoteHead &remote, const LibraryDocument &serverDocument);
    // The staged application equal to `application`, else staleOperation.
    std::optional<PhoneCloudError> checkStaged(const Application &application) const;
    // The library's head, once the account and the staged application are
    // checked.
    PhoneCloudResult<QString> stagedHead(
        const Application &application, const LibraryDocument &current, const QString &accountID) const;

    QString m_directory;
    QString m_contentFolder;
    int m_lockFile;
    State m_state;
    std::optional<QByteArray> m_stateBytes;
    PhoneCloudReviewFactory m_reviews;
    // The entries of the last snapshot whose blobs are all stored.
    PhoneCloudSnapshot::EntryCache m_entries;
    mutable QHash<QString, PhoneCloudSnapshot::Manifest> m_manifests;
    // The last document a head was made of (sharing its data, so no copy) and
    // that head: the same data asks for no second encoding.
    mutable std::optional<std::pair<LibraryDocument, QString>> m_lastHead;
    // The pending upload's manifest as it was made and written here: sent
    // from memory rather than read back and digested again. Let go once
    // acknowledged.
    std::optional<std::pair<QString, QByteArray>> m_uploadManifest;
    // Blobs written since the last sync, while they are few.
    QStringList m_unsynced;
    bool m_manyUnsynced = false;
};

} // namespace sleevebox
