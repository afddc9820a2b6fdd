/*
 * Keeps a sorted list of copies for each box asked about, and one of the copies that may still go
 * into a box, and brings them forward to the library passed with each question. Small libraries
 * are sorted on the spot; for large ones boxesReady() and incoming() start the work on the thread
 * pool and take the result on the main thread, where a generation number drops lists no longer
 * wanted. contents(), slot() and count() never wait: a box not in hand is made at once, so ask
 * boxesReady() first where that would cost too much. Before a change of most copies,
 * bulkPreparation() remakes the held boxes on a worker and swaps them in together.
 */
#include "app/boxes/storage_box_index.h"

#include "core/base/main_thread.h"
#include "core/model/media_format.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace sleevebox {

namespace {

// Below U+0300 a text is its composed form.
QString composed(const QString &text)
{
    // The scan spares most calls the normalization, which matters because this runs for each copy
    // tested. An "e" followed by U+0301 fails it and becomes the single character U+00E9, so both
    // spellings of a location name the same box.
    const bool simple = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    return simple ? text : text.normalized(QString::NormalizationForm_C);
}

} // namespace

StorageBoxIndex::StorageBoxIndex(qsizetype buildOnPoolFrom)
    : m_buildOnPoolFrom(buildOnPoolFrom)
{ }

// Capacity, listed ids and packed ids are left out: they change neither which copies are in the
// box nor their sort, so editing them keeps the sorted list.
StorageBoxIndex::BoxKey StorageBoxIndex::keyOf(const SavedBox &saved)
{
    return BoxKey { saved.id, composed(saved.name), saved.sort, saved.ascending };
}

// The name must already be composed, as only the record's side is composed here. It is captured by
// value because the test stays with the list and also runs on workers. Case counts: "box a" is not
// "Box A".
FilteredSortedCopies::Test StorageBoxIndex::membership(const QString &name)
{
    return [name](const RecordItem &record) {
        return record.format() != MediaFormat::digital && composed(record.location()) == name;
    };
}

// The id alone is not enough: a box renamed or sorted another way counts as not in hand, and its
// list is made again.
bool StorageBoxIndex::holds(const BoxKey &key) const
{
    const auto found = m_boxes.constFind(key.id);
    return found != m_boxes.cend() && found->name == key.name && found->sort == key.sort
        && found->ascending == key.ascending;
}

// The reference points into the hash, and adding or removing another box may invalidate it. Use or
// copy it before asking about a different box.
StorageBoxIndex::Box &StorageBoxIndex::box(const QList<RecordItem> &records, const SavedBox &saved)
{
    const BoxKey key = keyOf(saved);
    auto found = m_boxes.find(saved.id);
    if (!holds(key)) {
        // Inserting under the same id replaces the old entry, so a renamed box loses its former
        // list and its kept contents together.
        found = m_boxes.insert(saved.id,
            Box { key.name, saved.sort, saved.ascending,
                FollowedCopies(membership(key.name), saved.sort, saved.ascending), {}, {}, {} });
    }
    found->copies.at(records, &m_sortCache);
    return *found;
}

bool StorageBoxIndex::boxesReady(const QList<RecordItem> &records, const QList<SavedBox> &boxes)
{
    if (records.size() < m_buildOnPoolFrom)
        return true; // made where asked, at a small cost
    QList<BoxKey> missing;
    for (const SavedBox &saved : boxes) {
        BoxKey key = keyOf(saved);
        if (!holds(key))
            missing.append(std::move(key));
    }
    if (missing.isEmpty())
        return true;
    // Repeated asks for the same missing boxes wait for the build under way. If boxes A and B are
    // being made and C is then missing too, the lists differ and a new build for all three
    // replaces the first.
    if (m_buildingBoxes != missing)
        buildBoxes(records, std::move(missing));
    return false;
}

void StorageBoxIndex::buildBoxes(const QList<RecordItem> &records, QList<BoxKey> keys)
{
    // The keys are kept in order, since the worker's result is matched to them by index.
    m_buildingBoxes = keys;
    const quint64 generation = ++m_boxesGeneration;
    const auto arrived = [this, generation, keys](Built *built) {
        if (generation != m_boxesGeneration)
            return; // other boxes were asked for since
        m_buildingBoxes.reset();
        // A box made where it was asked meanwhile is kept; without a list (the
        // work failed) the next ask makes it there.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const BoxKey &key = keys[i];
            if (holds(key))
                continue;
            FollowedCopies copies = built
                ? FollowedCopies(membership(key.name), key.sort, key.ascending, std::move((*built)[size_t(i)]))
                : FollowedCopies(membership(key.name), key.sort, key.ascending);
            m_boxes.insert(key.id, Box { key.name, key.sort, key.ascending, std::move(copies), {}, {}, {} });
        }
        // Also called when the work failed. The boxes are then entered without a sorted list, so
        // boxesReady() is true and the next question sorts them on the main thread.
        if (m_boxesReady)
            m_boxesReady();
    };
    // The worker gets its own copies of the records and keys and touches no member of the index.
    deliverToMainThread(QtConcurrent::run([records, keys] { return std::make_shared<Built>(madeBoxes(records, keys)); }),
        &m_context, [arrived](const std::shared_ptr<Built> &built) { arrived(built.get()); },
        [arrived](const QString &) { arrived(nullptr); });
}

