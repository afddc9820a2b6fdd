// LibraryStore: automatic snapshots, restore and recovery.
#include "core/store/library_store.h"

#include "core/library/mobile_mutation_receipt.h"
#include "core/model/record_item.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/library_store_detail.h"
#include "core/store/recovery_folder.h"
#include "core/store/releasable_buffer.h"
#include "core/values/json_reader.h"
#include "core/values/json_tree.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Returns `document` with its receipts replaced by the union of both documents' receipts; nothing
// else is taken from `other`. `document` is a by-value copy, so the caller's own stays untouched,
// and a failed union is returned as the error instead of a document with only some of the
// receipts.
StoreResult<LibraryDocument> unitingReceipts(LibraryDocument document, const LibraryDocument &other)
{
    const auto receipts = MobileMutationReceipt::unite({ other.mobileReceipts(), document.mobileReceipts() });
    if (!receipts)
        return receipts.error();
    document.setMobileReceipts(*receipts);
    return document;
}

} // namespace

QStringList LibraryStore::automaticBackupURLs() const
{
    return m_snapshots.paths();
}

QDateTime LibraryStore::modificationDate(const QString &path)
{
    return AutomaticSnapshots::modificationDate(path);
}

bool LibraryStore::snapshotDue(bool force) const
{
    // A forced snapshot is due without the folder being listed, as the `||` stops at `force`.
    return force || m_snapshots.isDue(m_snapshots.paths());
}

// Takes a snapshot in one of two forms: a plain copy of the file's bytes, or a re-encoded document
// with its own image copies. Both go ahead only if the file still matches `file.digest`; success
// and "not due" both return nothing.
StoreStatus LibraryStore::snapshotIfNeeded(const CurrentFile &file, bool force)
{
    const QStringList existing = m_snapshots.paths();
    if (!force && !m_snapshots.isDue(existing))
        return std::nullopt;
    // The file is read again in chunks, never whole beside the library, and
    // must still hold the bytes the digest names.
    std::optional<StoreError> refused;
    // Compares the file with the digest and hands each block read to `copy`. The result is only a
    // bool, as the snapshot writer's callback needs, so the actual reason is left in `refused` for
    // the code after the write.
    const auto check = [&](const std::function<void(QByteArrayView)> &copy) {
        const auto same
            = BoundedFile::holds(m_fileURL, file.digest, maximumFileBytes, BoundedFile::Links::Follow, copy);
        // A file that has vanished since it was read counts as changed, like one with other bytes;
        // other read errors are passed on as they are.
        if (!same)
            refused = same.error().kind() == FileError::Kind::NotFound
                ? StoreError(LibraryStoreError::recoveryChanged())
                : StoreError(same.error());
        else if (!*same)
            refused = LibraryStoreError::recoveryChanged();
        return !refused;
    };

    // Images live outside a file that has any, so its snapshot must carry its
    // own copies of them to stay whole when the library's blobs change.
    const bool assetSnapshot = file.document.formatVersion() >= 13 && m_currentUsesAssets;
    // A version 12 file is copied byte for byte even when it has images, since they are inside it
    // as base64. A version 19 file whose images are blobs takes the other branch.
    if (!assetSnapshot) {
        // The file's bytes go to the snapshot as they are read; the snapshot
        // replaces nothing until they have all proved to be the same.
        const auto written = m_snapshots.write(AutomaticSnapshots::Form::ByteCopy, existing,
            [&check](AtomicFileStream &copy) { return check([&copy](QByteArrayView part) { copy.append(part); }); });
        // Looked at before `written`, so that the caller learns why the library file was refused
        // and not merely that the snapshot write did not finish.
        if (refused)
            return *refused;
        if (!written)
            return written.error();
        return std::nullopt;
    }
    // With an empty callback this only compares: the snapshot is made from the decoded document,
    // which must still stand for what the file holds.
    if (!check({}))
        return *refused;
    return writeAssetSnapshot(file.document, existing);
}

// Encodes `document` with its images stored in the backup assets, decodes the result again as
// proof, and only then writes the snapshot file. A failure on the way therefore leaves no snapshot
// that refers to images it lacks.
StoreStatus LibraryStore::writeAssetSnapshot(const LibraryDocument &document, const QStringList &existing)
{
    QByteArray content;
    {
        detail::VerificationPass pass(*m_backupAssets, false);
        m_backupAssets->reuseData(m_assets->verifiedData());
        std::optional<StoreError> failure;
        const auto encoded = document.encoded(m_backupAssets->encoderHook(&failure));
        // The hook reports storage errors through `failure`, so it is checked before the encoder's
        // own, less specific result.
        if (failure)
            return *failure;
        if (!encoded)
            return encoded.error();
        // Reading it back proves the snapshot is complete: every blob is there
        // but those of the images the library itself is missing.
        const QList<QByteArray> images = detail::images(document);
        // Images the library had already lost were loaded as placeholders, and the snapshot cannot
        // be expected to hold them. Their number is the allowance for the check below.
        const auto missingInLibrary = std::count_if(images.cbegin(), images.cend(),
            [](const QByteArray &image) { return LibraryAssets::missingReference(image).has_value(); });
        std::atomic<qsizetype> missing = 0;
        JsonReadOptions options;
        options.readBinary = m_backupAssets->decoderHook(&failure, missingInLibrary > 0 ? &missing : nullptr);
        const auto check = LibraryDocument::decoded(*encoded, options);
        if (failure)
            return *failure;
        if (!check)
            return check.error();
        // With two images missing from the library, two missing blobs pass and a third makes the
        // snapshot corrupt.
        if (missing > missingInLibrary)
            return FileError::corrupt(m_backupAssets->folder());
        content = *encoded;
    }
    const auto written = m_snapshots.write(content, AutomaticSnapshots::Form::AssetSnapshot, existing);
    if (!written)
        return written.error();
    return std::nullopt;
}

