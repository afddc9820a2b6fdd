#pragma once

#include "app/insights/insights_worker.h"
#include "core/library/smart_collection_query.h"
#include "core/query/collection_vocabularies.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class ConvertedTotalsView;
class EmptyStatePanel;
class FullWidthMenu;
class InsightsFormats;
class LoanTimeline;
class MetricTile;
template <typename T> class MenuField;

// The statistics page of the collection, below the collection filter bar: the
// copies of the current filters or of the whole library, their headline
// figures, amounts per currency, formats, locations and newest copies. The
// figures are computed off the main thread for each change of the copies, the
// scope or the filters and once a minute, and only while the page is shown.
class CollectionInsightsView : public QWidget {
    Q_OBJECT

public:
    explicit CollectionInsightsView(AppModel &model, QWidget *parent = nullptr);
    ~CollectionInsightsView() override;

    // No computation waits or runs (tests wait for this).
    bool isUpToDate() const;
    const InsightsWorker &worker() const { return *m_worker; }
    const std::optional<InsightsResult> &shown() const { return m_shown; }
    InsightsFormats *formats() const { return m_formats; }
    QList<MetricTile *> metricTiles() const { return m_tiles; }
    // How many names of places' rows not made yet were laid out to measure
    // the room they hold, for tests.
    int restLayouts() const { return m_restLayouts; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshHeader();
    void scheduleCompute();
    void compute();
    void apply(const InsightsResult &result);
    void applyLocations(const CollectionInsights &insights);
    void buildInView();
    void buildFormatsInView();
    void buildLocationsInView();
    void layOutAndBuildInView();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void applyRecent(const CollectionInsights &insights);

    AppModel &m_model;
    InsightsWorker *m_worker;
    LoanTimeline *m_timeline = nullptr;
    bool m_computeScheduled = false;
    std::optional<InsightsResult> m_shown;
    // What the last computation was asked for, and what the shown figures count.
    struct Inputs {
        QList<RecordItem> records;
        std::optional<SmartCollectionQuery> query;
        Timestamp at;
    };
    std::optional<Inputs> m_requested;
    std::optional<Inputs> m_shownInputs;
    std::optional<SmartCollectionQuery> currentQuery() const;

    QAbstractButton *m_currentFilters;
    QAbstractButton *m_allRecords;
    FullWidthMenu *m_formatMenu;
    std::unique_ptr<MenuField<CollectionFormatFilter>> m_formatField;
    QLabel *m_filterTitle;
    QLabel *m_summary;
    QLabel *m_duplicatesNote;
    QStackedWidget *m_body;
    EmptyStatePanel *m_empty;
    QScrollArea *m_scroll;
    QList<MetricTile *> m_tiles;
    ConvertedTotalsView *m_totals;
    QVBoxLayout *m_amountsSlot;
    QWidget *m_amounts = nullptr;
    InsightsFormats *m_formats;
    QScrollArea *m_locations; // the list of places below their heading
    QVBoxLayout *m_locationRows;
    // The places the figures name, kept until their list comes into view:
    // their rows are most of the page's widgets and sit below the first
    // screen. The rows the page shows are made first, the rest when more of
    // the list comes into view.
    struct PendingLocations {
        QList<InsightLocation> locations;
        qsizetype missing = 0;
        qsizetype built = 0; // rows made, from the top
        int restWidth = -1; // the list's width the rows not made were measured at
    };
    std::optional<PendingLocations> m_pendingLocations;
    // While new figures bring the sections forward, at places not laid out yet.
    bool m_sectionsSettling = false;
    int restHeight(const PendingLocations &pending) const;
    mutable int m_restLayouts = 0;
    // Holds the rows not made yet at their height (none once all are made).
    void holdRest(PendingLocations &pending, qsizetype total);
    QWidget *m_recentGrid;
};

} // namespace sleevebox
