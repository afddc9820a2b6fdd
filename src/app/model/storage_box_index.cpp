/*
 * Keeps, for each saved box asked about, its sorted copies and their final order, and beside them
 * the copies in no box. Each query goes through box(), which replaces an entry whose name or sort
 * has changed and brings its copies to the library given. contents() then puts the box's listed
 * ids before the sorted rest and keeps the result for the next call. slot() counts along the same
 * order without building the list, so the two must change together.
 */
#include "app/model/storage_box_index.h"

#include "core/model/media_format.h"

#include <algorithm>

namespace sleevebox {

namespace {

// Below U+0300 a text is its composed form.
QString composed(const QString &text)
{
    // The scan spares most plain names the normalisation: "é" as U+00E9 is returned as it is,
    // while "e" followed by U+0301 is normalised to U+00E9 and then equals it.
    const bool simple = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    return simple ? text : text.normalized(QString::NormalizationForm_C);
}

} // namespace

StorageBoxIndex::Box &StorageBoxIndex::box(const QList<RecordItem> &records, const SavedBox &saved)
{
    const QString name = composed(saved.name);
    // The listed ids are not compared, since neither the filter nor the sort uses them; contents()
    // and slot() read them from `saved`.
    auto found = m_boxes.find(saved.id);
    if (found == m_boxes.end() || found->name != name || found->sort != saved.sort
        || found->ascending != saved.ascending) {
        // SavedBox::contents's membership: not digital, located exactly in the box.
        FollowedCopies copies(
            [name](const RecordItem &record) {
                return record.format() != MediaFormat::digital && composed(record.location()) == name;
            },
            saved.sort, saved.ascending);
        // Replaces an outdated entry under the same id. The empty `madeFor` makes hasContents()
        // false, so contents made under the old name or sort are not returned.
        found = m_boxes.insert(saved.id, Box { name, saved.sort, saved.ascending, std::move(copies), {}, {}, {} });
    }
    found->copies.at(records, &m_sortCache);
    return *found;
}

bool StorageBoxIndex::hasContents(const Box &entry, const SavedBox &saved, const FilteredSortedCopies &copies)
{
    // The library is recognised by its data pointer and size, not copy by copy. `madeFrom` shares
    // that list and so keeps its memory from being reused for another library.
    return entry.madeFor && *entry.madeFor == saved && entry.madeFrom.constData() == copies.library().constData()
        && entry.madeFrom.size() == copies.library().size();
}

// The reference points into the kept entry: use it before the next call on this index, which may
// rebuild or move the entry.
const QList<RecordItem> &StorageBoxIndex::contents(const QList<RecordItem> &records, const SavedBox &saved)
{
    Box &entry = box(records, saved);
    const FilteredSortedCopies &copies = entry.copies.at(records);
    if (hasContents(entry, saved, copies))
        return entry.contents;
    // The listed copies in their kept order, then the others in the box's sort.
    const QList<RecordItem> &inBox = copies.records();
    QList<RecordItem> result;
    result.reserve(inBox.size());
    QSet<QUuid> listed;
    if (!saved.recordIDs.isEmpty()) {
        QHash<QUuid, qsizetype> byID;
        byID.reserve(inBox.size());
        for (qsizetype i = 0; i < inBox.size(); ++i)
            byID.insert(inBox[i].id(), i);
        for (const QUuid &id : saved.recordIDs) {
            // Ids of copies not in the box are noted too, which changes nothing below. With [c, x,
            // a] listed and a, b, c in the box, this loop gives c, a and the next one adds b.
            listed.insert(id);
            const auto found = byID.constFind(id);
            if (found != byID.cend())
                result.append(inBox[*found]);
        }
    }
    for (const qsizetype position : copies.sorted()) {
        if (listed.isEmpty() || !listed.contains(inBox[position].id()))
            result.append(inBox[position]);
    }
    entry.madeFor = saved;
    entry.madeFrom = copies.library();
    entry.contents = std::move(result);
    return entry.contents;
}

std::optional<qsizetype> StorageBoxIndex::slot(const QList<RecordItem> &records, const SavedBox &saved, const QUuid &id)
{
    Box &entry = box(records, saved);
    const FilteredSortedCopies &copies = entry.copies.at(records);
    if (hasContents(entry, saved, copies)) {
        for (qsizetype i = 0; i < entry.contents.size(); ++i) {
            if (entry.contents[i].id() == id)
                return i + 1;
        }
        return std::nullopt;
    }
    // Counted as contents() orders them: the listed copies in the box, then the others.
    const QList<RecordItem> &inBox = copies.records();
    // Only copies present in the box take a place: with [c, x, a] listed and a, b, c in the box, x
    // is passed over, a is at 2 and b at 3.
    qsizetype place = 0;
    QSet<QUuid> listed;
    if (!saved.recordIDs.isEmpty()) {
        QSet<QUuid> present;
        present.reserve(inBox.size());
        for (const RecordItem &record : inBox)
            present.insert(record.id());
        for (const QUuid &listedID : saved.recordIDs) {
            listed.insert(listedID);
            if (present.contains(listedID)) {
                ++place;
                if (listedID == id)
                    return place;
            }
        }
    }
    for (const qsizetype position : copies.sorted()) {
        const QUuid at = inBox[position].id();
        if (listed.isEmpty() || !listed.contains(at)) {
            ++place;
            if (at == id)
                return place;
        }
    }
    return std::nullopt;
}

qsizetype StorageBoxIndex::count(const QList<RecordItem> &records, const SavedBox &saved)
{
    return box(records, saved).copies.at(records).records().size();
}

const SortedCopies &StorageBoxIndex::incoming(
    const QList<RecordItem> &records, const QList<SavedBox> &boxes, const QSet<QUuid> &lentIDs)
{
    QSet<QString> names;
    for (const SavedBox &saved : boxes)
        names.insert(composed(saved.name));
    // The filter holds its own copies of both sets, so a change in either needs a new list. A mere
    // reordering of the boxes does not.
    if (!m_incoming || names != m_incoming->boxNames || lentIDs != m_incoming->lentIDs) {
        FollowedCopies copies(
            [names, lentIDs](const RecordItem &record) {
                return record.format() != MediaFormat::digital && !lentIDs.contains(record.id())
                    && (names.isEmpty() || !names.contains(composed(record.location())));
            },
            CollectionSort::artist, true);
        m_incoming.emplace(Incoming { names, lentIDs, std::move(copies) });
    }
    return m_incoming->copies.inOrder(records, &m_sortCache);
}

void StorageBoxIndex::keepOnly(const QList<SavedBox> &boxes)
{
    // With no more entries than boxes nothing is looked up; the call only ensures that entries do
    // not outnumber the boxes.
    if (m_boxes.size() <= boxes.size())
        return;
    QSet<QUuid> ids;
    for (const SavedBox &saved : boxes)
        ids.insert(saved.id);
    m_boxes.removeIf([&ids](const QHash<QUuid, Box>::iterator &entry) { return !ids.contains(entry.key()); });
}

} // namespace sleevebox
