#pragma once

#include "app/inspector/record_quick_view.h"
#include "core/library/collection_batch.h"
#include "core/library/sold_record.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;

class QLabel;
class QMenu;
class QTableView;
class QToolButton;

namespace sleevebox {

class ShownRefresh;

class AppModel;
class BatchActionBar;
class BatchCopiesModel;
class Confirmer;
class DisplayCurrencyAmount;
class SaleAdvertisement;

// The detail page of one batch: its heading (edit, archive or reopen, the scan
// batch toggle), the action bar, the table of its copies with their stage and
// a footer with counts. The host passes the batch again after every change and
// keeps the copy selection per batch.
class BatchContentsView : public QWidget {
    Q_OBJECT

public:
    BatchContentsView(AppModel &model, std::function<void(const QUuid &)> openRecord, QWidget *parent = nullptr);
    ~BatchContentsView() override;

    // Shows `batch` with the host's selection for it. Showing another batch
    // turns "Removed" off and closes the history.
    void setBatch(const CollectionBatch &batch, const QSet<QUuid> &selection);
    const CollectionBatch &batch() const { return m_batch; }
    bool isArchived() const { return m_batch.isArchived(); }

    bool showRemoved() const { return m_showRemoved; }
    void setShowRemoved(bool on);

    // Derived values, read afresh from the batch, the selection and the cached
    // copy lookup.
    QList<CollectionBatchEntry> shownEntries() const;
    QSet<QUuid> selectedIDs() const;
    QList<RecordItem> selectedCopies() const;
    std::optional<CollectionBatchEntry> selectedEntry() const;
    QList<RecordItem> collectionSelection() const;
    // The active copies still in the collection, in batch order.
    QList<RecordItem> advertisingCopies() const;
    qsizetype advertisingCount() const { return m_advertisingCount; }
    // Whether the shown copy `id` is among advertisingCopies().
    bool isAdvertising(const QUuid &id) const;

    // The menu of the rows a context click applies to.
    QMenu *contextMenuFor(const QList<QUuid> &ids, QWidget *parent);
    // A double-click on the row of `id`.
    void activate(const QUuid &id);
    // Space: the quick view of the selected collection copies.
    void quickView();

    // Heading and page actions.
    void toggleArchived();
    void price();
    void markSold();
    void advertise(const QList<RecordItem> &copies);
    void openInCollection();
    void add(const QList<RecordItem> &copies);
    void progress(BatchStage stage);
    void showHistory();

    // Who asks before archiving the scan batch while scans wait; a message box
    // when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

    QTableView *table() const { return m_table; }
    BatchCopiesModel *copiesModel() const { return m_copies; }
    BatchActionBar *actionBar() const { return m_bar; }
    QLabel *footer() const { return m_footer; }
    QWidget *historyPopover() const { return m_history; }
    QDialog *sheet() const { return m_sheet; }
    const std::optional<RecordQuickViewRequest> &quickViewRequest() const { return m_quickViewRequest; }
    // How many times the copy lookup was built (it is kept per library change
    // and per batch).
    int lookupBuilds() const { return m_lookupBuilds; }

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void selectionChanged(const QSet<QUuid> &selection);
    void editRequested();

private:
    // The batch's copies, owned or sold.
    struct CopyLookup {
        QList<CollectionBatchEntry> entries; // the entries it was built for
        QHash<QUuid, RecordItem> owned;
        QHash<QUuid, SoldRecord> sold;
        QHash<QUuid, qint64> order; // grows along the library's order
    };
    const CopyLookup &lookup() const;
    void invalidateLookup();
    const RecordItem *copyFor(const QUuid &id) const;
    void refresh();
    void refreshHeading();
    void refreshTable();
    void refreshFooter();
    void syncSelectionToView();
    void present(QDialog *sheet);
    void setQuickViewRequest(const std::optional<RecordQuickViewRequest> &request);
    bool workspaceShown() const;

    AppModel &m_model;
    std::function<void(const QUuid &)> m_openRecord;
    CollectionBatch m_batch;
    QSet<QUuid> m_selection;
    bool m_showRemoved = false;
    bool m_syncing = false;
    bool m_refreshPending = false;
    ShownRefresh *m_shownRefresh = nullptr;
    // By batch id, for the batches shown since the library last changed.
    mutable QHash<QUuid, CopyLookup> m_lookups;
    // Counted with the table; the copies themselves are made on demand.
    qsizetype m_activeCount = 0;
    qsizetype m_advertisingCount = 0;
    mutable std::optional<QList<RecordItem>> m_advertising;
    mutable int m_lookupBuilds = 0;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_ownConfirmer;

    QLabel *m_name = nullptr;
    QLabel *m_kindLine = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_archive = nullptr;
    QWidget *m_facts = nullptr;
    QLabel *m_purchase = nullptr;
    DisplayCurrencyAmount *m_total = nullptr;
    QLabel *m_location = nullptr;
    QLabel *m_notes = nullptr;
    QCheckBox *m_scanToggle = nullptr;
    BatchActionBar *m_bar = nullptr;
    QTableView *m_table = nullptr;
    BatchCopiesModel *m_copies = nullptr;
    QLabel *m_footer = nullptr;
    QCheckBox *m_removed = nullptr;
    QPointer<QWidget> m_history;
    QPointer<QDialog> m_sheet;
    RecordQuickViewPresenter *m_quickView = nullptr;
    std::optional<RecordQuickViewRequest> m_quickViewRequest;
};

} // namespace sleevebox
