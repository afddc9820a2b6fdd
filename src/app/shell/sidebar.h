#pragma once

#include "app/browser/copy_tally.h"
#include "app/model/collection_workspace.h"
#include "core/model/record_item.h"

#include <QList>
#include <QPair>
#include <QScrollArea>
#include <QUuid>

#include <functional>

class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;
class InsightsWorker;
class MetricTile;
class RecordedValueTile;
class RecordItem;

// The left pane of the main window: the summary of the whole collection, the
// storage scopes and saved smart collections (the way into the collection
// workspace) and the workspace rows. It keeps nothing of its own and redraws
// from the app model.
class Sidebar : public QScrollArea {
    Q_OBJECT

public:
    explicit Sidebar(AppModel &model, QWidget *parent = nullptr);

    void refresh();

Q_SIGNALS:
    // The "Box Planner" button: the window presents the planner sheet.
    void boxPlannerRequested();
    // The "Update Values" button: the window presents the value review sheet.
    void valueReviewRequested();
    // The "Update Music Data" button: the window presents the bulk music review.
    void musicReviewRequested();

private:
    // A workspace row; `count` (when given) receives the row's count label and
    // `before` runs before the workspace is switched.
    QPushButton *workspaceRow(const QString &symbol, const QString &title, const QString &name,
        CollectionWorkspace workspace, QLabel **count, QWidget *parent, const std::function<void()> &before = {});

    AppModel &m_model;
    // Vinyl, CD, tape and for-sale copies, following the library's changes.
    CopyTally m_tally;
    QLabel *m_total = nullptr;
    MetricTile *m_vinyl = nullptr;
    MetricTile *m_cd = nullptr;
    MetricTile *m_tape = nullptr;
    RecordedValueTile *m_valueTile = nullptr;
    InsightsWorker *m_valueWorker = nullptr;
    QList<RecordItem> m_valuedRecords;
    QPushButton *m_insights = nullptr;
    QPushButton *m_wantlist = nullptr;
    QLabel *m_wantlistCount = nullptr;
    QPushButton *m_sales = nullptr;
    QLabel *m_salesCount = nullptr;
    QPushButton *m_loans = nullptr;
    QPushButton *m_listening = nullptr;
    QPushButton *m_health = nullptr;
    QLabel *m_loansCount = nullptr;
    QPushButton *m_boxes = nullptr;
    QLabel *m_boxesCount = nullptr;
    QPushButton *m_batches = nullptr;
    QLabel *m_batchesCount = nullptr;
    QPushButton *m_artists = nullptr;
};

} // namespace sleevebox
