#pragma once

#include "app/model/alert_message.h"

#include "app/model/collection_report_scope.h"
#include "core/library/box_plan.h"
#include "core/model/record_item.h"
#include "core/query/collection_vocabularies.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class AppModel;

// The box planner's side of the app model: which copies a plan may pack,
// whether a plan still describes the library, and turning a plan into Locations
// ("Assign Box Locations") or saved boxes ("Save Boxes"), both through the
// change pipeline. Eligible copies and their counts are kept until the library,
// the loans or the browse state change, so redrawing the planner filters and
// sorts nothing.
class BoxPlannerActions : public QObject {
    Q_OBJECT

public:
    // Learns the change's own outcome: saved, or the alert it posted.
    using Done = std::function<void(const ChangeOutcome &)>;
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName)>;

    // What an export of the packing list came to; `error` only when it failed.
    struct ExportOutcome {
        bool written = false;
        QString error;
    };

    explicit BoxPlannerActions(AppModel &model);
    ~BoxPlannerActions() override;

    // The copies of `scope` a plan may pack: not digital, not lent, of `format`,
    // sorted by artist ascending.
    QList<RecordItem> boxPlannerRecords(CollectionReportScope scope, CollectionFormatFilter format) const;
    // boxPlannerRecords(scope, format).size(), without sorting.
    qsizetype boxPlannerCount(CollectionReportScope scope, CollectionFormatFilter format) const;
    // The same when kept. For a large library the counts of every scope of
    // `format` are otherwise made on a worker: none until they are in, and
    // countsReady follows.
    std::optional<qsizetype> keptBoxPlannerCount(CollectionReportScope scope, CollectionFormatFilter format) const;
    // From this many copies on, the counts come from a worker.
    void setCountsOnWorkerFrom(qsizetype copies) { m_countsOnWorkerFrom = copies; }

    // BoxPlan::make, with the copies' sort keys kept between plans and changes.
    Result<BoxPlan, BoxPlanError> makePlan(const QList<RecordItem> &records, const BoxPlanOptions &options) const;
    // The plan of boxPlannerRecords(scope, format) made on a worker, with the
    // eligible copies and whether the plan is current and its locations match
    // kept for the questions that follow; `done` hears on the main thread
    // while `context` lives. Kept answers are dropped when the library, the
    // loans or the browse state changed meanwhile.
    using PlanDone = std::function<void(Result<BoxPlan, BoxPlanError>)>;
    void makePlanInBackground(CollectionReportScope scope, CollectionFormatFilter format,
        const BoxPlanOptions &options, QObject *context, PlanDone done);

    bool boxPlanIsCurrent(const BoxPlan &plan) const;
    bool boxLocationsMatch(const BoxPlan &plan) const;

    // Every `done` learns whether the change was committed; it is always
    // called, possibly before the action returns. False without an alert when
    // the plan has no boxes, is stale or (locations) needs no change.
    void applyBoxLocations(const BoxPlan &plan, Done done = {});
    // Refuses with an alert when a saved box already has one of the plan's
    // names, or when a copy outside the plan already has one as its Location.
    void savePackingPlan(const BoxPlan &plan, const QSet<QUuid> &packed, Done done = {});

    // Asks for a file ("Sleevebox-Packing-List.md") and writes the packing list
    // with these marks atomically as UTF-8. Not written when the panel is cancelled.
    ExportOutcome exportPackingList(const BoxPlan &plan, const QSet<QUuid> &packed) const;
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

Q_SIGNALS:
    void countsReady();

private:
    struct Cache;
    void countInBackground(CollectionFormatFilter format) const;
    const QSet<QUuid> &lentIDs() const;
    const QHash<QUuid, qsizetype> &recordIndex() const;
    void forget();

    AppModel &m_model;
    SavePanel m_savePanel;
    std::unique_ptr<Cache> m_cache;
    // Grows whenever kept answers are dropped, so a worker's answers of an
    // older library or browse state are not kept.
    quint64 m_generation = 0;
    std::unique_ptr<CollectionSortCache> m_sortCache;
    qsizetype m_countsOnWorkerFrom = 4096;
    // The generation and format of the counts a worker makes now, if one does.
    mutable std::optional<std::pair<quint64, CollectionFormatFilter>> m_counting;
};

} // namespace sleevebox
