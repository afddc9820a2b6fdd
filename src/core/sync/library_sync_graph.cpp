/*
 * Turns a flat list of revisions into a checked parent graph, then answers ancestry questions on
 * it and joins diverged heads. The build step fills the revision table and the sorted head list,
 * and the other methods only read them. Merging takes the heads in their sorted order, restores
 * their backups, looks up the common ancestor when the documents differ, and folds the documents
 * together. The merged backup is encoded before the new revision is prepared, because the id is
 * hashed from those bytes.
 */
#include "core/sync/library_sync_graph.h"

#include "core/values/text.h"

#include <QCryptographicHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

Result<LibrarySyncGraph, LibrarySyncError> LibrarySyncGraph::make(
    const QList<LibrarySyncRevision> &revisions, std::optional<qint64> storedBytes)
{
    if (revisions.size() > maximumRevisions)
        return LibrarySyncError::limit;
    LibrarySyncGraph graph;
    graph.m_revisions.reserve(revisions.size());
    for (const LibrarySyncRevision &revision : revisions) {
        // Checked before inserting, since a QHash insert would silently replace the first revision
        // with the same id.
        if (graph.m_revisions.contains(revision.id))
            return LibrarySyncError::invalid;
        graph.m_revisions.insert(revision.id, revision);
    }
    QSet<QUuid> named;
    QHash<QUuid, QList<QUuid>> children;
    QHash<QUuid, qsizetype> pending;
    for (const LibrarySyncRevision &revision : revisions) {
        for (const QUuid &parent : revision.parents) {
            if (!graph.m_revisions.contains(parent))
                return LibrarySyncError::waiting;
            named.insert(parent);
            children[parent].append(revision.id);
        }
        // Counts parent entries, not distinct parents. A parent listed twice also adds the child
        // twice to `children`, so the count still reaches zero.
        pending.insert(revision.id, revision.parents.size());
    }
    // Topological count: revisions on or behind a cycle are never reached.
    QList<QUuid> queue;
    queue.reserve(revisions.size());
    for (const LibrarySyncRevision &revision : revisions) {
        if (revision.parents.isEmpty())
            queue.append(revision.id);
    }
    // Walks by index because the queue grows inside the loop. With A the parent of B and C, and
    // both parents of D, D starts at 2, drops to 1 after B and is queued after C.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        for (const QUuid &child : children.value(queue[i])) {
            if (--pending[child] == 0)
                queue.append(child);
        }
    }
    if (queue.size() != revisions.size())
        return LibrarySyncError::invalid;
    for (const LibrarySyncRevision &revision : revisions) {
        if (!named.contains(revision.id))
            graph.m_heads.append(revision);
    }
    // The order must not depend on the order of the input: the merge folds heads in this order and
    // `mergeID` hashes their ids in it.
    std::sort(graph.m_heads.begin(), graph.m_heads.end(),
        [](const LibrarySyncRevision &a, const LibrarySyncRevision &b) { return syncIdLess(a.id, b.id); });
    graph.m_storedBytes = storedBytes;
    return graph;
}

// An id outside the graph yields a set holding just that id, as it has no parents to follow.
QSet<QUuid> LibrarySyncGraph::ancestors(const QUuid &id) const
{
    QSet<QUuid> result;
    QList<QUuid> stack { id };
    while (!stack.isEmpty()) {
        const QUuid next = stack.takeLast();
        if (result.size() > m_revisions.size())
            break;
        if (result.contains(next))
            continue;
        result.insert(next);
        if (const auto it = m_revisions.constFind(next); it != m_revisions.cend())
            stack.append(it->parents);
    }
    return result;
}

std::optional<LibrarySyncRevision> LibrarySyncGraph::commonAncestor(const QList<QUuid> &ids) const
{
    if (ids.isEmpty())
        return std::nullopt;
    QSet<QUuid> common = ancestors(ids.first());
    for (qsizetype i = 1; i < ids.size(); ++i)
        common.intersect(ancestors(ids[i]));
    // `common` contains the parents of its members too, so a member that is nobody's direct parent
    // here has no common descendant. If B has parent A, and C and D both have parent B, the common
    // set of C and D is {A, B}, `parents` is {A} and B remains.
    QSet<QUuid> parents;
    for (const QUuid &member : std::as_const(common)) {
        if (const auto it = m_revisions.constFind(member); it != m_revisions.cend())
            parents.unite(QSet<QUuid>(it->parents.begin(), it->parents.end()));
    }
    std::optional<QUuid> lowest;
    for (const QUuid &member : std::as_const(common)) {
        if (parents.contains(member))
            continue;
        if (lowest)
            return std::nullopt;
        lowest = member;
    }
    // An unknown id asked about alone is its own lowest candidate, so it must still be looked up
    // in the graph.
    if (!lowest || !m_revisions.contains(*lowest))
        return std::nullopt;
    return m_revisions.value(*lowest);
}