// Static, so it can run on a worker without reaching the index's state. The result has one list
// per key, in the order of the keys.
std::vector<FilteredSortedCopies> StorageBoxIndex::madeBoxes(const QList<RecordItem> &records, const QList<BoxKey> &keys)
{
    // One pass sorts every copy into the boxes named by its location.
    QHash<QString, QList<qsizetype>> byName;
    // Several boxes may share a composed name, so each name leads to a list of key indexes and a
    // copy is passed to all of them.
    for (qsizetype i = 0; i < keys.size(); ++i)
        byName[keys[i].name].append(i);
    // Positions of the copies for each key. With keys Box A and Box B, and records in B, digital,
    // and in A, the first key gets position 2 and the second position 0.
    std::vector<std::vector<qsizetype>> passing(size_t(keys.size()));
    for (qsizetype position = 0; position < records.size(); ++position) {
        const RecordItem &record = records[position];
        if (record.format() == MediaFormat::digital || record.location().isEmpty())
            continue;
        const auto found = byName.constFind(composed(record.location()));
        if (found == byName.cend())
            continue;
        for (const qsizetype i : *found)
            passing[size_t(i)].push_back(position);
    }
    std::vector<FilteredSortedCopies> built;
    built.reserve(size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const BoxKey &key = keys[i];
        // The positions already passed the same test in the loop above; the membership test goes
        // along for the changes that follow.
        built.emplace_back(records, membership(key.name), std::move(passing[size_t(i)]), key.sort, key.ascending);
    }
    return built;
}

// Works in three steps: this call notes the held boxes on the main thread, the returned function
// sorts them on a worker, and the function that one returns puts them in place back on the main
// thread.
std::function<std::function<void()>()> StorageBoxIndex::bulkPreparation(const QList<RecordItem> &records)
{
    if (m_boxes.isEmpty())
        return {};
    QList<BoxKey> keys;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it)
        keys.append(BoxKey { it.key(), it->name, it->sort, it->ascending });
    // The index may be gone before the last step. The captured index pointer is used only after
    // this guard is tested on the main thread.
    QPointer<QObject> alive(&m_context);
    return [this, alive, records, keys]() -> std::function<void()> {
        auto built = std::make_shared<Built>(madeBoxes(records, keys));
        return [this, alive, keys, built] {
            if (!alive)
                return releaseOffMainThread(built);
            // Boxes renamed or forgotten meanwhile are left to be made when asked.
            // The replaced boxes go to a worker together: one task, not one a box.
            auto replaced = std::make_shared<std::vector<Box>>();
            replaced->reserve(size_t(keys.size()));
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const BoxKey &key = keys[i];
                if (!holds(key))
                    continue;
                Box made { key.name, key.sort, key.ascending,
                    FollowedCopies(membership(key.name), key.sort, key.ascending, std::move((*built)[size_t(i)])), {},
                    {}, {} };
                const auto found = m_boxes.find(key.id);
                // The test above guarantees the entry exists. The new box starts without kept
                // contents, so the next contents() builds them from the new list.
                replaced->push_back(std::exchange(*found, std::move(made)));
            }
            releaseOffMainThread(std::move(replaced));
        };
    };
}

// Compares the whole saved box, not just its key, because the listed ids decide the order of the
// contents. A change to either the box or the library version makes the kept contents stale.
bool StorageBoxIndex::hasContents(const Box &entry, const SavedBox &saved, const FilteredSortedCopies &copies)
{
    return entry.madeFor && *entry.madeFor == saved && sameLibraryVersion(entry.madeFrom, copies.library());
}

