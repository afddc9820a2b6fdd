#pragma once

#include "app/widgets/list_detail_frame.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/query/collection_vocabularies.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace sleevebox {

class AppModel;
class Confirmer;
class FullWidthMenu;
class SalesListModel;
class SalesNetProceeds;
class SaleAdvertisement;
class ShownRefresh;

// The sales workspace: the For Sale and Sold lists with search and sort, the
// export menu, the net proceeds under the Sold list and the detail pane of the
// selected copy. It stores nothing: the lists are derived afresh from the app
// model, and every change goes through the model's sales actions.
class SalesView : public QWidget {
    Q_OBJECT

public:
    explicit SalesView(AppModel &model, QWidget *parent = nullptr);
    ~SalesView() override;

    bool sold() const { return m_sold; }
    void setSold(bool sold);
    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    CollectionSort sort() const { return m_sort; }
    void setSort(CollectionSort sort);
    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid> &id);

    // The shown copies and, on the Sold list, the shown sales.
    QList<RecordItem> items() const;
    QList<SoldRecord> shownSales() const;
    std::optional<RecordItem> selected() const;
    // "3 shown listed copies".
    QString shownLine() const;

    // The detail pane's and export menu's actions.
    void editListing(const RecordItem &record);
    void markAsSold(const RecordItem &record);
    void editSale(const SoldRecord &sale);
    void confirmReturn(const SoldRecord &sale);
    void confirmRemoveListing(const RecordItem &record);
    void createAdvertisement(const QList<RecordItem> &records);

    // Who asks before returning a copy or removing a listing; message boxes
    // when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

private:
    void refresh();
    void refreshDetail();
    void refreshExportMenu();
    QWidget *detail(const RecordItem &record);
    Confirmer &confirmer();
    bool confirm(const QString &question, const QString &consequence, const QString &action);
    void present(QDialog *sheet);

    AppModel &m_model;
    ListDetailFrame m_frame;
    bool m_sold = false;
    QString m_search;
    CollectionSort m_sort = CollectionSort::artist;
    std::optional<QUuid> m_selectedID;
    QList<RecordItem> m_items;
    QList<SoldRecord> m_shownSales;
    bool m_refreshing = false;
    // The copies for sale are being made on a worker: the list and its count wait.
    bool m_waitingForListed = false;
    ShownRefresh *m_shownRefresh = nullptr;
    bool m_detailIsPlaceholder = false;

    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;

    QPushButton *m_forSaleSegment = nullptr;
    QPushButton *m_soldSegment = nullptr;
    QToolButton *m_exportMenu = nullptr;
    QLineEdit *m_searchField = nullptr;
    FullWidthMenu *m_sortMenu = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QListView *m_list = nullptr;
    SalesListModel *m_listModel = nullptr;
    QLabel *m_placeholder = nullptr;
    SalesNetProceeds *m_netProceeds = nullptr;
    QPointer<QDialog> m_sheet;
};

} // namespace sleevebox
