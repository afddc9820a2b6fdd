#pragma once

#include "core/judgement/collection_health.h"
#include "core/model/record_item.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace sleevebox {

// The health page's numbers for one library and one map of missing covers:
// the copies of each category, the duplicate groups, and the copies they were
// computed from (the rows point into them).
struct HealthSummary {
    QList<RecordItem> records;
    CollectionHealth::MissingCovers missingCovers;
    CollectionHealth::Summary summary;
};

// Computes the health summary off the main thread, once per library and map
// of missing covers: 50,000 copies take longer than a frame. One computation
// runs at a time; a request made meanwhile waits (replacing any that waited),
// and a result that was overtaken is never shown.
class HealthSummaryWorker : public QObject {
    Q_OBJECT

public:
    explicit HealthSummaryWorker(QObject *parent = nullptr);
    ~HealthSummaryWorker() override;

    // Nothing happens when these are the copies and map last asked for.
    void request(const QList<RecordItem> &records, const CollectionHealth::MissingCovers &missingCovers);

    // The latest delivered summary; none before the first.
    const std::optional<HealthSummary> &summary() const { return m_summary; }
    // No computation waits or runs.
    bool isCurrent() const { return !m_running && !m_waiting; }
    // Computations started, and those that ran on the main thread (tests).
    int startedCount() const { return m_started; }
    int mainThreadCount() const { return m_onMainThread->load(); }

Q_SIGNALS:
    void summaryChanged();

private:
    struct Input {
        QList<RecordItem> records;
        CollectionHealth::MissingCovers missingCovers;

        bool sameAs(const Input &other) const
        {
            return records.isSharedWith(other.records) && missingCovers == other.missingCovers;
        }
    };

    void start(Input input);

    std::optional<Input> m_asked;
    std::optional<Input> m_waiting;
    bool m_running = false;
    std::optional<HealthSummary> m_summary;
    int m_started = 0;
    std::shared_ptr<std::atomic<int>> m_onMainThread = std::make_shared<std::atomic<int>>(0);
};

} // namespace sleevebox
