/*
 * Loads, saves and backs up a record library held in one JSON file, whose images are stored as
 * blobs in a separate asset folder. Loading decodes the file while it is still being read. Saving
 * checks the current file and snapshots it when due, encodes the new bytes to a temporary file,
 * and commits that only once both have succeeded. The last digest is cached, with its document
 * where no blob is involved, so bytes already known need no second decoding. A save can also be
 * split into prepareSave() and commit(), which refuses if the library or a blob changed in
 * between.
 */
#include "core/store/library_store.h"

#include "core/base/clock.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/streamed_records.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"
#include "core/model/record_photo.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/file_stamp.h"
#include "core/store/folder.h"
#include "core/store/library_store_detail.h"
#include "core/store/releasable_buffer.h"
#include "core/values/tag_normalizer.h"

#include <QFileInfo>
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString LibraryStore::snapshotExtension = AutomaticSnapshots::assetSnapshotExtension;

namespace detail {

// Visits owned records first, then the releases on the wantlist, then sold records. The image
// helpers below all go through here, so a list of items left out here would have its images
// ignored by saving and by the choice of whether to cache.
void forEachItem(const LibraryDocument &document, const std::function<void(const RecordItem &)> &visit)
{
    for (const RecordItem &record : document.records())
        visit(record);
    for (const WantedRelease &wanted : document.wantlist())
        visit(wanted.release);
    for (const SoldRecord &sale : document.sales())
        visit(sale.record);
}

// Looks only at whether the document has images, not at its format version. A document read from
// an older file can have images and still need no blobs, so decodeTree() tests the version as
// well.
bool usesAssets(const LibraryDocument &document)
{
    bool found = false;
    forEachItem(document, [&](const RecordItem &item) {
        found = found || item.customCoverData().has_value() || !item.photos().isEmpty();
    });
    return found;
}

// An image used by two items appears twice in the list.
QList<QByteArray> images(const LibraryDocument &document)
{
    QList<QByteArray> result;
    forEachItem(document, [&](const RecordItem &item) {
        if (item.customCoverData())
            result.append(*item.customCoverData());
        for (const RecordPhoto &photo : item.photos())
            result.append(photo.data);
    });
    return result;
}

// True for the document that loading gives when there is no file. prepareSave() uses this to tell
// a first save from one whose library file has vanished.
bool isNewLibrary(const LibraryDocument &document)
{
    LibraryDocument fresh = LibraryDocument::newLibrary();
    QList<SmartCollection> starters = fresh.smartCollections();
    const QList<SmartCollection> &collections = document.smartCollections();
    if (starters.size() != collections.size())
        return false;
    // The starter collections' ids are copied from the document, so a difference in ids alone does
    // not count, while any other difference in a collection still does.
    for (qsizetype i = 0; i < starters.size(); ++i)
        starters[i].id = collections.at(i).id;
    fresh.setSmartCollections(starters);
    return fresh == document;
}

// Opens a verification pass and closes it on every way out of the scope, early error returns
// included. The assets are held by reference and must outlive the pass.
VerificationPass::VerificationPass(LibraryAssets &assets, bool reset)
    : m_assets(assets)
{
    m_assets.beginVerification(reset);
}

VerificationPass::~VerificationPass()
{
    m_assets.endVerification();
}

} // namespace detail

namespace {

// A set of the ids seen so far finds a repeat in one walk. Two records sharing an id make a legacy
// list count as corrupt.
bool hasDuplicateIDs(const QList<RecordItem> &records)
{
    QSet<QUuid> ids;
    for (const RecordItem &record : records) {
        if (ids.contains(record.id()))
            return true;
        ids.insert(record.id());
    }
    return false;
}

} // namespace

