/*
 * Keeps a library document and a scan queue, two files in one directory, in step with their copies
 * in memory. open has to succeed first; until then m_document is empty and operations on it return
 * notLoaded. Document changes go through commit and queue changes through saveQueue, and both
 * write to disk before they touch the member, so memory does not run ahead of the files. The
 * results handed to callers come from snapshot, which joins the two by marking scans whose id is
 * also the id of a record.
 */
#include "core/phone/phone_library_store.h"

#include "core/base/clock.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/folder.h"
#include "core/values/location_options.h"
#include "core/values/text.h"

#include <QDir>
#include <QFileInfo>

namespace sleevebox {

namespace {

// The desktop's snapshot rules: ten snapshots, one an hour at most, dailies for 30 days.
constexpr int automaticBackupLimit = 10;
constexpr double automaticBackupInterval = 3600;
constexpr int dailyBackupDays = 30;
constexpr qint64 maximumDeviceIDBytes = 128;

} // namespace

PhoneLibraryStore::PhoneLibraryStore(const QString &directory, const Clock &clock)
    : m_directory(directory)
    , m_clock(clock)
    , m_store(QDir(directory).filePath(libraryFileName), std::nullopt, automaticBackupLimit, automaticBackupInterval,
          dailyBackupDays, std::nullopt, &clock)
    , m_queueURL(QDir(directory).filePath(queueFileName))
{ }

PhoneLibraryStore::~PhoneLibraryStore() = default;

Timestamp PhoneLibraryStore::now() const
{
    return Timestamp::now(m_clock);
}

bool PhoneLibraryStore::hasPersistedFile() const
{
    return QFileInfo::exists(m_store.fileURL());
}

PhoneLibraryResult PhoneLibraryStore::open()
{
    // Cleared first, so a failed open leaves nothing loaded. With m_queueReadable false, saveQueue
    // refuses to write, which keeps a queue file that could not be read from being overwritten.
    m_document.reset();
    m_scans.clear();
    m_queueReadable = false;
    auto loaded = m_store.loadDocument();
    if (!loaded)
        return PhoneLibraryFailure(loaded.error());
    m_hasPersistedDocument = hasPersistedFile();
    QList<PhoneScan> scans;
    // A missing queue file counts as an empty queue. Any other read error, or content that cannot
    // be decoded, fails the whole open although the document itself was loaded.
    auto bytes = BoundedFile::read(m_queueURL, PhoneScanQueue::maximumFileBytes);
    if (bytes) {
        auto decoded = PhoneScanQueue::decoded(bytes.value());
        if (!decoded)
            return PhoneLibraryError::damagedQueue;
        scans = std::move(*decoded);
    } else if (bytes.error().kind() != FileError::Kind::NotFound) {
        return PhoneLibraryError::damagedQueue;
    }
    // Nothing after this point returns an error, so the queue and the document become available
    // together.
    m_queueReadable = true;
    m_scans = std::move(scans);
    m_document = std::move(loaded).value();
    return snapshot();
}

// The revision rises with every successful call, even if nothing changed, so it orders snapshots
// but does not prove a difference. The saved marks are set on the returned list only; m_scans and
// the queue file keep the earlier status.
PhoneLibraryResult PhoneLibraryStore::snapshot()
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    ++m_revision;
    QSet<QUuid> copies;
    for (const RecordItem &record : m_document->records())
        copies.insert(record.id());
    QList<PhoneScan> shown = m_scans;
    for (PhoneScan &scan : shown) {
        if (copies.contains(scan.id)) {
            scan.status = PhoneScan::Status::saved;
            scan.candidates.clear();
            scan.message.reset();
        }
    }
    return PhoneLibrarySnapshot { m_revision, *m_document, shown };
}

PhoneLibraryStore::Status PhoneLibraryStore::verifyLiveDocument()
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // The check is left out only as long as no library file has been seen, as on a first start. If
    // a file was there before and is now gone, verifyCurrentDocument still runs.
    if (!m_hasPersistedDocument && !hasPersistedFile())
        return std::nullopt;
    if (auto error = m_store.verifyCurrentDocument(*m_document))
        return PhoneLibraryFailure(*error);
    return std::nullopt;
}

PhoneLibraryStore::Status PhoneLibraryStore::commit(LibraryDocument document, bool forceBackup)
{
    if (auto error = verifyLiveDocument())
        return error;
    // Set before saving, so the file and the document kept in memory carry the same version.
    document.setFormatVersion(19);
    if (auto error = m_store.save(document, forceBackup))
        return PhoneLibraryFailure(*error);
    m_document = std::move(document);
    // From now on a vanished file is no longer taken for a first start by verifyLiveDocument.
    m_hasPersistedDocument = true;
    return std::nullopt;
}

