/*
 * Holds a whole library as one implicitly shared value and checks, writes and reads it as JSON.
 * Copies of a document share one data block until a setter changes one of them, and much of the
 * code works to keep that sharing, since a pointer comparison then proves that nothing changed.
 * Setters store what they get; the rules are applied by validate(), which decode() runs on what it
 * has read, or by validateSince(), which looks only at changed copies where it can. Records are
 * decoded, checked and encoded in blocks of 256 on the thread pool, with results and errors put
 * back in record order.
 */
#include "core/library/library_document.h"

#include "core/base/main_thread.h"
#include "core/library/streamed_records.h"

#include "core/values/currency_codes.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QHash>
#include <QSet>
#include <QSharedData>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace sleevebox {

// The block behind d. Its lists are implicitly shared themselves, so detaching a document copies
// list handles and not the items; two detached documents can still share, for instance, their
// records list, which validateSince() relies on.
class LibraryDocument::Data : public QSharedData {
public:
    qint64 formatVersion = currentFormatVersion;
    QList<RecordItem> records;
    QList<SmartCollection> smartCollections;
    QList<SavedBox> savedBoxes;
    QStringList savedLocations;
    QList<CollectionBatch> batches;
    StorageLayout storageLayout;
    QList<WantedRelease> wantlist;
    QList<SoldRecord> sales;
    QList<RecordLoan> loans;
    QList<MobileMutationReceipt> mobileReceipts;
};

