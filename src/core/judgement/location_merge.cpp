/*
 * Merges two location lists against their common base. Sets of keys decide which locations
 * survive, while a sorted list of the names from both sides supplies the spellings. The base only
 * tells additions from removals; its spellings are not used.
 */
#include "core/judgement/location_merge.h"

#include "core/values/location_options.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace sleevebox::LocationOptions {

namespace {

QSet<QString> keys(const QStringList &names)
{
    QSet<QString> result;
    for (const QString &name : names)
        result.insert(key(name));
    return result;
}

} // namespace

QStringList merged(const QStringList &base, const QStringList &local, const QStringList &remote)
{
    const QSet<QString> baseKeys = keys(base);
    const QSet<QString> localKeys = keys(local);
    const QSet<QString> remoteKeys = keys(remote);
    QSet<QString> kept = localKeys & remoteKeys;
    // With base keys a and b, local a and c, and remote a and b, kept starts as a and gains c. The
    // key b is in the base but gone locally, so it stays out.
    for (const QSet<QString> *side : { &localKeys, &remoteKeys }) {
        for (const QString &nameKey : *side) {
            if (!baseKeys.contains(nameKey))
                kept.insert(nameKey);
        }
    }

    // Code-point order: UTF-16 order would put characters beyond the basic
    // plane before U+E000..U+FFFF.
    struct Entry {
        QList<uint> codePoints;
        QString name;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(local.size() + remote.size()));
    for (const QStringList *side : { &local, &remote }) {
        for (const QString &name : *side)
            entries.push_back({ name.toUcs4(), name });
    }
    std::stable_sort(
        entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.codePoints < b.codePoints; });
    QStringList sorted;
    sorted.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        sorted.append(entry.name);

    QStringList result;
    // Names are sorted before normalized so that the first spelling in code-point order is the one
    // left for each key. The filter compares keys because kept holds no spellings.
    for (const QString &name : normalized(sorted)) {
        if (kept.contains(key(name)))
            result.append(name);
    }
    return result;
}

} // namespace sleevebox::LocationOptions
