#pragma once

#include "app/model/followed_copies.h"
#include "core/library/saved_box.h"
#include "core/model/record_item.h"
#include "core/query/collection_sort_cache.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The copies of each saved box and the copies in none, kept sorted and brought
// forward with each change of the library (FilteredSortedCopies), so a page of
// the boxes workspace or the inspector's address costs the changed copies, not
// a pass and a sort over the whole library. Main thread only.
class StorageBoxIndex {
public:
    // SavedBox::contents of `box` over `records`.
    const QList<RecordItem> &contents(const QList<RecordItem> &records, const SavedBox &box);
    // The place (from 1) of the copy `id` in `box`'s contents, without making
    // them; none when it is not in the box.
    std::optional<qsizetype> slot(const QList<RecordItem> &records, const SavedBox &box, const QUuid &id);
    // How many copies stand in `box` (the size of its contents).
    qsizetype count(const QList<RecordItem> &records, const SavedBox &box);
    // Neither digital nor lent, not located in one of `boxes`, sorted by artist.
    const SortedCopies &incoming(
        const QList<RecordItem> &records, const QList<SavedBox> &boxes, const QSet<QUuid> &lentIDs);
    // Forgets the boxes not among `boxes` (each holds a version of the library).
    void keepOnly(const QList<SavedBox> &boxes);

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
    Box &box(const QList<RecordItem> &records, const SavedBox &box);
    // Whether the kept contents answer for `saved` over the followed library.
    static bool hasContents(const Box &entry, const SavedBox &saved, const FilteredSortedCopies &copies);

    QHash<QUuid, Box> m_boxes;
    std::optional<Incoming> m_incoming;
    CollectionSortCache m_sortCache;
};

} // namespace sleevebox