// Without explicit folders, /a/lib.json keeps its images in /a/lib.json.assets, its backups in
// /a/Backups and the backups' images in /a/Backups/Artwork. A null clock means the system clock.
LibraryStore::LibraryStore(const QString &fileURL, const std::optional<QString> &backupDirectoryURL,
    int automaticBackupLimit, double automaticBackupInterval, int dailyBackupDays,
    const std::optional<QString> &assetDirectoryURL, const Clock *clock)
    : m_fileURL(fileURL)
    , m_assets(std::make_unique<LibraryAssets>(assetDirectoryURL.value_or(fileURL + u".assets"_s)))
    , m_backupAssets(std::make_unique<LibraryAssets>(
          backupDirectoryURL.value_or(QFileInfo(fileURL).path() + u"/Backups"_s) + u"/Artwork"_s))
    , m_snapshots(backupDirectoryURL.value_or(QFileInfo(fileURL).path() + u"/Backups"_s), automaticBackupLimit,
          automaticBackupInterval, dailyBackupDays, clock ? *clock : SystemClock::instance())
    , m_cache(std::make_shared<DecodedCache>())
{ }

LibraryStore::~LibraryStore() = default;

// The last bytes decoded or encoded, by digest. It sits behind a shared pointer so that several
// stores can use one cache, and the entry is only copied in or out under the mutex.
struct LibraryStore::DecodedCache {
    std::mutex mutex;
    std::optional<ValidatedDocument> value;
};

// Drops this store's own entry in favour of the other's cache; from then on, what either store
// remembers serves both. The mutex guards the entry and not this pointer, so call it before other
// threads use this store.
void LibraryStore::shareDecodedCache(LibraryStore &other)
{
    m_cache = other.m_cache;
}

// Returns a copy, so the caller's view stays the same even if another thread replaces the entry
// straight afterwards.
std::optional<LibraryStore::ValidatedDocument> LibraryStore::cached() const
{
    const std::lock_guard lock(m_cache->mutex);
    return m_cache->value;
}

void LibraryStore::remember(ValidatedDocument validated)
{
    const std::lock_guard lock(m_cache->mutex);
    m_cache->value = std::move(validated);
}

void LibraryStore::removeStaleTemporaryFiles()
{
    AtomicFile::removeStaleTemporaryFiles(m_fileURL);
    AtomicFile::removeStaleTemporaryFilesIn(m_snapshots.folder());
}

// A missing file is a success holding no value, so callers can tell a library not yet saved from
// one that cannot be read.
StoreResult<std::optional<LibraryStore::CurrentFile>> LibraryStore::readCurrent(
    const std::optional<ValidatedDocument> &last)
{
    // With a cached document, the file is only compared with its digest. Documents with blobs are
    // not cached, so they always take the full read below.
    if (last && !last->usesAssets && last->document) {
        const auto same = BoundedFile::holds(m_fileURL, last->digest, maximumFileBytes, BoundedFile::Links::Follow);
        if (!same) {
            if (same.error().kind() == FileError::Kind::NotFound)
                return std::optional<CurrentFile>();
            return same.error();
        }
        // A file that differs is no error here: it was changed since it was cached, and is read
        // and decoded below as it is now.
        if (*same) {
            m_currentUsesAssets = false;
            return std::optional<CurrentFile>(CurrentFile { last->digest, *last->document });
        }
    }
    const auto bytes = readLibraryFile();
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return std::optional<CurrentFile>();
        return bytes.error();
    }
    // Computed once and handed on, so the decoder's cache entry and the returned CurrentFile carry
    // the same digest.
    const BlockDigest digest = BlockDigest::of(*bytes);
    auto current = decodeDocument(*bytes, [&digest] { return digest; }, QFileInfo(m_fileURL).fileName(), {});
    if (!current)
        return current.error();
    return std::optional<CurrentFile>(CurrentFile { digest, std::move(current).value() });
}

