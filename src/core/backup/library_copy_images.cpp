/*
 * Supplies the images of a library copy while its JSON is decoded, and afterwards sorts out those
 * that were not found. The hook returns a marker in place of a missing image so that decoding can
 * go on, and settle() then looks for that marker in the records, the wantlist and the sales. Any
 * other read error is kept under the lock for failure(), since the hook may run on several
 * threads. The object must outlive the hook, which captures it by pointer.
 */
#include "core/backup/library_copy_images.h"

#include "core/backup/collection_backup.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"
#include "core/store/folder.h"
#include "core/values/json_reader.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// What the hook hands back for an image it could not find: no image decodes
// from these bytes, and settle() takes every one out again before the
// document is used.
const QByteArray missingMarker = QByteArrayLiteral("\0sleevebox-missing-image\0");

bool isMissing(const QByteArray &bytes)
{
    return bytes == missingMarker;
}

// With 15 missing images the message gives the count 15, lists 12 names and ends with "and 3
// more".
constexpr qsizetype namesShown = 12;

// Names the item's missing images and, when `leaveOut`, takes them out.
void settleItem(RecordItem &item, QStringList &names, bool leaveOut)
{
    const QString who = item.artist() + u" – "_s + item.title();
    if (item.customCoverData() && isMissing(*item.customCoverData())) {
        names.append(who + QObject::tr(": cover"));
        if (leaveOut)
            item.setCustomCoverData(std::nullopt);
    }
    // Works on a copy, so without `leaveOut` the photos are counted but the item keeps its
    // markers. Each missing photo adds a name of its own, so two of them give the same text twice.
    QList<RecordPhoto> photos = item.photos();
    const qsizetype before = photos.size();
    const qsizetype removed = photos.removeIf([](const RecordPhoto &photo) { return isMissing(photo.data); });
    for (qsizetype i = 0; i < removed; ++i)
        names.append(who + QObject::tr(": photo"));
    if (leaveOut && photos.size() != before)
        item.setPhotos(photos);
}

} // namespace

QString MissingImagesError::message() const
{
    QStringList shown = images.first(std::min(images.size(), namesShown));
    if (images.size() > namesShown)
        shown.append(QObject::tr("and %1 more").arg(images.size() - namesShown));
    // The folder and the names go into one arg() call, which fills both places in a single pass; a
    // "%3" inside the folder's name is thus left as it is.
    return QObject::tr("%1 images of this library copy are missing from the folder \"%2\" beside it: %3.")
        .arg(images.size())
        .arg(folder, shown.join(u"; "_s));
}

// Returning early leaves m_assets null, which the hook answers with the marker for each reference.
// The folder's name is kept either way for the error message.
LibraryCopyImages::LibraryCopyImages(const QString &folder, std::stop_token stop)
    : m_folderName(QFileInfo(folder).fileName())
{
    if (folder.isEmpty() || !Folder::isRealFolder(folder))
        return;
    m_assets = std::make_unique<LibraryAssets>(folder);
    m_assets->setDecodeBudget(CollectionBackupError::recoveryArtworkBudget());
    m_assets->setMapRecoveryCopies(true);
    m_assets->setStopToken(stop);
    // An image referred to by several copies is read and charged once.
    m_assets->beginVerification(false);
}

// Closes the verification begun in the constructor, which exists only when m_assets does.
LibraryCopyImages::~LibraryCopyImages()
{
    if (m_assets)
        m_assets->endVerification();
}

std::function<QByteArray(const JsonValueReader &)> LibraryCopyImages::hook()
{
    return [this](const JsonValueReader &value) -> QByteArray {
        // Inline base64 (older files) is read as the decoder reads it without a hook.
        if (value.type() == JsonTree::Type::string) {
            auto decoded
                = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                value.corrupt(u"Encountered Data is not valid Base64."_s);
            return std::move(decoded.decoded);
        }
        // Read before m_assets is looked at, so the reference has to be well formed even when
        // there is no folder to find it in.
        const JsonObjectReader object = value.toObject();
        const LibraryAssets::Reference reference { object.required<QString>("sha256"),
            object.required<qint64>("byteCount") };
        if (!m_assets)
            return missingMarker;
        auto bytes = m_assets->decode(reference);
        if (bytes)
            return std::move(bytes).value();
        // A Corrupt file error counts as a missing image; other errors are recorded and end the
        // decoding of this value as corrupt.
        if (bytes.error().isFileError(FileError::Kind::Corrupt))
            return missingMarker;
        {
            const QMutexLocker locker(&m_lock);
            // The first failure is kept, as later ones may only follow from it.
            if (!m_failure)
                m_failure = bytes.error();
        }
        value.corrupt(u"Invalid image data."_s, bytes.error().message());
        return {};
    };
}

std::optional<CollectionBackupFailure> LibraryCopyImages::failure() const
{
    const QMutexLocker locker(&m_lock);
    if (!m_failure)
        return std::nullopt;
    // The stored error is narrowed to the kinds a CollectionBackupFailure is built from here;
    // anything else becomes Invalid.
    if (const auto *file = m_failure->as<FileError>())
        return CollectionBackupFailure(*file);
    if (const auto *backup = m_failure->as<CollectionBackupError>())
        return CollectionBackupFailure(*backup);
    return CollectionBackupFailure(CollectionBackupError::Kind::Invalid);
}

Result<LibraryDocument, CollectionBackupFailure> LibraryCopyImages::settle(
    LibraryDocument document, bool leaveOut) const
{
    // The three lists are visited in a fixed order, which is also the order of the names in the
    // error. They are copies, so `document` changes only when they are set back at the end.
    QStringList names;
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records)
        settleItem(record, names, leaveOut);
    QList<WantedRelease> wantlist = document.wantlist();
    for (WantedRelease &wanted : wantlist)
        settleItem(wanted.release, names, leaveOut);
    QList<SoldRecord> sales = document.sales();
    for (SoldRecord &sale : sales)
        settleItem(sale.record, names, leaveOut);
    if (names.isEmpty())
        return document;
    if (!leaveOut)
        return MissingImagesError { m_folderName, names };
    document.setRecords(records);
    document.setWantlist(wantlist);
    document.setSales(sales);
    return document;
}

} // namespace sleevebox
