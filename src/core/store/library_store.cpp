#include "core/store/library_store.h"

#include "core/base/clock.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"
#include "core/model/record_photo.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/file_stamp.h"
#include "core/store/folder.h"
#include "core/store/library_store_detail.h"
#include "core/values/tag_normalizer.h"

#include <QFileInfo>
#include <QSet>

#include <mutex>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString LibraryStore::snapshotExtension = AutomaticSnapshots::assetSnapshotExtension;

namespace detail {

void forEachItem(const LibraryDocument &document, const std::function<void(const RecordItem &)> &visit)
{
    for (const RecordItem &record : document.records())
        visit(record);
    for (const WantedRelease &wanted : document.wantlist())
        visit(wanted.release);
    for (const SoldRecord &sale : document.sales())
        visit(sale.record);
}

bool usesAssets(const LibraryDocument &document)
{
    bool found = false;
    forEachItem(document, [&](const RecordItem &item) {
        found = found || item.customCoverData().has_value() || !item.photos().isEmpty();
    });
    return found;
}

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

bool isNewLibrary(const LibraryDocument &document)
{
    LibraryDocument fresh = LibraryDocument::newLibrary();
    QList<SmartCollection> starters = fresh.smartCollections();
    const QList<SmartCollection> &collections = document.smartCollections();
    if (starters.size() != collections.size())
        return false;
    for (qsizetype i = 0; i < starters.size(); ++i)
        starters[i].id = collections.at(i).id;
    fresh.setSmartCollections(starters);
    return fresh == document;
}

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

struct LibraryStore::DecodedCache {
    std::mutex mutex;
    std::optional<ValidatedDocument> value;
};

void LibraryStore::shareDecodedCache(LibraryStore &other)
{
    m_cache = other.m_cache;
}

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

StoreResult<std::optional<LibraryStore::CurrentFile>> LibraryStore::readCurrent()
{
    if (const auto last = cached(); last && !last->usesAssets && last->document) {
        const auto same = BoundedFile::holds(m_fileURL, last->data, maximumFileBytes, BoundedFile::Links::Follow);
        if (!same) {
            if (same.error().kind() == FileError::Kind::NotFound)
                return std::optional<CurrentFile>();
            return same.error();
        }
        if (*same) {
            m_currentUsesAssets = false;
            return std::optional<CurrentFile>(CurrentFile { last->data, *last->document });
        }
    }
    const auto bytes = readLibraryFile();
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return std::optional<CurrentFile>();
        return bytes.error();
    }
    auto current = decodeDocument(*bytes, QFileInfo(m_fileURL).fileName());
    if (!current)
        return current.error();
    return std::optional<CurrentFile>(CurrentFile { *bytes, std::move(current).value() });
}

FileResult<QByteArray> LibraryStore::readLibraryFile() const
{
    return BoundedFile::read(m_fileURL, maximumFileBytes, BoundedFile::Links::Follow);
}

StoreResult<LibraryDocument> LibraryStore::decodeDocument(const QByteArray &data, const QString &filename)
{
    // Bytes this store last decoded or wrote, without images, need no decoding
    // (their version was checked when they were cached).
    if (const auto last = cached(); last && !last->usesAssets && last->document && last->data == data) {
        m_currentUsesAssets = false;
        return *last->document;
    }

    // One parse serves the header, the document and the legacy form alike.
    // Files up to the size limit are read, so their tree is bounded too.
    const auto tree = JsonTree::parse(data, JsonTree::nodeBudget(data.size()));
    const auto decodeRoot = [](const JsonValueReader &root) { return LibraryDocument::decode(root.toObject()); };
    std::optional<qint64> header;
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
    const JsonReadOptions options = !header || *header < 13 ? LibraryDocument::storageDecoderOptions()
                                                            : JsonReadOptions { m_assets->decoderHook(&failure) };
    auto decoded = decodeJsonWith(*tree, decodeRoot, options);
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
    m_currentUsesAssets = document.formatVersion() >= 13 && detail::usesAssets(document);
    if (m_currentUsesAssets)
        remember(ValidatedDocument { data, std::nullopt, true });
    else
        remember(ValidatedDocument { data, document, false });
    return document;
}

StoreResult<LibraryDocument> LibraryStore::loadDocument()
{
    detail::VerificationPass pass(*m_assets, true);
    return loadCurrent();
}

// The stored library as loadDocument() reads it, inside the caller's pass.
StoreResult<LibraryDocument> LibraryStore::loadCurrent()
{
    const auto bytes = readLibraryFile();
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return LibraryDocument::newLibrary();
        return bytes.error();
    }
    return decodeDocument(*bytes, QFileInfo(m_fileURL).fileName());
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
    LibraryDocument current = document;
    current.setFormatVersion(LibraryDocument::currentFormatVersion);
    if (auto invalid = current.validate())
        return StoreError(*invalid);
    std::optional<StoreError> failure;
    const auto encoded = current.encoded(m_assets->encoderHook(&failure, preservingCorruptionIn));
    if (failure)
        return *failure;
    if (!encoded)
        return encoded.error();
    if (detail::usesAssets(current))
        remember(ValidatedDocument { *encoded, std::nullopt, true });
    else
        remember(ValidatedDocument { *encoded, current.storedForm(), false });
    return *encoded;
}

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