StoreResult<std::optional<LibraryStore::CurrentFile>> LibraryStore::readBeforeSave(
    const std::optional<ValidatedDocument> &last, const ReadBeforeSave &before)
{
    // Tries the snapshot before any read, on the assumption that the file still holds the cached
    // bytes. When a particular document is to be replaced, the cached one must equal it, or the
    // assumption would be of no use.
    if (last && !last->usesAssets && last->document && (!before.replacing || *last->document == *before.replacing)) {
        const CurrentFile file { last->digest, *last->document };
        if (snapshotDue(before.forced(file))) {
            m_currentUsesAssets = false;
            // Known to be due: taken without asking again.
            const StoreStatus failed = snapshotIfNeeded(file, true);
            if (!failed)
                return std::optional<CurrentFile>(file);
            // Anything but a changed file is the save's failure; a changed one is read as it is now.
            if (!failed->isLibraryError(LibraryStoreError::Kind::recoveryChanged))
                return *failed;
        }
    }
    auto current = readCurrent(last);
    if (!current || !*current)
        return current;
    const CurrentFile &file = **current;
    // The file must hold the document the caller means to replace. This comes before the snapshot,
    // so a save refused here takes none.
    if (before.replacing && file.document != *before.replacing)
        return LibraryStoreError::recoveryChanged();
    if (StoreStatus failed = snapshotIfNeeded(file, before.forced(file)))
        return *failed;
    return current;
}

// Reads the current file and, where possible, encodes the new document at the same time. The
// encode callback may not have been called on return, so callers must check for that and encode
// themselves.
StoreResult<std::optional<LibraryStore::CurrentFile>> LibraryStore::readCurrentEncoding(
    const LibraryDocument &document, const ReadBeforeSave &before, const std::function<void()> &encode)
{
    // Taken once, so what the encoding remembers cannot change what the file is compared with.
    const std::optional<ValidatedDocument> last = cached();
    // A document with images is left for the caller to encode after this succeeds, because
    // encoding it stores blobs, and a refused save should not have stored them. Without a usable
    // cached document the file has to be decoded, and that also runs alone.
    if (!last || last->usesAssets || !last->document || detail::usesAssets(document))
        return readBeforeSave(last, before);
    // The task borrows last and before by reference, which holds because result() below waits for
    // it before either goes out of scope. Both sides may call remember(); the mutex orders them,
    // and each entry is a matching digest and document, whichever comes last.
    QFuture<StoreResult<std::optional<CurrentFile>>> current
        = QtConcurrent::run([this, &last, &before] { return readBeforeSave(last, before); });
    encode();
    return current.result();
}

FileResult<QByteArray> LibraryStore::readLibraryFile() const
{
    return BoundedFile::read(m_fileURL, maximumFileBytes, BoundedFile::Links::Follow);
}

StoreResult<LibraryDocument> LibraryStore::decodeDocument(const QByteArray &data, const QString &filename)
{
    const BlockDigest digest = BlockDigest::of(data);
    return decodeDocument(data, [&digest] { return digest; }, filename, {});
}

// The digest is a callback because it is needed only to match a possible cache entry and to store
// the new one. A legacy list is returned without being cached.
StoreResult<LibraryDocument> LibraryStore::decodeDocument(const QByteArray &data,
    const std::function<BlockDigest()> &digest, const QString &filename,
    const std::function<void(QByteArrayView)> &consumed)
{
    if (auto known = cachedDocument(digest))
        return *known;
    // One parse serves the header, the document and the legacy form alike.
    // Files up to the size limit are read, so their tree is bounded too; the
    // records are parsed one by one as they are decoded.
    return decodeTree(JsonTree::parseDeferring(data, JsonTree::nodeBudget(data.size())), digest, filename, consumed);
}

std::optional<LibraryDocument> LibraryStore::cachedDocument(const std::function<BlockDigest()> &digest)
{
    // Bytes this store last decoded or wrote, without images, need no decoding
    // (their version was checked when they were cached).
    m_missingImages = 0;
    // digest() stands last in the condition, so it is asked for only when there is a document it
    // could match.
    if (const auto last = cached(); last && !last->usesAssets && last->document && last->digest == digest()) {
        m_currentUsesAssets = false;
        return *last->document;
    }
    return std::nullopt;
}

