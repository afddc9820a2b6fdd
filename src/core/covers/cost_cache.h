/*
 * Pairs a list ordered by last use with a hash index into it, so lookup, promotion and eviction
 * need no walk through the list. object() and insert() put an entry at the front, eviction takes
 * from the back, and a running total follows the costs.
 */
#pragma once

#include <QHash>

#include <list>
#include <optional>
#include <utility>

namespace sleevebox {

// A memory cache with a total cost limit and a count limit that evicts the
// least recently used entries first. Used on one thread.
template <typename Key, typename Value> class CostCache {
public:
    CostCache(qint64 maximumCost, qsizetype maximumCount) : m_maximumCost(maximumCost), m_maximumCount(maximumCount) { }

    std::optional<Value> object(const Key &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return std::nullopt;
        // Relinks the node without copying it, so the iterator held in m_index stays valid.
        m_entries.splice(m_entries.begin(), m_entries, found.value());
        return found.value()->value;
    }

    bool contains(const Key &key) const { return m_index.contains(key); }

    // An entry costing more than the whole limit is not kept.
    void insert(const Key &key, Value value, qint64 cost)
    {
        // Removing first takes the old cost out of the total; it also means an oversized
        // replacement drops the old value.
        remove(key);
        if (cost > m_maximumCost)
            return;
        m_entries.push_front(Entry { key, std::move(value), cost });
        m_index.insert(key, m_entries.begin());
        m_totalCost += cost;
        // With a cost limit of 100, adding 40 to entries of 60 (oldest) and 30 gives 130, so the
        // 60 goes and 70 remains.
        while (!m_entries.empty() && (m_totalCost > m_maximumCost || qsizetype(m_entries.size()) > m_maximumCount)) {
            m_totalCost -= m_entries.back().cost;
            // The key lives in the list node, so the index entry must go before pop_back()
            // destroys it.
            m_index.remove(m_entries.back().key);
            m_entries.pop_back();
        }
    }

    void remove(const Key &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return;
        m_totalCost -= found.value()->cost;
        m_entries.erase(found.value());
        m_index.erase(found);
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
        m_totalCost = 0;
    }

    qsizetype count() const { return qsizetype(m_entries.size()); }
    qint64 totalCost() const { return m_totalCost; }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 cost;
    };
    qint64 m_maximumCost;
    qsizetype m_maximumCount;
    qint64 m_totalCost = 0;
    std::list<Entry> m_entries;
    QHash<Key, typename std::list<Entry>::iterator> m_index;
};

} // namespace sleevebox
