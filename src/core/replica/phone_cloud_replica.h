#pragma once

#include "core/editing/record_field_merge.h"
#include "core/library/library_document.h"
#include "core/replica/phone_cloud_actor.h"
#include "core/replica/phone_cloud_content_transport.h"
#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_remote_head.h"
#include "core/replica/phone_cloud_review_seam.h"
#include "core/replica/phone_cloud_snapshot.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace sleevebox {

class JsonWriter;
class JsonObjectReader;

// The local replica of the cloud collection of one library: the folder
// "CloudReplica" with the checksummed state file "state.json" (the account it
// is bound to, the baseline both sides agree on, the upload being sent, the
// heads received and not yet applied, a staged application and the driver's
// opaque bytes) and "Content", content-addressed blobs of snapshots.
//
// An actor: its operations run one at a time on its own thread and hand back
// futures. Every change is a whole new state written atomically before it is
// adopted, so a crash at any moment leaves the old or the new state. The
// replica holds an exclusive lock on "CloudReplica/.lock" while it lives: a
// second replica on the folder, in this or another process, is refused at
// open.
class PhoneCloudReplica {
public:
    using RemoteHead = PhoneCloudRemoteHead;

    static constexpr qint64 maximumStateBytes = 67'108'864;
    static constexpr qsizetype maximumAccountBytes = 1024;
    static constexpr qsizetype maximumEngineStateBytes = 16'777'216;
    static constexpr qsizetype maximumRetryStateBytes = 4096;
    static constexpr qsizetype maximumIncoming = 1000;
    static constexpr qint64 stateVersion = 1;

    // A head change prepared for sending and not yet acknowledged.
    struct Upload {
        QUuid id;
        QString head;
        qint64 generation = 0;
        std::optional<QString> baseHead;
        std::optional<QByteArray> serverFields;

        void encode(JsonWriter &writer) const;
        static Upload decode(const JsonObjectReader &reader);
        friend bool operator==(const Upload &, const Upload &) = default;
    };

    // A received head staged for the library: the library's head when staged
    // and the head of the document it is to receive.
    struct Application {
        QUuid id;
        QString before;
        QString after;
        RemoteHead remote;

        void encode(JsonWriter &writer) const;
        static Application decode(const JsonObjectReader &reader);
        friend bool operator==(const Application &, const Application &) = default;
    };

    // The payload of "state.json".
    struct State {
        qint64 version = stateVersion;
        std::optional<QString> accountID;
        bool enabled = false;
        std::optional<QString> baseline;
        qint64 generation = 0;
        std::optional<QByteArray> serverFields;
        std::optional<Upload> upload;
        QList<RemoteHead> incoming;
        std::optional<Application> application;
        std::optional<QByteArray> engineState;
        std::optional<QByteArray> retryState;

        void encode(JsonWriter &writer) const;
        static State decode(const JsonObjectReader &reader);
        friend bool operator==(const State &, const State &) = default;

        // The first broken invariant as invalid; nothing for a valid state.
        static std::optional<PhoneCloudError> validate(const State &state);
        // The checksummed envelope around the state's JSON.
        QByteArray envelope() const;
        // Reads an envelope: the JSON reader's error for bad JSON, invalid for
        // a wrong checksum or a broken invariant, unsupported for a newer
        // version.
        static PhoneCloudResult<State> fromEnvelope(const QByteArray &bytes);
    };

    // A copy of the state for callers.
    struct Status {
        bool enabled = false;
        std::optional<QString> accountID;
        std::optional<QString> baseline;
        qint64 generation = 0;
        std::optional<Upload> upload;
        QList<RemoteHead> incoming;
        std::optional<Application> application;
        std::optional<QByteArray> engineState;
        std::optional<QByteArray> retryState;
        friend bool operator==(const Status &, const Status &) = default;
    };

    // A pending conflict for the user; valid only while the state it was
    // built from is unchanged. Never stored.
    struct ConflictReview {
        QUuid id;
        QString before;
        std::optional<QString> baseline;
        RemoteHead remote;
        qint64 latestGeneration = 0;
        std::shared_ptr<const PhoneCloudReviewMerge> merge;
    };

    // Opens the replica folder `directory` (it need not exist) and locks it.
    // `reviews` builds merge reviews of conflicts; without one, a conflict
    // review reports the merge's conflict.
    static PhoneCloudResult<std::unique_ptr<PhoneCloudReplica>> open(
        const QString &directory, PhoneCloudReviewFactory reviews = {});
    ~PhoneCloudReplica();
    PhoneCloudReplica(const PhoneCloudReplica &) = delete;
    PhoneCloudReplica &operator=(const PhoneCloudReplica &) = delete;

    const QString &directory() const { return m_directory; }

