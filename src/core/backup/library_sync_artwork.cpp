/*
 * Splits a backup into a document without images and a map from items to image hashes, and joins
 * the two again. extract() moves each image into a table keyed by its digest, so equal bytes are
 * held once. restore() first runs validate(), which checks the map against the document and then
 * loads the absent blobs into the cache, and puts the images back from that cache. encode() and
 * decode() carry the map itself as JSON. Blobs in the folder are files named by hash, and one that
 * is not there yet gives a waiting error rather than an invalid one.
 */
#include "core/backup/library_sync_artwork.h"

#include "core/backup/archive_input.h"
#include "core/store/bounded_file.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr auto invalid = LibrarySyncError::invalid;

// These ids become part of the photo keys, which are compared as plain text. Changing the case or
// the braces would make validate() refuse maps written before.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The prefix keeps the three lists apart in the one photo map: the same id among the records and
// the sales gives an "owned:" and a "sold:" key. Covers need no prefix, having a map for each
// list.
QString ownedKey(const RecordItem &record)
{
    return u"owned:"_s + idText(record.id());
}

QString wantedKey(const WantedRelease &entry)
{
    return u"wanted:"_s + idText(entry.id);
}

QString soldKey(const SoldRecord &entry)
{
    return u"sold:"_s + idText(entry.id());
}

// The writer must have failed, as its error is dereferenced unchecked.
CollectionBackupFailure codingFailure(const JsonWriter &writer)
{
    return CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *writer.error());
}

} // namespace

QString LibrarySyncArtwork::digest(QByteArrayView bytes)
{
    return ArchiveFiles::blobHash(bytes);
}

// Works on copies of the backup's lists, so the backup keeps its images. The first failure makes
// the remaining items pass untouched and is returned before anything is set back.
Result<LibrarySyncArtwork::Extracted, CollectionBackupFailure> LibrarySyncArtwork::extract(
    const CollectionBackup &backup)
{
    LibrarySyncArtwork map;
    BlobTable blobs;
    // Inserting the same hash again changes nothing: a cover used by a record and by a cached
    // address gives two map entries but one blob.
    const auto store = [&](const QByteArray &bytes) {
        const QString hash = digest(bytes);
        blobs.insert(hash, bytes);
        return hash;
    };
    for (auto it = backup.cachedCovers().cbegin(); it != backup.cachedCovers().cend(); ++it)
        map.cached.insert(it.key(), store(it.value()));

    std::optional<CollectionBackupFailure> failure;
    const auto takeImages = [&](RecordItem &item, const QString &key, QMap<QUuid, QString> &covers,
                                const QUuid &id) {
        if (failure)
            return;
        if (!item.photos().isEmpty()) {
            try {
                // Reports a bad photo list by throwing, which is turned into `failure` because the
                // lambda itself returns nothing.
                RecordPhoto::validate(item.photos());
            } catch (const CodingError &error) {
                failure = error;
                return;
            }
            // Created with the first photo, so a library without photos leaves the optional empty,
            // and encode() passes it on as such.
            if (!map.photos)
                map.photos.emplace();
            QStringList hashes;
            for (const RecordPhoto &photo : item.photos()) {
                // The whole photo is stored as JSON, not its picture data alone, so two photos
                // share a blob only if everything encoded is equal. The hashes keep the order of
                // the photos.
                JsonWriter writer;
                photo.encode(writer);
                if (writer.error()) {
                    failure = codingFailure(writer);
                    return;
                }
                hashes.append(store(writer.takeBytes()));
            }
            map.photos->insert(key, hashes);
            item.setPhotos({});
        }
        if (item.customCoverData()) {
            covers.insert(id, store(*item.customCoverData()));
            item.setCustomCoverData(std::nullopt);
        }
    };

    LibraryDocument document = backup.document();
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records)
        takeImages(record, ownedKey(record), map.owned, record.id());
    QList<WantedRelease> wantlist = document.wantlist();
    for (WantedRelease &entry : wantlist)
        takeImages(entry.release, wantedKey(entry), map.wanted, entry.id);
    QList<SoldRecord> sales = document.sales();
    for (SoldRecord &entry : sales)
        takeImages(entry.record, soldKey(entry), map.sold, entry.id());
    if (failure)
        return *failure;
    document.setRecords(records);
    document.setWantlist(wantlist);
    document.setSales(sales);

    // The covers are passed as empty since `map.cached` now stands for them; validate() insists on
    // that. The creation time is kept for restore() to hand on.
    CollectionBackup stripped(document, {}, backup.createdAt());
    if (auto failed = stripped.validate())
        return *failed;
    return Extracted { std::move(stripped), std::move(map), std::move(blobs) };
}

