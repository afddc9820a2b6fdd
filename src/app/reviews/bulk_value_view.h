#pragma once

#include "app/model/collection_report_scope.h"
#include "app/reviews/review_table_model.h"
#include "core/judgement/bulk_value_entry.h"
#include "core/values/timestamp.h"

#include <QDialog>
#include <QUrl>
#include <QUuid>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class BulkValueReview;
class CollectionScopeField;
class ReviewFooter;
class ReviewMessageStrip;
class SaveOverlay;

// The entries of the bulk value review in job order: the tick, the copy,
// its format, status, recorded and fetched values.
class BulkValueTableModel : public ReviewTableModel {
    Q_OBJECT

public:
    enum Column { checkColumn, recordColumn, formatColumn, statusColumn, recordedColumn, fetchedColumn };

    explicit BulkValueTableModel(QObject *parent = nullptr);

    // Takes the job's entries, the copy being looked up, whether ticks can
    // change, and the time staleness is judged at; redraws what changed.
    void setEntries(const QList<BulkValueEntry> &entries, const std::optional<QUuid> &activeID, bool editable,
        Timestamp now);
    const QList<BulkValueEntry> &entries() const { return m_entries; }

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A tick is a request to the runner: the box follows the job, not the click.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
    void tickRequested(const QUuid &id, bool enabled);

private:
    bool stale(const BulkValueEntry &entry, Timestamp now) const;

    QList<BulkValueEntry> m_entries;
    std::optional<QUuid> m_activeID;
    bool m_editable = false;
    Timestamp m_now;
};

// The sheet of the bulk marketplace value review: choosing the copies and
// preparing a job, fetching and pausing, comparing each copy's recorded value
// with the fetched one, and saving the ticked values as one undoable change.
// The job and its progress belong to the model's runner; the sheet redraws
// from it and pauses it whenever it closes.
class BulkValueView : public QDialog {
    Q_OBJECT

public:
    BulkValueView(AppModel &model, CollectionReportScope initialScope, QWidget *parent = nullptr);
    ~BulkValueView() override;

    // Opens the sheet window-modal over `parent`, deleted when closed.
    static BulkValueView *present(AppModel &model, CollectionReportScope scope, QWidget *parent);

    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    bool applying() const { return m_applying; }

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the detail area shows; it is rebuilt only when this changes.
    struct ShownDetail {
        std::optional<BulkValueEntry> entry;
        bool stale = false;
        QUrl site;
        friend bool operator==(const ShownDetail &, const ShownDetail &) = default;
    };

    void refresh();
    void refreshTable();
    void refreshDetail();
    void prepareReview();
    void saveSelected();
    void confirmDiscard();
    void selectFirstEntry();

    AppModel &m_model;
    BulkValueReview &m_review;
    std::optional<QUuid> m_selectedID;
    std::optional<QString> m_applyError;
    bool m_applying = false;
    std::optional<QUuid> m_shownJobID;
    bool m_fillingTable = false;
    std::optional<ShownDetail> m_shownDetail;

    QWidget *m_content = nullptr;
    QStackedWidget *m_faces = nullptr;
    CollectionScopeField *m_scopeField = nullptr;
    QPushButton *m_prepare = nullptr;
    QLabel *m_scopeTitle = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QPushButton *m_fetch = nullptr;
    QPushButton *m_retryUnavailable = nullptr;
    QTableView *m_table = nullptr;
    BulkValueTableModel *m_rows = nullptr;
    QWidget *m_detail = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    ReviewMessageStrip *m_strip = nullptr;
    ReviewFooter *m_footer = nullptr;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
