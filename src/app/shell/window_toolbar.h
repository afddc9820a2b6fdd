#pragma once

#include "app/model/collection_workspace.h"

#include <QPointer>
#include <QToolBar>

#include <optional>

class QAction;
class QWidget;

namespace sleevebox {

class CollectionSearchField;

// The main window's toolbar: the search field in the middle, bound to the app
// model's search text, and the window's action buttons at the trailing end.
// Every window gets a toolbar of its own identity.
class CollectionWindowToolbar : public QToolBar {
    Q_OBJECT

public:
    static const QString searchID; // "sleevebox.collection.search"
    static const QString actionsID; // "sleevebox.collection.actions"

    explicit CollectionWindowToolbar(QWidget *actions, QWidget *parent = nullptr);

    CollectionSearchField *searchField() const { return m_searchField; }
    QWidget *actionsView() const { return m_actionsView; }
    bool showsSearch() const { return m_showsSearch; }

    // Hands over the window's current values (the update step).
    void setWorkspace(CollectionWorkspace workspace);
    void setShowsSearch(bool shows);
    void setSearchEnabled(bool enabled);
    // A change made elsewhere shows in the field; equal text is left alone so
    // the insertion point stays.
    void setSearchText(const QString &text);

    // Window width minus 560, kept between 300 and 780.
    static int searchWidth(int windowWidth);

Q_SIGNALS:
    // Every keystroke, paste or clearing, at once.
    void searchEdited(const QString &text);
    // Down or Return in the search field: on to the first result.
    void searchResultsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach(QWidget *window);
    void updateSearchWidth();

    CollectionSearchField *m_searchField = nullptr;
    QWidget *m_actionsView = nullptr;
    QAction *m_searchItem = nullptr;
    QAction *m_actionsItem = nullptr;
    QPointer<QWidget> m_attachedWindow;
    std::optional<CollectionWorkspace> m_workspace;
    bool m_showsSearch = true;
    int m_workspaceTurn = 0;
};

} // namespace sleevebox