namespace {

// Many of the rules in validate() report this same reason, so the message alone does not tell
// which of them failed.
const QString libraryReason = QStringLiteral("Library");

LibraryValidationError corrupt(const QString &reason)
{
    return LibraryStoreError::corruptCollection(reason);
}

template <class T, class Key> bool hasDuplicates(const QList<T> &values, Key key)
{
    // The key's type is taken without calling anything: decltype does not evaluate values.first(),
    // so an empty list is fine and gives false.
    QSet<decltype(key(values.first()))> seen;
    seen.reserve(values.size());
    for (const T &value : values) {
        // One lookup: a key held before leaves the set as it was.
        const qsizetype before = seen.size();
        // With keys A, B, A the set holds 2 before the third insert and still 2 after it, which
        // marks the duplicate.
        seen.insert(key(value));
        if (seen.size() == before)
            return true;
    }
    return false;
}

bool isUnusableAmount(const Decimal &amount)
{
    // NaN is asked for by name because an ordering comparison cannot be relied on to catch it.
    // Zero is a usable amount.
    return amount.isNaN() || amount < Decimal();
}

bool hasUnusableListing(const RecordItem &record)
{
    // A copy without a listing passes, and so does a listing without an asking price; a listing
    // with a currency outside the common ones fails even when it has no price.
    const auto &listing = record.saleListing();
    return listing
        && (!CurrencyCodes::isCommon(listing->currency)
            || (listing->askingPrice && isUnusableAmount(*listing->askingPrice)));
}

std::optional<LibraryValidationError> artistNamePreferenceFailure(const RecordItem &item, qint64 version)
{
    // Without a preference there is nothing to check in any format. With one, formats up to 17
    // fail whatever it says, and later formats apply its own rules.
    const auto &preference = item.artistNamePreference();
    if (!preference)
        return std::nullopt;
    if (version <= 17)
        return corrupt(QStringLiteral("Artist name preferences require library format 18"));
    // validate() reports by throwing, while the callers here expect a returned error, so both
    // kinds of exception are turned into one.
    try {
        preference->validate();
    } catch (const ArtistNameReviewError &error) {
        return LibraryValidationError(error);
    } catch (const CodingError &error) {
        return LibraryValidationError(error);
    }
    return std::nullopt;
}

// The records, then the wantlist releases, then the sold copies.
QList<RecordItem> allItems(
    const QList<RecordItem> &records, const QList<WantedRelease> &wantlist, const QList<SoldRecord> &sales)
{
    // The order is part of the contract with CheckedItem, which receives positions in this joined
    // list. With 10 records, 3 wanted releases and 2 sales, positions 0 to 9 are records, 10 to 12
    // wanted releases and 13 to 14 sales.
    QList<RecordItem> items = records;
    items.reserve(records.size() + wantlist.size() + sales.size());
    for (const WantedRelease &entry : wantlist)
        items.append(entry.release);
    for (const SoldRecord &sale : sales)
        items.append(sale.record);
    return items;
}

// Each item's own checks, a large list's blocks in parallel: the failure named
// is the first in item order, as checking in order gives.
std::optional<CodingError> firstItemFailure(
    const QList<RecordItem> &items, const LibraryDocument::CheckedItem &checkedBefore)
{
    constexpr qsizetype chunk = 256;
    const qsizetype count = items.size();
    // Rounds up: 600 items give (600 + 255) / 256 = 3 blocks, starting at 0, 256 and 512, the last
    // one holding 88 items. An empty list gives no block and so no failure.
    const qsizetype chunks = (count + chunk - 1) / chunk;
    // One slot per block: each worker writes only the slot of its own block, so no lock is needed.
    std::vector<std::optional<CodingError>> failures(static_cast<size_t>(chunks));
    std::vector<qsizetype> starts(static_cast<size_t>(chunks));
    for (qsizetype c = 0; c < chunks; ++c)
        starts[size_t(c)] = c * chunk;
    const auto checkChunk = [&](qsizetype start) {
        try {
            for (qsizetype i = start; i < std::min(start + chunk, count); ++i) {
                const RecordItem &item = items.at(i);
                // Runs on several pool threads at once when there is more than one block, so the
                // callback must allow concurrent calls. A true answer skips all four checks of the
                // item.
                if (checkedBefore && checkedBefore(i, item))
                    continue;
                item.pressing().validate();
                item.music().validate();
                ListeningEntry::validate(item.listeningLog());
                RecordPhoto::validate(item.photos());
            }
        } catch (const CodingError &error) {
            // A block stops at its first failing item, so its slot holds the earliest failure of
            // that block. Keeping it here instead of letting it escape the worker makes the choice
            // depend on item order and not on which thread was quicker.
            failures[size_t(start / chunk)] = error;
        }
    };
    // A small library is checked here, never waiting on the pool.
    if (chunks <= 1) {
        for (const qsizetype start : starts)
            checkChunk(start);
    } else {
        QtConcurrent::blockingMap(starts, checkChunk);
    }
    // Slots are read in block order. If items 300 and 700 both fail, slots 1 and 2 are filled and
    // the failure of item 300 is returned, even when the other block finished first.
    for (const auto &failure : failures) {
        if (failure)
            return failure;
    }
    return std::nullopt;
}

// The records in parallel: each is independent of the others. The error
// reported is the one of the first failing record, as a reading in order gives.
// Each block of records shares its repeated strings, and once decoded hands
// its bytes back to whoever may release them. A record equal to the known one
// of its id becomes that one, so the two share their data.
QList<RecordItem> decodeRecords(
    const JsonObjectReader &reader, const QList<RecordItem> &known, StreamedRecords *streamed)
{
    // Filled before the workers start and only read by them afterwards, so they share it without a
    // lock.
    QHash<QUuid, qsizetype> knownAt;
    knownAt.reserve(known.size());
    for (qsizetype i = 0; i < known.size(); ++i)
        knownAt.insert(known[i].id(), i);
    // The whole record is compared, not only its id: a record edited since keeps its freshly
    // decoded data. Handing back the known one lets later pointer comparisons, such as
    // sharesDataWith(), see it as unchanged.
    const auto shared = [&](RecordItem record) {
        const auto at = knownAt.constFind(record.id());
        return at != knownAt.cend() && known[*at] == record ? known[*at] : record;
    };
    const JsonArrayReader array = reader.array("records");
    const JsonValueReader arrayValue = array.asValue();
    const JsonReadOptions base = arrayValue.options() ? *arrayValue.options() : JsonReadOptions();
    const qsizetype count = array.size();
    constexpr qsizetype chunk = 256;
    // All places are made up front, so each block can move its records to their final positions
    // whatever order the blocks finish in.
    QList<RecordItem> records(count);
    const qsizetype chunks = (count + chunk - 1) / chunk;
    std::vector<std::optional<CodingError>> failures(static_cast<size_t>(chunks));
    std::vector<qsizetype> starts(static_cast<size_t>(chunks));
    for (qsizetype c = 0; c < chunks; ++c)
        starts[size_t(c)] = c * chunk;
    // Taken once, before the workers start. Calling a non-const list accessor inside them could
    // try to detach the list from several threads; through this pointer they write to ranges that
    // do not overlap.
    RecordItem *out = records.data();
    const auto decodeChunk = [&](qsizetype start) {
        const qsizetype end = std::min(start + chunk, count);
        if (streamed) {
            // A block that was already decoded is moved into place and ends its work here, without
            // being parsed again and without reporting its bytes as consumed below.
            if (auto block = streamed->take(arrayValue.node(), start, end - start)) {
                std::move(block->begin(), block->end(), out + start);
                return;
            }
        }
        // The pool belongs to one block, so workers need no lock for it; the price is that a
        // string repeated in two blocks is held once for each.
        JsonStringPool strings;
        JsonReadOptions options = base;
        options.strings = &strings;
        const JsonArrayReader elements(arrayValue.tree(), arrayValue.node(), &options);
        try {
            for (qsizetype i = start; i < end; ++i)
                out[i] = shared(elements.get<RecordItem>(i));
        } catch (const CodingError &error) {
            // The block's bytes are not reported as consumed after a failure. The error waits in
            // its slot so that the first one in record order can be thrown once all blocks are
            // done.
            failures[size_t(start / chunk)] = error;
            return;
        }
        const JsonTree &tree = *arrayValue.tree();
        // end - 1 is a valid place because a block holds at least one record: the rounding up
        // above gives no block for an empty array.
        const JsonTree::Index first = tree.element(arrayValue.node(), quint32(start));
        const JsonTree::Index last = tree.element(arrayValue.node(), quint32(end - 1));
        // The range handed back runs from the first byte of the block's first record to the last
        // byte of its last one, including the separators between them. It can be worked out only
        // when both ends still have their source bytes. With several blocks the callback is called
        // from worker threads.
        if (base.consumed && tree.isDeferred(first) && tree.isDeferred(last)) {
            const QByteArrayView from = tree.deferredBytes(first);
            const QByteArrayView to = tree.deferredBytes(last);
            base.consumed(QByteArrayView(from.data(), to.data() + to.size() - from.data()));
        }
    };
    if (chunks <= 1) {
        for (const qsizetype start : starts)
            decodeChunk(start);
    } else {
        QtConcurrent::blockingMap(starts, decodeChunk);
        // Each worker's last string table is left as a free run of whole
        // pages between the records' data; hand those pages back.
        releaseFreedMemory();
    }
    // Throwing happens here on the calling thread, after all workers have finished, so nothing
    // still refers to this function's locals.
    for (const auto &failure : failures) {
        if (failure)
            throw *failure;
    }
    return records;
}

// The records array's blocks, written on worker threads and handed to `take`
// in order: joined, the same elements as one writer gives. The image hook is
// called by one block at a time, as it keeps state of its own.
constexpr qsizetype recordBlock = 256;

void encodeRecordBlocks(const QList<RecordItem> &records, JsonWriter::KeyOrder order, JsonWriter::Output output,
    const JsonWriter::BinaryWriter &outer, const std::function<void(JsonWriter &block)> &take)
{
    const qsizetype count = records.size();
    // Holds the writer by pointer so that a block can be passed about in a result list, and so
    // that `take` gets a writer it may empty although the block itself is const.
    struct Block {
        std::shared_ptr<JsonWriter> writer;
    };
    // Serialises the calls into `outer`. The hook refers to this lock and to `outer` itself, so no
    // block may go on writing after this function has returned.
    std::mutex hookLock;
    JsonWriter::BinaryWriter hook;
    // Without an outer hook the blocks get an empty one too, rather than a wrapper that would call
    // an empty function.
    if (outer) {
        hook = [&hookLock, &outer](JsonWriter &part, const QByteArray &bytes) {
            const std::lock_guard locked(hookLock);
            outer(part, bytes);
        };
    }
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < count; start += recordBlock)
        starts.push_back(start);
    // Each block is a complete array of its own, brackets included. The consumer takes the
    // brackets off or joins the elements.
    const auto encodeBlock = [&records, &hook, order, output, count](qsizetype start) {
        Block block { std::make_shared<JsonWriter>(order, hook, output) };
        const qsizetype end = std::min(start + recordBlock, count);
        block.writer->reserve((end - start) * 3072);
        block.writer->beginArray();
        for (qsizetype i = start; i < end; ++i)
            block.writer->value(records.at(i));
        block.writer->endArray();
        return block;
    };
    // A single block is written here: small libraries never wait on the pool.
    if (starts.size() <= 1) {
        for (const qsizetype start : starts)
            take(*encodeBlock(start).writer);
        return;
    }
    // A few blocks at a time side by side, handed on in order: an ordered
    // reduce lets the workers run ahead of a slow output, and the blocks
    // waiting for it then held a large part of the library's bytes.
    const auto window = size_t(2 * std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    // Each round waits until all its blocks are written and then hands them on in order. With 5000
    // records there are 20 blocks; with 4 pool threads the window is 8, so the rounds hold 8, 8
    // and 4 blocks, and no more than 8 are in memory together.
    for (size_t from = 0; from < starts.size(); from += window) {
        const std::vector<qsizetype> part(
            starts.begin() + qptrdiff(from), starts.begin() + qptrdiff(std::min(from + window, starts.size())));
        for (const Block &block : QtConcurrent::blockingMapped<QList<Block>>(part, encodeBlock))
            take(*block.writer);
    }
}

// The records array: the same bytes as one writer gives.
void encodeRecords(JsonWriter &writer, const QList<RecordItem> &records)
{
    // Up to 256 records would make a single block, so they go straight into the caller's writer
    // without a second one to join.
    if (records.size() <= recordBlock) {
        writer.value(records);
        return;
    }
    writer.beginArray();
    // The blocks take the key order, output kind and image hook of the writer they are joined to;
    // with other settings their elements would not match what this writer gives by itself.
    encodeRecordBlocks(records, writer.keyOrder(), writer.output(), writer.binaryWriter(),
        [&writer](JsonWriter &block) { writer.appendElements(block); });
    writer.endArray();
}

template <class T> T readListKey(const JsonObjectReader &reader, const char *key, qint64 version, qint64 requiredFrom)
{
    // From the format that introduced a list its key must be there; before that an absent key
    // gives an empty list. For example, `savedLocations` is required from 19, so a document of
    // format 18 may leave it out. A list that is present is still read, and validate() then
    // decides whether the old format may have it.
    if (version >= requiredFrom)
        return reader.required<T>(key);
    return reader.value<T>(key, T());
}

} // namespace

