#include "core/replica/phone_cloud_snapshot.h"

#include "core/backup/archive_input.h"
#include "core/backup/library_sync_artwork.h"
#include "core/base/in_pieces.h"
#include "core/store/atomic_file.h"
#include "core/store/file_digest.h"
#include "core/store/resumable_digest.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QMap>

#include <algorithm>
#include <array>
#include <cstring>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QUuid PhoneCloudSnapshot::locationsID = QUuid(u"5828DE81-297D-45D4-945C-7824645777F9"_s);

// Copies are the bulk of a library and share their data while unchanged, so
// sharing proves an entry still holds; any other list is taken whole while
// the document still shares it, and made again once it changed. The document
// is the one the entries were made of (shared, never copied), and valid; the
// entries are the manifest's, the copies' first, place for place.
struct PhoneCloudSnapshot::EntryCache::Data {
    LibraryDocument document;
    QList<Entry> entries;
    // The manifest of the entries and where each entry's bytes start in it,
    // one more past the last as if a comma followed: the next manifest copies
    // the unchanged entries' bytes from it. Empty when not known.
    QByteArray manifestBytes;
    std::vector<qint32> starts;
    // The digest's states after each whole step of the manifest's bytes: the
    // next head is digested on from the last step both manifests begin with.
    std::vector<std::shared_ptr<const ResumableDigest>> digestSteps;
    // False for the empty cache, which holds no document.
    bool made = false;
};

PhoneCloudSnapshot::EntryCache::EntryCache()
    : d(std::make_shared<const Data>())
{ }

qsizetype PhoneCloudSnapshot::EntryCache::size() const
{
    return d->document.records().size();
}

namespace {

using Kind = PhoneCloudSnapshot::Entry::Kind;

constexpr std::array<QStringView, 11> kindTexts = {
    u"record",
    u"wanted",
    u"sale",
    u"loan",
    u"smartCollection",
    u"savedBox",
    u"batch",
    u"address",
    u"inventoryCheck",
    u"mobileReceipt",
    u"locations",
};

// The images of one entry, keyed by hash. Each entry is written or read on
// one thread by one writer or reader (entries on several threads at once), so
// the hook needs no lock.
using AssetCollector = QMap<QString, QByteArray>;

// The reader's hooks can only throw CodingError: a check of our own that fails
// inside one is kept here and reported instead of the error that stopped the
// reading.
struct HookFailure {
    std::optional<PhoneCloudFailure> failure;
    CodingError stop(PhoneCloudError error)
    {
        failure = error;
        return CodingError(CodingError::Kind::dataCorrupted, QString(), errorDescription(error));
    }
};

PhoneCloudFailure validationFailure(const LibraryValidationError &error)
{
    return StoreError(error);
}

void encodeAsset(JsonWriter &writer, const PhoneCloudSnapshot::Asset &asset)
{
    writer.beginObject();
    writer.field("bytes", asset.bytes);
    writer.field("hash", asset.hash);
    writer.endObject();
}

void encodeEntry(JsonWriter &writer, const PhoneCloudSnapshot::Entry &entry)
{
    writer.beginObject();
    writer.key("assets");
    writer.beginArray();
    for (const PhoneCloudSnapshot::Asset &asset : entry.assets)
        encodeAsset(writer, asset);
    writer.endArray();
    const std::array<char, 64> hash = entry.hash.spelled();
    writer.field("hash", QLatin1StringView(hash.data(), qsizetype(hash.size())));
    writer.field("id", entry.id);
    writer.field("kind", PhoneCloudSnapshot::kindText(entry.kind));
    writer.endObject();
}

PhoneCloudSnapshot::Asset decodeAsset(const JsonObjectReader &reader)
{
    return { reader.required<QString>("hash"), reader.required<qint64>("bytes") };
}

// `validHash` turns false on a hash that is not one.
PhoneCloudSnapshot::Entry decodeEntry(const JsonObjectReader &reader, bool &validHash)
{
    PhoneCloudSnapshot::Entry entry;
    entry.kind = reader.requiredEnum("kind", [](QStringView text) { return PhoneCloudSnapshot::kindFromText(text); });
    entry.id = reader.required<QUuid>("id");
    const std::optional<PhoneCloudSnapshot::Hash> hash
        = PhoneCloudSnapshot::Hash::fromText(reader.required<QString>("hash"));
    validHash = validHash && hash;
    entry.hash = hash.value_or(PhoneCloudSnapshot::Hash());
    for (const JsonValueReader &asset : reader.required<JsonArrayReader>("assets").toList<JsonValueReader>())
        entry.assets.append(decodeAsset(asset.toObject()));
    return entry;
}

// The per-item lists of a document, in snapshot order.
struct Lists {
    QList<RecordItem> records;
    QList<WantedRelease> wantlist;
    QList<SoldRecord> sales;
    QList<RecordLoan> loans;
    QList<SmartCollection> smartCollections;
    QList<SavedBox> savedBoxes;
    QList<CollectionBatch> batches;
    QList<BoxAddress> addresses;
    QList<BoxInventoryCheck> checks;
    QList<MobileMutationReceipt> receipts;
    QStringList locations;
};

// Decodes one entry's item into its list and gives its identifier.
QUuid decodeItem(Kind kind, const JsonValueReader &root, Lists &lists)
{
    switch (kind) {
    case Kind::record:
        lists.records.append(RecordItem::decode(root.toObject()));
        return lists.records.constLast().id();
    case Kind::wanted:
        lists.wantlist.append(WantedRelease::decode(root.toObject()));
        return lists.wantlist.constLast().id;
    case Kind::sale:
        lists.sales.append(SoldRecord::decode(root.toObject()));
        return lists.sales.constLast().id();
    case Kind::loan:
        lists.loans.append(RecordLoan::decode(root.toObject()));
        return lists.loans.constLast().id;
    case Kind::smartCollection:
        lists.smartCollections.append(SmartCollection::decode(root.toObject()));
        return lists.smartCollections.constLast().id;
    case Kind::savedBox:
        lists.savedBoxes.append(SavedBox::decode(root.toObject()));
        return lists.savedBoxes.constLast().id;
    case Kind::batch:
        lists.batches.append(CollectionBatch::decode(root.toObject()));
        return lists.batches.constLast().id;
    case Kind::address:
        lists.addresses.append(BoxAddress::decode(root.toObject()));
        return lists.addresses.constLast().id();
    case Kind::inventoryCheck:
        lists.checks.append(BoxInventoryCheck::decode(root.toObject()));
        return lists.checks.constLast().id;
    case Kind::mobileReceipt:
        lists.receipts.append(MobileMutationReceipt::decode(root.toObject()));
        return lists.receipts.constLast().operationID;
    case Kind::locations:
        lists.locations = root.as<QList<QString>>();
        return PhoneCloudSnapshot::locationsID;
    }
    return {};
}

using CacheData = PhoneCloudSnapshot::EntryCache::Data;

// The entry the cache holds for a copy at a place of the new list. While no
// copy came, went or moved, a copy is compared only with the one at its own
// place; otherwise the places are looked up by id, built once before the
// copies are gone through on several threads.
class CachedCopies {
public:
    CachedCopies(const CacheData *data, const QList<RecordItem> &records)
        : m_data(data && data->made ? data : nullptr)
        , m_records(m_data ? &m_data->document.records() : nullptr)
    {
        if (!m_data || m_records->isEmpty())
            return;
        m_aligned = m_records->size() == records.size();
        for (qsizetype i = 0; m_aligned && i < records.size(); ++i) {
            if (!(*m_records)[i].sharesDataWith(records[i]) && (*m_records)[i].id() != records[i].id())
                m_aligned = false;
        }
        if (m_aligned)
            return;
        m_places.reserve(m_records->size());
        for (qsizetype i = 0; i < m_records->size(); ++i)
            m_places.insert((*m_records)[i].id(), i);
    }