StoreResult<LibraryDocument> LibraryStore::decodeTree(const CodingResult<JsonTree> &tree,
    const std::function<BlockDigest()> &digest, const QString &filename,
    const std::function<void(QByteArrayView)> &consumed, StreamedRecords *streamed)
{
    const auto decodeRoot = [streamed](const JsonValueReader &root) {
        return LibraryDocument::decode(root.toObject(), {}, streamed);
    };
    std::optional<qint64> header;
    // The version is read on its own first, so a file of an unsupported version is reported as
    // that, rather than as corrupt because its newer content does not decode. A tree without a
    // readable version goes on, since a legacy list has none.
    if (tree) {
        const auto version = decodeJsonWith(
            *tree, [](const JsonValueReader &root) { return root.toObject().required<qint64>("formatVersion"); });
        if (version)
            header = *version;
    }
    if (header) {
        if (auto unsupported = LibraryDocument::checkFormatVersion(*header))
            return *unsupported;
    }
    if (!tree)
        return LibraryStoreError::corruptCollection(filename);

    // Files below version 13 (or of no readable version) hold their images as base64.
    std::optional<StoreError> failure;
    std::atomic<qsizetype> missing = 0;
    JsonReadOptions options = LibraryDocument::storageDecoderOptions();
    // The hook turns references into images. It is not set for version 12 or for a file with no
    // version, whose images are in the JSON itself.
    if (header && *header >= 13)
        options.readBinary = m_assets->decoderHook(&failure, &missing);
    // Only a document's records are released: a legacy list is read again
    // below when the document form fails, which it does before any record.
    options.consumed = consumed;
    auto decoded = decodeJsonWith(*tree, decodeRoot, options);
    // An image that could not be read names itself rather than the whole file.
    if (!decoded && failure)
        return *failure;
    // The oldest form is a bare list of records without a document around it. It is tried only
    // once the document form has failed, and with plain options, since such a list has no blob
    // references.
    if (!decoded) {
        const auto legacy = decodeJsonWith(
            *tree, [](const JsonValueReader &root) { return root.as<QList<RecordItem>>(); },
            LibraryDocument::storageDecoderOptions());
        if (!legacy || hasDuplicateIDs(*legacy))
            return LibraryStoreError::corruptCollection(filename);
        return LibraryDocument::fromLegacyRecords(*legacy);
    }
    LibraryDocument document = std::move(decoded).value();
    if (auto unsupported = LibraryDocument::checkFormatVersion(document.formatVersion()))
        return *unsupported;
    m_missingImages = missing;
    // A version 12 file with photos counts as not using assets: its bytes hold the whole document,
    // so its digest settles what it decodes to. From version 13 the same bytes can decode
    // differently once a blob goes missing, so only the digest is remembered and the document is
    // decoded anew each time.
    m_currentUsesAssets = document.formatVersion() >= 13 && detail::usesAssets(document);
    if (m_currentUsesAssets)
        remember(ValidatedDocument { digest(), std::nullopt, true });
    else
        remember(ValidatedDocument { digest(), document, false });
    return document;
}

// The pass stays open for the whole load, so images verified while decoding are kept in memory
// until it ends.
StoreResult<LibraryDocument> LibraryStore::loadDocument()
{
    detail::VerificationPass pass(*m_assets, true);
    return loadCurrent();
}

