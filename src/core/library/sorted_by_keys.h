#pragma once

#include "core/values/text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace sleevebox {

// Sorts `items` stably by collation key bytes (one key per item, made once),
// ties by a unique text in code-point order, so the result does not depend on
// the input order.
template <typename T, typename KeyOf, typename TieOf>
void sortByKeys(QList<T> &items, KeyOf keyOf, TieOf tieOf)
{
    if (items.size() < 2)
        return;
    std::vector<std::pair<QByteArray, QString>> keys;
    keys.reserve(items.size());
    for (const T &item : items)
        keys.emplace_back(keyOf(item), tieOf(item));
    std::vector<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (keys[a].first != keys[b].first)
            return keys[a].first < keys[b].first;
        return Text::codePointLess(keys[a].second, keys[b].second);
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

// Inserts `item` into `items`, sorted as sortByKeys sorts, where sortByKeys
// would place it; only the keys of the items a binary search visits are made.
template <typename T, typename KeyOf, typename TieOf>
void insertByKeys(QList<T> &items, T item, KeyOf keyOf, TieOf tieOf)
{
    const QByteArray key = keyOf(item);
    const QString tie = tieOf(item);
    const auto at = std::partition_point(items.cbegin(), items.cend(), [&](const T &other) {
        const QByteArray otherKey = keyOf(other);
        if (otherKey != key)
            return otherKey < key;
        return Text::codePointLess(tieOf(other), tie);
    });
    items.insert(at - items.cbegin(), std::move(item));
}

} // namespace sleevebox
