#pragma once

#include "core/backup/collection_backup.h"
#include "core/base/result.h"
#include "core/sync/library_sync_revision.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The root file that stands for one history archive: which revisions the
// archive holds, in its order, and the archive's SHA-256 and length. Its id is
// the first 16 bytes of that digest, so the marker names exactly one archive.
struct SyncArchiveMarker {
    static inline const QString archiveKind = QStringLiteral("archive");
    static constexpr qsizetype maximumRevisions = 100;
    static constexpr qint64 maximumArchiveBytes = 33'554'432;

    QString kind = archiveKind;
    qint64 version = 1;
    QUuid id;
    QList<QUuid> revisions;
    QString hash;
    qint64 bytes = 0;

    // The marker of `archive` holding `revisions`; not validated.
    static SyncArchiveMarker describing(const QList<QUuid> &revisions, QByteArrayView archive);

    // `invalid` at the first broken rule: kind and version, 1 to 100 distinct
    // revisions not including the id, 1 to 32 MiB, a lower-case hex digest.
    std::optional<LibrarySyncError> validate() const;

    // All six keys sorted; decoding needs all six and checks only types.
    QByteArray encoded() const;
    static Result<SyncArchiveMarker, CollectionBackupFailure> decode(const QByteArray &bytes);

    friend bool operator==(const SyncArchiveMarker &, const SyncArchiveMarker &) = default;
};

namespace SyncHistoryArchive {

// The archive file: one JSON array of revisions, keys sorted.
QByteArray encode(const QList<LibrarySyncRevision> &revisions);
// Types only: what each element holds is checked by the folder reader.
Result<QList<LibrarySyncRevision>, CollectionBackupFailure> decode(const QByteArray &bytes);

} // namespace SyncHistoryArchive

} // namespace sleevebox