// The stored library as loadDocument() reads it, inside the caller's pass.
StoreResult<LibraryDocument> LibraryStore::loadCurrent()
{
    // The file is read in pieces as it is parsed, and each block of records is
    // decoded and gives its bytes back meanwhile, so the file and the library
    // it decodes to are never in memory whole at once.
    auto opened = FileInPieces::open(m_fileURL, maximumFileBytes, BoundedFile::Links::Follow);
    if (!opened) {
        if (opened.error().kind() == FileError::Kind::NotFound)
            return LibraryDocument::newLibrary();
        return opened.error();
    }
    // The same release callback goes to the streamed records and to the later decoding, so bytes
    // are given back whichever of the two consumes them.
    FileInPieces &file = **opened;
    const auto release = [&file](QByteArrayView part) { file.release(part); };
    StreamedRecords streamed({}, release);
    JsonTree::Pieces pieces;
    pieces.data = file.data();
    pieces.fill = [&file](qsizetype wanted) { return file.fill(wanted); };
    // Called by the parser for list elements as it meets them, which lets records be decoded
    // before the rest of the file has been read.
    pieces.element = [&streamed](QByteArrayView key, quint32 list, quint32 position, QByteArrayView bytes) {
        streamed.element(key, list, position, bytes);
    };
    const auto tree = JsonTree::parseDeferring(pieces, JsonTree::nodeBudget(file.openedSize()));
    // Must come before the streamed records are used by decodeTree(), and also before an early
    // return, as their callbacks refer to the file and to locals here.
    streamed.finish();
    // A read that failed tells why, whatever the parse made of what came before.
    if (!tree) {
        if (const auto failed = file.stop())
            return *failed;
        // No digest is passed for a failed parse. decodeTree() returns its error before it would
        // call the empty function, which would throw.
        return decodeTree(tree, {}, QFileInfo(m_fileURL).fileName(), release);
    }
    const auto digest = file.finish();
    if (!digest)
        return digest.error();
    const BlockDigest read = *digest;
    const auto digestOf = [&read] { return read; };
    // The digest covers the whole file and is known only after finish(), so the cache can be asked
    // no earlier than this. On a match the streamed records are simply dropped.
    if (auto known = cachedDocument(digestOf))
        return *known;
    return decodeTree(tree, digestOf, QFileInfo(m_fileURL).fileName(), release, &streamed);
}

StoreResult<QList<RecordItem>> LibraryStore::load()
{
    auto document = loadDocument();
    if (!document)
        return document.error();
    return document->records();
}

StoreResult<QByteArray> LibraryStore::encodedDocument(
    const LibraryDocument &document, const QString &preservingCorruptionIn)
{
    QByteArray bytes;
    const auto encoded = encodeDocumentWith(document, preservingCorruptionIn,
        [&bytes](const LibraryDocument &current, const JsonWriter::BinaryWriter &hook,
            BlockDigest &digest) -> std::optional<CodingError> {
            auto made = current.encoded(hook);
            if (!made)
                return made.error();
            bytes = std::move(made).value();
            digest = BlockDigest::of(bytes);
            return std::nullopt;
        });
    if (!encoded)
        return encoded.error();
    return bytes;
}

// Validates and encodes the document at the current format version, whatever version it came with,
// and caches the result. Errors are reported in a fixed order: an invalid document, then an image
// that could not be stored, then a coding error.
StoreResult<BlockDigest> LibraryStore::encodeDocumentWith(
    const LibraryDocument &document, const QString &preservingCorruptionIn, const Encoder &encode)
{
    LibraryDocument current = document;
    current.setFormatVersion(LibraryDocument::currentFormatVersion);
    // Both only read the document, so they run side by side; but the image
    // hook stores blobs, which no document found invalid may do.
    const bool withImages = detail::usesAssets(current);
    QFuture<std::optional<LibraryValidationError>> validation;
    if (withImages) {
        if (auto invalid = current.validate())
            return StoreError(*invalid);
    } else {
        validation = QtConcurrent::run([&current] { return current.validate(); });
    }
    std::optional<StoreError> failure;
    BlockDigest digest;
    const std::optional<CodingError> unwritable
        = encode(current, m_assets->encoderHook(&failure, preservingCorruptionIn), digest);
    // Waited for before any return, even when encoding failed, because the validation task reads
    // the local copy of the document.
    if (!withImages) {
        if (auto invalid = validation.result())
            return StoreError(*invalid);
    }
    // Checked before the coding error, which may be no more than the consequence of the image
    // failure.
    if (failure)
        return *failure;
    if (unwritable)
        return *unwritable;
    // These bytes may never reach the library file, for instance when a later step of the save
    // fails. That does no harm in readCurrent() and cachedDocument(), which match the digest
    // against actual bytes before using the document.
    if (withImages)
        remember(ValidatedDocument { digest, std::nullopt, true });
    else
        remember(ValidatedDocument { digest, current.storedForm(), false, true });
    return digest;
}

