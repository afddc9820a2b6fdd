/*
 * Builds, checks and codes the marker of a history archive, and codes the archive itself as a JSON
 * array of revisions. A marker is computed from the finished archive bytes, so the archive has to
 * be encoded first and stored unchanged: a different byte gives another digest and another id.
 * Decoding yields typed values without applying the marker's rules, which is why validate is a
 * separate step for the caller.
 */
#include "core/sync/sync_history_archive.h"

#include <QCryptographicHash>
#include <QSet>

namespace sleevebox {

SyncArchiveMarker SyncArchiveMarker::describing(const QList<QUuid> &revisions, QByteArrayView archive)
{
    const QByteArray digest = QCryptographicHash::hash(archive, QCryptographicHash::Sha256);
    SyncArchiveMarker marker;
    // The first 16 of the digest's 32 bytes are taken as they are, so equal archive bytes give
    // equal ids.
    marker.id = QUuid::fromRfc4122(digest.left(16));
    marker.revisions = revisions;
    marker.hash = QString::fromLatin1(digest.toHex());
    marker.bytes = archive.size();
    return marker;
}

std::optional<LibrarySyncError> SyncArchiveMarker::validate() const
{
    if (kind != archiveKind || version != 1 || revisions.isEmpty() || revisions.size() > maximumRevisions)
        return LibrarySyncError::invalid;
    // The set drops repeats: three revisions with one of them doubled give a set of 2 against a
    // list of 3 and are refused.
    if (QSet<QUuid>(revisions.begin(), revisions.end()).size() != revisions.size() || revisions.contains(id))
        return LibrarySyncError::invalid;
    if (bytes < 1 || bytes > maximumArchiveBytes || hash.size() != 64)
        return LibrarySyncError::invalid;
    // Upper-case hex is refused because describing writes lower case, which leaves one spelling
    // for each digest.
    for (const QChar c : hash) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return LibrarySyncError::invalid;
    }
    return std::nullopt;
}

QByteArray SyncArchiveMarker::encoded() const
{
    JsonWriter writer;
    writer.beginObject();
    // The fields are written in alphabetical order, so a new one belongs at its sorted place.
    writer.field("bytes", bytes);
    writer.field("hash", hash);
    writer.field("id", id);
    writer.field("kind", kind);
    writer.field("revisions", revisions);
    writer.field("version", version);
    writer.endObject();
    return writer.takeBytes();
}

Result<SyncArchiveMarker, CollectionBackupFailure> SyncArchiveMarker::decode(const QByteArray &bytes)
{
    auto decoded = decodeJsonWith(bytes, [](const JsonValueReader &value) {
        const JsonObjectReader object = value.toObject();
        SyncArchiveMarker marker;
        marker.kind = object.required<QString>("kind");
        marker.version = object.required<qint64>("version");
        marker.id = object.required<QUuid>("id");
        marker.revisions = object.required<QList<QUuid>>("revisions");
        marker.hash = object.required<QString>("hash");
        marker.bytes = object.required<qint64>("bytes");
        return marker;
    });
    if (!decoded)
        return decoded.error();
    return std::move(decoded.value());
}

namespace SyncHistoryArchive {

QByteArray encode(const QList<LibrarySyncRevision> &revisions)
{
    JsonWriter writer;
    writer.beginArray();
    for (const LibrarySyncRevision &revision : revisions)
        revision.encode(writer);
    writer.endArray();
    return writer.takeBytes();
}

Result<QList<LibrarySyncRevision>, CollectionBackupFailure> decode(const QByteArray &bytes)
{
    using Decoded = Result<QList<LibrarySyncRevision>, CollectionBackupFailure>;
    auto decoded = decodeJsonWith(bytes, [](const JsonValueReader &value) -> Decoded {
        const JsonArrayReader array = value.toArray();
        QList<LibrarySyncRevision> revisions;
        revisions.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The first revision that fails ends the loop with its own error, so no partial list
            // is handed out.
            auto revision = LibrarySyncRevision::decode(array.at(i));
            if (!revision)
                return revision.error();
            revisions.append(std::move(revision.value()));
        }
        return revisions;
    });
    if (!decoded)
        return decoded.error();
    return std::move(decoded.value());
}

} // namespace SyncHistoryArchive

} // namespace sleevebox
