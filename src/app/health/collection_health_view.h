#pragma once

#include "core/judgement/collection_health.h"
#include "core/judgement/health_issue.h"
#include "core/model/record_item.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace sleevebox {

class AppModel;
class CoverLinkCheck;
class DuplicateReview;
class EmptyStatePanel;
class HealthIssueTable;
class HealthSummaryWorker;
class ShownRefresh;

// What the health page hands to the review sheet: a new id every time, the
// copies to review in table order, lookup (metadata) or details mode, the
// cover links the check found missing, and whether only sort names are fixed.
struct HealthReviewRequest {
    QUuid id;
    QList<RecordItem> records;
    bool metadata = false;
    CollectionHealth::MissingCovers missingCovers;
    bool sortNamesOnly = false;
};

// The page on which the user works through what the collection lacks: the
// five categories and "Review duplicates" with their counts, the copies of
// the chosen category in a table with the review and open actions, the check
// of cover links, and undo and redo. Counts, rows and groups come from a
// worker, once per library and map of missing covers; the page keeps no copy
// of the library beyond the one they were computed from.
class CollectionHealthView : public QWidget {
    Q_OBJECT

public:
    CollectionHealthView(AppModel &model, std::optional<HealthIssue> issue, bool embedded, QWidget *parent = nullptr);
    ~CollectionHealthView() override;

    // Laid out inside the main window (the window passes true).
    bool isEmbedded() const { return m_embedded; }
    const std::optional<HealthIssue> &issue() const { return m_issue; }
    // None shows the duplicate review; the selection is emptied.
    void setIssue(const std::optional<HealthIssue> &issue);
    const QSet<QUuid> &selection() const { return m_selection; }
    // The table's rows whose id is selected, in table order.
    QList<RecordItem> selected() const;

    CoverLinkCheck &coverCheck() { return *m_coverCheck; }
    const HealthSummaryWorker &worker() const { return *m_worker; }
    // Nothing waits to be computed for the library now shown.
    bool isUpToDate() const;
    DuplicateReview *duplicateReview() const { return m_duplicates; }
    QTableView *table() const { return m_table; }

Q_SIGNALS:
    // The primary button: the window presents the review sheet for it.
    void reviewRequested(const HealthReviewRequest &request);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *categoryRow(const std::optional<HealthIssue> &issue, const QString &title, const QString &name);
    QWidget *issueRecords();
    QWidget *footer();
    void requestSummary();
    void scheduleRefresh();
    void refresh();
    void refreshRows();
    void applySelectionToTable();
    void takeSelectionFromTable();
    void requestReview();
    void toggleCoverCheck();

    AppModel &m_model;
    bool m_embedded;
    std::optional<HealthIssue> m_issue;
    QSet<QUuid> m_selection;
    HealthSummaryWorker *m_worker;
    CoverLinkCheck *m_coverCheck;
    bool m_refreshScheduled = false;
    ShownRefresh *m_shownRefresh = nullptr;
    bool m_applyingSelection = false;
    // Summaries delivered, and the one and category the table was filled from.
    quint64 m_summaryVersion = 0;
    quint64 m_rowsVersion = 0;
    std::optional<HealthIssue> m_rowsIssue;

    QLabel *m_recordCount;
    std::array<QPushButton *, 6> m_categoryButtons {};
    std::array<QLabel *, 6> m_categoryCounts {};
    QStackedWidget *m_content;
    DuplicateReview *m_duplicates = nullptr;
    QLabel *m_issueTitle;
    QPushButton *m_selectAll;
    QPushButton *m_clear;
    HealthIssueTable *m_rows;
    QTableView *m_table;
    EmptyStatePanel *m_noRows;
    QPushButton *m_primary;
    QPushButton *m_openInCollection;
    QWidget *m_coverRow;
    QPushButton *m_checkCovers;
    QProgressBar *m_checking;
    QLabel *m_checkStatus;
    QPushButton *m_undo;
    QPushButton *m_redo;
    QLabel *m_countLine;
};

} // namespace sleevebox

Q_DECLARE_METATYPE(sleevebox::HealthReviewRequest)
