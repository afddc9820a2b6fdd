#pragma once

#include "app/model/followed_copies.h"
#include "core/library/saved_box.h"
#include "core/model/record_item.h"
#include "core/query/collection_sort_cache.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace sleevebox {

// The copies of each saved box and the copies in none, kept sorted and brought
// forward with each change of the library (FilteredSortedCopies), so a page of
// the boxes workspace or the inspector's address costs the changed copies, not
// a pass and a sort over the whole library. Main thread only.
class StorageBoxIndex {
public:
    // A library of `buildOnPoolFrom` copies or more has its copies in no box
    // sorted on the pool (see incoming()).
    explicit StorageBoxIndex(qsizetype buildOnPoolFrom = 4096);

    // SavedBox::contents of `box` over `records`.
    const QList<RecordItem> &contents(const QList<RecordItem> &records, const SavedBox &box);
    // The place (from 1) of the copy `id` in `box`'s contents, without making
    // them; none when it is not in the box.
    std::optional<qsizetype> slot(const QList<RecordItem> &records, const SavedBox &box, const QUuid &id);
    // How many copies stand in `box` (the size of its contents).
    qsizetype count(const QList<RecordItem> &records, const SavedBox &box);
    // Neither digital nor lent, not located in one of `boxes`, sorted by artist.
    // Once made, the list follows each version of the library. A large
    // library's list for new boxes or loans is made on the pool: until it is
    // in, the last one narrowed to them stands in for it (or none at first),
    // incomingComplete() is false, and the ready call runs once it is in.
    const SortedCopies &incoming(
        const QList<RecordItem> &records, const QList<SavedBox> &boxes, const QSet<QUuid> &lentIDs);
    // Whether every box of `boxes` has its copies in hand, so contents(),
    // slot() and count() cost only the changes since. A large library's boxes
    // not in hand are made on the pool, all in one pass over it: until they
    // are in this is false, and the boxes-ready call runs once they are.
    bool boxesReady(const QList<RecordItem> &records, const QList<SavedBox> &boxes);
    void setBoxesReady(std::function<void()> ready) { m_boxesReady = std::move(ready); }
    // Whether the last incoming() answered with the whole list.
    bool incomingComplete() const { return !m_building; }
    // Runs on the main thread when a list made on the pool is in.
    void setIncomingReady(std::function<void()> ready) { m_ready = std::move(ready); }
    // Forgets the boxes not among `boxes` (each holds a version of the library).
    void keepOnly(const QList<SavedBox> &boxes);
    // For a change of most copies to `records`: a step for a worker that makes
    // the boxes in hand over them and gives back what the main thread keeps,
    // so following the change sorts no box's copies there. None without boxes.
    std::function<std::function<void()>()> bulkPreparation(const QList<RecordItem> &records);

private:
    struct Box {
        QString name; // composed
        CollectionSort sort = CollectionSort::artist;
        bool ascending = true;
        FollowedCopies copies;
        // contents for `madeFor`, valid while `copies` follows the same library
        std::optional<SavedBox> madeFor;
        QList<RecordItem> madeFrom;
        QList<RecordItem> contents;
    };
    struct Incoming {
        QSet<QString> boxNames; // composed
        QSet<QUuid> lentIDs;
        FollowedCopies copies;
    };
    struct Building {
        QSet<QString> boxNames;
        QSet<QUuid> lentIDs;
    };
    // What a box's copies are made for.
    struct BoxKey {
        QUuid id;
        QString name; // composed
        CollectionSort sort = CollectionSort::artist;
        bool ascending = true;
        friend bool operator==(const BoxKey &, const BoxKey &) = default;
    };
    static BoxKey keyOf(const SavedBox &box);
    // SavedBox::contents's membership: not digital, located exactly in the box named `name`.
    static FilteredSortedCopies::Test membership(const QString &name);
    bool holds(const BoxKey &key) const;
    void buildBoxes(const QList<RecordItem> &records, QList<BoxKey> keys);
    using Built = std::vector<FilteredSortedCopies>;
    // The boxes of `keys` over `records`, in one pass over them.
    static Built madeBoxes(const QList<RecordItem> &records, const QList<BoxKey> &keys);
    static FilteredSortedCopies::Test incomingTest(const QSet<QString> &boxNames, const QSet<QUuid> &lentIDs);
    // Forgets the list being made (its arrival is dropped) and the stand-in.
    void dropBuild();
    // Starts making the list for `boxNames` and `lentIDs` on the pool.
    void build(const QList<RecordItem> &records, const QSet<QString> &boxNames, const QSet<QUuid> &lentIDs);
    Box &box(const QList<RecordItem> &records, const SavedBox &box);
    // Whether the kept contents answer for `saved` over the followed library.
    static bool hasContents(const Box &entry, const SavedBox &saved, const FilteredSortedCopies &copies);

    QHash<QUuid, Box> m_boxes;
    std::optional<Incoming> m_incoming;
    qsizetype m_buildOnPoolFrom;
    std::optional<Building> m_building;
    quint64 m_generation = 0; // of the newest build; an older one's list is dropped
    std::optional<SortedCopies> m_standIn; // m_incoming's list narrowed to m_building
    std::function<void()> m_ready;
    std::optional<QList<BoxKey>> m_buildingBoxes; // the boxes being made on the pool
    quint64 m_boxesGeneration = 0; // of the newest boxes' build
    std::function<void()> m_boxesReady;
    CollectionSortCache m_sortCache;
    QObject m_context; // lists made on the pool arrive through it, never after the index is gone
};

} // namespace sleevebox
