// Edits of copies picked by id: through the pipeline (waiting while a change
// runs), directly with a synchronous save, and the storage move. The two
// single-copy edits share the follow-up rules, so a copy's sort names, count and
// date stay consistent whatever field the caller changed.
#include "app/model/app_model.h"

#include "core/base/clock.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"

namespace sleevebox {

namespace {

qsizetype indexOfRecord(const QList<RecordItem> &records, const QUuid &id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).id() == id)
            return i;
    }
    return -1;
}

bool hasNoPositiveCount(const RecordItem &record)
{
    return record.recordCount() && *record.recordCount() <= 0;
}

} // namespace

void AppModel::writeRecord(qsizetype index, const RecordItem &record)
{
    QList<RecordItem> updated = records();
    updated[index] = record;
    setRecords(updated);
}

void AppModel::updateRecordInBackground(const QUuid &id, RecordEdit edit)
{
    if (m_isPreparingRecordChange) {
        // Applied to the document that exists after the running change.
        m_pendingRecordEdits.append({ id, std::move(edit) });
        return;
    }
    const LibraryDocument document = libraryDocument();
    const QList<RecordItem> &current = document.records();
    const qsizetype index = indexOfRecord(current, id);
    if (index < 0) {
        const QString message = tr("This record is no longer in the collection.");
        setAlert(AlertMessage::make(tr("Change was not saved"), message));
        m_saveStatus = CollectionSaveStatus::failed(message);
        announce(Member::saveStatus);
        return;
    }
    const RecordItem old = current.at(index);
    RecordItem record = old;
    edit(record);
    if (record == old)
        return;
    if (!TextEquality::equal(record.artist(), old.artist())) {
        record.setArtistSortName(std::nullopt);
        if (!record.artistSortNameOverride())
            record.setArtistSortNameOverride(savedArtistSortName(record.artist(), id));
    }
    if (hasNoPositiveCount(record))
        record.setRecordCount(std::nullopt);
    record.setUpdatedAt(Timestamp::now(*m_clock));
    // The new list of every copy is made on the worker: a list of 50,000
    // copies costs the main thread a count write for each.
    const Transform placed = [index, record](const LibraryDocument &before) {
        LibraryDocument after = before;
        QList<RecordItem> updated = before.records();
        updated[index] = record;
        after.setRecords(updated);
        return after;
    };
    prepareRecordChange(document, tr("Edit Record"), false, {}, true, placed, {}, {});
}

void AppModel::updateRecord(const QUuid &id, const RecordEdit &edit)
{
    const qsizetype index = indexOfRecord(records(), id);
    if (index < 0)
        return;
    const RecordItem old = records().at(index);
    RecordItem record = old;
    edit(record);
    if (record == old)
        return;

    // Each rule is its own write, so the sort-name lookup sees the new artist.
    writeRecord(index, record);
    if (!TextEquality::equal(record.artist(), old.artist())) {
        record.setArtistSortName(std::nullopt);
        writeRecord(index, record);
        if (!record.artistSortNameOverride()) {
            record.setArtistSortNameOverride(savedArtistSortName(record.artist(), id));
            writeRecord(index, record);
        }
    }
    if (hasNoPositiveCount(record)) {
        record.setRecordCount(std::nullopt);
        writeRecord(index, record);
    }
    record.setUpdatedAt(Timestamp::now(*m_clock));
    writeRecord(index, record);

    save(tr("Edit Record"), false);
}

bool AppModel::moveRecordsInBackground(const QSet<QUuid> &ids, RecordStorageStatus status)
{
    if (m_isPreparingRecordChange || ids.isEmpty())
        return false;
    QSet<QUuid> known;
    for (const RecordItem &record : records()) {
        if (ids.contains(record.id()))
            known.insert(record.id());
    }
    if (known.size() != ids.size())
        return false;

    LibraryDocument document = libraryDocument();
    QList<RecordItem> updated = document.records();
    const Timestamp now = Timestamp::now(*m_clock);
    bool changed = false;
    for (RecordItem &record : updated) {
        if (ids.contains(record.id()) && record.storageStatus() != status) {
            record.setStorageStatus(status);
            record.setUpdatedAt(now);
            changed = true;
        }
    }
    // Every copy already there: accepted, nothing to save.
    if (!changed)
        return true;
    document.setRecords(updated);
    prepareRecordChange(document, tr("Move Records"), false, {});
    return true;
}

} // namespace sleevebox