PhoneLibraryResult PhoneLibraryStore::committed(LibraryDocument document, bool forceBackup)
{
    if (auto error = commit(std::move(document), forceBackup))
        return *error;
    return snapshot();
}

PhoneLibraryStore::Status PhoneLibraryStore::saveQueue(const QList<PhoneScan> &scans)
{
    if (!m_queueReadable)
        return PhoneLibraryError::damagedQueue;
    const QByteArray bytes = PhoneScanQueue::encoded(scans);
    // open reads the queue with this same limit. A larger file written here would make the next
    // open fail with damagedQueue.
    if (bytes.size() > PhoneScanQueue::maximumFileBytes)
        return PhoneLibraryError::queueFull;
    if (auto error = Folder::makePath(m_directory))
        return PhoneLibraryFailure(*error);
    // Barcodes and scan times are the user's own data.
    if (auto error = AtomicFile::write(m_queueURL, bytes, AtomicFile::Access::Private))
        return PhoneLibraryFailure(*error);
    m_scans = scans;
    return std::nullopt;
}

PhoneLibraryResult PhoneLibraryStore::savedQueue(const QList<PhoneScan> &scans)
{
    // Checked before the write, because snapshot would otherwise report notLoaded after the queue
    // had already been changed on disk.
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (auto error = saveQueue(scans))
        return *error;
    return snapshot();
}

// Makes the same changes to a scan as snapshot does, but on a list that applyCloudDocument then
// stores in the queue file.
QList<PhoneScan> PhoneLibraryStore::markedSaved(const QSet<QUuid> &ids) const
{
    QList<PhoneScan> scans = m_scans;
    for (PhoneScan &scan : scans) {
        if (ids.contains(scan.id)) {
            scan.status = PhoneScan::Status::saved;
            scan.candidates.clear();
            scan.message.reset();
        }
    }
    return scans;
}

// Returns the id kept beside the library file and creates a random one if there is no such file
// yet. Only a missing file leads to a new id; a malformed or unreadable one is an error, since
// replacing it would change the id this device has used so far.
Result<QUuid, PhoneLibraryFailure> PhoneLibraryStore::mutationDeviceID()
{
    const QString path = QDir(QFileInfo(m_store.fileURL()).path()).filePath(deviceIDFileName);
    auto bytes = BoundedFile::read(path, maximumDeviceIDBytes);
    if (bytes) {
        // Exactly the 36 characters: no line break, no blank.
        const auto id = bytes->size() == 36 ? Text::parseUuid(QString::fromLatin1(bytes.value())) : std::nullopt;
        if (!id)
            return PhoneLibraryFailure(MobileMutationError::invalid);
        return *id;
    }
    // Too much content is reported like any other malformed id: a file of 37 bytes fails the
    // length test above, one of 200 bytes ends here.
    if (bytes.error().kind() == FileError::Kind::TooLarge)
        return PhoneLibraryFailure(MobileMutationError::invalid);
    if (bytes.error().kind() != FileError::Kind::NotFound)
        return PhoneLibraryFailure(bytes.error());
    const QUuid id = QUuid::createUuid();
    if (auto error = Folder::makePath(QFileInfo(path).path()))
        return PhoneLibraryFailure(*error);
    if (auto error = AtomicFile::write(path, Text::uuidString(id).toUtf8(), AtomicFile::Access::Private))
        return PhoneLibraryFailure(*error);
    return id;
}

// --- Backups and the cloud document ------------------------------------------

bool PhoneLibraryStore::canImportBackup(const LibraryDocument &document)
{
    // Smart collections do not block an import if there are none or if they are exactly the
    // starters, in the same order with the same names and queries. One renamed starter is enough
    // to refuse.
    const QList<SmartCollection> &collections = document.smartCollections();
    if (!collections.isEmpty()) {
        const QList<SmartCollection> starters = SmartCollection::starters();
        if (collections.size() != starters.size())
            return false;
        for (qsizetype i = 0; i < starters.size(); ++i) {
            if (collections[i].name != starters[i].name || !(collections[i].query == starters[i].query))
                return false;
        }
    }
    return document.records().isEmpty() && document.savedBoxes().isEmpty() && document.batches().isEmpty()
        && document.storageLayout().addresses.isEmpty() && document.storageLayout().checks.isEmpty()
        && document.wantlist().isEmpty() && document.sales().isEmpty() && document.loans().isEmpty()
        && document.mobileReceipts().isEmpty();
}

