#pragma once

#include "core/base/disjoint_positions.h"
#include "core/sync/entity_id.h"
#include "core/sync/phone_cloud_conflict.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace sleevebox {

// One connected group of entities that would repeat a key that must be
// unique (a Discogs copy link, a normalised name), with its conflict id.
struct DuplicateGroup {
    QString id; // the kind's prefix and the members' group digest
    QSet<QUuid> members;

    friend bool operator==(const DuplicateGroup &, const DuplicateGroup &) = default;
};

// Code point order of the keys (UTF-16 unit order differs past U+FFFF).
bool keyTextLess(const QString &a, const QString &b);

// The groups of a kind: keys held by two or more distinct ids of the
// projected list, in key order; each grouped with every entity of `sides`
// (local, then remote) linked to it through any key of any of its versions.
// A key whose entities an earlier group took is skipped. Linear in the input:
// each id gets one position, joined with the first id of each of its keys.
template <class T, class KeyOf>
QList<DuplicateGroup> duplicateGroups(
    const QString &prefix, const QList<T> &projectedList, const QList<T> &sides, KeyOf keyOf)
{
    QHash<QString, QSet<QUuid>> projectedIds;
    for (const T &entity : projectedList) {
        if (const std::optional<QString> key = keyOf(entity))
            projectedIds[*key].insert(entityId(entity));
    }
    QStringList duplicates;
    for (auto it = projectedIds.cbegin(); it != projectedIds.cend(); ++it) {
        if (it->size() > 1)
            duplicates.append(it.key());
    }
    if (duplicates.isEmpty())
        return {};
    std::sort(duplicates.begin(), duplicates.end(), keyTextLess);

    QHash<QUuid, qsizetype> position;
    QList<QUuid> ids;
    QHash<QString, qsizetype> firstOfKey;
    DisjointPositions joined(sides.size());
    for (const T &entity : sides) {
        const std::optional<QString> key = keyOf(entity);
        if (!key)
            continue;
        auto at = position.constFind(entityId(entity));
        if (at == position.cend()) {
            at = position.insert(entityId(entity), ids.size());
            ids.append(entityId(entity));
        }
        const auto first = firstOfKey.constFind(*key);
        if (first == firstOfKey.cend())
            firstOfKey.insert(*key, *at);
        else
            joined.join(*first, *at);
    }
    QHash<qsizetype, QSet<QUuid>> components;
    for (qsizetype i = 0; i < ids.size(); ++i)
        components[joined.root(i)].insert(ids[i]);

    QSet<qsizetype> handled;
    QList<DuplicateGroup> groups;
    for (const QString &key : std::as_const(duplicates)) {
        // Every projected entity is a side's version or a merge of them, so
        // a duplicate key is always held on a side.
        const auto first = firstOfKey.constFind(key);
        if (first == firstOfKey.cend())
            continue;
        const qsizetype root = joined.root(*first);
        if (handled.contains(root))
            continue;
        handled.insert(root);
        const QSet<QUuid> &members = components[root];
        groups.append({ PhoneCloudConflictId::ofGroup(prefix, members), members });
    }
    return groups;
}

} // namespace sleevebox
