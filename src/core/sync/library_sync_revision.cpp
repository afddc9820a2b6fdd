/*
 * Builds, checks, converts and serialises one library revision. preparing() and legacy() encode a
 * backup, fill the record through assembled() and pass it to checked(), so a new revision meets
 * the same rules as a stored one. Reading goes the other way: decode() takes the fields as they
 * stand, then decodedBackup() checks them and expands the bytes, checkArtwork() matches the
 * pictures, and validatedBackup() puts them back. A blob table is handed along these steps so that
 * what one gathers the next can use. Failures travel as returned results.
 */
#include "core/sync/library_sync_revision.h"

#include "core/sync/sync_history_compression.h"
#include "core/values/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

bool syncIdLess(const QUuid &a, const QUuid &b)
{
    // Orders by text, since QUuid's own operator< compares the variant and the fields and need not
    // agree with it.
    return Text::uuidString(a) < Text::uuidString(b);
}

void sortSyncIds(QList<QUuid> &ids)
{
    std::sort(ids.begin(), ids.end(), syncIdLess);
}

namespace {

LibrarySyncRevision assembled(qint64 version, const QUuid &id, QList<QUuid> parents, const QString &device,
    QByteArray backup, Timestamp createdAt)
{
    LibrarySyncRevision revision;
    revision.version = version;
    revision.id = id;
    // hasSameContent() compares parents as ordered lists, so sorting here makes the order in which
    // a caller passed them irrelevant. decode() does not sort.
    sortSyncIds(parents);
    revision.parents = std::move(parents);
    // Cut to the length decodedBackup() accepts, so a long device name does not fail the check; an
    // empty one still does.
    revision.device = Text::firstCharacters(device, LibrarySyncRevision::maximumDeviceCharacters);
    revision.createdAt = createdAt;
    revision.backup = std::move(backup);
    return revision;
}

Result<LibrarySyncRevision, CollectionBackupFailure> checked(LibrarySyncRevision revision)
{
    LibrarySyncRevision::BlobTable cache;
    auto stored = revision.validateStored(cache);
    if (!stored)
        return stored.error();
    return revision;
}

} // namespace

Result<LibrarySyncRevision, CollectionBackupFailure> LibrarySyncRevision::preparing(const QUuid &id,
    const QList<QUuid> &parents, const QString &device, const CollectionBackup &backup, Timestamp createdAt)
{
    auto extracted = LibrarySyncArtwork::extract(backup);
    if (!extracted)
        return extracted.error();
    auto encoded = extracted->backup.encoded(CollectionBackupFormat::json);
    if (!encoded)
        return encoded.error();
    LibrarySyncRevision revision
        = assembled(preparedVersion, id, parents, device, std::move(encoded.value()), createdAt);
    // Both must be set before checked(): layout 2 without a map, or with neither folder nor
    // prepared blobs, is invalid.
    revision.artwork = std::move(extracted->references);
    revision.preparedArtwork = std::move(extracted->blobs);
    return checked(std::move(revision));
}

Result<LibrarySyncRevision, CollectionBackupFailure> LibrarySyncRevision::legacy(const QUuid &id,
    const QList<QUuid> &parents, const QString &device, const CollectionBackup &backup, Timestamp createdAt)
{
    auto encoded = backup.encoded(CollectionBackupFormat::json);
    if (!encoded)
        return encoded.error();
    return checked(assembled(1, id, parents, device, std::move(encoded.value()), createdAt));
}

Result<QByteArray, CollectionBackupFailure> LibrarySyncRevision::expandedBackup(qint64 budget) const
{
    // The stored size belongs to layout 3 and to no other. Layout 3 without it, or layout 2 with
    // it, falls through to invalid. The budget applies to expansion; uncompressed bytes are
    // returned whatever their size.
    if (version == compressedVersion && expandedBackupBytes) {
        auto expanded = SyncHistoryCompression::decode(backup, *expandedBackupBytes, budget);
        if (!expanded)
            return expanded.error();
        return std::move(expanded.value());
    }
    if ((version == 1 || version == preparedVersion) && !expandedBackupBytes)
        return backup;
    return LibrarySyncError::invalid;
}

Result<CollectionBackup, CollectionBackupFailure> LibrarySyncRevision::decodedBackup(qint64 budget) const
{
    // The cheap field checks come before expandedBackup(), so a malformed record costs no
    // decompression. A revision may have no parents, but not itself, a repeated id or more than
    // 100 of them.
    if (version < 1 || version > compressedVersion || parents.size() > maximumParents || parents.contains(id))
        return LibrarySyncError::invalid;
    if (QSet<QUuid>(parents.begin(), parents.end()).size() != parents.size())
        return LibrarySyncError::invalid;
    const qsizetype characters = Text::characterCount(device);
    if (characters < 1 || characters > maximumDeviceCharacters)
        return LibrarySyncError::invalid;
    if (version == 1 && artwork)
        return LibrarySyncError::invalid;
    auto bytes = expandedBackup(budget);
    if (!bytes)
        return bytes.error();
    return CollectionBackup::decode(std::move(bytes.value()), u"json");
}

