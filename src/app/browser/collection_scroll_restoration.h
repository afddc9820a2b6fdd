#pragma once

#include "app/model/system_navigation.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace sleevebox {

class CollectionScrollMemory;

// Keeps one list's scroll offset in the scroll memory under its collection and
// mode, puts it back when the list is rebuilt or shown again, and scrolls to a
// revealed copy once per request. The list is ours, so its scroll bars are
// known at once and the offset is applied right after the rows are laid out.
class CollectionScrollRestoration : public QObject {
    Q_OBJECT

public:
    // The vertical offset that brings a copy where the list shows a revealed
    // copy; none when the copy is not in the list.
    using Locate = std::function<std::optional<int>(const QUuid &recordID)>;

    CollectionScrollRestoration(QAbstractScrollArea &area, CollectionScrollMemory &memory, QString mode,
        std::function<bool()> isCurrent, Locate locate);

    const QString &collection() const { return m_collection; }
    // Before the list's rows change: offsets moved by the rebuild are not
    // recorded, and from now on they belong to `collection`.
    void beginRebuild(const QString &collection);
    // After the rows were laid out (or the list came on screen): reveal the
    // requested copy once, else stay where a pending reveal left the list, else
    // restore the remembered offset (the top when none).
    void restore(const std::optional<SystemNavigation> &navigation);
    // Records the present offset while the list is the current one.
    void capture();

private:
    bool revealingCopy(const std::optional<SystemNavigation> &navigation) const;

    QAbstractScrollArea &m_area;
    CollectionScrollMemory &m_memory;
    QString m_mode;
    QString m_collection;
    std::function<bool()> m_isCurrent;
    Locate m_locate;
    bool m_restoring = false;
};

} // namespace sleevebox
