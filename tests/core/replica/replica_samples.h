/*
 * Supplies what the replica and session tests build on: small documents and their snapshots, a
 * library in memory, a replica in a temporary folder and a simple merge review. Futures are
 * awaited by blocking, and failures are reduced to an optional error case that a test can compare
 * directly. The library runs its hooks before it takes its lock, which lets a test change the
 * document at an exact read or commit. The folder owns the replica and can close and reopen it to
 * show what was kept on disk.
 */
#pragma once

// Documents, a library in memory and waits shared by the cloud replica tests.

#include "core/backup/archive_samples.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "core/store/cloud_library.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace sleevebox::samples {

inline const QString account = QStringLiteral("account-1");

template <class R> R waitFor(QFuture<R> future)
{
    // Blocks without running an event loop, so the future must be completed without help from
    // events on this thread.
    future.waitForFinished();
    return future.result();
}

// The case of a failed step, or nothing for success or another kind of failure.
inline std::optional<PhoneCloudError> cloudError(const PhoneCloudStatus &status)
{
    if (!status)
        return std::nullopt;
    const PhoneCloudError *error = status->as<PhoneCloudError>();
    return error ? std::optional(*error) : std::nullopt;
}
template <class T> std::optional<PhoneCloudError> cloudError(const PhoneCloudResult<T> &result)
{
    // Wraps the error in a status so that the overload above picks out the case.
    return result ? std::nullopt : cloudError(PhoneCloudStatus(result.error()));
}

inline LibraryDocument emptyDocument()
{
    return documentOf({});
}

// `index` is a position in the records and must exist. The document is taken by value, so the
// caller's own stays as it was.
inline LibraryDocument withNotes(LibraryDocument document, int index, const QString &notes)
{
    QList<RecordItem> records = document.records();
    records[index].setNotes(notes);
    document.setRecords(records);
    return document;
}

inline LibraryDocument plus(LibraryDocument document, const RecordItem &record)
{
    QList<RecordItem> records = document.records();
    records.append(record);
    document.setRecords(records);
    return document;
}

inline PhoneCloudSnapshot snapshotOf(const LibraryDocument &document)
{
    auto snapshot = PhoneCloudSnapshot::make(document);
    EXPECT_TRUE(snapshot) << (snapshot ? "" : qPrintable(snapshot.error().message()));
    return *snapshot;
}

// Makes the whole snapshot anew; an equal document gives an equal head, which is what tests
// compare.
inline QString headOf(const LibraryDocument &document)
{
    return snapshotOf(document).head();
}

inline PhoneCloudRemoteHead remoteHead(const QString &head, qint64 generation, const QByteArray &fields = "fields")
{
    return PhoneCloudRemoteHead(head, generation, fields);
}

// The library as the sync session sees it, in memory. Counts the commits that
// changed it; a hook may run before a commit compares.
class MemoryCloudLibrary final : public CloudLibrary {
public:
    explicit MemoryCloudLibrary(LibraryDocument document = emptyDocument())
        : m_document(std::move(document))
    { }

    QFuture<StoreResult<LibraryDocument>> cloudDocument() override
    {
        // Runs before the lock is taken, because the hook may call setDocument, which locks the
        // same non-recursive mutex. Reads are numbered only while a hook is set, and a new hook
        // carries on from the old number.
        if (m_onRead)
            m_onRead(++m_reads);
        QMutexLocker locker(&m_mutex);
        return QtFuture::makeReadyFuture(StoreResult<LibraryDocument>(m_document));
    }
    QFuture<StoreResult<LibraryDocument>> commitCloudDocument(
        const LibraryDocument &document, const LibraryDocument &replacing) override
    {
        if (m_beforeCommit)
            m_beforeCommit();
        QMutexLocker locker(&m_mutex);
        // Commits only over the document the caller started from. Anything else fails and leaves
        // the library unchanged, as when a hook has edited it just before.
        if (!(m_document == replacing))
            return QtFuture::makeReadyFuture(
                StoreResult<LibraryDocument>(FileError(FileError::Kind::Corrupt, QStringLiteral("library"))));
        // Committing equal content succeeds but is not counted as a change.
        if (!(document == m_document)) {
            m_document = document;
            ++m_changes;
        }
        return QtFuture::makeReadyFuture(StoreResult<LibraryDocument>(m_document));
    }

