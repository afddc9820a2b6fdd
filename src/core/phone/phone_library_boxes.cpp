/*
 * Changes saved locations, boxes and box inventories of the phone library. Each operation refuses
 * to run without a loaded document, checks the caller's view against the stored one, edits a copy
 * of the document and hands that to committed(). m_document itself is not touched here, so an
 * early return leaves the library as it was. A box keeps both an ordered list of copy ids and a
 * set of packed ids, and the edits here keep the packed set within that list.
 */
#include "core/library/saved_box.h"
#include "core/phone/phone_library_store.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

// Keeps the order of `records`, which becomes the stored order of the box.
QList<QUuid> idsOf(const QList<RecordItem> &records)
{
    QList<QUuid> ids;
    ids.reserve(records.size());
    for (const RecordItem &record : records)
        ids.append(record.id());
    return ids;
}

// The packed ids still among the box's copies.
QSet<QUuid> keptPacked(const SavedBox &box, const QList<QUuid> &recordIDs)
{
    QSet<QUuid> packed;
    for (const QUuid &id : box.packedIDs) {
        // With packed ids {A, D} and copies [A, B], only A is kept: D has left the box.
        if (recordIDs.contains(id))
            packed.insert(id);
    }
    return packed;
}

} // namespace

PhoneLibraryResult PhoneLibraryStore::addLocation(const QString &name)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // Normalising the single name serves as the test: a name that leaves nothing is refused.
    if (LocationOptions::normalized({ name }).isEmpty())
        return PhoneLibraryError::invalidRecord;
    LibraryDocument document = *m_document;
    // The new spelling first, so it replaces a saved name with the same key.
    document.setSavedLocations(
        LocationOptions::normalized(QStringList { Text::trimmed(name) } + m_document->savedLocations()));
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::removeLocation(const QString &name)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    const QString key = LocationOptions::key(name);
    QStringList locations = m_document->savedLocations();
    // Compared by key, so other spellings with the same key go as well. A name that is not saved
    // removes nothing and is no error.
    locations.removeIf([&key](const QString &saved) { return LocationOptions::key(saved) == key; });
    LibraryDocument document = *m_document;
    document.setSavedLocations(locations);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::createBox(const QString &name, qint64 capacity)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    SavedBox box;
    box.id = QUuid::createUuid();
    box.name = Text::trimmed(name);
    box.capacity = capacity;
    box.sort = CollectionSort::artist;
    box.ascending = true;
    // Checked after trimming, so the name is judged in the form in which it would be stored.
    if (!box.isValid())
        return StorageLayoutError::invalid;
    const QString key = TagNormalizer::key(box.name);
    QList<SavedBox> boxes = m_document->savedBoxes();
    // Names are compared by key, not by spelling, so two boxes cannot be told apart by a
    // difference that the key ignores.
    if (std::any_of(boxes.begin(), boxes.end(),
            [&key](const SavedBox &saved) { return TagNormalizer::key(saved.name) == key; }))
        return StorageLayoutError::invalid;
    boxes.append(box);
    LibraryDocument document = *m_document;
    document.setSavedBoxes(boxes);
    return committed(document, true);
}

PhoneLibraryResult PhoneLibraryStore::placeCopy(
    const RecordItem &record, const SavedBox &box, const LibraryDocument &expected)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    QList<SavedBox> boxes = m_document->savedBoxes();
    QList<RecordItem> records = m_document->records();
    // Both lookups compare whole values, not ids, so a box or copy edited since the caller read it
    // is not found.
    const qsizetype boxIndex = boxes.indexOf(box);
    const qsizetype copyIndex = records.indexOf(record);
    if (!(*m_document == expected) || boxIndex < 0 || copyIndex < 0)
        return StorageLayoutError::changed;
    if (record.format() == MediaFormat::digital)
        return StorageLayoutError::invalid;
    const QList<RecordLoan> &loans = m_document->loans();
    // Only an open loan blocks placing: a copy that has been returned is at hand again.
    if (std::any_of(loans.begin(), loans.end(),
            [&](const RecordLoan &loan) { return loan.recordID == record.id() && !loan.returnedAt; }))
        return StorageLayoutError::invalid;
    const auto position = box.insertionIndex(record, records);
    if (!position)
        return StorageLayoutError::invalid;
    // The position counts within the box's current contents, not the whole library: contents [A,
    // B, C] with X at position 1 become [A, X, B, C].
    QList<QUuid> recordIDs = idsOf(box.contents(records));
    recordIDs.insert(*position, record.id());
    SavedBox placed = box;
    placed.packedIDs = keptPacked(box, recordIDs);
    // Added after the stale ids are dropped. With {A, D} packed and copies [A, X, B], the set
    // becomes {A} and then {A, X}.
    placed.packedIDs.insert(record.id());
    placed.recordIDs = recordIDs;
    boxes[boxIndex] = placed;
    // The location and the box's id list change in the same commit, so neither can be stored
    // without the other.
    records[copyIndex].setLocation(box.name);
    records[copyIndex].setUpdatedAt(now());
    LibraryDocument document = *m_document;
    document.setSavedBoxes(boxes);
    document.setRecords(records);
    return committed(document, true);
}

PhoneLibraryResult PhoneLibraryStore::startBoxInventory(const SavedBox &box, const LibraryDocument &expected)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (!(*m_document == expected))
        return StorageLayoutError::changed;
    LibraryDocument document = *m_document;
    // Edits the working copy in place; on success only the document is needed, so the returned
    // value is dropped.
    auto started = document.startBoxInventory(box, now());
    if (!started)
        return started.error();
    return committed(document, true);
}

PhoneLibraryResult PhoneLibraryStore::observeBoxInventory(
    const BoxInventoryCheck &check, const QString &barcode, const std::optional<RecordItem> &record)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // An observation without a copy skips this check. A given copy must match in full, as only its
    // id is passed on.
    if (record && !m_document->records().contains(*record))
        return StorageLayoutError::changed;
    LibraryDocument document = *m_document;
    if (auto error = document.observeBoxInventory(
            check, barcode, record ? std::optional<QUuid>(record->id()) : std::nullopt, now()))
        return *error;
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::finishBoxInventory(const BoxInventoryCheck &check, bool cancelled)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    LibraryDocument document = *m_document;
    if (auto error = document.finishBoxInventory(check, cancelled, now()))
        return *error;
    return committed(document, true);
}

PhoneLibraryResult PhoneLibraryStore::setBoxPacked(bool packed, const RecordItem &record, const SavedBox &box)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    QList<SavedBox> boxes = m_document->savedBoxes();
    const QList<RecordItem> &records = m_document->records();
    const qsizetype boxIndex = boxes.indexOf(box);
    if (boxIndex < 0 || !records.contains(record))
        return StorageLayoutError::changed;
    const QList<QUuid> recordIDs = idsOf(box.contents(records));
    // The box may be unchanged while its contents, worked out from the copies, no longer include
    // this one.
    if (!recordIDs.contains(record.id()))
        return StorageLayoutError::changed;
    SavedBox changed = box;
    // The stored ids are brought up to date along with the packed mark, so both describe the same
    // contents.
    changed.recordIDs = recordIDs;
    changed.packedIDs = keptPacked(box, recordIDs);
    // Inserting or removing in a set can be repeated: marking a packed copy again changes nothing
    // in it.
    if (packed)
        changed.packedIDs.insert(record.id());
    else
        changed.packedIDs.remove(record.id());
    boxes[boxIndex] = changed;
    LibraryDocument document = *m_document;
    document.setSavedBoxes(boxes);
    return committed(document);
}

} // namespace sleevebox