StoreStatus LibraryStore::save(const LibraryDocument &document, bool forceBackup)
{
    detail::VerificationPass pass(*m_assets, false);
    m_assets->reuseData(detail::images(document));
    if (FileStatus failed = Folder::makePath(QFileInfo(m_fileURL).path()))
        return *failed;
    const auto current = readCurrent();
    if (!current)
        return current.error();
    if (*current) {
        const CurrentFile &file = **current;
        const bool force = forceBackup || file.document.formatVersion() < LibraryDocument::currentFormatVersion;
        if (StoreStatus failed = createAutomaticBackupIfNeeded(file.bytes, file.document, force))
            return failed;
    }
    const auto encoded = encodedDocument(document);
    if (!encoded)
        return encoded.error();
    if (FileStatus failed = AtomicFile::write(m_fileURL, *encoded))
        return *failed;
    return std::nullopt;
}

StoreStatus LibraryStore::save(const QList<RecordItem> &records)
{
    auto document = loadDocument();
    if (!document)
        return document.error();
    document->setRecords(records);
    return save(*document, false);
}

StoreStatus LibraryStore::verifyCurrentDocument(const LibraryDocument &document, std::stop_token stop)
{
    detail::VerificationPass pass(*m_assets, false);
    if (stop.stop_requested())
        return FileError::cancelled();
    m_assets->reuseData(detail::images(document));
    const auto current = readCurrent();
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

StoreResult<LibraryStore::PreparedSave> LibraryStore::prepareSave(
    const LibraryDocument &document, const LibraryDocument &replacing, bool forceBackup, std::stop_token stop)
{
    detail::VerificationPass pass(*m_assets, false);
    if (stop.stop_requested())
        return FileError::cancelled();
    m_assets->reuseData(detail::images(replacing));
    m_assets->reuseData(detail::images(document));

    std::optional<QByteArray> original;
    const auto current = readCurrent();
    if (!current)
        return current.error();
    if (*current) {
        const CurrentFile &file = **current;
        original = file.bytes;
        if (file.document != replacing)
            return LibraryStoreError::recoveryChanged();
        if (StoreStatus failed = createAutomaticBackupIfNeeded(file.bytes, file.document, forceBackup))
            return *failed;
    } else if (!detail::isNewLibrary(replacing)) {
        return LibraryStoreError::recoveryChanged();
    }

    auto encoded = encodedDocument(document);
    if (!encoded)
        return encoded.error();
    if (stop.stop_requested())
        return FileError::cancelled();
    LibraryDocument stored = document.storedForm();
    stored.setFormatVersion(LibraryDocument::currentFormatVersion);
    return PreparedSave { m_fileURL, std::move(original), std::move(encoded).value(), m_assets->verificationStamps(),
        std::move(stored) };
}

StoreStatus LibraryStore::commit(const PreparedSave &prepared)
{
    if (prepared.fileURL != m_fileURL)
        return LibraryStoreError::recoveryChanged();
    // Compared in chunks: refuses exactly what a whole re-read would, without
    // a second library-sized buffer.
    const auto unchanged = BoundedFile::holds(m_fileURL,
        prepared.original ? std::optional<QByteArrayView>(*prepared.original) : std::nullopt, maximumFileBytes,
        BoundedFile::Links::Follow);
    if (!unchanged)
        return unchanged.error();
    if (!*unchanged)
        return LibraryStoreError::recoveryChanged();
    if (!prepared.stamps.isEmpty()) {
        if (FileStatus failed = m_assets->checkFolder())
            return *failed;
        for (auto it = prepared.stamps.constBegin(); it != prepared.stamps.constEnd(); ++it) {
            const QString path = m_assets->folder() + u'/' + it.key();
            const auto stamp = FileStamp::read(path);
            if (!stamp || *stamp != it.value())
                return FileError::corrupt(path);
        }
    }
    if (FileStatus failed = Folder::makePath(QFileInfo(m_fileURL).path()))
        return *failed;
    if (FileStatus failed = AtomicFile::write(m_fileURL, prepared.encoded))
        return *failed;
    return std::nullopt;
}

StoreStatus LibraryStore::backup(const QString &to, const LibraryDocument &document)
{
    const auto bytes = portableDocument(document);
    if (!bytes)
        return bytes.error();
    if (FileStatus failed = AtomicFile::write(to, *bytes))
        return *failed;
    return std::nullopt;
}

StoreStatus LibraryStore::backup(const QString &to, const QList<RecordItem> &records)
{
    auto document = loadDocument();
    if (!document)
        return document.error();
    document->setRecords(records);
    return backup(to, *document);
}

} // namespace sleevebox