LibraryDocument::LibraryDocument()
    : d(new Data)
{ }

LibraryDocument::LibraryDocument(qint64 formatVersion, const QList<RecordItem> &records,
    const QList<SmartCollection> &smartCollections, const QList<SavedBox> &savedBoxes,
    const QStringList &savedLocations, const QList<CollectionBatch> &batches, const StorageLayout &storageLayout,
    const QList<WantedRelease> &wantlist, const QList<SoldRecord> &sales, const QList<RecordLoan> &loans,
    const QList<MobileMutationReceipt> &mobileReceipts)
    : d(new Data)
{
    d->formatVersion = formatVersion;
    d->records = records;
    d->smartCollections = smartCollections;
    d->savedBoxes = savedBoxes;
    d->savedLocations = savedLocations;
    d->batches = batches;
    d->storageLayout = storageLayout;
    d->wantlist = wantlist;
    d->sales = sales;
    d->loans = loans;
    d->mobileReceipts = mobileReceipts;
}

// Defaulted here and not in the class, since copying and destroying the shared pointer needs the
// complete Data type. A document that was moved from has no data left: assign to it or destroy it,
// but do not read it.
LibraryDocument::LibraryDocument(const LibraryDocument &other) = default;
LibraryDocument::LibraryDocument(LibraryDocument &&other) noexcept = default;
LibraryDocument &LibraryDocument::operator=(const LibraryDocument &other) = default;
LibraryDocument &LibraryDocument::operator=(LibraryDocument &&other) noexcept = default;
LibraryDocument::~LibraryDocument() = default;

LibraryDocument LibraryDocument::newLibrary()
{
    // The format version is the current one, from Data's default, and all lists other than the
    // smart collections stay empty.
    LibraryDocument document;
    document.d->smartCollections = SmartCollection::starters();
    return document;
}

LibraryDocument LibraryDocument::fromLegacyRecords(const QList<RecordItem> &records)
{
    LibraryDocument document = newLibrary();
    // Format 1 together with the starter collections is also what decode() gives for a format 1
    // document that has no `smartCollections` key.
    document.d->formatVersion = 1;
    document.d->records = records;
    return document;
}

qint64 LibraryDocument::formatVersion() const
{
    return d->formatVersion;
}
// The getters return references into the data block. A setter can give the document another block,
// so hold a copy of the list across a change, which costs little as it is shared.
const QList<RecordItem> &LibraryDocument::records() const
{
    return d->records;
}
const QList<SmartCollection> &LibraryDocument::smartCollections() const
{
    return d->smartCollections;
}
const QList<SavedBox> &LibraryDocument::savedBoxes() const
{
    return d->savedBoxes;
}
const QStringList &LibraryDocument::savedLocations() const
{
    return d->savedLocations;
}
const QList<CollectionBatch> &LibraryDocument::batches() const
{
    return d->batches;
}
const StorageLayout &LibraryDocument::storageLayout() const
{
    return d->storageLayout;
}
const QList<WantedRelease> &LibraryDocument::wantlist() const
{
    return d->wantlist;
}
const QList<SoldRecord> &LibraryDocument::sales() const
{
    return d->sales;
}
const QList<RecordLoan> &LibraryDocument::loans() const
{
    return d->loans;
}
const QList<MobileMutationReceipt> &LibraryDocument::mobileReceipts() const
{
    return d->mobileReceipts;
}