const QList<RecordItem> &StorageBoxIndex::contents(const QList<RecordItem> &records, const SavedBox &saved)
{
    Box &entry = box(records, saved);
    // box() has already brought the list forward, so this only fetches it for the same records.
    const FilteredSortedCopies &copies = entry.copies.at(records);
    if (hasContents(entry, saved, copies))
        return entry.contents;
    // The listed copies in their kept order, then the others in the box's sort.
    const QList<RecordItem> &inBox = copies.records();
    QList<RecordItem> result;
    result.reserve(inBox.size());
    QSet<QUuid> listed;
    if (!saved.recordIDs.isEmpty()) {
        // Finds each listed id directly instead of searching the box once per id.
        QHash<QUuid, qsizetype> byID;
        byID.reserve(inBox.size());
        for (qsizetype i = 0; i < inBox.size(); ++i)
            byID.insert(inBox[i].id(), i);
        // A listed copy no longer in the box is passed over. With the sort giving a, b, c, d and
        // the listed ids c, x, a, the contents are c, a, b, d.
        for (const QUuid &id : saved.recordIDs) {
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
    // Both marks are set together with the contents; hasContents() relies on them describing this
    // very result.
    entry.madeFor = saved;
    entry.madeFrom = copies.library();
    entry.contents = std::move(result);
    return entry.contents;
}

// Must count in the same order as contents(), or an address would name another position than the
// box's page shows. A change to one belongs in the other.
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
    qsizetype place = 0;
    QSet<QUuid> listed;
    if (!saved.recordIDs.isEmpty()) {
        QSet<QUuid> present;
        present.reserve(inBox.size());
        for (const RecordItem &record : inBox)
            present.insert(record.id());
        for (const QUuid &listedID : saved.recordIDs) {
            listed.insert(listedID);
            // Only ids present in the box take a place. For listed ids c, x, a and the sort a, b,
            // c, d, the copy b is third: c and a come first and x is not counted.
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
    // The contents reorder the copies of the box, so the size is known without building them.
    return box(records, saved).copies.at(records).records().size();
}

FilteredSortedCopies::Test StorageBoxIndex::incomingTest(const QSet<QString> &boxNames, const QSet<QUuid> &lentIDs)
{
    // The sets are captured by value because the test runs on the pool and stays with the list.
    // Without boxes the location is not looked at.
    return [boxNames, lentIDs](const RecordItem &record) {
        return record.format() != MediaFormat::digital && !lentIDs.contains(record.id())
            && (boxNames.isEmpty() || !boxNames.contains(composed(record.location())));
    };
}

const SortedCopies &StorageBoxIndex::incoming(
    const QList<RecordItem> &records, const QList<SavedBox> &boxes, const QSet<QUuid> &lentIDs)
{
    QSet<QString> names;
    for (const SavedBox &saved : boxes)
        names.insert(composed(saved.name));
    // Only the names of the boxes and the open loans matter, so a new capacity or sort order keeps
    // the list. It still follows the library through inOrder().
    if (m_incoming && names == m_incoming->boxNames && lentIDs == m_incoming->lentIDs) {
        // Back to the boxes and loans of the list in hand (an undo).
        if (m_building)
            dropBuild();
        return m_incoming->copies.inOrder(records, &m_sortCache);
    }
    if (records.size() < m_buildOnPoolFrom) {
        // A build started while the library was larger must not arrive later and replace the list
        // made here.
        dropBuild();
        m_incoming.emplace(Incoming { names, lentIDs,
            FollowedCopies(incomingTest(names, lentIDs), CollectionSort::artist, true) });
        return m_incoming->copies.inOrder(records, &m_sortCache);
    }
    if (!m_building || m_building->boxNames != names || m_building->lentIDs != lentIDs)
        build(records, names, lentIDs);
    if (!m_standIn || !sameLibraryVersion(m_standIn->library(), records)) {
        m_standIn = m_incoming
            ? m_incoming->copies.inOrder(records, &m_sortCache).filtered(incomingTest(names, lentIDs))
            : SortedCopies(records, {});
    }
    return *m_standIn;
}

void StorageBoxIndex::dropBuild()
{
    m_building.reset();
    m_standIn.reset();
    // The worker is not stopped; the new number makes its result be ignored on arrival.
    ++m_generation;
}

void StorageBoxIndex::build(const QList<RecordItem> &records, const QSet<QString> &names, const QSet<QUuid> &lentIDs)
{
    // This comes before the generation is read, so the build carries the newest number. If it is 5
    // and a loan changes, the next build is 6 and the list of 5 is dropped.
    dropBuild();
    m_building = Building { names, lentIDs };
    const quint64 generation = m_generation;
    const FilteredSortedCopies::Test test = incomingTest(names, lentIDs);
    const auto arrived = [this, generation, names, lentIDs, test](std::optional<FilteredSortedCopies> built) {
        if (generation != m_generation)
            return; // asked for other boxes or loans since
        // Cleared before the ready call, so that incomingComplete() is already true for whoever
        // asks from within it.
        m_building.reset();
        m_standIn.reset();
        // Without a list (the work failed), the next ask makes it here.
        m_incoming.emplace(Incoming { names, lentIDs,
            built ? FollowedCopies(test, CollectionSort::artist, true, std::move(*built))
                  : FollowedCopies(test, CollectionSort::artist, true) });
        if (m_ready)
            m_ready();
    };
    // Always through the event loop, never inside the ask that started it.
    deliverToMainThread(
        QtConcurrent::run([records, test] {
            return std::make_shared<FilteredSortedCopies>(records, test, CollectionSort::artist, true);
        }),
        &m_context, [arrived](const std::shared_ptr<FilteredSortedCopies> &built) { arrived(std::move(*built)); },
        [arrived](const QString &) { arrived(std::nullopt); });
}

void StorageBoxIndex::keepOnly(const QList<SavedBox> &boxes)
{
    // A quick way out for the usual call. An entry of a removed box can stay while no more boxes
    // are held than saved; it is found only under its own id.
    if (m_boxes.size() <= boxes.size())
        return;
    QSet<QUuid> ids;
    for (const SavedBox &saved : boxes)
        ids.insert(saved.id);
    m_boxes.removeIf([&ids](const QHash<QUuid, Box>::iterator &entry) { return !ids.contains(entry.key()); });
}

} // namespace sleevebox