// Empty unless the cached entry came from encoding a document without images: one decoded from a
// file lacks the encoded mark, even if its bytes are the same.
std::optional<LibraryEncoding> LibraryStore::lastEncoding() const
{
    const std::optional<ValidatedDocument> last = cached();
    if (!last || !last->encoded || last->usesAssets || !last->document)
        return std::nullopt;
    return LibraryEncoding { last->digest, *last->document };
}

// Encodes without the image hook, so the result refers to no blobs and nothing is stored. It is
// decoded again before being returned, so a backup that could not be read back fails here and is
// not written.
StoreResult<QByteArray> LibraryStore::portableDocument(const LibraryDocument &document)
{
    const auto encoded = document.encoded();
    if (!encoded)
        return encoded.error();
    const auto check = LibraryDocument::decoded(*encoded, LibraryDocument::storageDecoderOptions());
    if (!check)
        return check.error();
    return *encoded;
}

// True when saving the document would produce the bytes last cached. False also covers cases this
// cannot settle cheaply, such as images or an empty cache, so it does not prove a difference. The
// file's content is not read here; the answer rests on the cached digest.
StoreResult<bool> LibraryStore::holdsEncodingOf(const LibraryDocument &document)
{
    const std::optional<ValidatedDocument> last = cached();
    // A file that group or others can access answers false even if its bytes match: mode 0644
    // does, 0600 does not. A save would write it with private access.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!last || last->usesAssets || !last->document || detail::usesAssets(document)
        || last->document->formatVersion() != LibraryDocument::currentFormatVersion
        || (QFileInfo(m_fileURL).permissions() & others))
        return false;
    // Taken before encoding, which replaces the cache entry; compared with the new entry, the
    // digest would always match.
    const BlockDigest stored = last->digest;
    const auto encoded = encodeDocumentWith(document, QString(), digestingTo([](QByteArrayView) {}));
    if (!encoded)
        return encoded.error();
    return *encoded == stored;
}

// Makes an encoder that digests each piece and passes it to the sink in the same order, so the
// digest is that of the bytes the sink received. No whole encoding is built up in memory.
LibraryStore::Encoder LibraryStore::digestingTo(std::function<void(QByteArrayView)> sink)
{
    return [sink = std::move(sink)](
               const LibraryDocument &current, const JsonWriter::BinaryWriter &hook, BlockDigest &digest) {
        BlockDigester digester;
        const std::optional<CodingError> failed = current.encodeInPieces(
            [&](QByteArrayView piece) {
                digester.add(piece);
                sink(piece);
            },
            hook);
        digest = digester.result();
        return failed;
    };
}

// The new bytes go to the temporary file as they are encoded, so no copy of
// the whole file is held beside the document. The file is opened with the
// first bytes: a failure to open it counts only where a write of the whole
// bytes would have failed.
struct LibraryStore::EncodingToFile {
    std::shared_ptr<AtomicFileStream> file;
    FileStatus unopened;
    bool opened = false;
    // Empty until encode() has run, which is how save() and prepareSave() know whether
    // readCurrentEncoding() already did it.
    std::optional<StoreResult<BlockDigest>> encoded;

    explicit EncodingToFile(const QString &path)
        : file(std::make_shared<AtomicFileStream>(path, AtomicFile::Access::Private))
    { }

    void encode(LibraryStore &store, const LibraryDocument &document)
    {
        encoded = store.encodeDocumentWith(document, QString(), digestingTo([this](QByteArrayView piece) {
            // Opening is tried once. If it fails, encoding still runs to its end without writing,
            // so an invalid document is reported ahead of the file error.
            if (!opened && !unopened) {
                unopened = file->open();
                opened = !unopened;
            }
            if (opened)
                file->append(piece);
        }));
    }
};

