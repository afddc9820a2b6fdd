/*
 * Scroll bar changes pass through capture() into the scroll memory, and restore() reads them back
 * to place the list. A rebuild calls beginRebuild(), changes the rows, then calls restore(); in
 * between m_restoring mutes capture(), so offsets shifted by the rebuild do not replace the
 * remembered one.
 */
#include "app/browser/collection_scroll_restoration.h"

#include "app/browser/collection_scroll_memory.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace sleevebox {

CollectionScrollRestoration::CollectionScrollRestoration(QAbstractScrollArea &area, CollectionScrollMemory &memory,
    QString mode, std::function<bool()> isCurrent, Locate locate)
    : QObject(&area)
    , m_area(area)
    , m_memory(memory)
    , m_mode(std::move(mode))
    , m_isCurrent(std::move(isCurrent))
    , m_locate(std::move(locate))
{
    connect(area.verticalScrollBar(), &QScrollBar::valueChanged, this, &CollectionScrollRestoration::capture);
    connect(area.horizontalScrollBar(), &QScrollBar::valueChanged, this, &CollectionScrollRestoration::capture);
}

void CollectionScrollRestoration::beginRebuild(const QString &collection)
{
    m_restoring = true;
    m_collection = collection;
}

bool CollectionScrollRestoration::revealingCopy(const std::optional<SystemNavigation> &navigation) const
{
    return navigation
        && (navigation != m_memory.handledNavigation() || !m_memory.position(m_collection, m_mode));
}

void CollectionScrollRestoration::restore(const std::optional<SystemNavigation> &navigation)
{
    m_restoring = true;
    if (navigation && navigation->recordID && m_isCurrent()) {
        // The copy is located before the request is claimed, so a list that lacks it leaves the
        // request open for a later rebuild that has it.
        const std::optional<int> y = m_locate(*navigation->recordID);
        if (y && m_memory.claimNavigation(*navigation, m_collection, m_mode)) {
            m_area.verticalScrollBar()->setValue(*y);
            // setValue() reached capture() while it was still muted, so the new offset is recorded
            // by an explicit call.
            m_restoring = false;
            capture();
            return;
        }
    }
    if (!revealingCopy(navigation) && m_isCurrent()) {
        const QPointF target = m_memory.position(m_collection, m_mode).value_or(QPointF());
        // The scroll bars clamp an offset beyond a list that got shorter.
        m_area.horizontalScrollBar()->setValue(int(target.x()));
        m_area.verticalScrollBar()->setValue(int(target.y()));
    }
    // What the bars settled on is recorded: a remembered 900 in a list that now ends at 400
    // becomes 400.
    m_restoring = false;
    capture();
}

void CollectionScrollRestoration::capture()
{
    if (m_restoring || m_collection.isEmpty() || !m_isCurrent())
        return;
    m_memory.remember(
        QPointF(m_area.horizontalScrollBar()->value(), m_area.verticalScrollBar()->value()), m_collection, m_mode);
}

} // namespace sleevebox
