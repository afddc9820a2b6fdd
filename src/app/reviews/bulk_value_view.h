#pragma once

#include "app/model/collection_report_scope.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class BulkValueReview;
class CollectionScopeField;
class SaveOverlay;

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

private:
    void refresh();
    void refreshTable();
    void refreshDetail();
    void prepareReview();
    void saveSelected();
    void selectFirstEntry();

    AppModel &m_model;
    BulkValueReview &m_review;
    std::optional<QUuid> m_selectedID;
    std::optional<QString> m_applyError;
    bool m_applying = false;
    std::optional<QUuid> m_shownJobID;
    bool m_fillingTable = false;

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
    QStandardItemModel *m_rows = nullptr;
    QWidget *m_detail = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_strip = nullptr;
    QLabel *m_stripText = nullptr;
    QPushButton *m_retrySave = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_newReview = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_save = nullptr;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
