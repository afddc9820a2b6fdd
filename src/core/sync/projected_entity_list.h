#pragma once

#include "core/library/library_document.h"
#include "core/sync/entity_id.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>

namespace sleevebox {

// What a per-entity three-way merge of one keyed list would hold: per id,
// the side that changed it, or the resolver's one merged element, else both
// versions (local first) sharing the id. Ids are visited in id-text order.
// Each input list must hold every id once (the review validates first).
template <class T>
using EntityResolver = std::function<std::optional<T>(const T &base, const T &local, const T &remote)>;

template <class T>
QList<T> projected(
    const QList<T> &base, const QList<T> &local, const QList<T> &remote, const EntityResolver<T> &resolve = {})
{
    const EntityVersions<T> versions = entityVersions(base, local, remote);
    const QHash<QUuid, const T *> &b = versions.base;
    const QHash<QUuid, const T *> &l = versions.local;
    const QHash<QUuid, const T *> &r = versions.remote;
    const QList<QUuid> &ids = versions.ids;
    const auto same = [](const T *x, const T *y) { return x == y || (x && y && *x == *y); };
    QList<T> result;
    result.reserve(ids.size());
    for (const QUuid &id : std::as_const(ids)) {
        const T *inBase = b.value(id);
        const T *inLocal = l.value(id);
        const T *inRemote = r.value(id);
        const T *taken = nullptr;
        if (same(inLocal, inRemote))
            taken = inLocal;
        else if (same(inLocal, inBase))
            taken = inRemote;
        else if (same(inRemote, inBase))
            taken = inLocal;
        else {
            if (resolve && inBase && inLocal && inRemote) {
                if (auto merged = resolve(*inBase, *inLocal, *inRemote)) {
                    result.append(std::move(*merged));
                    continue;
                }
            }
            if (inLocal)
                result.append(*inLocal);
            taken = inRemote;
        }
        if (taken)
            result.append(*taken);
    }
    return result;
}

// A document's copies: its records, then the copy of each of its sales.
QList<RecordItem> allCopies(const LibraryDocument &document);

// The field merge of one copy with no choices when it has no field conflict
// and its music data still fits (or was edited by hand); else nothing.
std::optional<RecordItem> mergedCopy(const RecordItem &base, const RecordItem &local, const RecordItem &remote);

} // namespace sleevebox