// Replaces whatever the library file holds, without comparing it with an expected document, though
// a file that cannot be read stops the save. A missing file is fine.
StoreStatus LibraryStore::save(const LibraryDocument &document, bool forceBackup)
{
    detail::VerificationPass pass(*m_assets, false);
    // Registers the images already in memory with the pass before the current file is read and the
    // new one encoded.
    m_assets->reuseData(detail::images(document));
    if (FileStatus failed = Folder::makePath(QFileInfo(m_fileURL).path()))
        return *failed;
    EncodingToFile written(m_fileURL);
    const auto encode = [&] { written.encode(*this, document); };
    // A file in an older format forces a snapshot, so the old form is kept before the first save
    // that upgrades it.
    const ReadBeforeSave before { nullptr, [forceBackup](const CurrentFile &file) {
        return forceBackup || file.document.formatVersion() < LibraryDocument::currentFormatVersion;
    } };
    const auto current = readCurrentEncoding(document, before, encode);
    if (!current)
        return current.error();
    if (!written.encoded)
        encode();
    if (!*written.encoded)
        return written.encoded->error();
    if (written.unopened)
        return *written.unopened;
    if (FileStatus failed = written.file->commit())
        return *failed;
    return std::nullopt;
}

// Everything but the records, such as the wantlist and sales, is taken from the stored library.
// The load closes its pass before the save opens another.
StoreStatus LibraryStore::save(const QList<RecordItem> &records)
{
    auto document = loadDocument();
    if (!document)
        return document.error();
    document->setRecords(records);
    return save(*document, false);
}

// Succeeds only if the library file decodes to exactly this document. Here a missing file is an
// error, unlike when loading, where it means a new library.
StoreStatus LibraryStore::verifyCurrentDocument(const LibraryDocument &document, std::stop_token stop)
{
    detail::VerificationPass pass(*m_assets, false);
    if (stop.stop_requested())
        return FileError::cancelled();
    m_assets->reuseData(detail::images(document));
    const auto current = readCurrent(cached());
    if (!current)
        return current.error();
    if (!*current)
        return FileError(FileError::Kind::NotFound, m_fileURL);
    if ((*current)->document != document)
        return LibraryStoreError::recoveryChanged();
    if (stop.stop_requested())
        return FileError::cancelled();
    return std::nullopt;
}

// Does the slow part of a save and leaves the library file as it was. The caller must hand the
// result to commit() for the save to take effect.
StoreResult<LibraryStore::PreparedSave> LibraryStore::prepareSave(
    const LibraryDocument &document, const LibraryDocument &replacing, bool forceBackup, std::stop_token stop)
{
    detail::VerificationPass pass(*m_assets, false);
    if (stop.stop_requested())
        return FileError::cancelled();
    m_assets->reuseData(detail::images(replacing));
    m_assets->reuseData(detail::images(document));

    if (FileStatus failed = Folder::makePath(QFileInfo(m_fileURL).path()))
        return *failed;
    std::optional<BlockDigest> original;
    EncodingToFile written(m_fileURL);
    // Synced beside the check and the snapshot, so that the commit has only
    // checks and a rename left to do.
    const auto encode = [&] {
        written.encode(*this, document);
        written.file->sync();
    };
    const ReadBeforeSave before { &replacing, [forceBackup](const CurrentFile &) { return forceBackup; } };
    const auto current = readCurrentEncoding(document, before, encode);
    if (!current)
        return current.error();
    // Left empty when there was no file, which commit() then passes on as its expectation. A
    // missing file is accepted only if the document to replace is an untouched new library;
    // otherwise the file has disappeared since it was loaded.
    if (*current) {
        original = (*current)->digest;
    } else if (!detail::isNewLibrary(replacing)) {
        return LibraryStoreError::recoveryChanged();
    }

    if (!written.encoded)
        encode();
    if (!*written.encoded)
        return written.encoded->error();
    if (stop.stop_requested())
        return FileError::cancelled();
    // The document in the form the file will give back, so the caller can go on with it as the
    // next one to replace.
    LibraryDocument stored = document.storedForm();
    stored.setFormatVersion(LibraryDocument::currentFormatVersion);
    // A failure to open the temporary file is carried along, not returned here, so commit() can
    // report a changed library first. The stamps are collected while the pass is still open and
    // let commit() notice a blob altered since.
    return PreparedSave { m_fileURL, std::move(original), std::move(written.file), std::move(written.unopened),
        m_assets->verificationStamps(), std::move(stored) };
}

