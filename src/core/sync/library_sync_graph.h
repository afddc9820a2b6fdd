#pragma once

#include "core/base/result.h"
#include "core/sync/library_sync_failure.h"
#include "core/sync/library_sync_revision.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The history of a sync folder as a graph: every revision points to its
// parents. Built only from a complete, acyclic set of at most 10,000
// revisions; answers which revisions are current and where two branched.
class LibrarySyncGraph {
public:
    static constexpr qsizetype maximumRevisions = 10'000;
    static constexpr qsizetype maximumMergedHeads = 100;
    static inline const QString automaticMergeDevice = QStringLiteral("Automatic merge");

    // An empty graph.
    LibrarySyncGraph() = default;
    // `limit` above 10,000 revisions, `invalid` for an id twice, `waiting` for
    // a parent not among them (its file has not arrived), `invalid` for a cycle.
    static Result<LibrarySyncGraph, LibrarySyncError> make(
        const QList<LibrarySyncRevision> &revisions, std::optional<qint64> storedBytes = std::nullopt);

    const QHash<QUuid, LibrarySyncRevision> &revisions() const { return m_revisions; }
    // Revisions no revision names as a parent, ascending by id text.
    const QList<LibrarySyncRevision> &heads() const { return m_heads; }
    std::optional<qint64> storedBytes() const { return m_storedBytes; }

    // The id itself and every id reachable through parents.
    QSet<QUuid> ancestors(const QUuid &id) const;
    // The one lowest common ancestor; nothing when there is none, several, or no ids.
    std::optional<LibrarySyncRevision> commonAncestor(const QList<QUuid> &ids) const;
    std::optional<LibrarySyncRevision> commonAncestor(const QUuid &a, const QUuid &b) const
    {
        return commonAncestor(QList<QUuid> { a, b });
    }

    // All heads joined into one prepared revision whose id derives from the
    // head ids and the merged backup; nothing with fewer than two heads.
    // Reads artwork blobs, writes nothing.
    Result<std::optional<LibrarySyncRevision>, LibrarySyncFailure> automaticMerge() const;

    // The derived id: a version-8 UUID from SHA-256 of the seed text and the
    // encoded merged backup.
    static QUuid mergeID(const QList<QUuid> &headIDs, QByteArrayView encodedBackup);

private:
    QHash<QUuid, LibrarySyncRevision> m_revisions;
    QList<LibrarySyncRevision> m_heads;
    std::optional<qint64> m_storedBytes;
};

} // namespace sleevebox