    LibraryDocument document() const
    {
        QMutexLocker locker(&m_mutex);
        return m_document;
    }
    void setDocument(const LibraryDocument &document)
    {
        QMutexLocker locker(&m_mutex);
        // Leaves the change count alone, so changes() does not include a test's own edits.
        m_document = document;
    }
    int changes() const { return m_changes; }
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }
    // Runs before each read with the read's number, counted from 1.
    void setOnRead(std::function<void(int)> hook) { m_onRead = std::move(hook); }

private:
    mutable QMutex m_mutex;
    LibraryDocument m_document;
    int m_changes = 0;
    std::function<void()> m_beforeCommit;
    std::function<void(int)> m_onRead;
    std::atomic_int m_reads = 0;
};

// A replica in a fresh folder, bound to `account`.
struct ReplicaFolder {
    // Declared first because `path` is derived from it, and so that the replica is destroyed
    // before the folder is removed.
    QTemporaryDir temporary;
    QString path = temporary.filePath(QStringLiteral("CloudReplica"));
    std::unique_ptr<PhoneCloudReplica> replica;

    explicit ReplicaFolder(bool approve = true, PhoneCloudReviewFactory reviews = {})
    {
        auto opened = PhoneCloudReplica::open(path, std::move(reviews));
        EXPECT_TRUE(opened) << (opened ? "" : qPrintable(opened.error().message()));
        replica = std::move(*opened);
        // Without approval the replica stays bound to no account.
        if (approve) {
            EXPECT_FALSE(waitFor(replica->approveAccount(account)));
        }
    }
    PhoneCloudReplica::Status status() { return waitFor(replica->status()); }
    void reopen()
    {
        // The old replica is closed before the folder is opened again, so the new one starts from
        // the files. References to the old object end here, and the review factory is not passed
        // on.
        replica.reset();
        auto opened = PhoneCloudReplica::open(path);
        ASSERT_TRUE(opened) << qPrintable(opened.error().message());
        replica = std::move(*opened);
    }
    QString file(const QString &name) const { return path + u'/' + name; }
};

// A stand-in for the merge review: settles every conflict by the choice under
// "all", as a user choosing the same side everywhere.
class WholeSideReview final : public PhoneCloudReviewMerge {
public:
    WholeSideReview(LibraryDocument local, LibraryDocument remote)
        : m_local(std::move(local))
        , m_remote(std::move(remote))
    { }
    const LibraryDocument &remote() const override { return m_remote; }
    PhoneCloudResult<LibraryDocument> resolved(const PhoneCloudReviewChoices &choices) const override
    {
        // A missing "all", or a value other than the two sides, falls through to the conflict
        // failure.
        const QString choice = choices.value(QStringLiteral("all"));
        if (choice == QStringLiteral("local"))
            return m_local;
        if (choice == QStringLiteral("remote"))
            return m_remote;
        return LibraryMergeFailure(LibrarySyncError::conflict);
    }

private:
    LibraryDocument m_local;
    LibraryDocument m_remote;
};

inline PhoneCloudReviewFactory wholeSideReviews()
{
    return [](const LibraryDocument &, const LibraryDocument &local,
               const LibraryDocument &remote) -> PhoneCloudResult<std::shared_ptr<const PhoneCloudReviewMerge>> {
        // Ignores the common base, since a whole side is chosen, and copies both documents so that
        // the review does not depend on the references passed in.
        return std::shared_ptr<const PhoneCloudReviewMerge>(std::make_shared<WholeSideReview>(local, remote));
    };
}

} // namespace sleevebox::samples
