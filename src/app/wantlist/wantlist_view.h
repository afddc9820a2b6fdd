#pragma once

#include "core/library/wanted_release.h"
#include "core/library/wanted_sort_comparator.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace sleevebox {

class AppModel;
class Confirmer;
class EmptyStatePanel;
class WantlistTableModel;

// The wantlist workspace: the searchable, sortable table of wanted releases,
// the detail pane of the selected one and every wantlist action. It changes
// nothing itself: it calls the app model's wantlist actions and opens the
// sheets that save. The selection lives on the app model.
class WantlistView : public QWidget {
    Q_OBJECT

public:
    explicit WantlistView(AppModel &model, QWidget *parent = nullptr);
    ~WantlistView() override;

    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    const QList<WantedSortComparator> &sortOrder() const { return m_sortOrder; }
    // A click on a column header: that column first, reversed when it already was.
    void sortByColumn(int column);
    QList<WantedRelease> shownEntries() const;
    // The selected entry, looked up in the whole wantlist.
    std::optional<WantedRelease> selected() const;

    void findRelease();
    void newEntry();
    void editEntry(const WantedRelease &entry);
    void changeRelease(const WantedRelease &entry);
    void acquire(const WantedRelease &entry);
    void confirmRemove(const WantedRelease &entry);
    // The open sheet, if any.
    QDialog *sheet() const { return m_sheet; }
    // Who asks before a removal; message boxes when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

    QLabel *countLabel() const { return m_count; }
    QToolButton *exportButton() const { return m_export; }
    QLineEdit *searchField() const { return m_searchField; }
    QTableView *table() const { return m_table; }
    EmptyStatePanel *listEmptyState() const { return m_listEmpty; }
    // Shown until the first sorted list lands.
    EmptyStatePanel *loadingState() const { return m_loading; }
    QScrollArea *detailPane() const { return m_detail; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectFirstUnlessSelected(const QList<WantedRelease> &shown);
    void refresh();
    void refreshSortIndicator();
    void refreshExportMenu(const QList<WantedRelease> &shown);
    void refreshDetail();
    QWidget *detail(const WantedRelease &entry);
    // The owned copies of the shown entry, once the index of them is at hand;
    // built again only when what it says of them changed.
    void refreshOwned();
    void present(QDialog *sheet);
    Confirmer &confirmer();

    AppModel &m_model;
    QString m_search;
    QList<WantedSortComparator> m_sortOrder;
    bool m_refreshing = false;
    std::optional<WantedRelease> m_shownDetail;
    // The detail's place for the owned copies, and what it shows of them:
    // how many and the one its button opens.
    QPointer<QWidget> m_ownedBox;
    std::optional<std::pair<qsizetype, QUuid>> m_ownedShown;

    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;
    QPointer<QDialog> m_sheet;

    QLabel *m_count = nullptr;
    QToolButton *m_export = nullptr;
    QLineEdit *m_searchField = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QTableView *m_table = nullptr;
    WantlistTableModel *m_tableModel = nullptr;
    EmptyStatePanel *m_listEmpty = nullptr;
    EmptyStatePanel *m_loading = nullptr;
    // A sorted list has been shown: a later sort keeps it until the new order lands.
    bool m_listed = false;
    QScrollArea *m_detail = nullptr;
};

} // namespace sleevebox
