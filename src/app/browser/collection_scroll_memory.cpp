/*
 * Keeps scroll offsets in a hash under collection and mode, together with the last reveal request
 * acted on, so that a list can return to its place and a repeated request is turned away.
 */
#include "app/browser/collection_scroll_memory.h"

#include <cmath>

namespace sleevebox {

std::optional<QPointF> CollectionScrollMemory::position(const QString &collection, const QString &mode) const
{
    const auto found = m_positions.constFind(key(collection, mode));
    if (found == m_positions.cend())
        return std::nullopt;
    return *found;
}

void CollectionScrollMemory::remember(const QPointF &point, const QString &collection, const QString &mode)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    m_positions.insert(key(collection, mode), point);
}

void CollectionScrollMemory::remove(const QString &collection)
{
    // The slash closes the prefix, so removing "a" drops "a/table" but keeps "ab/table".
    const QString prefix = collection + u'/';
    m_positions.removeIf([&prefix](const auto &entry) { return entry.key().startsWith(prefix); });
}

bool CollectionScrollMemory::claimNavigation(
    const SystemNavigation &navigation, const QString &collection, const QString &mode)
{
    if (m_handledNavigation == navigation)
        return false;
    // Only the claiming list loses its offset; its other modes keep theirs.
    m_handledNavigation = navigation;
    m_positions.remove(key(collection, mode));
    return true;
}

} // namespace sleevebox