    // --- Account, driver data and blobs ---------------------------------------
    QFuture<Status> status();
    QFuture<PhoneCloudStatus> approveAccount(const QString &accountID);
    // With the account signed in now, or nothing when none is: another or no
    // account pauses a bound replica and fails with accountChanged.
    QFuture<PhoneCloudStatus> observeAccount(const std::optional<QString> &accountID);
    QFuture<PhoneCloudStatus> pause();
    QFuture<PhoneCloudStatus> storeEngineState(const QByteArray &bytes, const QString &accountID);
    QFuture<PhoneCloudStatus> storeRetryState(const QByteArray &bytes);
    QFuture<PhoneCloudStatus> storeBlob(const QString &hash, const QByteArray &data, const QString &accountID);
    QFuture<PhoneCloudStatus> storeSnapshot(const PhoneCloudSnapshot &snapshot, const QString &accountID);
    QFuture<PhoneCloudResult<PhoneCloudSnapshot>> snapshot(const QString &head, const QString &accountID);
    // Nothing when the blob is not stored.
    QFuture<PhoneCloudResult<std::optional<QByteArray>>> blob(const QString &hash, const QString &accountID);
    // The stored blobs under `hashes`, in order, each checked as blob()
    // does, read until they hold `budget` bytes (one at least):
    // missingContent when one is not stored.
    QFuture<PhoneCloudResult<QList<PhoneCloudBlob>>> blobs(
        const QStringList &hashes, qint64 budget, const QString &accountID);

    // --- Heads ---------------------------------------------------------------
    // Nothing when the library's snapshot is the baseline. Encodes and
    // digests only the copies changed since the replica's last snapshot and
    // stores only their blobs. Without a baseline (a first upload, where the
    // server lacks every blob), `stored` receives each blob but the manifest
    // once it is stored, on the replica's thread, so the caller can send it
    // while the rest is made; its failure stops the making.
    QFuture<PhoneCloudResult<std::optional<Upload>>> prepareUpload(const LibraryDocument &document,
        const QString &accountID, PhoneCloudSnapshot::BlobSink stored = {});
    // The blobs `upload` names (its manifest among them) that its base does
    // not, in hash order: what the server lacks for it.
    QFuture<PhoneCloudResult<QStringList>> uploadContent(const Upload &upload, const QString &accountID);
    // The head `document`'s snapshot has, made with the replica's entries and
    // storing nothing.
    QFuture<PhoneCloudResult<QString>> headOf(const LibraryDocument &document, const QString &accountID);
    // False, changing nothing, when `upload` is no longer the pending one.
    QFuture<PhoneCloudResult<bool>> acknowledge(
        const Upload &upload, const RemoteHead &remote, const QString &accountID);
    QFuture<PhoneCloudStatus> receive(const RemoteHead &remote, const QString &accountID);
    // Whether the server's current head is behind the baseline: an older
    // generation, or the baseline's generation with another head. Never while
    // an application is staged.
    static bool isBehind(const Status &status, const RemoteHead &server);
    // After the server went back: its head (whose snapshot the replica holds)
    // becomes the baseline with its server fields, at this replica's
    // generation, nothing received waits any more, and `current` becomes the
    // pending upload over it. staleOperation unless `server` is behind. With
    // no server head (a server emptied), the replica starts over as before
    // its first sync with `current` as the pending first head; staleOperation
    // when it holds nothing of a server.
    QFuture<PhoneCloudStatus> goOverServer(
        const std::optional<RemoteHead> &server, const LibraryDocument &current, const QString &accountID);
    // After another computer went over a server put back to an earlier state:
    // `base` (a restore point, whose snapshot the replica holds, as does the
    // server head's) becomes the baseline and `server` the one head waiting,
    // so the next application merges this library with the server's over
    // that common base. Nothing pending is kept; the generation drops to the
    // server head's when that is lower, so heads saved after it wait behind it.
    QFuture<PhoneCloudStatus> mergeOverServer(
        const RemoteHead &server, const QString &base, const QString &accountID);

    // --- Application of received heads ---------------------------------------
    // Nothing when no head waits. The merge's conflict passes through: the
    // state and the waiting head stay, and the caller asks for a review.
    QFuture<PhoneCloudResult<std::optional<Application>>> prepareApplication(
        const LibraryDocument &current, const QString &accountID, const SyncFieldChoices &choices);
    QFuture<PhoneCloudResult<std::optional<ConflictReview>>> conflictReview(
        const LibraryDocument &current, const QString &accountID);
    QFuture<PhoneCloudResult<Application>> resolve(const ConflictReview &review, const LibraryDocument &current,
        const PhoneCloudReviewChoices &choices, const QString &accountID);
    QFuture<PhoneCloudResult<LibraryDocument>> applicationDocument(
        const Application &application, const LibraryDocument &current, const QString &accountID);
    QFuture<PhoneCloudStatus> finishApplication(
        const Application &application, const LibraryDocument &current, const QString &accountID);
    QFuture<PhoneCloudStatus> invalidateApplication(
        const Application &application, const LibraryDocument &current, const QString &accountID);

    // Reads a file of at most `limit` bytes: missingContent when nothing is
    // there, invalid for a link, a non-regular file or one over the limit.
    static PhoneCloudResult<QByteArray> read(const QString &path, qint64 limit);

private:
    class Core;
    PhoneCloudReplica(QString directory, std::unique_ptr<Core> core);

    QString m_directory;
    std::unique_ptr<Core> m_core;
    PhoneCloudActor m_actor;
};

} // namespace sleevebox
