#pragma once

#include "app/workspace/record_workspace_tab.h"

#include "core/model/record_item.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>

class QMenu;
class QSplitter;
class QStackedWidget;

namespace sleevebox {

class AppModel;
class CollectionAlphabetIndex;
class CollectionFilterBar;
class CollectionScrollRestoration;
class EmptyStatePanel;
class InspectorColumn;
class RecordTableModel;
class RecordTableView;
class ShelfGrid;

// The collection workspace's content: the filter bar above the shown copies
// as a record table or a shelf of cover tiles (with the A-Z index when grouped
// by letter), and the inspector column beside them. It keeps no library state:
// it shows the app model's shown list and selection and writes the browse
// state; per-context preferences live in the user's settings.
class CollectionBrowser : public QWidget {
    Q_OBJECT

public:
    explicit CollectionBrowser(AppModel &model, QWidget *parent = nullptr);
    ~CollectionBrowser() override;

    CollectionFilterBar *filterBar() const { return m_filterBar; }
    RecordTableView *table() const { return m_table; }
    RecordTableModel *tableModel() const { return m_tableModel; }
    CollectionAlphabetIndex *tableIndex() const { return m_tableIndex; }
    ShelfGrid *shelf() const { return m_shelf; }
    CollectionAlphabetIndex *shelfIndex() const { return m_shelfIndex; }
    InspectorColumn *inspector() const { return m_inspector; }
    // The texts shown over the table and in place of the shelf while the
    // shown list is empty.
    EmptyStatePanel *emptyState() const { return m_tableEmpty; }
    EmptyStatePanel *shelfEmptyState() const { return m_shelfEmpty; }
    // "table" or "shelf", as stored.
    QString viewMode() const;
    // The record actions for a set of copies; the caller owns the menu.
    QMenu *recordActionsMenu(const QSet<QUuid> &ids, QWidget *parent = nullptr);

    // Rebuilds from the model where something changed.
    void refresh();
    // Selects the first copy shown and gives the list the focus; false when
    // nothing is shown.
    bool focusFirstResult();

Q_SIGNALS:
    // A copy to open on its details (double-click, "Edit Record").
    void openRecordRequested(const QUuid &recordID);
    // The inspector's buttons: a copy's workspace on one of its tabs.
    void openWorkspaceRequested(const QUuid &recordID, sleevebox::RecordWorkspaceTab tab);
    // Space on the list: the selected copies in shown order.
    void quickViewRequested(const QList<QUuid> &recordIDs);

private:
    void refreshTable(bool rebuild);
    void refreshShelf(bool rebuild);
    void applyColumns();
    void showTableSelection();
    // Whether the selection differs from the one last shown; remembers it.
    bool followSelection();
    void takeTableSelection();
    void headerClicked(int logical);
    void updateSortIndicator();
    void requestQuickView();
    void openSelection();
    void deleteSelection();
    bool isCurrent(const QString &mode) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppModel &m_model;
    CollectionFilterBar *m_filterBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_tablePage = nullptr;
    CollectionAlphabetIndex *m_tableIndex = nullptr;
    RecordTableView *m_table = nullptr;
    RecordTableModel *m_tableModel = nullptr;
    EmptyStatePanel *m_tableEmpty = nullptr;
    QWidget *m_shelfPage = nullptr;
    CollectionAlphabetIndex *m_shelfIndex = nullptr;
    QStackedWidget *m_shelfStack = nullptr;
    ShelfGrid *m_shelf = nullptr;
    EmptyStatePanel *m_shelfEmpty = nullptr;
    InspectorColumn *m_inspector = nullptr;
    CollectionScrollRestoration *m_tableScroll = nullptr;
    CollectionScrollRestoration *m_shelfScroll = nullptr;

    // What the lists were last built from, so unchanged reads cost nothing.
    QString m_shownMode;
    QString m_tableKey;
    QString m_columnKey;
    bool m_columnsSearching = false;
    qsizetype m_tableSections = -1;
    qsizetype m_shelfGroups = -1;
    bool m_shelfSearching = false;
    QString m_shelfKey;
    QList<RecordItem> m_shelfRecords; // shares the shown list it was built from
    // The selection the table and the inspector were last brought to; an
    // announcement that leaves it as it was changes nothing they show.
    QSet<QUuid> m_shownSelection;
    std::optional<QUuid> m_shownPrimary;
    bool m_applying = false;
};

} // namespace sleevebox