StoreResult<LibraryDocument> LibraryStore::readSnapshot(
    const QString &path, std::stop_token stop, const QList<RecordItem> &known)
{
    struct stat info { };
    // `lstat` does not follow links, so a symbolic link fails the regular file test below. The
    // size is also known before anything is read into memory.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return FileError::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > maximumFileBytes)
        return LibraryStoreError::unsafeRecoverySource();
    const auto bytes = BoundedFile::readReleasable(path, maximumFileBytes);
    if (!bytes) {
        // The file can change between the `lstat` and the read, so the read enforces size and type
        // again and its errors are translated here.
        switch (bytes.error().kind()) {
        case FileError::Kind::TooLarge:
            return CollectionBackupError::Kind::TooLarge;
        case FileError::Kind::NotRegularFile:
            return LibraryStoreError::unsafeRecoverySource();
        default:
            return bytes.error();
        }
    }

    // Images are looked up beside the snapshot itself, not in the store's folders:
    // "/a/Backups/x.sleeveboxsnapshot" uses "/a/Backups/Artwork".
    LibraryAssets artwork(QFileInfo(path).path() + u"/Artwork"_s);
    artwork.setDecodeBudget(CollectionBackupError::recoveryArtworkBudget());
    artwork.setMapRecoveryCopies(true);
    artwork.setStopToken(stop);
    std::optional<StoreError> failure;
    // Only a starting value, as the result type needs one; both branches of the block below
    // overwrite it.
    CodingResult<LibraryDocument> decoded = CodingError(CodingError::Kind::dataCorrupted, {}, {});
    {
        detail::VerificationPass pass(artwork, false);
        JsonReadOptions options;
        options.readBinary = artwork.decoderHook(&failure);
        const ReleasableBuffer &buffer = *bytes;
        // Blocks are given back while decoding goes on, so the bytes must not be read again
        // afterwards. `bytes` has to outlive the decoding, as the callback refers to it.
        options.consumed = [&buffer](QByteArrayView part) { buffer.release(part); };
        const QByteArray data = buffer.bytes();
        const auto tree = JsonTree::parseDeferring(data, JsonTree::nodeBudget(data.size()));
        if (!tree)
            decoded = tree.error();
        else
            decoded = decodeJsonWith(
                *tree, [&known](const JsonValueReader &root) { return LibraryDocument::decode(root.toObject(), known); },
                options);
    }
    if (failure)
        return *failure;
    if (!decoded)
        return decoded.error();
    if (auto unsupported = LibraryDocument::checkFormatVersion(decoded->formatVersion()))
        return *unsupported;
    return *decoded;
}

StoreResult<LibraryDocument> LibraryStore::restoreDocument(const QString &from)
{
    StoreResult<LibraryDocument> restored = FileError::corrupt(from);
    // The suffix is compared in lower case, so "X.SLEEVEBOXSNAPSHOT" is also read with its artwork
    // folder. Other files are decoded as library files.
    if (QFileInfo(from).suffix().toLower() == snapshotExtension) {
        restored = readSnapshot(from);
    } else {
        const auto bytes = BoundedFile::read(from, maximumFileBytes, BoundedFile::Links::Follow);
        if (!bytes)
            return bytes.error();
        restored = decodeDocument(*bytes, QFileInfo(from).fileName());
    }
    if (!restored)
        return restored.error();

    // The current library must load before it can be replaced: its receipts are needed, and a
    // damaged one stops the restore here with the file untouched.
    StoreResult<LibraryDocument> current = FileError::corrupt(m_fileURL);
    {
        detail::VerificationPass pass(*m_assets, true);
        current = loadCurrent();
    }
    if (!current)
        return current.error();
    auto document = unitingReceipts(*restored, *current);
    if (!document)
        return document.error();
    // Forces the snapshot, so the library being replaced is kept even if the last automatic one is
    // recent.
    if (StoreStatus failed = save(*document, true))
        return *failed;
    return document;
}