QUuid LibrarySyncGraph::mergeID(const QList<QUuid> &headIDs, QByteArrayView encodedBackup)
{
    QStringList lines { u"ZQ8-Sleevebox-Automatic-Merge-v1"_s };
    for (const QUuid &id : headIDs)
        lines.append(Text::uuidString(id));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(lines.join(u'\n').toUtf8());
    hash.addData(encodedBackup);
    QByteArray bytes = hash.result().left(16);
    // Sets the version nibble to 8 and, two bytes on, the top two bits to the RFC variant 10; the
    // other bits stay from the hash. For example 0x5c becomes 0x8c here, and 0xff becomes 0xbf
    // there.
    bytes[6] = char((quint8(bytes[6]) & 0x0f) | 0x80);
    bytes[8] = char((quint8(bytes[8]) & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

namespace {

// The complete backup of a head or the base, blobs read through `cache`.
Result<CollectionBackup, CollectionBackupFailure> completeBackup(
    const LibrarySyncRevision &revision, LibrarySyncRevision::BlobTable &cache)
{
    // A failed validation, a version below 2 or a revision without artwork is returned as it
    // stands; otherwise the covers are restored from blobs.
    auto stored = revision.validateStored(cache);
    if (!stored || revision.version < 2 || !revision.artwork)
        return stored;
    return revision.artwork->restore(*stored, revision.artworkFolder, cache);
}

} // namespace

Result<std::optional<LibrarySyncRevision>, LibrarySyncFailure> LibrarySyncGraph::automaticMerge() const
{
    if (m_heads.size() < 2)
        return std::optional<LibrarySyncRevision>();
    if (m_heads.size() > maximumMergedHeads)
        return LibrarySyncFailure(LibrarySyncError::limit);
    LibrarySyncRevision::BlobTable cache;
    QList<CollectionBackup> backups;
    QList<QUuid> headIDs;
    for (const LibrarySyncRevision &head : m_heads) {
        auto backup = completeBackup(head, cache);
        if (!backup)
            return LibrarySyncFailure(backup.error());
        backups.append(std::move(backup.value()));
        headIDs.append(head.id);
    }
    LibraryDocument merged = backups.first().document();
    // Heads with equal documents need no base, so they can be joined even where no single lowest
    // common ancestor exists.
    const bool allEqual = std::all_of(backups.cbegin(), backups.cend(),
        [&merged](const CollectionBackup &backup) { return backup.document() == merged; });
    if (!allEqual) {
        const auto base = commonAncestor(headIDs);
        if (!base)
            return LibrarySyncFailure(LibrarySyncError::conflict);
        auto baseBackup = completeBackup(*base, cache);
        if (!baseBackup)
            return LibrarySyncFailure(baseBackup.error());
        // Each step compares against the same base while `merged` carries the result so far: with
        // three heads, the second is merged into the first, then the third into that result. The
        // first failing step ends the whole merge.
        for (qsizetype i = 1; i < backups.size(); ++i) {
            auto step = LibraryMerge::merge(baseBackup->document(), merged, backups[i].document(), {});
            if (!step)
                return LibrarySyncFailure(step.error());
            merged = std::move(step.value());
        }
    }
    // For a cover key held by several heads, the one first in head order is kept. The time is the
    // newest head's, not the clock's, so repeating the merge on the same heads does not change it.
    CollectionBackup::Covers covers;
    Timestamp newest = m_heads.first().createdAt;
    for (qsizetype i = 0; i < backups.size(); ++i) {
        const auto &cached = backups[i].cachedCovers();
        for (auto it = cached.cbegin(); it != cached.cend(); ++it) {
            if (!covers.contains(it.key()))
                covers.insert(it.key(), it.value());
        }
        newest = std::max(newest, m_heads[i].createdAt);
    }
    const CollectionBackup backup(merged, covers, newest);
    // `validate` returns a failure when there is one, so an empty result means the merged backup
    // passed.
    if (auto failure = backup.validate())
        return LibrarySyncFailure(*failure);
    const auto encoded = backup.encoded(CollectionBackupFormat::json);
    if (!encoded)
        return LibrarySyncFailure(encoded.error());
    // All heads become parents, so in a graph that includes this revision they no longer count as
    // heads.
    auto revision
        = LibrarySyncRevision::preparing(mergeID(headIDs, *encoded), headIDs, automaticMergeDevice, backup, newest);
    if (!revision)
        return LibrarySyncFailure(revision.error());
    return std::optional<LibrarySyncRevision>(std::move(revision.value()));
}

} // namespace sleevebox
