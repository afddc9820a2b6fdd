#pragma once

#include "core/model/record_item.h"

#include <QHash>
#include <QUuid>

#include <utility>

namespace sleevebox {

// What one copy's data makes (why it matched a search), kept by the copy's id
// while the copy stays the same version: another list showing the copy works
// it out no more. It holds the copies it was made for, so its owner lets it go
// with their version. Bounded: all let go at once when full.
template <typename Value>
class KeptByCopy {
public:
    explicit KeptByCopy(qsizetype most)
        : m_most(most)
    { }

    template <typename Make>
    Value of(const RecordItem &record, Make &&make)
    {
        const auto found = m_kept.constFind(record.id());
        if (found != m_kept.cend() && found->first.sharesDataWith(record))
            return found->second;
        if (m_kept.size() >= m_most)
            m_kept.clear();
        Value made = make();
        m_kept.insert(record.id(), { record, made });
        return made;
    }

private:
    QHash<QUuid, std::pair<RecordItem, Value>> m_kept;
    qsizetype m_most;
};

} // namespace sleevebox
