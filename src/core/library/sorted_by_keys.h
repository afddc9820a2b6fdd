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

} // namespace sleevebox