// Puts a prepared save in place. A library file that changed or cannot be checked takes precedence
// over every later error, so each failing path asks refusal() before giving its own.
StoreStatus LibraryStore::commit(const PreparedSave &prepared)
{
    if (prepared.fileURL != m_fileURL)
        return LibraryStoreError::recoveryChanged();
    // Read in blocks against the digest of what the preparation saw: refuses
    // what a whole re-read and byte compare would, without a library-sized
    // buffer. It runs beside the blobs' checks, and its answer is awaited
    // before the prepared file replaces the library.
    const QString path = m_fileURL;
    const std::optional<BlockDigest> original = prepared.original;
    QFuture<FileResult<bool>> unchanged = QtConcurrent::run(
        [path, original] { return BoundedFile::holds(path, original, maximumFileBytes, BoundedFile::Links::Follow); });
    // Never leaves the check running on a way out.
    const auto refusal = [&unchanged]() -> StoreStatus {
        const FileResult<bool> same = unchanged.result();
        if (!same)
            return same.error();
        if (!*same)
            return LibraryStoreError::recoveryChanged();
        return std::nullopt;
    };
    // Without images there are no stamps, and the asset folder need not exist.
    if (!prepared.stamps.isEmpty()) {
        if (FileStatus failed = m_assets->checkFolder()) {
            if (StoreStatus refused = refusal())
                return refused;
            return *failed;
        }
        // Compares file stamps only and reads no blob, which keeps the commit short. A blob that
        // is gone or has another stamp stops the save, as the new library would refer to an image
        // no longer known to be intact.
        for (auto it = prepared.stamps.constBegin(); it != prepared.stamps.constEnd(); ++it) {
            const QString blob = m_assets->folder() + u'/' + it.key();
            const auto stamp = FileStamp::read(blob);
            if (!stamp || *stamp != it.value()) {
                if (StoreStatus refused = refusal())
                    return refused;
                return FileError::corrupt(blob);
            }
        }
    }
    if (FileStatus failed = Folder::makePath(QFileInfo(m_fileURL).path())) {
        if (StoreStatus refused = refusal())
            return refused;
        return *failed;
    }
    StoreStatus refused;
    bool asked = false;
    // The callback is the last check before the file is replaced, and returning false calls the
    // replacement off. The reason is kept in refused and is returned below in preference to the
    // write's own status.
    const FileStatus written = prepared.unopened ? prepared.unopened : prepared.written->commit([&] {
        asked = true;
        refused = refusal();
        return !refused;
    });
    // A write that failed before asking still reports a changed file first.
    if (!asked)
        refused = refusal();
    if (refused)
        return refused;
    if (written)
        return *written;
    return std::nullopt;
}

// Writes a single file that needs no asset folder. The library file and its cache are left alone.
StoreStatus LibraryStore::backup(const QString &to, const LibraryDocument &document)
{
    const auto bytes = portableDocument(document);
    if (!bytes)
        return bytes.error();
    if (FileStatus failed = AtomicFile::write(to, *bytes, AtomicFile::Access::Private))
        return *failed;
    return std::nullopt;
}

// Backs up the given records along with the rest of the stored library, so the backup fails if
// that cannot be loaded.
StoreStatus LibraryStore::backup(const QString &to, const QList<RecordItem> &records)
{
    auto document = loadDocument();
    if (!document)
        return document.error();
    document->setRecords(records);
    return backup(to, *document);
}

} // namespace sleevebox