Status<CollectionBackupFailure> LibrarySyncRevision::checkArtwork(const CollectionBackup &decoded, BlobTable &cache) const
{
    // Layout 3 may stand without a map and then has nothing to match; layout 2 without one reaches
    // the error below.
    if (version == 1 || (version == compressedVersion && !artwork))
        return std::nullopt;
    if (!artwork || (!artworkFolder && !preparedArtwork))
        return LibrarySyncError::invalid;
    if (preparedArtwork) {
        // A freshly prepared revision may have no folder, so the table is how its blobs reach
        // validate().
        for (auto blob = preparedArtwork->cbegin(); blob != preparedArtwork->cend(); ++blob)
            cache.insert(blob.key(), blob.value());
    }
    return artwork->validate(decoded, artworkFolder, cache);
}

Result<CollectionBackup, CollectionBackupFailure> LibrarySyncRevision::validateStored(BlobTable &cache) const
{
    auto decoded = decodedBackup();
    if (!decoded)
        return decoded;
    if (auto failure = checkArtwork(*decoded, cache))
        return *failure;
    return decoded;
}

Result<CollectionBackup, CollectionBackupFailure> LibrarySyncRevision::validatedBackup() const
{
    BlobTable cache;
    auto stored = validateStored(cache);
    // Without a map the stored backup is already complete. With one, restore() gets the table that
    // validateStored() worked with.
    if (!stored || !artwork)
        return stored;
    return artwork->restore(*stored, artworkFolder, cache);
}

LibrarySyncRevision LibrarySyncRevision::summarizing(const LibraryDocument &document) const
{
    LibrarySyncRevision copy = *this;
    copy.summary = u"%1 owned; %2 wanted; %3 sales; %4 loans"_s.arg(document.records().size())
                       .arg(document.wantlist().size())
                       .arg(document.sales().size())
                       .arg(document.loans().size());
    return copy;
}

Result<LibrarySyncRevision::Storage, CollectionBackupFailure> LibrarySyncRevision::storageRevision() const
{
    // Prepared blobs mean the record is already in publishable form. Otherwise the pictures are
    // restored and extracted again, which turns layout 1 or 3 into layout 2 while id, parents,
    // device and creation time are carried over.
    if (preparedArtwork)
        return Storage { *this, *preparedArtwork };
    auto restored = validatedBackup();
    if (!restored)
        return restored.error();
    auto extracted = LibrarySyncArtwork::extract(*restored);
    if (!extracted)
        return extracted.error();
    auto encoded = extracted->backup.encoded(CollectionBackupFormat::json);
    if (!encoded)
        return encoded.error();
    LibrarySyncRevision revision
        = assembled(preparedVersion, id, parents, device, std::move(encoded.value()), createdAt);
    revision.artwork = std::move(extracted->references);
    return Storage { std::move(revision), std::move(extracted->blobs) };
}

Result<bool, CollectionBackupFailure> LibrarySyncRevision::hasSameContent(const LibrarySyncRevision &other) const
{
    // version is not compared, so an archived layout 3 copy can equal the layout 2 revision it
    // came from. These fields go first because expanding two backups is costly; a failed expansion
    // is returned as an error, not as a difference.
    if (id != other.id || parents != other.parents || device != other.device || createdAt != other.createdAt
        || artwork != other.artwork)
        return false;
    auto mine = expandedBackup();
    if (!mine)
        return mine.error();
    auto theirs = other.expandedBackup();
    if (!theirs)
        return theirs.error();
    return *mine == *theirs;
}

void LibrarySyncRevision::encode(JsonWriter &writer) const
{
    writer.beginObject();
    // The keys are written in alphabetical order by hand, so a new one has to be slotted in by
    // name.
    if (artwork) {
        writer.key("artwork");
        artwork->encode(writer);
    }
    writer.key("backup");
    writer.writeBinary(backup);
    writer.field("createdAt", createdAt);
    writer.field("device", device);
    writer.optionalField("expandedBackupBytes", expandedBackupBytes);
    writer.field("id", id);
    writer.field("parents", parents);
    writer.field("version", version);
    writer.endObject();
}

QByteArray LibrarySyncRevision::encoded() const
{
    JsonWriter writer;
    encode(writer);
    return writer.takeBytes();
}

Result<LibrarySyncRevision, CollectionBackupFailure> LibrarySyncRevision::decode(const JsonValueReader &value)
{
    LibrarySyncRevision revision;
    // The JSON readers report a missing key or wrong type by throwing CodingError, which stops
    // here and becomes a returned failure.
    try {
        const JsonObjectReader object = value.toObject();
        revision.version = object.required<qint64>("version");
        revision.id = object.required<QUuid>("id");
        revision.parents = object.required<QList<QUuid>>("parents");
        revision.device = object.required<QString>("device");
        revision.createdAt = Timestamp(object.required<double>("createdAt"));
        revision.backup = object.required<QByteArray>("backup");
        revision.expandedBackupBytes = object.optional<qint64>("expandedBackupBytes");
        if (const auto map = object.find("artwork"); map && !map->isNull()) {
            auto artwork = LibrarySyncArtwork::decode(*map);
            if (!artwork)
                return artwork.error();
            revision.artwork = std::move(artwork.value());
        }
    } catch (const CodingError &error) {
        return error;
    }
    return revision;
}

Result<LibrarySyncRevision, CollectionBackupFailure> LibrarySyncRevision::decode(const QByteArray &bytes)
{
    auto decoded = decodeJsonWith(bytes, [](const JsonValueReader &value) { return decode(value); });
    if (!decoded)
        return decoded.error();
    return std::move(decoded.value());
}

} // namespace sleevebox
