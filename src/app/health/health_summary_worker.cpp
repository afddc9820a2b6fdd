/*
 * Computes the health summary on a pool thread and delivers it to the main thread. request()
 * either starts an input or parks it in a single waiting slot, and each delivery, successful or
 * failed, clears the running flag and then starts the parked input.
 */
#include "app/health/health_summary_worker.h"

#include "core/base/main_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent>

namespace sleevebox {

HealthSummaryWorker::HealthSummaryWorker(QObject *parent)
    : QObject(parent)
{ }

HealthSummaryWorker::~HealthSummaryWorker() = default;

void HealthSummaryWorker::request(const QList<RecordItem> &records, const CollectionHealth::MissingCovers &missingCovers)
{
    Input input { records, missingCovers };
    // Lists are compared by shared storage, not record by record, so the check stays cheap; an
    // equal list with its own storage counts as new.
    if (m_asked && m_asked->sameAs(input))
        return;
    m_asked = input;
    if (m_running) {
        // If B and then C are requested while A runs, C replaces B, which is never computed.
        m_waiting = std::move(input);
        return;
    }
    start(std::move(input));
}

void HealthSummaryWorker::start(Input input)
{
    m_running = true;
    ++m_started;
    // The worker reads its own handles; the copies' data is shared, never
    // written in place.
    QFuture<HealthSummary> computing = QtConcurrent::run([input, onMain = m_onMainThread] {
        // The counter is held by a shared pointer, so it outlives the worker if the task does.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++*onMain;
        return HealthSummary { input.records, input.missingCovers,
            CollectionHealth::summary(input.records, input.missingCovers) };
    });
    deliverToMainThread(
        computing, this,
        [this](HealthSummary summary) {
            m_running = false;
            if (m_waiting) {
                Input next = std::move(*m_waiting);
                m_waiting.reset();
                // A newer library or map overtakes this result.
                return start(std::move(next));
            }
            if (m_summary)
                releaseOffMainThread(std::move(*m_summary));
            m_summary = std::move(summary);
            Q_EMIT summaryChanged();
        },
        // The last summary stays; a waiting library tries again.
        [this](const QString &) {
            m_running = false;
            if (m_waiting) {
                Input next = std::move(*m_waiting);
                m_waiting.reset();
                start(std::move(next));
            }
        });
}

} // namespace sleevebox