void LibraryDocument::setFormatVersion(qint64 version)
{
    // The same version keeps the shared data: readers that know a document
    // by its data (the cloud replica's last head) still know it.
    if (d.constData()->formatVersion == version)
        return;
    d->formatVersion = version;
}
// This and the setters below check nothing and detach the document from its copies even when the
// value is equal. Call validate() after a change that may break a rule.
void LibraryDocument::setRecords(const QList<RecordItem> &records)
{
    d->records = records;
}
void LibraryDocument::setSmartCollections(const QList<SmartCollection> &collections)
{
    d->smartCollections = collections;
}
void LibraryDocument::setSavedBoxes(const QList<SavedBox> &boxes)
{
    d->savedBoxes = boxes;
}
void LibraryDocument::setSavedLocations(const QStringList &locations)
{
    d->savedLocations = locations;
}
void LibraryDocument::setBatches(const QList<CollectionBatch> &batches)
{
    d->batches = batches;
}
void LibraryDocument::setStorageLayout(const StorageLayout &layout)
{
    d->storageLayout = layout;
}
void LibraryDocument::setWantlist(const QList<WantedRelease> &wantlist)
{
    d->wantlist = wantlist;
}
void LibraryDocument::setSales(const QList<SoldRecord> &sales)
{
    d->sales = sales;
}
void LibraryDocument::setLoans(const QList<RecordLoan> &loans)
{
    d->loans = loans;
}
void LibraryDocument::setMobileReceipts(const QList<MobileMutationReceipt> &receipts)
{
    d->mobileReceipts = receipts;
}

std::optional<LibraryValidationError> LibraryDocument::validate() const
{
    // An empty callback tests as false wherever it is used, so no item is skipped.
    return validate(CheckedItem());
}

std::optional<LibraryValidationError> LibraryDocument::validateSince(
    const LibraryDocument &validBefore, const CheckedItem &checkedBefore) const
{
    // One data block means equal contents, so the answer rests on `validBefore` having passed the
    // check. That is a precondition of the whole method and is not tested here.
    if (d == validBefore.d)
        return std::nullopt;
    const Data &before = *validBefore.d;
    // Every rule across items reads a list other than the copies, or the
    // copies' ids: while those are the valid document's own, only a copy's
    // own rules can break, and only in a copy whose data changed. Old formats
    // have rules of their own and take the whole check.
    const bool othersShared = d->formatVersion == before.formatVersion && d->formatVersion > 14
        && d->savedLocations.isSharedWith(before.savedLocations)
        && d->storageLayout.addresses.isSharedWith(before.storageLayout.addresses)
        && d->storageLayout.checks.isSharedWith(before.storageLayout.checks)
        && d->savedBoxes.isSharedWith(before.savedBoxes) && d->batches.isSharedWith(before.batches)
        && d->mobileReceipts.isSharedWith(before.mobileReceipts) && d->loans.isSharedWith(before.loans)
        && d->sales.isSharedWith(before.sales) && d->wantlist.isSharedWith(before.wantlist)
        && d->smartCollections.isSharedWith(before.smartCollections) && d->records.size() == before.records.size();
    // The callback goes along, so the whole check can still skip the items its caller knows.
    if (!othersShared)
        return validate(checkedBefore);
    // Each changed copy may cost a search through all records and sales for its Discogs link. The
    // cap bounds that work: 64 changed copies are still handled here, the 65th leads to the whole
    // check, which finds duplicates in one pass with a set.
    constexpr qsizetype fewChanged = 64;
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < d->records.size(); ++i) {
        const RecordItem &record = d->records[i];
        if (record.sharesDataWith(before.records[i]))
            continue;
        // Another id at the same place means copies were added, removed or reordered. Loans, sales
        // and the uniqueness of ids depend on the ids, so the whole check has to answer.
        if (record.id() != before.records[i].id() || changed.size() == fewChanged)
            return validate(checkedBefore);
        changed.append(i);
    }
    QList<RecordItem> changedRecords;
    for (const qsizetype place : std::as_const(changed)) {
        const RecordItem &record = d->records[place];
        // A Discogs link new to its copy may be another's already.
        const auto &link = record.discogsImportIdentity();
        bool linkTaken = false;
        // A link the copy already had was unique in the valid document, and any other copy that
        // newly took it is caught at its own turn. Only a new link is searched for, in the current
        // lists, so a link given up by one copy and taken by another in the same change passes.
        if (link && link != before.records[place].discogsImportIdentity()) {
            for (qsizetype i = 0; !linkTaken && i < d->records.size(); ++i)
                linkTaken = i != place && d->records[i].discogsImportIdentity() == link;
            // Sold copies count as well, since the rule makes links unique among owned and sold
            // copies together.
            for (qsizetype i = 0; !linkTaken && i < d->sales.size(); ++i)
                linkTaken = d->sales[i].record.discogsImportIdentity() == link;
        }
        // A failure is reported as the whole check reports it, first in order.
        if (linkTaken || hasUnusableListing(record) || artistNamePreferenceFailure(record, d->formatVersion))
            return validate(checkedBefore);
        changedRecords.append(record);
    }
    // These positions are places in the short list and not in the joined one, so the callback must
    // not see them; all changed copies are checked. On a failure the whole check runs, because an
    // earlier rule or item may be the one to report.
    if (firstItemFailure(changedRecords, {}))
        return validate(checkedBefore);
    return std::nullopt;
}