    const CacheData *data() const { return m_data; }

    // The place of the first cached entry of `kind` when `cached`, the cached
    // document's list of it, is `items` itself; nothing otherwise.
    template <class T>
    std::optional<qsizetype> sharedEntries(Kind kind, const QList<T> &items, const QList<T> &cached) const
    {
        if (!m_data || !cached.isSharedWith(items))
            return std::nullopt;
        const QList<PhoneCloudSnapshot::Entry> &entries = m_data->entries;
        const auto before
            = [](Kind bound) { return [bound](const PhoneCloudSnapshot::Entry &entry) { return entry.kind < bound; }; };
        const auto first = std::partition_point(entries.cbegin(), entries.cend(), before(kind));
        const auto last = std::partition_point(first, entries.cend(), before(Kind(int(kind) + 1)));
        if (last - first != items.size())
            return std::nullopt;
        return first - entries.cbegin();
    }

    // The place of `entry`, one of the cached entries.
    qsizetype place(const PhoneCloudSnapshot::Entry *entry) const { return entry - m_data->entries.constData(); }

    // Nothing unless `item` shares its data with the cached copy.
    const PhoneCloudSnapshot::Entry *entry(qsizetype place, const RecordItem &item) const
    {
        if (!m_data)
            return nullptr;
        if (m_aligned) {
            if (place >= m_records->size() || !(*m_records)[place].sharesDataWith(item))
                return nullptr;
            return &m_data->entries[place];
        }
        const auto found = m_places.constFind(item.id());
        if (found == m_places.cend() || !(*m_records)[*found].sharesDataWith(item))
            return nullptr;
        return &m_data->entries[*found];
    }

