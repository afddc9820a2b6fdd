/*
 * Applies edits to saved boxes and the location list, and answers which copies stand in a box or
 * may still go into one. Each edit changes its own copy of the library document and hands it over
 * for a background save, so a check that fails on the way leaves the model as it was. The caller's
 * callback learns the outcome on refusals as well as after a save. The lists come from an index
 * made at the first question and narrowed to the saved boxes at each later one.
 */
#include "app/boxes/storage_actions.h"

#include "app/boxes/storage_box_index.h"
#include "app/loans/loan_actions.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/library/box_plan_library.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/storage_layout.h"
#include "core/model/record_item.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"

#include <algorithm>

namespace sleevebox {

namespace {

// A default-constructed Done is empty, and calling an empty std::function throws, so every answer
// goes through this test.
void answerBoxes(const StorageActions::Done &done, const ChangeOutcome &outcome)
{
    if (done)
        done(outcome);
}

} // namespace

void StorageActions::commitBoxes(const LibraryDocument &document, const QString &actionName, Done done)
{
    // The lambda takes a copy of done, not the moved original, because the refusal branch below
    // still needs it when the save is not taken up.
    if (!m_model.saveDocumentInBackground(document, actionName, false, true, {},
            [done](const ChangeOutcome &outcome) { answerBoxes(done, outcome); }))
        answerBoxes(done, m_model.refusedChange());
}

QSet<QUuid> StorageActions::lentRecordIDs() const
{
    QSet<QUuid> ids;
    // A loan counts as open while it has no return time. A copy with two returned loans and one
    // open loan is in the set once; with only returned loans it is not in it.
    for (const RecordLoan &loan : m_model.loans()) {
        if (!loan.returnedAt)
            ids.insert(loan.recordID);
    }
    return ids;
}

StorageBoxIndex &StorageActions::boxIndex() const
{
    if (!m_boxIndex) {
        m_boxIndex = std::make_unique<StorageBoxIndex>();
        // The signals are not const while this accessor is, hence the cast. The index belongs to
        // this object and delivers through its own context, so the captured pointer stays good.
        m_boxIndex->setIncomingReady([this] { Q_EMIT const_cast<StorageActions *>(this)->incomingRecordsReady(); });
        m_boxIndex->setBoxesReady([this] { Q_EMIT const_cast<StorageActions *>(this)->boxContentsReady(); });
    }
    // Done at every access, so lists of removed boxes are let go at the next question without a
    // separate notice of the removal.
    m_boxIndex->keepOnly(m_model.savedBoxes());
    return *m_boxIndex;
}

SortedCopies StorageActions::incomingRecords() const
{
    return boxIndex().incoming(m_model.records(), m_model.savedBoxes(), lentRecordIDs());
}

bool StorageActions::incomingRecordsComplete() const
{
    // Without an index no list is being made, so the answer is true and no index is created for
    // it. It speaks for the last call of incomingRecords().
    return !m_boxIndex || m_boxIndex->incomingComplete();
}

bool StorageActions::boxContentsComplete() const
{
    return boxIndex().boxesReady(m_model.records(), m_model.savedBoxes());
}

std::function<std::function<void()>()> StorageActions::bulkPreparation(const QList<RecordItem> &records)
{
    // The result may be an empty function, so a caller must test it before running it.
    return m_boxIndex ? m_boxIndex->bulkPreparation(records) : std::function<std::function<void()>()>();
}

QList<RecordItem> StorageActions::boxContents(const SavedBox &box) const
{
    return boxIndex().contents(m_model.records(), box);
}

qsizetype StorageActions::boxCount(const SavedBox &box) const
{
    return boxIndex().count(m_model.records(), box);
}

void StorageActions::createSavedBox(const QString &name, qint64 capacity, Done done)
{
    SavedBox box;
    box.id = QUuid::createUuid();
    box.name = name.trimmed();
    box.capacity = capacity;
    box.sort = CollectionSort::artist;
    box.ascending = true;
    if (!box.isValid())
        return answerBoxes(done, false);
    const QString key = TagNormalizer::key(box.name);
    LibraryDocument document = m_model.libraryDocument();
    QList<SavedBox> boxes = document.savedBoxes();
    if (std::any_of(boxes.cbegin(), boxes.cend(),
            [&key](const SavedBox &saved) { return TagNormalizer::key(saved.name) == key; }))
        return answerBoxes(done, false);
    boxes.append(box);
    document.setSavedBoxes(boxes);
    commitBoxes(document, tr("Create Box"), std::move(done));
}

void StorageActions::insertIntoBox(const RecordItem &record, const SavedBox &box, Done done)
{
    // Box and copy are compared by their own equality, not looked up by id alone, so a box edited
    // since the caller read it is refused instead of being overwritten.
    const QList<RecordItem> &records = m_model.records();
    if (!m_model.savedBoxes().contains(box) || !records.contains(record) || lentRecordIDs().contains(record.id()))
        return answerBoxes(done, false);
    const auto place = box.insertionIndex(record, records);
    if (!place)
        return answerBoxes(done, false);

    LibraryDocument document = m_model.libraryDocument();
    QList<SavedBox> boxes = document.savedBoxes();
    QList<RecordItem> stored = document.records();
    const auto storedBox = std::find_if(boxes.begin(), boxes.end(), [&](const SavedBox &b) { return b.id == box.id; });
    const auto storedCopy
        = std::find_if(stored.begin(), stored.end(), [&](const RecordItem &r) { return r.id() == record.id(); });
    if (storedBox == boxes.end() || storedCopy == stored.end())
        return answerBoxes(done, false);

    // The order is written out in full from the present contents. With contents a, b, c and place
    // 1 it becomes a, new, b, c.
    QList<QUuid> order;
    for (const RecordItem &inside : box.contents(records))
        order.append(inside.id());
    order.insert(*place, record.id());
    QSet<QUuid> packed;
    // Packed marks of copies no longer in the box fall away here: marks a and x with the order a,
    // new, b, c leave a, and the new copy is added next.
    for (const QUuid &id : std::as_const(box.packedIDs)) {
        if (order.contains(id))
            packed.insert(id);
    }
    packed.insert(record.id());
    storedBox->recordIDs = order;
    storedBox->packedIDs = packed;
    // Membership goes by location, so the id in the box's order counts only once the copy is
    // located there. Both changes go into one document and thus one save.
    storedCopy->setLocation(box.name);
    storedCopy->setUpdatedAt(Timestamp::now(m_model.clock()));
    document.setSavedBoxes(boxes);
    document.setRecords(stored);
    commitBoxes(document, tr("Insert Into Box"), std::move(done));
}

void StorageActions::updateSavedBox(const SavedBox &box, const SavedBox &replacing, bool remove, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    QList<SavedBox> boxes = document.savedBoxes();
    const auto stored = std::find_if(boxes.begin(), boxes.end(), [&](const SavedBox &b) { return b.id == box.id; });
    // The stored box must still equal the one the caller started from; otherwise a change made in
    // between would be lost.
    if (stored == boxes.end() || !(*stored == replacing))
        return answerBoxes(done, false);
    if (!remove) {
        *stored = box;
        document.setSavedBoxes(boxes);
        return commitBoxes(document, tr("Update Box"), std::move(done));
    }

    boxes.erase(stored);
    document.setSavedBoxes(boxes);
    // Running checks of the box end as cancelled; closed ones stay as history.
    const Timestamp now = Timestamp::now(m_model.clock());
    // The loop walks the model's checks while the local document changes, so finishing one does
    // not disturb the walk. An error returns before the commit, and the box stays.
    for (const BoxInventoryCheck &check : m_model.storageLayout().checks) {
        if (check.boxID != box.id || check.status != BoxInventoryCheck::Status::inProgress)
            continue;
        if (const auto error = document.finishBoxInventory(check, true, now)) {
            return answerBoxes(done, m_model.refuse(tr("Box was not removed"), errorMessage(*error)));
        }
    }
    // Read only after the checks are finished: a layout taken earlier would put them back as
    // running when it is stored below.
    StorageLayout layout = document.storageLayout();
    layout.addresses.removeIf([&box](const BoxAddress &address) { return address.id() == box.id; });
    document.setStorageLayout(layout);
    commitBoxes(document, tr("Remove Box Plan"), std::move(done));
}

void StorageActions::addLocation(const QString &name, Done done)
{
    if (m_model.isPreparingRecordChange())
        return answerBoxes(done, false);
    const QStringList current = m_model.locationOptions();
    // The name is added to an already normalized list and the whole normalized again. With three
    // locations, a repeated name leaves three and is refused, while a new one gives four.
    const QStringList candidate
        = LocationOptions::normalized(LocationOptions::normalized(current) + QStringList { name });
    if (candidate.size() <= current.size())
        return answerBoxes(done, false);
    LibraryDocument document = m_model.libraryDocument();
    document.setSavedLocations(candidate);
    commitBoxes(document, tr("Add Location"), std::move(done));
}

void StorageActions::removeLocation(const QString &name, Done done)
{
    if (m_model.isPreparingRecordChange())
        return answerBoxes(done, false);
    const QString key = LocationOptions::key(name);
    QStringList kept = m_model.locationOptions();
    kept.removeIf([&key](const QString &entry) { return LocationOptions::key(entry) == key; });
    LibraryDocument document = m_model.libraryDocument();
    document.setSavedLocations(kept);
    const auto saved = [this, name, done](const ChangeOutcome &outcome) {
        // The default follows only a saved removal.
        if (outcome.saved && m_model.defaultLocation().compare(name, Qt::CaseInsensitive) == 0) {
            // Read after the save, so the removed name is already gone. If Attic was the default
            // and Cellar is left first, Cellar takes over; with nothing left the default becomes
            // empty. The caller is answered after this move.
            const QStringList left = m_model.locationOptions();
            m_model.setDefaultLocation(left.isEmpty() ? QString() : left.first());
        }
        answerBoxes(done, outcome);
    };
    if (!m_model.saveDocumentInBackground(document, tr("Remove Location"), false, true, {}, saved))
        answerBoxes(done, m_model.refusedChange());
}

} // namespace sleevebox
