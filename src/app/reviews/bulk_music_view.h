#pragma once

#include "app/model/collection_report_scope.h"
#include "app/reviews/review_table_model.h"
#include "core/reviews/bulk_music_job.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;

namespace sleevebox {

class AppModel;
class BulkMusicReview;
class CollectionScopeField;
class ReviewFooter;
class ReviewMessageStrip;
class SaveOverlay;

// The entries of the bulk music review in job order: artist, title, status.
class BulkMusicTableModel : public ReviewTableModel {
    Q_OBJECT

public:
    explicit BulkMusicTableModel(QObject *parent = nullptr);

    // Takes the job's entries; a job of the same entries redraws the changed rows.
    void setEntries(const QList<BulkMusicEntry> &entries);
    const QList<BulkMusicEntry> &entries() const { return m_entries; }

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<BulkMusicEntry> m_entries;
};

// The sheet "Update Music Data": prepares a review of the copies of a scope,
// fetches previews, shows each copy's fetched fields to tick, and applies the
// chosen ones as one undoable change. Holds no review data of its own: it
// redraws from the model's review runner and the model.
class BulkMusicView : public QDialog {
    Q_OBJECT

public:
    BulkMusicView(AppModel &model, CollectionReportScope initialScope, QWidget *parent = nullptr);
    ~BulkMusicView() override;

    // Opens the sheet window-modal over `parent` on the copies of `scope`;
    // it deletes itself when closed.
    static BulkMusicView *present(AppModel &model, CollectionReportScope scope, QWidget *parent);

    CollectionReportScope scope() const;
    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    bool applying() const { return m_applying; }
    // The text of the message strip; empty when hidden.
    QString message() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshDetail();
    void prepareReview();
    void fetchOrPause();
    void applySelected();
    void confirmDiscard();
    void select(const std::optional<QUuid> &id);

    AppModel &m_model;
    BulkMusicReview &m_review;
    std::optional<QUuid> m_selectedID;
    std::optional<QString> m_applyError;
    bool m_applying = false;
    std::optional<QUuid> m_jobID;

    QStackedWidget *m_body = nullptr;
    CollectionScopeField *m_scopeField = nullptr;
    QPushButton *m_prepare = nullptr;
    QLabel *m_scopeText = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QPushButton *m_fetch = nullptr;
    QPushButton *m_retryFailed = nullptr;
    QTableView *m_table = nullptr;
    BulkMusicTableModel *m_entries = nullptr;
    QScrollArea *m_detail = nullptr;
    ReviewMessageStrip *m_strip = nullptr;
    ReviewFooter *m_footer = nullptr;
    SaveOverlay *m_overlay = nullptr;
    bool m_selectionFromTable = false;
    // What the detail pane shows now: the entry and whether its boxes were enabled.
    std::optional<std::pair<BulkMusicEntry, bool>> m_shownDetail;
    bool m_detailShown = false;
};

} // namespace sleevebox