    // Whether `item` is a copy the cached document held with this data, so
    // its own checks passed in a document of `formatVersion`.
    bool checked(qsizetype place, const RecordItem &item, qint64 formatVersion) const
    {
        return m_data && m_data->document.formatVersion() == formatVersion && entry(place, item);
    }

private:
    const CacheData *m_data;
    const QList<RecordItem> *m_records;
    bool m_aligned = false;
    QHash<QUuid, qsizetype> m_places;
};

class Builder {
public:
    Builder(const CachedCopies *previous, PhoneCloudSnapshot::BlobSink sink)
        : m_previous(previous)
        , m_sink(std::move(sink))
    { }

    PhoneCloudStatus add(Kind kind, const QUuid &id, const auto &item) { return take(made(kind, id, item)); }

    // A long list's items are encoded and digested on the pool, in pieces,
    // and taken in list order, so the entries are the same as one by one. A
    // batch at a time, so a first snapshot never holds the whole library's
    // bytes at once.
    template <class T, class Id>
    PhoneCloudStatus addAll(Kind kind, const QList<T> &items, Id id, const QList<T> *cached = nullptr)
    {
        if constexpr (std::is_same_v<T, RecordItem>) {
            if (m_previous)
                return addAllReusing(kind, items, id);
        }
        if (m_previous && cached) {
            if (std::optional<qsizetype> shared = m_previous->sharedEntries(kind, items, *cached)) {
                entries.append(m_previous->data()->entries.mid(*shared, items.size()));
                for (qsizetype i = 0; i < items.size(); ++i)
                    sources.push_back(*shared + i);
                return std::nullopt;
            }
        }
        for (qsizetype first = 0; first < items.size(); first += itemsPerBatch) {
            const qsizetype count = std::min(itemsPerBatch, items.size() - first);
            std::vector<Made> all(size_t(count), Made {});
            inPieces(count, itemsPerPiece, [&](qsizetype begin, qsizetype end) {
                for (qsizetype i = begin; i < end; ++i) {
                    const T &item = items[first + i];
                    all[size_t(i)] = made(kind, id(item), item);
                }
            });
            for (qsizetype i = 0; i < count; ++i) {
                if (PhoneCloudStatus failure = take(std::move(all[size_t(i)])))
                    return failure;
            }
        }
        return std::nullopt;
    }

    QList<PhoneCloudSnapshot::Entry> entries;
    // Per entry, its place among the cached entries it was taken from, or -1
    // for one made now.
    std::vector<qsizetype> sources;

private:
    void reuse(const PhoneCloudSnapshot::Entry *cached)
    {
        entries.append(*cached);
        sources.push_back(m_previous->place(cached));
    }

    // The copies the cache holds unchanged take their entries as they are,
    // in one pass; only the others are encoded and digested, on the pool
    // when they are many, and all are taken in list order.
    template <class Id> PhoneCloudStatus addAllReusing(Kind kind, const QList<RecordItem> &items, Id id)
    {
        std::vector<const PhoneCloudSnapshot::Entry *> cached(size_t(items.size()), nullptr);
        inPieces(items.size(), itemsPerLookUp, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                cached[size_t(i)] = m_previous->entry(i, items[i]);
        });
        QList<qsizetype> changed;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!cached[size_t(i)])
                changed.append(i);
        }
        qsizetype next = 0;
        for (qsizetype first = 0; first < changed.size(); first += itemsPerBatch) {
            const qsizetype count = std::min(itemsPerBatch, changed.size() - first);
            std::vector<Made> all(size_t(count), Made {});
            inPieces(count, itemsPerPiece, [&](qsizetype begin, qsizetype end) {
                for (qsizetype i = begin; i < end; ++i) {
                    const RecordItem &item = items[changed[first + i]];
                    all[size_t(i)] = made(kind, id(item), item);
                }
            });
            for (qsizetype i = 0; i < count; ++i) {
                for (const qsizetype place = changed[first + i]; next < place; ++next)
                    reuse(cached[size_t(next)]);
                if (PhoneCloudStatus failure = take(std::move(all[size_t(i)])))
                    return failure;
                ++next;
            }
        }
        for (; next < items.size(); ++next)
            reuse(cached[size_t(next)]);
        return std::nullopt;
    }

    static constexpr qsizetype itemsPerPiece = 256;
    static constexpr qsizetype itemsPerLookUp = 8192;
    static constexpr qsizetype itemsPerBatch = 4096;

    // One item's entry and blobs, or why it has none.
    struct Made {
        PhoneCloudStatus failure;
        PhoneCloudSnapshot::Entry entry;
        QByteArray bytes;
        AssetCollector assets;
    };

    static Made made(Kind kind, const QUuid &id, const auto &item)
    {
        Made result;
        std::optional<PhoneCloudError> hookFailure;
        JsonWriter writer(JsonWriter::KeyOrder::sorted, [&](JsonWriter &out, const QByteArray &bytes) {
            if (bytes.size() > PhoneCloudSnapshot::maximumBlobBytes) {
                hookFailure = PhoneCloudError::invalid;
                out.writeNull();
                return;
            }
            const PhoneCloudSnapshot::Asset asset { PhoneCloudSnapshot::digest(bytes), bytes.size() };
            result.assets.insert(asset.hash, bytes);
            encodeAsset(out, asset);
        });
        writer.value(item);
        if (hookFailure) {
            result.failure = *hookFailure;
            return result;
        }
        if (writer.error()) {
            result.failure
                = CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *writer.error());
            return result;
        }
        result.bytes = writer.takeBytes();
        if (result.bytes.size() > PhoneCloudSnapshot::maximumManifestBytes) {
            result.failure = PhoneCloudError::invalid;
            return result;
        }
        result.entry = PhoneCloudSnapshot::Entry { kind, id, PhoneCloudSnapshot::Hash::of(result.bytes), {} };
        return result;
    }

    PhoneCloudStatus take(Made made)
    {
        if (made.failure)
            return made.failure;
        // The collector's keys are already in ascending order.
        for (auto it = made.assets.cbegin(); it != made.assets.cend(); ++it) {
            made.entry.assets.append({ it.key(), it.value().size() });
            if (PhoneCloudStatus failure = m_sink(it.key(), it.value()))
                return failure;
        }
        if (PhoneCloudStatus failure = m_sink(made.entry.hash.text(), made.bytes))
            return failure;
        entries.append(std::move(made.entry));
        sources.push_back(-1);
        return std::nullopt;
    }

    const CachedCopies *m_previous;
    PhoneCloudSnapshot::BlobSink m_sink;
};

