#include "app/shell/workspace_deck.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionWorkspaceDeck::CollectionWorkspaceDeck(Content content, QWidget *parent)
    : QStackedWidget(parent)
    , m_content(std::move(content))
{
    setObjectName(u"collection-workspace-deck"_s);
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
        if (m_views.contains(other))
            ++index;
    }
    m_views.insert(workspace, view);
    insertWidget(index, view);
}

void CollectionWorkspaceDeck::setSelection(CollectionWorkspace workspace)
{
    m_selection = workspace;
    keep(workspace);
    bringForward(workspace);
}

void CollectionWorkspaceDeck::bringForward(CollectionWorkspace workspace)
{
    QWidget *front = m_views.value(workspace);
    if (!front)
        return;
    // A kept workspace behind the front one is hidden by the stack; it is also
    // disabled so that no shortcut or focus chain reaches it.
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it)
        it.value()->setEnabled(it.key() == workspace);
    setCurrentWidget(front);
}

} // namespace sleevebox