std::optional<LibraryValidationError> LibraryDocument::validate(const CheckedItem &checkedBefore) const
{
    // The rules run in the order of their numbers and the first broken one is returned, so moving
    // a rule changes which error a library with several faults reports. `checkedBefore` spares
    // items only in rules 13 and 16; the others look at all items each time.
    const qint64 version = d->formatVersion;

    // 1. Saved locations.
    if ((version <= 18 && !d->savedLocations.isEmpty())
        || d->savedLocations != LocationOptions::normalized(d->savedLocations))
        return corrupt(QStringLiteral("Saved locations"));

    // 2. Storage layout.
    if (version <= 16 && !d->storageLayout.isEmpty())
        return LibraryValidationError(StorageLayoutError::invalid);
    // The layout is checked against the saved boxes, although those get their own rules only in
    // step 4, so a layout error is named before a box error.
    if (auto error = d->storageLayout.validate(d->savedBoxes))
        return LibraryValidationError(*error);

    // 3. Batches.
    if ((version <= 15 && !d->batches.isEmpty())
        || hasDuplicates(d->batches, [](const CollectionBatch &batch) { return batch.id; }))
        return LibraryValidationError(CollectionBatchError::invalid);
    for (const CollectionBatch &batch : d->batches) {
        if (auto error = batch.validate())
            return LibraryValidationError(*error);
    }

    // 4. Saved boxes.
    for (const SavedBox &box : d->savedBoxes) {
        if (!box.isValid())
            return corrupt(libraryReason);
    }
    // Names are compared by their normalized key, so two boxes whose names differ only in what the
    // normalizer evens out count as duplicates.
    if (hasDuplicates(d->savedBoxes, [](const SavedBox &box) { return box.id; })
        || hasDuplicates(d->savedBoxes, [](const SavedBox &box) { return TagNormalizer::key(box.name); })
        || (version <= 13 && !d->savedBoxes.isEmpty()))
        return corrupt(libraryReason);

    // 5. Phone action receipts.
    if (auto error = MobileMutationReceipt::validate(d->mobileReceipts))
        return LibraryValidationError(*error);

    // 6. Version and record ids, each id hashed once for this and the checks below.
    QSet<QUuid> recordIDs;
    // The set drops repeated ids, so a size smaller than the list's proves a duplicate: three
    // records of which two share an id give a set of 2.
    recordIDs.reserve(d->records.size());
    for (const RecordItem &record : d->records)
        recordIDs.insert(record.id());
    if (version < 1 || recordIDs.size() != d->records.size())
        return corrupt(libraryReason);

    // 7. Receipts in old formats.
    if (version <= 10) {
        // Below format 10 no receipt is allowed. Format 10 itself allows them, except those of
        // kind edit, which the loop refuses.
        if (version < 10 && !d->mobileReceipts.isEmpty())
            return corrupt(libraryReason);
        for (const MobileMutationReceipt &receipt : d->mobileReceipts) {
            if (receipt.kind == MobileMutationKind::edit)
                return corrupt(libraryReason);
        }
    }

    // 8. Loans: returned loans may name copies that have left the collection.
    if (hasDuplicates(d->loans, [](const RecordLoan &loan) { return loan.id; }))
        return corrupt(libraryReason);
    // Only open loans are entered. Each must name an owned copy, and a copy can have one open loan
    // at a time, while a returned loan is skipped whatever copy it names.
    QSet<QUuid> lentCopies;
    for (const RecordLoan &loan : d->loans) {
        if (loan.returnedAt)
            continue;
        if (lentCopies.contains(loan.recordID) || !recordIDs.contains(loan.recordID))
            return corrupt(libraryReason);
        lentCopies.insert(loan.recordID);
    }
    for (const RecordLoan &loan : d->loans) {
        // The day order of dates depends on the zone; it is checked where a
        // date is entered, never here, so the library loads in every zone.
        if (loan.storedValidationError())
            return corrupt(libraryReason);
    }

    // 9. Sales.
    if (hasDuplicates(d->sales, [](const SoldRecord &sale) { return sale.id(); }))
        return corrupt(libraryReason);
    for (const SoldRecord &sale : d->sales) {
        // An id cannot be owned and sold at once: selling a copy has to take it out of the
        // records.
        if (recordIDs.contains(sale.id()) || sale.storedValidationError())
            return corrupt(libraryReason);
    }

    // 10. Listings of owned copies.
    for (const RecordItem &record : d->records) {
        if (hasUnusableListing(record))
            return corrupt(libraryReason);
    }

    // 11. Wantlist.
    if (hasDuplicates(d->wantlist, [](const WantedRelease &entry) { return entry.id; }))
        return corrupt(libraryReason);
    // The target price may be absent, but when present it must be a number of zero or more. The
    // title and the currency are required.
    for (const WantedRelease &entry : d->wantlist) {
        if (Text::isBlank(entry.release.title()) || !CurrencyCodes::isCommon(entry.currency)
            || (entry.targetPrice && isUnusableAmount(*entry.targetPrice)))
            return corrupt(libraryReason);
    }

    // 12. Smart collections.
    if (hasDuplicates(d->smartCollections, [](const SmartCollection &collection) { return collection.id; })
        || hasDuplicates(
            d->smartCollections, [](const SmartCollection &collection) { return TagNormalizer::key(collection.name); }))
        return corrupt(libraryReason);
    for (const SmartCollection &collection : d->smartCollections) {
        if (Text::isBlank(collection.name)
            || Text::characterCount(collection.name) > SmartCollection::maximumNameLength)
            return corrupt(libraryReason);
    }

    // Built once for the remaining rules; copying the items shares their data.
    const QList<RecordItem> items = allItems(d->records, d->wantlist, d->sales);

    // 13. Artist name preferences.
    for (qsizetype place = 0; place < items.size(); ++place) {
        const RecordItem &item = items[place];
        // The presence of a preference is asked first, so the callback is not called for items
        // that have none.
        if (!item.artistNamePreference() || (checkedBefore && checkedBefore(place, item)))
            continue;
        if (auto error = artistNamePreferenceFailure(item, version))
            return error;
    }

    // 14. Discogs copy links: unique among owned and sold copies (a wanted
    // release may share one), and none before format 15.
    const QString discogsReason = QStringLiteral("Duplicate Discogs copy links or unsupported library format");
    QSet<QUuid> links;
    // True when the item has no link or is the first to bring its link. The set is shared by the
    // two loops below, so a sold copy also clashes with an owned one.
    const auto linkOwnedOrSold = [&](const RecordItem &item) {
        const auto &identity = item.discogsImportIdentity();
        if (!identity)
            return true;
        if (links.contains(*identity))
            return false;
        links.insert(*identity);
        return true;
    };
    for (const RecordItem &record : d->records) {
        if (!linkOwnedOrSold(record))
            return corrupt(discogsReason);
    }
    for (const SoldRecord &sale : d->sales) {
        if (!linkOwnedOrSold(sale.record))
            return corrupt(discogsReason);
    }
    // Unlike the uniqueness rule, this one covers wanted releases too: before format 15 no item of
    // any list may carry a link.
    if (version <= 14) {
        for (const RecordItem &item : items) {
            if (item.discogsImportIdentity())
                return corrupt(discogsReason);
        }
    }

    // 15. Storage data in old formats.
    if (version <= 11) {
        for (const RecordItem &item : items) {
            if (item.storageStatus() != RecordStorageStatus::active)
                return corrupt(libraryReason);
        }
        // A query that does not name a storage filter, or names the one for all copies, means the
        // same in the old formats; any other filter is refused.
        for (const SmartCollection &collection : d->smartCollections) {
            const auto storage = collection.query.storage();
            if (storage && *storage != CollectionStorageFilter::all)
                return corrupt(libraryReason);
        }
    }

    // 16. The record-level checks, item by item.
    if (auto failure = firstItemFailure(items, checkedBefore))
        return LibraryValidationError(*failure);
    return std::nullopt;
}