// A manifest's bytes and where each entry starts in them, one more past the
// last as if a comma followed; no places when they are not known.
struct EncodedManifest {
    QByteArray bytes;
    std::vector<qint32> starts;
};

using DigestSteps = std::vector<std::shared_ptr<const ResumableDigest>>;
constexpr qsizetype digestStepBytes = 256 * 1024;

// The digest of `bytes` as digest() gives it, taken up from the last of
// `previous`, the states after the whole steps of `before`, that lies within
// the bytes both begin with (compared here, so only equal bytes are skipped);
// `steps` gets the states of its own whole steps.
QString steppedDigest(const QByteArray &bytes, const QByteArray &before, const DigestSteps &previous, DigestSteps &steps)
{
    const qsizetype common = std::min(bytes.size(), before.size());
    qsizetype same = 0;
    while (same < common) {
        const qsizetype part = std::min(digestStepBytes, common - same);
        if (std::memcmp(bytes.constData() + same, before.constData() + same, size_t(part)) != 0)
            break;
        same += part;
    }
    const qsizetype kept = std::min(same / digestStepBytes, qsizetype(previous.size()));
    steps.assign(previous.cbegin(), previous.cbegin() + kept);
    ResumableDigest digest = kept > 0 ? ResumableDigest(*steps.back()) : ResumableDigest();
    for (qsizetype at = kept * digestStepBytes; at < bytes.size(); at += digestStepBytes) {
        const qsizetype part = std::min(digestStepBytes, bytes.size() - at);
        digest.add(QByteArrayView(bytes).sliced(at, part));
        if (part == digestStepBytes)
            steps.push_back(std::make_shared<const ResumableDigest>(digest));
    }
    return ArchiveFiles::hexText(digest.result());
}

// The bytes around the entries: the manifest's encoding with none, cut at
// its empty list.
std::pair<QByteArray, QByteArray> manifestFrame(const PhoneCloudSnapshot::Manifest &manifest)
{
    PhoneCloudSnapshot::Manifest empty;
    empty.version = manifest.version;
    empty.formatVersion = manifest.formatVersion;
    const QByteArray bytes = empty.encoded();
    const qsizetype list = bytes.indexOf("[]") + 1;
    return { bytes.left(list), bytes.mid(list) };
}

// Where each entry of `bytes`, the encoding of a manifest of `count` entries
// that starts after `head`, begins. An entry holds no text with brackets
// (hashes, ids, kinds and numbers), so the brackets delimit it; anything else
// than `count` entries found gives no places.
std::vector<qint32> entryStarts(const QByteArray &bytes, qsizetype headBytes, qsizetype count)
{
    std::vector<qint32> starts;
    starts.reserve(size_t(count) + 1);
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype at = headBytes;
    for (qsizetype n = 0; n < count; ++n) {
        if (at >= size || data[at] != '{')
            return {};
        starts.push_back(qint32(at));
        int depth = 0;
        do {
            const char c = data[at++];
            depth += (c == '{' || c == '[') ? 1 : (c == '}' || c == ']') ? -1 : 0;
        } while (depth > 0 && at < size);
        if (depth != 0 || at >= size || data[at] != (n + 1 < count ? ',' : ']'))
            return {};
        ++at;
    }
    if (count == 0 && (at >= size || data[at] != ']'))
        return {};
    starts.push_back(qint32(count == 0 ? at + 1 : at));
    return starts;
}

