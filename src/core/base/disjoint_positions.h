#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace sleevebox {

// A disjoint-set forest over list positions: positions joined directly or
// through others share one root, so membership is transitive. The lower
// position becomes the root and walks are halved as they go; neither changes
// which positions end up together.
class DisjointPositions {
public:
    explicit DisjointPositions(qsizetype count)
        : m_parent(size_t(count))
    {
        for (size_t i = 0; i < m_parent.size(); ++i)
            m_parent[i] = qsizetype(i);
    }

    qsizetype root(qsizetype i)
    {
        while (m_parent[size_t(i)] != i) {
            m_parent[size_t(i)] = m_parent[size_t(m_parent[size_t(i)])];
            i = m_parent[size_t(i)];
        }
        return i;
    }

    void join(qsizetype a, qsizetype b)
    {
        a = root(a);
        b = root(b);
        if (a != b)
            m_parent[size_t(std::max(a, b))] = std::min(a, b);
    }

private:
    std::vector<qsizetype> m_parent;
};

} // namespace sleevebox