// A hash shared by several items appears several times; validateBlobs() copes with the repeats.
QStringList LibrarySyncArtwork::referencedHashes() const
{
    QStringList hashes = cached.values();
    hashes += owned.values();
    hashes += wanted.values();
    hashes += sold.values();
    if (photos) {
        for (const QStringList &list : *photos)
            hashes += list;
    }
    return hashes;
}

// Checks the map against the document first, which reads no file, and turns to the blobs only when
// that holds. The document must carry no images itself, and each key or id in the map must belong
// to an item of the matching list.
Status<CollectionBackupFailure> LibrarySyncArtwork::validate(
    const CollectionBackup &stripped, const std::optional<QString> &folder, BlobTable &cache) const
{
    const LibraryDocument &document = stripped.document();
    QSet<QString> itemKeys;
    QSet<QUuid> ownedIds, wantedIds, soldIds;
    for (const RecordItem &record : document.records()) {
        itemKeys.insert(ownedKey(record));
        ownedIds.insert(record.id());
    }
    for (const WantedRelease &entry : document.wantlist()) {
        itemKeys.insert(wantedKey(entry));
        wantedIds.insert(entry.id);
    }
    for (const SoldRecord &entry : document.sales()) {
        itemKeys.insert(soldKey(entry));
        soldIds.insert(entry.id());
    }
    if (photos) {
        // A key such as "sold:" with an id found only among the records is refused here. An empty
        // list is refused as well, since extract() writes no key for an item without photos.
        for (auto it = photos->cbegin(); it != photos->cend(); ++it) {
            if (!itemKeys.contains(it.key()))
                return invalid;
        }
        for (const QStringList &list : *photos) {
            if (list.isEmpty())
                return invalid;
        }
    }
    if (!stripped.cachedCovers().isEmpty())
        return invalid;
    const auto holdsImages = [](const RecordItem &record) {
        return record.customCoverData().has_value() || !record.photos().isEmpty();
    };
    // An image left in the document would compete with the one the map names for the same item.
    if (std::any_of(document.records().begin(), document.records().end(), holdsImages)
        || std::any_of(document.wantlist().begin(), document.wantlist().end(),
            [&](const WantedRelease &entry) { return holdsImages(entry.release); })
        || std::any_of(document.sales().begin(), document.sales().end(),
            [&](const SoldRecord &entry) { return holdsImages(entry.record); }))
        return invalid;
    if (cached.size() > CollectionBackup::maximumCachedCovers)
        return invalid;
    for (auto it = cached.cbegin(); it != cached.cend(); ++it) {
        const QUrl url(it.key(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
            return invalid;
    }
    // Goes one way only: an id without an item is refused, while an item without a cover is fine.
    const auto allIn = [](const QMap<QUuid, QString> &map, const QSet<QUuid> &ids) {
        return std::all_of(map.keyBegin(), map.keyEnd(), [&](const QUuid &id) { return ids.contains(id); });
    };
    if (!allIn(owned, ownedIds) || !allIn(wanted, wantedIds) || !allIn(sold, soldIds))
        return invalid;
    return validateBlobs(folder, cache);
}

// Fills `cache` with the blobs it lacks and leaves them there for restore(). Without a folder the
// cache must already hold every hash. Entries passed in must be keyed by their digest, because
// only read() computes one.
Status<CollectionBackupFailure> LibrarySyncArtwork::validateBlobs(
    const std::optional<QString> &folder, BlobTable &cache) const
{
    const QStringList hashes = referencedHashes();
    const QSet<QString> distinct(hashes.begin(), hashes.end());
    for (const QString &hash : hashes) {
        // Also skips the repeats in `hashes`, as the first occurrence has put the blob in the
        // cache.
        if (cache.contains(hash))
            continue;
        if (!folder)
            return invalid;
        auto bytes = read(hash, *folder);
        if (!bytes)
            return bytes.error();
        cache.insert(hash, std::move(bytes).value());
    }
    // Covers the blobs the caller put in the cache too, which did not pass through the size limit
    // in read().
    for (const QString &hash : distinct) {
        const auto found = cache.constFind(hash);
        if (found == cache.constEnd() || found->size() > maximumBlobBytes)
            return invalid;
    }
    // Cached covers have a limit of their own on top of the general one, because here the use of a
    // blob is known and not just its hash.
    for (const QString &hash : cached) {
        if (cache.value(hash).size() > maximumCoverBlobBytes)
            return invalid;
    }
    return std::nullopt;
}

// The cache must outlive nothing but this call, yet it keeps the blobs read here, so a caller can
// pass it on to the next restore.
Result<CollectionBackup, CollectionBackupFailure> LibrarySyncArtwork::restore(
    const CollectionBackup &stripped, const std::optional<QString> &folder, BlobTable &cache) const
{
    if (auto failed = validate(stripped, folder, cache))
        return *failed;

    // Photos already decoded, by hash: a photo shared by five items is parsed and checked once and
    // then copied.
    QHash<QString, RecordPhoto> memo;
    std::optional<CollectionBackupFailure> failure;
    const auto putBack = [&](RecordItem &item, const QString &key, const QMap<QUuid, QString> &covers,
                             const QUuid &id) {
        if (failure)
            return;
        QList<RecordPhoto> restored;
        // An item without an entry gets an empty list and so ends up with no photos.
        const QStringList hashes = photos ? photos->value(key) : QStringList();
        try {
            for (const QString &hash : hashes) {
                const auto known = memo.constFind(hash);
                if (known != memo.constEnd()) {
                    restored.append(*known);
                    continue;
                }
                const auto blob = cache.constFind(hash);
                // The photo limit is tested before decoding, so an oversized blob is never parsed.
                if (blob == cache.constEnd() || blob->size() > maximumPhotoBlobBytes) {
                    failure = invalid;
                    return;
                }
                auto photo = decodeJson<RecordPhoto>(*blob);
                if (!photo) {
                    failure = photo.error();
                    return;
                }
                // Checked alone before it enters the memo, so that later items can take it from
                // there directly. The finished list is checked again below, as rules for the list
                // cannot be tested on one photo.
                RecordPhoto::validate({ *photo });
                memo.insert(hash, *photo);
                restored.append(*photo);
            }
            RecordPhoto::validate(restored);
        } catch (const CodingError &error) {
            failure = error;
            return;
        }
        item.setPhotos(restored);
        // An item without an entry keeps the empty cover that validate() has made sure of.
        const auto cover = covers.constFind(id);
        if (cover != covers.constEnd())
            item.setCustomCoverData(cache.value(*cover));
    };

    LibraryDocument document = stripped.document();
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records)
        putBack(record, ownedKey(record), owned, record.id());
    QList<WantedRelease> wantlist = document.wantlist();
    for (WantedRelease &entry : wantlist)
        putBack(entry.release, wantedKey(entry), wanted, entry.id);
    QList<SoldRecord> sales = document.sales();
    for (SoldRecord &entry : sales)
        putBack(entry.record, soldKey(entry), sold, entry.id());
    if (failure)
        return *failure;
    document.setRecords(records);
    document.setWantlist(wantlist);
    document.setSales(sales);

    CollectionBackup::Covers covers;
    for (auto it = cached.cbegin(); it != cached.cend(); ++it)
        covers.insert(it.key(), cache.value(it.value()));
    // Validated once more as a whole, because validate() above saw the document and the blobs only
    // separately.
    CollectionBackup backup(document, covers, stripped.createdAt());
    if (auto failed = backup.validate())
        return *failed;
    return backup;
}

// Tells three outcomes apart: waiting when the folder or the file does not exist, invalid when
// what is there cannot be the blob, and a file error for other trouble such as denied access.
Result<QByteArray, CollectionBackupFailure> LibrarySyncArtwork::read(const QString &hash, const QString &folder)
{
    // Comes first because the hash becomes part of the file name below.
    if (!ArchiveFiles::isBlobHash(hash))
        return invalid;
    struct stat info { };
    // lstat() does not follow links, so a link in place of the folder is seen as a link and
    // refused, even if it leads to a real folder.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        if (errno == ENOENT)
            return LibrarySyncError::waiting;
        return FileError::fromErrno(errno, folder);
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return invalid;
    const QString path = folder + u'/' + hash + u".sleeveboxart"_s;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return LibrarySyncError::waiting;
        return FileError::fromErrno(errno, path);
    }
    // Read no further than one chunk past the limit, also when the file grows meanwhile.
    auto bytes = BoundedFile::read(path, maximumBlobBytes, BoundedFile::Links::Refuse);
    if (!bytes) {
        // The file can change after the lstat() above: one that has vanished since counts as
        // waiting again, not as an error.
        switch (bytes.error().kind()) {
        case FileError::Kind::NotFound:
            return LibrarySyncError::waiting;
        case FileError::Kind::NotRegularFile:
        case FileError::Kind::TooLarge:
            return invalid;
        default:
            return bytes.error();
        }
    }
    // The name promises the content, so bytes with another digest are refused.
    if (digest(*bytes) != hash)
        return invalid;
    return std::move(bytes).value();
}