// The manifest encoded from scratch, with its entries' places.
EncodedManifest encodedWhole(const PhoneCloudSnapshot::Manifest &manifest)
{
    EncodedManifest encoded { manifest.encoded(), {} };
    encoded.starts = entryStarts(encoded.bytes, manifestFrame(manifest).first.size(), manifest.entries.size());
    return encoded;
}

// The manifest's bytes with each entry taken from the cache (`sources`: its
// place there, or -1) copied from the cached manifest, runs of neighbours at
// once, and only the others encoded: the same bytes as from scratch, since an
// entry's encoding depends on nothing around it. Whole when the cached
// manifest or its places are not known.
EncodedManifest encodedSpliced(
    const PhoneCloudSnapshot::Manifest &manifest, const std::vector<qsizetype> &sources, const CacheData *previous)
{
    const QList<PhoneCloudSnapshot::Entry> &entries = manifest.entries;
    const qsizetype count = entries.size();
    if (!previous || previous->manifestBytes.isEmpty() || sources.size() != size_t(count)
        || previous->starts.size() != size_t(previous->entries.size()) + 1)
        return encodedWhole(manifest);
    const std::vector<qint32> &before = previous->starts;
    const char *old = previous->manifestBytes.constData();
    const auto [head, tail] = manifestFrame(manifest);
    EncodedManifest encoded;
    encoded.starts.reserve(size_t(count) + 1);
    QByteArray &out = encoded.bytes;
    // Written to disk past the file cache, straight from these bytes.
    out = AtomicFile::pageAlignedBytes(previous->manifestBytes.size() + 4096);
    out.append(head);
    for (qsizetype i = 0; i < count;) {
        if (i > 0)
            out.append(',');
        const qsizetype source = sources[size_t(i)];
        if (source < 0) {
            encoded.starts.push_back(qint32(out.size()));
            JsonWriter writer;
            encodeEntry(writer, entries[i]);
            out.append(writer.takeBytes());
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < count && sources[size_t(end)] == sources[size_t(end - 1)] + 1)
            ++end;
        Q_ASSERT(source + (end - i) <= previous->entries.size());
        const qint32 from = before[size_t(source)];
        const qint32 to = before[size_t(source + (end - i))] - 1;
        const qsizetype shift = out.size() - from;
        for (qsizetype k = 0; k < end - i; ++k) {
            Q_ASSERT(previous->entries[source + k] == entries[i + k]);
            encoded.starts.push_back(qint32(before[size_t(source + k)] + shift));
        }
        out.append(old + from, to - from);
        i = end;
    }
    encoded.starts.push_back(qint32(out.size() + 1));
    out.append(tail);
    return encoded;
}

// The entries of a document, in snapshot order, with their blobs given to the
// builder's sink; the manifest encoded and checked.
// What the next snapshot's manifest is made from: the places of its entries
// and the steps of its digest.
struct ManifestTrail {
    std::vector<qint32> starts;
    DigestSteps digestSteps;
};