PhoneLibraryResult PhoneLibraryStore::importBackup(
    const CollectionBackup &backup, const std::optional<LibraryDocument> &replacing)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // Without a replacing document the caller gets no stale check, but the test for existing
    // content below still applies.
    if (replacing && !(*replacing == *m_document))
        return PhoneLibraryError::staleEdit;
    if (!canImportBackup(*m_document))
        return PhoneLibraryError::nonEmptyImport;
    LibraryDocument document = backup.document();
    // canImportBackup does not look at saved locations, so the present document may have some.
    // They are joined to the backup's list here, as the import would otherwise drop them.
    document.setSavedLocations(
        LocationOptions::normalized(backup.document().savedLocations() + m_document->savedLocations()));
    return committed(document);
}

Result<QByteArray, PhoneLibraryFailure> PhoneLibraryStore::backupData(const CollectionBackup::Covers &cachedCovers)
{
    if (auto error = verifyLiveDocument())
        return *error;
    const CollectionBackup backup(*m_document, cachedCovers, now());
    // Validated before encoding, so a document that breaks the backup rules gives an error instead
    // of bytes.
    if (auto error = backup.validate())
        return PhoneLibraryFailure(*error);
    auto bytes = backup.encoded(CollectionBackupFormat::json);
    if (!bytes)
        return PhoneLibraryFailure(bytes.error());
    return std::move(bytes).value();
}

PhoneLibraryResult PhoneLibraryStore::cloudSnapshot()
{
    // snapshot alone would pass on the copy in memory without looking at the stored library.
    if (auto error = verifyLiveDocument())
        return *error;
    return snapshot();
}

PhoneLibraryResult PhoneLibraryStore::applyCloudDocument(
    const LibraryDocument &document, const LibraryDocument &replacing)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // Whole documents are compared, so an edit made after the caller took its snapshot gives
    // staleEdit instead of being overwritten.
    if (!(*m_document == replacing))
        return PhoneLibraryError::staleEdit;
    if (auto error = verifyLiveDocument())
        return *error;
    if (auto error = CollectionBackup(document, {}, now()).validate())
        return PhoneLibraryFailure(*error);
    // Equal documents end here, without a save, a forced backup or a change to the queue file.
    if (document == *m_document)
        return snapshot();
    // The library first: scans stand as saved only once their copies are stored.
    if (auto error = commit(document, true))
        return *error;
    QSet<QUuid> copies;
    for (const RecordItem &record : m_document->records())
        copies.insert(record.id());
    const QList<PhoneScan> marked = markedSaved(copies);
    // The queue is written only if a mark changed something. When that write fails the new
    // document stays stored, and later snapshots still show these scans as saved because they go
    // by the record ids.
    if (!(marked == m_scans)) {
        if (auto error = saveQueue(marked))
            return *error;
    }
    return snapshot();
}

QList<PhoneRecoveryBackup> PhoneLibraryStore::recoveryBackups() const
{
    QList<PhoneRecoveryBackup> backups;
    for (const QString &url : m_store.automaticBackupURLs()) {
        // A backup whose date cannot be read stays in the list, with no date.
        const QDateTime modified = LibraryStore::modificationDate(url);
        backups.append(
            PhoneRecoveryBackup { url, modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt });
    }
    return backups;
}

Result<CollectionBackup, PhoneLibraryFailure> PhoneLibraryStore::readRecoveryBackup(const QString &url) const
{
    // The list is read afresh, so a backup that has been removed since recoveryBackups was called
    // is refused as invalid.
    if (!m_store.automaticBackupURLs().contains(url))
        return PhoneLibraryFailure(CollectionBackupFailure(CollectionBackupError::Kind::Invalid));
    auto backup = CollectionBackup::read(url, m_clock);
    if (!backup)
        return PhoneLibraryFailure(backup.error());
    return std::move(backup).value();
}

PhoneLibraryResult PhoneLibraryStore::restoreCopies(
    const CollectionBackup &backup, const QSet<QUuid> &ids, const LibraryDocument &expected)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (!(*m_document == expected))
        return PhoneLibraryError::staleEdit;
    // The copies are restored into the present document, which the check above has matched with
    // the one the caller expected. The result is a separate document, and m_document changes only
    // once committed has stored it.
    auto restored = backup.restoringCopies(ids, *m_document);
    if (!restored)
        return PhoneLibraryFailure(restored.error());
    return committed(std::move(restored).value(), true);
}

} // namespace sleevebox