std::optional<StorageLayoutError> LibraryDocument::setBoxAddress(
    const BoxAddress &address, const SavedBox &box, const std::optional<BoxAddress> &previous)
{
    // The box is looked for by equality and not by id alone, so a box that differs from the one
    // the caller holds counts as changed. The address must belong to that box.
    if (!d->savedBoxes.contains(box) || address.id() != box.id)
        return StorageLayoutError::changed;
    // `previous` is the address the caller based its edit on. If another one is stored by now, the
    // edit is refused instead of overwriting it. With nothing stored, `previous` must be empty as
    // well.
    std::optional<BoxAddress> current;
    for (const BoxAddress &stored : d->storageLayout.addresses) {
        if (stored.id() == box.id) {
            current = stored;
            break;
        }
    }
    if (current != previous)
        return StorageLayoutError::changed;
    if (!address.isValid())
        return StorageLayoutError::invalid;

    // The box's old address is left out and the new one goes to the end, so a box has at most one
    // entry from this call. An address without parents is not stored: setting it removes the
    // entry.
    QList<BoxAddress> addresses;
    for (const BoxAddress &stored : d->storageLayout.addresses) {
        if (stored.id() != box.id)
            addresses.append(stored);
    }
    if (!address.parents().isEmpty())
        addresses.append(address);
    d->storageLayout.addresses = addresses;
    return std::nullopt;
}

namespace {

// Replaces only the items whose tags change, so an unchanged list stays shared.
template <class T, class Item> void tidyTags(QList<T> &list, Item item)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Read through a const list, as a non-const access would detach it before it is known that
        // anything has to change.
        const RecordItem &current = item(std::as_const(list)[i]);
        if (current.tagsAreTidy())
            continue;
        // Replaced even when the text stays, so the item is known tidy from now on.
        RecordItem tidied = current;
        tidied.tidyTags();
        // The first write detaches the list from the document's own, which is how storedForm()
        // later sees that there is something to set.
        item(list[i]) = tidied;
    }
}

} // namespace

LibraryDocument LibraryDocument::storedForm() const
{
    // Starts as a copy sharing all data, and so do the three lists below. When all tags are tidy
    // the result still shares its block with this document and compares equal by pointer.
    LibraryDocument stored = *this;
    QList<RecordItem> records = d->records;
    tidyTags(
        records, [](auto &record) -> auto & { return record; });
    QList<WantedRelease> wantlist = d->wantlist;
    tidyTags(
        wantlist, [](auto &wanted) -> auto & { return wanted.release; });
    QList<SoldRecord> sales = d->sales;
    tidyTags(
        sales, [](auto &sale) -> auto & { return sale.record; });
    // Assigning a list that still shares the original's data keeps the documents shared.
    if (!records.isSharedWith(d->records))
        stored.setRecords(records);
    if (!wantlist.isSharedWith(d->wantlist))
        stored.setWantlist(wantlist);
    if (!sales.isSharedWith(d->sales))
        stored.setSales(sales);
    return stored;
}

void LibraryDocument::encode(JsonWriter &writer) const
{
    // The same bytes, without moving the records and with them written in parallel.
    if (writer.keyOrder() == JsonWriter::KeyOrder::sorted)
        return encodeSorted(writer);
    // Used for any key order other than sorted. A new key has to be added here and also in one of
    // the two halves used by encodeSorted().
    writer.beginObject();
    writer.field("formatVersion", d->formatVersion);
    writer.field("records", d->records);
    writer.field("smartCollections", d->smartCollections);
    writer.field("wantlist", d->wantlist);
    writer.field("sales", d->sales);
    writer.field("loans", d->loans);
    writer.field("mobileReceipts", d->mobileReceipts);
    writer.field("savedBoxes", d->savedBoxes);
    writer.field("batches", d->batches);
    writer.field("storageLayout", d->storageLayout);
    writer.field("savedLocations", d->savedLocations);
    writer.endObject();
}