StoreResult<QList<RecordItem>> LibraryStore::restore(const QString &from)
{
    const auto document = restoreDocument(from);
    if (!document)
        return document.error();
    return document->records();
}

// Three answers are possible: an empty optional for a healthy library, a state without bytes when
// there is no file, and a state with the bytes when the file is damaged. An error means that no
// recovery is offered.
StoreResult<std::optional<LibraryStore::RecoveryState>> LibraryStore::recoveryState()
{
    struct stat info { };
    if (::lstat(QFile::encodeName(m_fileURL).constData(), &info) != 0) {
        if (errno == ENOENT)
            return std::optional<RecoveryState>(RecoveryState {});
        return FileError::fromErrno(errno, m_fileURL);
    }
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > maximumFileBytes)
        return LibraryStoreError::unsafeRecoverySource();
    const auto bytes = BoundedFile::read(m_fileURL, maximumFileBytes);
    if (!bytes) {
        const FileError::Kind kind = bytes.error().kind();
        if (kind == FileError::Kind::TooLarge || kind == FileError::Kind::NotRegularFile)
            return LibraryStoreError::unsafeRecoverySource();
        return bytes.error();
    }
    // The version is checked from the header first, so a library in an unsupported format is
    // reported as such and not taken for a damaged one.
    if (const auto header = LibraryDocument::headerFormatVersion(*bytes)) {
        if (auto unsupported = LibraryDocument::checkFormatVersion(*header))
            return *unsupported;
    }
    const auto decoded = decodeDocument(*bytes, QFileInfo(m_fileURL).fileName());
    if (decoded)
        return std::optional<RecoveryState>();
    // Only corrupt content counts as damage. Other failures, such as an image that cannot be read,
    // are returned as errors so that they do not lead to the file being replaced.
    if (decoded.error().isLibraryError(LibraryStoreError::Kind::corruptCollection))
        return std::optional<RecoveryState>(RecoveryState { *bytes });
    return decoded.error();
}

StoreResult<QString> LibraryStore::recover(
    const LibraryDocument &document, const LibraryDocument &preserving, const RecoveryState &expected)
{
    const auto restored = unitingReceipts(document, preserving);
    if (!restored)
        return restored.error();
    // Both portable copies are made before the recovery folder exists, so a document that cannot
    // be encoded ends the recovery without leaving a folder behind.
    const auto restoredBytes = portableDocument(*restored);
    if (!restoredBytes)
        return restoredBytes.error();
    const auto previousBytes = portableDocument(preserving);
    if (!previousBytes)
        return previousBytes.error();

    // The file must still be as the user reviewed it: before anything is
    // preserved, after, and just before it is replaced.
    const auto unchanged = [&]() -> StoreStatus {
        const auto state = recoveryState();
        if (!state)
            return state.error();
        // An empty state means that the file has become healthy since the review, which also
        // counts as a change; otherwise the bytes, or their absence, must be equal.
        if (!*state || **state != expected)
            return LibraryStoreError::recoveryChanged();
        return std::nullopt;
    };
    if (StoreStatus changed = unchanged())
        return *changed;

    const auto folder = RecoveryFolder::create(QFileInfo(m_fileURL).path());
    if (!folder)
        return folder.error();
    const struct {
        QString name;
        const QByteArray *bytes;
    } copies[] = {
        { u"previous-open-collection.json"_s, &*previousBytes },
        { u"restored-collection.json"_s, &*restoredBytes },
        { u"damaged-collection.json"_s, expected.original ? &*expected.original : nullptr },
    };
    // The damaged copy has a null pointer when there was no file, and is skipped. A failed write
    // ends the recovery before the library file is touched.
    for (const auto &copy : copies) {
        if (!copy.bytes)
            continue;
        if (FileStatus failed = RecoveryFolder::writeVerified(*folder + u'/' + copy.name, *copy.bytes))
            return *failed;
    }
    if (StoreStatus changed = unchanged())
        return *changed;

    // Comes after the second check because encoding may already rewrite blobs in the assets
    // folder; damaged ones are kept in the recovery folder's "Assets".
    const auto encoded = encodedDocument(*restored, *folder + u"/Assets"_s);
    if (!encoded)
        return encoded.error();

    // The last check compares plain bytes without decoding, which keeps the time before the
    // replacement short. Two cases go on: the file holds exactly the reviewed bytes, or there was
    // none and there still is none.
    const auto current = BoundedFile::read(m_fileURL, maximumFileBytes);
    if (current) {
        if (!expected.original || *current != *expected.original)
            return LibraryStoreError::recoveryChanged();
    } else if (current.error().kind() != FileError::Kind::NotFound) {
        return LibraryStoreError::recoveryChanged();
    } else if (expected.original) {
        return LibraryStoreError::recoveryChanged();
    }
    if (FileStatus failed = AtomicFile::write(m_fileURL, *encoded, AtomicFile::Access::Private))
        return *failed;
    return *folder;
}

} // namespace sleevebox