PhoneCloudResult<PhoneCloudSnapshot::Made> makeWith(const LibraryDocument &document, Builder &builder,
    const CachedCopies *previous, ManifestTrail *trail = nullptr)
{
    using Manifest = PhoneCloudSnapshot::Manifest;
    if (document.formatVersion() > LibraryDocument::currentFormatVersion)
        return PhoneCloudError::unsupported;
    // A copy whose data the last snapshot held was checked then, in a document
    // of the same version; the rules across items are checked every time.
    LibraryDocument::CheckedItem checkedBefore;
    // The document the cached entries were made of, which was valid.
    const LibraryDocument *before = previous && previous->data() ? &previous->data()->document : nullptr;
    if (before) {
        const qsizetype copies = document.records().size();
        const qint64 version = document.formatVersion();
        checkedBefore = [previous, copies, version](qsizetype place, const RecordItem &item) {
            return place < copies && previous->checked(place, item, version);
        };
    }
    if (std::optional<LibraryValidationError> broken
        = before ? document.validateSince(*before, checkedBefore) : document.validate(checkedBefore))
        return validationFailure(*broken);

    builder.entries.reserve(document.records().size() + document.wantlist().size() + document.sales().size() + 64);
    builder.sources.reserve(size_t(builder.entries.capacity()));
    const auto byId = [](const auto &item) { return item.id; };
    const auto byIdCall = [](const auto &item) { return item.id(); };
    const auto cached = [before](const auto &list) { return before ? &(before->*list)() : nullptr; };
    PhoneCloudStatus failure = builder.addAll(Kind::record, document.records(), byIdCall);
    if (!failure)
        failure = builder.addAll(Kind::wanted, document.wantlist(), byId, cached(&LibraryDocument::wantlist));
    if (!failure)
        failure = builder.addAll(Kind::sale, document.sales(), byIdCall, cached(&LibraryDocument::sales));
    if (!failure)
        failure = builder.addAll(Kind::loan, document.loans(), byId, cached(&LibraryDocument::loans));
    if (!failure)
        failure = builder.addAll(
            Kind::smartCollection, document.smartCollections(), byId, cached(&LibraryDocument::smartCollections));
    if (!failure)
        failure = builder.addAll(Kind::savedBox, document.savedBoxes(), byId, cached(&LibraryDocument::savedBoxes));
    if (!failure)
        failure = builder.addAll(Kind::batch, document.batches(), byId, cached(&LibraryDocument::batches));
    if (!failure)
        failure = builder.addAll(Kind::address, document.storageLayout().addresses, byIdCall,
            before ? &before->storageLayout().addresses : nullptr);
    if (!failure)
        failure = builder.addAll(Kind::inventoryCheck, document.storageLayout().checks, byId,
            before ? &before->storageLayout().checks : nullptr);
    if (!failure)
        failure = builder.addAll(
            Kind::mobileReceipt, document.mobileReceipts(),
            [](const MobileMutationReceipt &receipt) { return receipt.operationID; },
            cached(&LibraryDocument::mobileReceipts));
    if (!failure && document.formatVersion() == LibraryDocument::currentFormatVersion)
        failure = builder.add(Kind::locations, PhoneCloudSnapshot::locationsID, document.savedLocations());
    if (failure)
        return *failure;

    PhoneCloudSnapshot::Made made;
    made.manifest.formatVersion = document.formatVersion();
    made.manifest.entries = std::move(builder.entries);
    // The copies' entries keep the manifest's rules by construction: the
    // document's validation proved their ids unique, and every hash and size
    // is a digest's and a length. The other items are few and checked as a
    // read manifest's are.
    Manifest others;
    others.formatVersion = made.manifest.formatVersion;
    others.entries = made.manifest.entries.mid(document.records().size());
    if (made.manifest.entries.size() > PhoneCloudSnapshot::maximumEntries)
        return PhoneCloudError::invalid;
    if (std::optional<PhoneCloudError> broken = Manifest::check(others))
        return *broken;
    if (!trail) {
        made.manifestBytes = made.manifest.encoded();
        if (made.manifestBytes.size() > PhoneCloudSnapshot::maximumManifestBytes)
            return PhoneCloudError::invalid;
        made.head = PhoneCloudSnapshot::digest(made.manifestBytes);
        return made;
    }
    const CacheData *kept = previous ? previous->data() : nullptr;
    EncodedManifest encoded = encodedSpliced(made.manifest, builder.sources, kept);
    made.manifestBytes = std::move(encoded.bytes);
    trail->starts = std::move(encoded.starts);
    if (made.manifestBytes.size() > PhoneCloudSnapshot::maximumManifestBytes)
        return PhoneCloudError::invalid;
    made.head = kept ? steppedDigest(made.manifestBytes, kept->manifestBytes, kept->digestSteps, trail->digestSteps)
                     : steppedDigest(made.manifestBytes, {}, {}, trail->digestSteps);
    return made;
}

} // namespace

PhoneCloudSnapshot::Hash PhoneCloudSnapshot::Hash::of(QByteArrayView bytes)
{
    return Hash(FileDigest::of(bytes).sha256);
}

std::optional<PhoneCloudSnapshot::Hash> PhoneCloudSnapshot::Hash::fromText(QStringView text)
{
    if (!validHash(text))
        return std::nullopt;
    const auto value = [](QChar c) { return uchar(c <= u'9' ? c.unicode() - u'0' : c.unicode() - u'a' + 10); };
    Hash hash;
    for (size_t i = 0; i < hash.m_bytes.size(); ++i)
        hash.m_bytes[i] = uchar(value(text[qsizetype(2 * i)]) << 4 | value(text[qsizetype(2 * i + 1)]));
    return hash;
}

QString PhoneCloudSnapshot::Hash::text() const
{
    return ArchiveFiles::hexText(m_bytes);
}

std::array<char, 64> PhoneCloudSnapshot::Hash::spelled() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::array<char, 64> text {};
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        text[2 * i] = digits[m_bytes[i] >> 4];
        text[2 * i + 1] = digits[m_bytes[i] & 0xf];
    }
    return text;
}

QString PhoneCloudSnapshot::digest(QByteArrayView bytes)
{
    return LibrarySyncArtwork::digest(bytes);
}

