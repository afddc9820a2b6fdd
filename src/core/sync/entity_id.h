/*
 * Gives the library's entity kinds one overloaded way to name their id, so templates can index,
 * compare and sort different lists with the same code. On top of that, `entityVersions` lines up
 * three versions of a list by id, holding pointers to the elements instead of copies.
 */
#pragma once

#include "core/library/box_address.h"
#include "core/library/box_inventory_check.h"
#include "core/library/collection_batch.h"
#include "core/library/collection_batch_entry.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"
#include "core/values/text.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <algorithm>

namespace sleevebox {

// The id of each kind of entity the library's keyed lists hold; a sale is
// known by its copy's id, a batch entry by its copy's.
inline const QUuid &entityId(const RecordItem &item)
{
    // Returned by reference, so it is valid only as long as the item.
    return item.id();
}
inline const QUuid &entityId(const SmartCollection &item)
{
    return item.id;
}
inline const QUuid &entityId(const WantedRelease &item)
{
    return item.id;
}
inline const QUuid &entityId(const SoldRecord &item)
{
    return item.id();
}
inline const QUuid &entityId(const RecordLoan &item)
{
    return item.id;
}
inline const QUuid &entityId(const SavedBox &item)
{
    return item.id;
}
inline const QUuid &entityId(const CollectionBatch &item)
{
    return item.id;
}
inline const QUuid &entityId(const BoxAddress &item)
{
    return item.id();
}
inline const QUuid &entityId(const BoxInventoryCheck &item)
{
    return item.id;
}
inline const QUuid &entityId(const CollectionBatchEntry &item)
{
    return item.recordID;
}

// One keyed list in its three versions, each indexed by id, and every id of
// any version once, in id-text order.
template <class T> struct EntityVersions {
    // An id that a version lacks has no entry, so looking it up with `value` gives null.
    QHash<QUuid, const T *> base;
    QHash<QUuid, const T *> local;
    QHash<QUuid, const T *> remote;
    QList<QUuid> ids;
};

// The result points into the three lists; they must outlive it and stay unchanged while it is
// used.
template <class T> EntityVersions<T> entityVersions(const QList<T> &base, const QList<T> &local, const QList<T> &remote)
{
    const auto index = [](const QList<T> &list) {
        QHash<QUuid, const T *> byId;
        byId.reserve(list.size());
        // If a list repeats an id, the later element replaces the earlier one.
        for (const T &element : list)
            byId.insert(entityId(element), &element);
        return byId;
    };
    EntityVersions<T> versions { index(base), index(local), index(remote), {} };
    versions.ids.reserve(base.size() + local.size() + remote.size());
    // Base ids are taken unchecked, so `ids` is free of repeats only if each list is.
    for (const T &element : base)
        versions.ids.append(entityId(element));
    for (const T &element : local) {
        // Adds only what earlier lists lack: base A, B with local B, C and remote C, D gives A, B,
        // C, D.
        if (!versions.base.contains(entityId(element)))
            versions.ids.append(entityId(element));
    }
    for (const T &element : remote) {
        if (!versions.base.contains(entityId(element)) && !versions.local.contains(entityId(element)))
            versions.ids.append(entityId(element));
    }
    std::sort(versions.ids.begin(), versions.ids.end(), Text::uuidTextLess);
    return versions;
}

} // namespace sleevebox
