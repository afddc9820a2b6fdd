#pragma once

#include "core/library/collection_batch.h"
#include "core/model/record_item.h"
#include "core/sync/entity_id.h"
#include "core/sync/phone_cloud_conflict.h"
#include "core/values/text.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace sleevebox {

// Where the whole-entity comparison puts what it finds.
struct EntityConflicts {
    QList<PhoneCloudConflict> &conflicts;
    QSet<QString> &keys;
};

// One use of the whole-entity comparison: its label (the conflict's field and
// id prefix), texts, the ids an earlier step already covers, and an optional
// rule that accepts both sides' changes.
template <class T> struct EntityComparison {
    QString label;
    std::function<QString(const T &)> title;
    std::function<QString(const T &)> describe;
    std::function<bool(const QUuid &)> skip = {};
    std::function<bool(const T &base, const T &local, const T &remote)> canMerge = {};
};

// Compares one keyed list across the three versions, id by id in id-text
// order: agreeing sides, a side that alone changed it, or a merge the rule
// accepts pass; anything else is a conflict "<label>:<UUID>" between the two
// whole versions.
template <class T>
void compareEntities(const EntityComparison<T> &use, const QList<T> &base, const QList<T> &local,
    const QList<T> &remote, EntityConflicts out)
{
    const EntityVersions<T> versions = entityVersions(base, local, remote);
    const QHash<QUuid, const T *> &b = versions.base;
    const QHash<QUuid, const T *> &l = versions.local;
    const QHash<QUuid, const T *> &r = versions.remote;
    const QList<QUuid> &ids = versions.ids;
    const auto same = [](const T *x, const T *y) { return x == y || (x && y && *x == *y); };
    for (const QUuid &id : std::as_const(ids)) {
        if (use.skip && use.skip(id))
            continue;
        const T *inBase = b.value(id);
        const T *inLocal = l.value(id);
        const T *inRemote = r.value(id);
        if (same(inLocal, inRemote) || same(inLocal, inBase) || same(inRemote, inBase))
            continue;
        if (use.canMerge && inBase && inLocal && inRemote && use.canMerge(*inBase, *inLocal, *inRemote))
            continue;
        const T *first = inLocal ? inLocal : inRemote ? inRemote : inBase;
        PhoneCloudConflict conflict;
        conflict.id = use.label + u':' + Text::uuidString(id);
        conflict.title = use.title(*first);
        conflict.field = use.label;
        conflict.baseline = inBase ? use.describe(*inBase) : QStringLiteral("Not present");
        conflict.local = inLocal ? use.describe(*inLocal) : QStringLiteral("Removed");
        conflict.remote = inRemote ? use.describe(*inRemote) : QStringLiteral("Removed");
        out.keys.insert(conflict.id);
        out.conflicts.append(std::move(conflict));
    }
}

// The records rule: the field merge with no choices gives a copy.
bool recordsMerge(const RecordItem &base, const RecordItem &local, const RecordItem &remote);
// The batches rule: the library merge of three documents holding only this
// batch succeeds.
bool batchesMerge(const CollectionBatch &base, const CollectionBatch &local, const CollectionBatch &remote);

} // namespace sleevebox