bool PhoneCloudSnapshot::validHash(QStringView text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

QString PhoneCloudSnapshot::kindText(Entry::Kind kind)
{
    return kindTexts[size_t(kind)].toString();
}

std::optional<PhoneCloudSnapshot::Entry::Kind> PhoneCloudSnapshot::kindFromText(QStringView text)
{
    for (size_t i = 0; i < kindTexts.size(); ++i) {
        if (kindTexts[i] == text)
            return Entry::Kind(i);
    }
    return std::nullopt;
}

QSet<QString> PhoneCloudSnapshot::Manifest::referencedHashes() const
{
    QSet<QString> hashes;
    for (const Entry &entry : entries) {
        hashes.insert(entry.hash.text());
        for (const Asset &asset : entry.assets)
            hashes.insert(asset.hash);
    }
    return hashes;
}

QByteArray PhoneCloudSnapshot::Manifest::encoded() const
{
    JsonWriter writer;
    writer.reserve(64 + entries.size() * 160);
    writer.beginObject();
    writer.key("entries");
    writer.beginArray();
    for (const Entry &entry : entries)
        encodeEntry(writer, entry);
    writer.endArray();
    writer.field("formatVersion", formatVersion);
    writer.field("version", version);
    writer.endObject();
    return writer.takeBytes();
}

PhoneCloudResult<PhoneCloudSnapshot::Manifest> PhoneCloudSnapshot::Manifest::decode(
    const QByteArray &bytes, const QString &head)
{
    if (bytes.size() > maximumManifestBytes || digest(bytes) != head)
        return PhoneCloudError::invalid;
    bool validHashes = true;
    CodingResult<Manifest> decoded = decodeJsonWith(bytes, [&validHashes](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        Manifest manifest;
        manifest.version = object.required<qint64>("version");
        manifest.formatVersion = object.required<qint64>("formatVersion");
        const JsonArrayReader entries = object.required<JsonArrayReader>("entries");
        manifest.entries.reserve(std::min<qsizetype>(entries.size(), maximumEntries + 1));
        for (qsizetype i = 0; i < entries.size(); ++i)
            manifest.entries.append(decodeEntry(entries.get<JsonObjectReader>(i), validHashes));
        return manifest;
    });
    if (!decoded)
        return decoded.error();
    Manifest manifest = std::move(decoded).value();
    // A later version may spell its hashes otherwise: unsupported, not invalid.
    if (std::optional<PhoneCloudError> broken = check(manifest))
        return *broken;
    if (!validHashes)
        return PhoneCloudError::invalid;
    return manifest;
}

std::optional<PhoneCloudError> PhoneCloudSnapshot::Manifest::check(const Manifest &manifest)
{
    if (manifest.version != manifestVersion || manifest.formatVersion > LibraryDocument::currentFormatVersion)
        return PhoneCloudError::unsupported;
    if (manifest.formatVersion <= 0 || manifest.entries.size() > maximumEntries)
        return PhoneCloudError::invalid;
    QSet<std::pair<int, QUuid>> seen;
    seen.reserve(manifest.entries.size());
    QHash<QString, qint64> assetSizes;
    for (const Entry &entry : std::as_const(manifest.entries)) {
        const std::pair<int, QUuid> key { int(entry.kind), entry.id };
        if (seen.contains(key))
            return PhoneCloudError::invalid;
        seen.insert(key);
        QSet<QString> entryAssets;
        for (const Asset &asset : entry.assets) {
            if (entryAssets.contains(asset.hash) || !validHash(asset.hash) || asset.bytes < 0
                || asset.bytes > maximumBlobBytes)
                return PhoneCloudError::invalid;
            entryAssets.insert(asset.hash);
            const auto known = assetSizes.constFind(asset.hash);
            if (known != assetSizes.cend() && *known != asset.bytes)
                return PhoneCloudError::invalid;
            assetSizes.insert(asset.hash, asset.bytes);
        }
    }
    return std::nullopt;
}

PhoneCloudResult<PhoneCloudSnapshot> PhoneCloudSnapshot::make(const LibraryDocument &document)
{
    Blobs blobs;
    Builder builder(nullptr, [&blobs](const QString &hash, const QByteArray &bytes) -> PhoneCloudStatus {
        blobs.insert(hash, bytes);
        return std::nullopt;
    });
    PhoneCloudResult<Made> made = makeWith(document, builder, nullptr);
    if (!made)
        return made.error();
    PhoneCloudSnapshot snapshot;
    snapshot.m_head = made->head;
    snapshot.m_manifest = std::move(made->manifest);
    snapshot.m_blobs = std::move(blobs);
    snapshot.m_blobs.insert(made->head, made->manifestBytes);
    return snapshot;
}

PhoneCloudResult<PhoneCloudSnapshot::Made> PhoneCloudSnapshot::makeReusing(
    const LibraryDocument &document, const EntryCache &previous, const BlobSink &sink)
{
    const CachedCopies cached(previous.d.get(), document.records());
    Builder builder(&cached, sink);
    ManifestTrail trail;
    PhoneCloudResult<Made> made = makeWith(document, builder, &cached, &trail);
    if (!made)
        return made.error();
    auto next = std::make_shared<EntryCache::Data>();
    next->document = document;
    next->entries = made->manifest.entries;
    next->manifestBytes = made->manifestBytes;
    next->starts = std::move(trail.starts);
    next->digestSteps = std::move(trail.digestSteps);
    next->made = true;
    made->cache.d = std::move(next);
    return made;
}

PhoneCloudResult<PhoneCloudSnapshot> PhoneCloudSnapshot::open(const QString &head, const Blobs &blobs)
{
    if (!validHash(head))
        return PhoneCloudError::missingContent;
    const auto manifestBlob = blobs.constFind(head);
    if (manifestBlob == blobs.cend())
        return PhoneCloudError::missingContent;
    PhoneCloudResult<Manifest> manifest = Manifest::decode(*manifestBlob, head);
    if (!manifest)
        return manifest.error();
    PhoneCloudSnapshot snapshot;
    snapshot.m_head = head;
    snapshot.m_blobs.insert(head, *manifestBlob);
    const QSet<QString> referenced = manifest->referencedHashes();
    for (const QString &hash : referenced) {
        const auto blob = blobs.constFind(hash);
        if (blob == blobs.cend())
            return PhoneCloudError::missingContent;
        if (blob->size() > maximumBlobBytes || digest(*blob) != hash)
            return PhoneCloudError::invalid;
        snapshot.m_blobs.insert(hash, *blob);
    }
    snapshot.m_manifest = std::move(manifest).value();
    PhoneCloudResult<LibraryDocument> document = snapshot.document();
    if (!document)
        return document.error();
    return snapshot;
}

PhoneCloudResult<PhoneCloudSnapshot> PhoneCloudSnapshot::gather(
    const QString &head, const Fetch &fetch, qint64 budget)
{
    const CollectionBackupError tooLarge(CollectionBackupError::Kind::SnapshotArtworkTooLarge);
    if (!validHash(head))
        return PhoneCloudError::invalid;
    PhoneCloudResult<QByteArray> manifestBytes = fetch(head, maximumManifestBytes);
    if (!manifestBytes)
        return manifestBytes.error();
    PhoneCloudResult<Manifest> manifest = Manifest::decode(*manifestBytes, head);
    if (!manifest)
        return manifest.error();
    if (manifestBytes->size() > budget)
        return tooLarge;
    qint64 total = manifestBytes->size();
    QSet<QString> declared;
    for (const Entry &entry : std::as_const(manifest->entries)) {
        for (const Asset &asset : entry.assets) {
            if (declared.contains(asset.hash))
                continue;
            declared.insert(asset.hash);
            if (asset.bytes > budget - total)
                return tooLarge;
            total += asset.bytes;
        }
    }
    total = manifestBytes->size();
    Blobs blobs;
    blobs.insert(head, std::move(manifestBytes).value());
    QList<QString> hashes = manifest->referencedHashes().values();
    std::sort(hashes.begin(), hashes.end());
    for (const QString &hash : std::as_const(hashes)) {
        PhoneCloudResult<QByteArray> blob = fetch(hash, maximumBlobBytes);
        if (!blob)
            return blob.error();
        if (blob->size() > budget - total)
            return tooLarge;
        if (blob->size() > maximumBlobBytes || digest(*blob) != hash)
            return PhoneCloudError::invalid;
        total += blob->size();
        blobs.insert(hash, std::move(blob).value());
    }
    return open(head, blobs);
}

PhoneCloudResult<LibraryDocument> PhoneCloudSnapshot::document() const
{
    const qsizetype locationEntries = std::count_if(m_manifest.entries.cbegin(), m_manifest.entries.cend(),
        [](const Entry &entry) { return entry.kind == Kind::locations; });
    if (locationEntries != (m_manifest.formatVersion <= 18 ? 0 : 1))
        return PhoneCloudError::invalid;

    Lists lists;
    for (const Entry &entry : m_manifest.entries) {
        const auto blob = m_blobs.constFind(entry.hash.text());
        if (blob == m_blobs.cend() || blob->size() > maximumManifestBytes)
            return PhoneCloudError::invalid;
        QSet<QString> listed;
        for (const Asset &asset : entry.assets)
            listed.insert(asset.hash);
        QSet<QString> used;
        HookFailure hook;
        JsonReadOptions options;
        options.readBinary = [&](const JsonValueReader &value) -> QByteArray {
            const Asset asset = decodeAsset(value.toObject());
            const auto stored = m_blobs.constFind(asset.hash);
            if (!listed.contains(asset.hash) || stored == m_blobs.cend() || stored->size() != asset.bytes)
                throw hook.stop(PhoneCloudError::invalid);
            used.insert(asset.hash);
            return *stored;
        };
        CodingResult<QUuid> id = decodeJsonWith(
            *blob, [&](const JsonValueReader &root) { return decodeItem(entry.kind, root, lists); }, options);
        if (hook.failure)
            return *hook.failure;
        if (!id)
            return id.error();
        if (*id != entry.id || used != listed)
            return PhoneCloudError::invalid;
    }
    LibraryDocument document(m_manifest.formatVersion, lists.records, lists.smartCollections, lists.savedBoxes,
        m_manifest.formatVersion <= 18 ? QStringList() : lists.locations, lists.batches,
        StorageLayout { lists.addresses, lists.checks }, lists.wantlist, lists.sales, lists.loans, lists.receipts);
    if (std::optional<LibraryValidationError> broken = document.validate())
        return validationFailure(*broken);
    return document;
}

} // namespace sleevebox