void LibraryDocument::encodeSorted(JsonWriter &writer) const
{
    writer.beginObject();
    // The file's order: with the records in place, the writer has nothing to move.
    encodeBeforeRecords(writer);
    writer.key("records");
    encodeRecords(writer, d->records);
    encodeAfterRecords(writer);
    writer.endObject();
}

// The keys that sort before "records". The split relies on alphabetical order: a new key belongs
// at its sorted place here or in encodeAfterRecords(), or the output would no longer be in sorted
// order.
void LibraryDocument::encodeBeforeRecords(JsonWriter &writer) const
{
    writer.field("batches", d->batches);
    writer.field("formatVersion", d->formatVersion);
    writer.field("loans", d->loans);
    writer.field("mobileReceipts", d->mobileReceipts);
}

void LibraryDocument::encodeAfterRecords(JsonWriter &writer) const
{
    writer.field("sales", d->sales);
    writer.field("savedBoxes", d->savedBoxes);
    writer.field("savedLocations", d->savedLocations);
    writer.field("smartCollections", d->smartCollections);
    writer.field("storageLayout", d->storageLayout);
    writer.field("wantlist", d->wantlist);
}

std::optional<CodingError> LibraryDocument::encodeInPieces(
    const std::function<void(QByteArrayView piece)> &sink, const JsonWriter::BinaryWriter &writeBinary) const
{
    // The writers report a plain text; this gives it the same form of error that encoded()
    // returns.
    const auto invalid = [](const QString &reason) {
        return CodingError(CodingError::Kind::dataCorrupted, QString(), QStringLiteral("Invalid value."), reason);
    };
    // The keys before the records, as far as the records' own key: what one
    // writer holds at that point, and never moves later.
    JsonWriter before(JsonWriter::KeyOrder::sorted, writeBinary);
    // The object is left open on purpose. Its closing brace comes from the `after` writer at the
    // end, so the pieces form one object only when joined in this order.
    before.beginObject();
    encodeBeforeRecords(before);
    before.key("records");
    if (before.error())
        return invalid(*before.error());
    sink(before.bytes());

    sink("[");
    bool first = true;
    std::optional<QString> failure;
    encodeRecordBlocks(
        d->records, JsonWriter::KeyOrder::sorted, JsonWriter::Output::text, writeBinary, [&](JsonWriter &block) {
            // Only the first failure is kept. Later blocks still arrive but are dropped. Earlier
            // pieces have reached the sink by then, so the caller must discard its output when an
            // error is returned.
            if (!failure)
                failure = block.error();
            if (failure)
                return;
            const QByteArray elements = block.takeBytes();
            // Two bytes are just the brackets of an empty array; writing it would leave a stray
            // comma.
            if (elements.size() <= 2)
                return;
            if (!first)
                sink(",");
            first = false;
            // Takes off the block's own brackets. Blocks [a,b] and [c] reach the sink as "[",
            // "a,b", ",", "c", "]", which joins to [a,b,c].
            sink(QByteArrayView(elements).sliced(1, elements.size() - 2));
        });
    if (failure)
        return invalid(*failure);
    sink("]");

    // The keys after the records: an object of their own without its opening brace.
    JsonWriter after(JsonWriter::KeyOrder::sorted, writeBinary);
    after.beginObject();
    encodeAfterRecords(after);
    after.endObject();
    if (after.error())
        return invalid(*after.error());
    const QByteArray rest = after.takeBytes();
    // The comma is right in every case, as the records array stands before it and at least one key
    // follows. Skipping the first byte drops the opening brace, and the closing brace that stays
    // ends the whole object.
    sink(",");
    sink(QByteArrayView(rest).sliced(1));
    return std::nullopt;
}

CodingResult<QByteArray> LibraryDocument::encoded(const JsonWriter::BinaryWriter &writeBinary) const
{
    JsonWriter writer(JsonWriter::KeyOrder::sorted, writeBinary);
    // Room for the whole file at once; pages never written cost nothing.
    writer.reserve(qsizetype(d->records.size() + d->wantlist.size() + d->sales.size()) * 4096 + 65536);
    encodeSorted(writer);
    if (writer.error())
        return CodingError(
            CodingError::Kind::dataCorrupted, QString(), QStringLiteral("Invalid value."), *writer.error());
    return writer.takeBytes();
}

LibraryDocument LibraryDocument::decode(const JsonObjectReader &reader)
{
    return decode(reader, {});
}

LibraryDocument LibraryDocument::decode(const JsonObjectReader &reader, const QList<RecordItem> &known)
{
    return decode(reader, known, nullptr);
}

LibraryDocument LibraryDocument::decode(
    const JsonObjectReader &reader, const QList<RecordItem> &known, StreamedRecords *streamed)
{
    // Read first, because it decides which of the keys below must be there.
    const qint64 version = reader.required<qint64>("formatVersion");
    LibraryDocument document;
    Data &data = *document.d;
    data.formatVersion = version;
    data.savedLocations = readListKey<QStringList>(reader, "savedLocations", version, 19);
    data.storageLayout = version >= 17 ? reader.required<StorageLayout>("storageLayout")
                                       : reader.value<StorageLayout>("storageLayout", StorageLayout());
    data.batches = readListKey<QList<CollectionBatch>>(reader, "batches", version, 16);
    data.savedBoxes = readListKey<QList<SavedBox>>(reader, "savedBoxes", version, 14);
    // Not required in any format: a document without the key has no receipts.
    data.mobileReceipts = reader.value<QList<MobileMutationReceipt>>("mobileReceipts", {});
    data.records = decodeRecords(reader, known, streamed);
    data.loans = readListKey<QList<RecordLoan>>(reader, "loans", version, 5);
    data.sales = readListKey<QList<SoldRecord>>(reader, "sales", version, 4);
    data.wantlist = readListKey<QList<WantedRelease>>(reader, "wantlist", version, 3);
    // From format 2 the key is required. A format 1 document that has it gets its own collections,
    // even an empty list; only one without it gets the starters.
    if (version >= 2 || reader.contains("smartCollections"))
        data.smartCollections = reader.required<QList<SmartCollection>>("smartCollections");
    else
        data.smartCollections = SmartCollection::starters();

    // Runs after all lists are filled, since many rules compare one list with another. The message
    // of the first broken rule goes along as the reason.
    if (auto error = document.validate())
        reader.corrupt(QStringLiteral("Invalid collection data."), error->message());
    return document;
}

