#pragma once

#include "app/model/system_navigation.h"

#include <QHash>
#include <QPointF>
#include <QString>

#include <optional>

namespace sleevebox {

// The scroll offset of each collection list (keyed by collection and mode) and
// the reveal request a list last acted on, so each request is acted on once.
// Main thread only; nothing is stored on disk.
class CollectionScrollMemory {
public:
    std::optional<QPointF> position(const QString &collection, const QString &mode) const;
    // A point with an infinite or not-a-number coordinate is ignored.
    void remember(const QPointF &point, const QString &collection, const QString &mode);
    // Forgets every mode of `collection` and nothing of other collections.
    void remove(const QString &collection);
    // True once per new request; it then forgets that list's position.
    bool claimNavigation(const SystemNavigation &navigation, const QString &collection, const QString &mode);
    const std::optional<SystemNavigation> &handledNavigation() const { return m_handledNavigation; }

private:
    static QString key(const QString &collection, const QString &mode) { return collection + u'/' + mode; }

    QHash<QString, QPointF> m_positions;
    std::optional<SystemNavigation> m_handledNavigation;
};

} // namespace sleevebox
