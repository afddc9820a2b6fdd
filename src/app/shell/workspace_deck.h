#pragma once

#include "app/model/collection_workspace.h"

#include <QHash>
#include <QSet>
#include <QStackedWidget>

#include <functional>

namespace sleevebox {

// Shows one workspace at a time and keeps every visited one alive behind it,
// so switching back finds it as it was left. A workspace's view is built the
// first time it is selected; the collection's at once.
class CollectionWorkspaceDeck : public QStackedWidget {
    Q_OBJECT

public:
    // Builds the view of one workspace; nullptr for a workspace that has none.
    using Content = std::function<QWidget *(CollectionWorkspace)>;

    explicit CollectionWorkspaceDeck(Content content, QWidget *parent = nullptr);

    void setSelection(CollectionWorkspace workspace);
    CollectionWorkspace selection() const { return m_selection; }
    const QSet<CollectionWorkspace> &visited() const { return m_visited; }
    QWidget *view(CollectionWorkspace workspace) const { return m_views.value(workspace); }

private:
    void keep(CollectionWorkspace workspace);
    void bringForward(CollectionWorkspace workspace);
    void keepFocusFromHiddenPages(QWidget *old, QWidget *now);

    Content m_content;
    CollectionWorkspace m_selection = CollectionWorkspace::collection;
    QSet<CollectionWorkspace> m_visited;
    QHash<CollectionWorkspace, QWidget *> m_views;
    // The stack's page holding each view.
    QHash<CollectionWorkspace, QWidget *> m_pages;
    QWidget *m_front = nullptr;
};

} // namespace sleevebox
