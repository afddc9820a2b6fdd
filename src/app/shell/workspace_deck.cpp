#include "app/shell/workspace_deck.h"
#include "app/widgets/shown_paint.h"

#include <QApplication>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionWorkspaceDeck::CollectionWorkspaceDeck(Content content, QWidget *parent)
    : QStackedWidget(parent)
    , m_content(std::move(content))
{
    setObjectName(u"collection-workspace-deck"_s);
    connect(qApp, &QApplication::focusChanged, this, &CollectionWorkspaceDeck::keepFocusFromHiddenPages);
    keep(CollectionWorkspace::collection);
    bringForward(CollectionWorkspace::collection);
}

void CollectionWorkspaceDeck::keep(CollectionWorkspace workspace)
{
    m_visited.insert(workspace);
    if (m_views.contains(workspace))
        return;
    QWidget *view = m_content(workspace);
    if (!view)
        return;
    view->setObjectName(u"workspace-"_s + toString(workspace));
    // Stacked in case order, so the stack reads like the list of workspaces.
    int index = 0;
    for (CollectionWorkspace other : allCollectionWorkspaces) {
        if (other == workspace)
            break;
        if (m_pages.contains(other))
            ++index;
    }
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    m_views.insert(workspace, view);
    m_pages.insert(workspace, page);
    insertWidget(index, page);
}

void CollectionWorkspaceDeck::setSelection(CollectionWorkspace workspace)
{
    m_selection = workspace;
    keep(workspace);
    bringForward(workspace);
}

void CollectionWorkspaceDeck::bringForward(CollectionWorkspace workspace)
{
    QWidget *front = m_pages.value(workspace);
    if (!front)
        return;
    m_front = front;
    const bool wasShown = front->isVisible();
    // The stack turns updates off and on across the whole page it shows,
    // which walks every widget of it and asks each for a paint of its own; the
    // page is painted whole below instead. With the deck's own flag off (set
    // directly, which walks nothing) the stack leaves the pages alone, so no
    // page needs its updates off while it is kept behind.
    const bool updates = updatesEnabled();
    if (updates)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    setCurrentWidget(front);
    if (updates)
        setAttribute(Qt::WA_UpdatesDisabled, false);
    if (!wasShown)
        paintShownOnce(front);
}

void CollectionWorkspaceDeck::keepFocusFromHiddenPages(QWidget *old, QWidget *now)
{
    // Only a control asked for the focus in code can take it behind the
    // front page; the focus stays where it was, as with a disabled control.
    if (!now || !isAncestorOf(now) || (m_front && m_front->isAncestorOf(now)))
        return;
    if (old && old != now && old->isVisible() && old->isEnabled() && old->window() == now->window())
        old->setFocus(Qt::OtherFocusReason);
    else
        now->clearFocus();
}

} // namespace sleevebox