void LibrarySyncArtwork::encode(JsonWriter &writer) const
{
    const auto pairs = [&](QAnyStringView key, const QMap<QUuid, QString> &map) {
        // Sorted by the id's text, so the output follows the written form and equal maps give
        // equal bytes. Ids and hashes alternate in one flat array: two covers give id, hash, id,
        // hash.
        QList<std::pair<QString, QString>> sorted;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            sorted.append({ idText(it.key()), it.value() });
        std::sort(sorted.begin(), sorted.end());
        writer.key(key);
        writer.beginArray();
        for (const auto &[id, hash] : sorted) {
            writer.writeString(id);
            writer.writeString(hash);
        }
        writer.endArray();
    };
    // The keys are written in alphabetical order; keep a new one in its place if the order is to
    // hold.
    writer.beginObject();
    writer.field("cached", cached);
    pairs("owned", owned);
    writer.optionalField("photos", photos);
    pairs("sold", sold);
    pairs("wanted", wanted);
    writer.endObject();
}

// Checks the form only. Whether the ids belong to items and the hashes have blobs is left to
// validate(), which needs the document for it.
Result<LibrarySyncArtwork, CollectionBackupFailure> LibrarySyncArtwork::decode(const JsonValueReader &value)
{
    LibrarySyncArtwork map;
    // Set by the lambda below, which cannot return the error itself; the outcome is looked at
    // after all three lists.
    bool wellFormed = true;
    try {
        const JsonObjectReader object = value.toObject();
        map.cached = object.required<QMap<QString, QString>>("cached");
        map.photos = object.optional<QMap<QString, QStringList>>("photos");
        const auto pairs = [&](QAnyStringView key, QMap<QUuid, QString> &target) {
            const JsonArrayReader array = object.array(key);
            // An odd list or an id twice would leave a cover undefined.
            if (array.size() % 2 != 0) {
                wellFormed = false;
                return;
            }
            // Steps over id and hash together: in an array of four, elements 0 and 2 are ids, and
            // 1 and 3 their hashes.
            for (qsizetype i = 0; i < array.size(); i += 2) {
                const QUuid id = array.get<QUuid>(i);
                if (target.contains(id))
                    wellFormed = false;
                target.insert(id, array.get<QString>(i + 1));
            }
        };
        pairs("owned", map.owned);
        pairs("wanted", map.wanted);
        pairs("sold", map.sold);
    } catch (const CodingError &error) {
        return error;
    }
    if (!wellFormed)
        return invalid;
    return map;
}

} // namespace sleevebox