CodingResult<LibraryDocument> LibraryDocument::decoded(const QByteArray &bytes, const JsonReadOptions &options)
{
    // The node budget follows from the input's size, so the tree a document may build is bounded
    // by its own length. Newer formats are not turned away here; checkFormatVersion() is the test
    // for those.
    const auto tree = JsonTree::parseDeferring(bytes, JsonTree::nodeBudget(bytes.size()));
    if (!tree)
        return tree.error();
    return decodeJsonWith(
        *tree, [](const JsonValueReader &root) { return decode(root.toObject()); }, options);
}

std::optional<qint64> LibraryDocument::headerFormatVersion(const QByteArray &bytes)
{
    // The bytes are parsed as a whole, but only one key is decoded and no rule is checked. Bytes
    // that do not parse and a document without a usable version both give an empty result.
    const auto tree = JsonTree::parseDeferring(bytes, JsonTree::nodeBudget(bytes.size()));
    if (!tree)
        return std::nullopt;
    const auto version = decodeJsonWith(
        *tree, [](const JsonValueReader &root) { return root.toObject().required<qint64>("formatVersion"); });
    if (!version)
        return std::nullopt;
    return version.value();
}

std::optional<LibraryStoreError> LibraryDocument::checkFormatVersion(qint64 version)
{
    // Only newer formats are refused. A version below 1 passes here and is caught by rule 6 of
    // validate().
    if (version > currentFormatVersion)
        return LibraryStoreError::unsupportedFormat(version);
    return std::nullopt;
}

namespace {

// `list`, or `current` when both are equal (its data then shared).
template <typename List> const List &equalOrCurrent(const List &list, const List &current)
{
    return list == current ? current : list;
}

} // namespace

LibraryDocument LibraryDocument::sharingEqualParts(const LibraryDocument &current) const
{
    if (d == current.d)
        return *this;
    // The result has the same value as this document. Parts equal to those of `current` are
    // exchanged for its data, so later comparisons by pointer find them unchanged.
    LibraryDocument shared = *this;
    const QList<RecordItem> &records = d->records;
    const QList<RecordItem> &before = current.d->records;
    QList<RecordItem> copies = records;
    // A copy is looked for at its own place first (the common case of a
    // library restored in its order), then by its id; the first of an id wins.
    std::optional<QHash<QUuid, qsizetype>> placeOf;
    // Stays true only while each copy matches the one at its own place. Starting at false for
    // lists of different length also keeps before[i] below from reading past the end.
    bool inPlace = records.size() == before.size();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &copy = records[i];
        const RecordItem *match = nullptr;
        if (i < before.size() && before[i].id() == copy.id()) {
            match = &before[i];
        } else {
            // The table is built at the first copy that is not at its place, so a library in
            // unchanged order does without it.
            if (!placeOf) {
                placeOf.emplace();
                placeOf->reserve(before.size());
                // Runs backwards because a later insert replaces an earlier one: with an id at
                // places 2 and 5, 5 goes in first and 2 then takes over.
                for (qsizetype k = before.size() - 1; k >= 0; --k)
                    placeOf->insert(before[k].id(), k);
            }
            if (const auto found = placeOf->constFind(copy.id()); found != placeOf->cend())
                match = &before[*found];
        }
        // The pointer test comes first, so the comparison of all fields is spared for copies that
        // share their data already.
        if (match && !copy.sharesDataWith(*match) && copy == *match)
            copies[i] = *match;
        // A copy without a match fails the address comparison, so the null pointer is not
        // followed.
        inPlace = inPlace && match == &before[i] && copies[i].sharesDataWith(*match);
    }
    // Every copy equal and in its place: the library's own list, which those
    // who follow the copies take as no change at all.
    shared.d->records = inPlace ? before : std::move(copies);
    const Data &was = *current.d;
    Data &now = *shared.d;
    // The helper returns a reference to one of its two arguments, so an unequal part is assigned
    // to itself and stays as it was. The format version is a plain number with nothing to share
    // and keeps this document's value.
    now.smartCollections = equalOrCurrent(now.smartCollections, was.smartCollections);
    now.savedBoxes = equalOrCurrent(now.savedBoxes, was.savedBoxes);
    now.savedLocations = equalOrCurrent(now.savedLocations, was.savedLocations);
    now.batches = equalOrCurrent(now.batches, was.batches);
    now.storageLayout = equalOrCurrent(now.storageLayout, was.storageLayout);
    now.wantlist = equalOrCurrent(now.wantlist, was.wantlist);
    now.sales = equalOrCurrent(now.sales, was.sales);
    now.loans = equalOrCurrent(now.loans, was.loans);
    now.mobileReceipts = equalOrCurrent(now.mobileReceipts, was.mobileReceipts);
    return shared;
}

bool LibraryDocument::operator==(const LibraryDocument &other) const
{
    if (d == other.d)
        return true;
    // The cheap version comparison comes first. Two libraries with the same contents but different
    // format versions are not equal.
    return d->formatVersion == other.d->formatVersion && d->records == other.d->records
        && d->smartCollections == other.d->smartCollections && d->savedBoxes == other.d->savedBoxes
        && d->savedLocations == other.d->savedLocations && d->batches == other.d->batches
        && d->storageLayout == other.d->storageLayout && d->wantlist == other.d->wantlist && d->sales == other.d->sales
        && d->loans == other.d->loans && d->mobileReceipts == other.d->mobileReceipts;
}

} // namespace sleevebox
