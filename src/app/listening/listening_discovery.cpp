/*
 * Computes a list of records to suggest and draws one of them at random, both on worker threads,
 * while the main thread keeps the state. A load passes through a settle delay, a worker run and a
 * completion that stores the result together with its key; a pick is accepted only for that stored
 * key. Loads and picks share one generation and one stop flag, so starting a load or cancelling
 * makes whatever is under way stale. Workers use only what their lambdas capture, and members
 * change only in the methods and the main-thread callbacks.
 */
#include "app/listening/listening_discovery.h"

#include "core/base/main_thread.h"
#include "core/model/music_metadata.h"
#include "core/remote/scheduler.h"
#include "core/values/text.h"

#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

namespace ListeningDiscovery {

// " 90 " gives 90, while "0", "1441" and text that does not parse as a number all give none.
std::optional<qint64> minutes(const QString &text)
{
    const std::optional<qint64> value = Text::parseInt64(Text::trimmedView(text));
    if (!value || *value < 1 || *value > 1440)
        return std::nullopt;
    return value;
}

ListeningDiscoveryResult compute(const QList<RecordItem> &source, const QList<RecordItem> &history,
    const QSet<QUuid> &excluded, const ListeningDiscoveryKey &key, const ListeningCollection::CancelCheck &isCancelled,
    SharedHistoryKeys *historyKeys)
{
    ListeningDiscoveryResult result;
    QList<RecordItem> candidates;
    if (historyKeys) {
        // Held for the whole computation, because rediscover() works on the shared key cache and
        // another thread may want it at the same time.
        const std::lock_guard lock(historyKeys->mutex);
        candidates = ListeningCollection::rediscover(source, excluded, source.size(), std::nullopt,
            key.unloggedAlbumsOnly, history, historyKeys->keys, isCancelled);
    } else {
        candidates = ListeningCollection::rediscover(
            source, excluded, source.size(), std::nullopt, key.unloggedAlbumsOnly, history, isCancelled);
    }
    if (!key.maximumSeconds) {
        result.records = candidates;
        return result;
    }
    const qint64 maximum = *key.maximumSeconds;
    for (const RecordItem &record : candidates) {
        // Stopping here returns a partial list; load() discards it because the same flag makes its
        // completion return early.
        if (isCancelled && isCancelled())
            break;
        const std::optional<qint64> duration
            = record.music().belongs(record) ? record.music().listeningDurationSeconds() : std::nullopt;
        // With a maximum of 2700 seconds, a record of 2700 is kept, one of 2701 is dropped
        // uncounted and one without a duration is only counted. A maximum of 0 keeps nothing but
        // still counts the unknown ones.
        if (!duration)
            ++result.unknownDurationCount;
        else if (maximum > 0 && *duration <= maximum)
            result.records.append(record);
    }
    return result;
}

} // namespace ListeningDiscovery

ListeningDiscoveryRequest::ListeningDiscoveryRequest(Scheduler &scheduler, QRandomGenerator *generator, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_generator(generator ? generator : QRandomGenerator::system())
{
}

ListeningDiscoveryRequest::~ListeningDiscoveryRequest()
{
    // The scheduled callback captures this object, so it must not fire after destruction. A
    // running worker shares ownership of the stop flag and can still read it afterwards.
    if (m_settle)
        m_scheduler.cancel(*m_settle);
    if (m_stop)
        m_stop->store(true);
}

void ListeningDiscoveryRequest::invalidate()
{
    // Completions compare their token with this id, so a new one turns away results that were
    // already finished and queued.
    m_generation = QUuid::createUuid();
    if (m_settle)
        m_scheduler.cancel(*m_settle);
    m_settle.reset();
    if (m_stop)
        m_stop->store(true);
    m_stop.reset();
}

void ListeningDiscoveryRequest::cancel()
{
    invalidate();
    m_isChoosing = false;
    Q_EMIT changed();
}

void ListeningDiscoveryRequest::load(const ListeningDiscoveryKey &key, Operation operation)
{
    invalidate();
    const QUuid token = m_generation;
    m_key.reset();
    m_isChoosing = false;
    Q_EMIT changed();
    m_settle = m_scheduler.schedule(settleDelay, [this, token, key, operation = std::move(operation)] {
        // The timer has fired, so its id is dropped before anything could try to cancel it.
        m_settle.reset();
        if (m_generation != token)
            return;
        // Each run gets its own flag; reusing one would let a new load clear the stop request of
        // an older worker.
        auto stop = std::make_shared<std::atomic_bool>(false);
        m_stop = stop;
        ++m_started;
        QFuture<ListeningDiscoveryResult> computing = QtConcurrent::run(
            [operation, stop] { return operation([stop] { return stop->load(std::memory_order_relaxed); }); });
        whenFinishedOnMainThread(computing, this, [this, token, key, stop](const QFuture<ListeningDiscoveryResult> &done) {
            if (stop->load() || m_generation != token || done.resultCount() == 0)
                return;
            m_stop.reset();
            m_result = done.result();
            m_key = key;
            Q_EMIT changed();
        });
    });
}

void ListeningDiscoveryRequest::choose(
    const std::optional<QUuid> &avoiding, const ListeningDiscoveryKey &key, Picked done)
{
    // An empty m_key never equals a key, so picks are refused from the start of a load until its
    // result arrives.
    if (m_key != key || m_isChoosing)
        return done(std::nullopt);
    const QUuid token = m_generation;
    m_isChoosing = true;
    Q_EMIT changed();
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stop = stop;
    QFuture<std::optional<QUuid>> picking
        = QtConcurrent::run([records = m_result.records, avoiding, generator = m_generator, stop] {
              const std::optional<RecordItem> picked = ListeningCollection::choose(
                  records, avoiding, *generator, [stop] { return stop->load(std::memory_order_relaxed); });
              return picked ? std::optional<QUuid>(picked->id()) : std::nullopt;
          });
    whenFinishedOnMainThread(picking, this,
        [this, token, key, done = std::move(done)](const QFuture<std::optional<QUuid>> &finished) {
            // m_isChoosing is left alone here: the load or cancel that changed the generation has
            // already cleared it, and a newer pick may have set it again.
            if (m_generation != token) {
                done(std::nullopt);
                return;
            }
            m_isChoosing = false;
            m_stop.reset();
            Q_EMIT changed();
            // The key is compared again because a slot connected to changed() may have started a
            // load just above.
            if (m_key != key || finished.resultCount() == 0)
                return done(std::nullopt);
            done(finished.result());
        });
}

} // namespace sleevebox
