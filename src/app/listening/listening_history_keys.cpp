#include "app/listening/listening_history_keys.h"

#include "app/model/app_model.h"
#include "core/base/main_thread.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

ListeningHistoryKeys::ListeningHistoryKeys(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records && m_wanted)
            follow();
    });
}

void ListeningHistoryKeys::want()
{
    if (m_wanted)
        return;
    m_wanted = true;
    follow();
}

ListeningHistoryKeys::~ListeningHistoryKeys()
{
    // The worker holds the keys itself; it only has to stop soon.
    m_stop->store(true);
    m_worker->waitForDone();
}

void ListeningHistoryKeys::follow()
{
    if (m_following) {
        m_followAgain = true;
        return;
    }
    m_following = true;
    m_followAgain = false;
    // The worker reads its own handle of the list; the copies' data is shared
    // and never written in place.
    deliverToMainThread(
        QtConcurrent::run(m_worker.get(),
            [keys = m_keys, library = m_model.records(), stop = m_stop] {
                const ListeningCollection::CancelCheck stopped
                    = [&stop] { return stop->load(std::memory_order_relaxed); };
                // The Rediscover tab asks over the whole library, which is also its
                // history, so both its tables are brought up to date here.
                const std::lock_guard lock(keys->mutex);
                return keys->keys.followHistory(library, stopped)
                    && keys->keys.listenedByPosition(library, stopped) != nullptr;
            }),
        this,
        [this](bool) {
            m_following = false;
            if (m_followAgain)
                return follow();
            Q_EMIT followed();
        },
        // The next request keys what it needs itself.
        [this](const QString &) {
            m_following = false;
            m_followAgain = false;
        });
}

} // namespace sleevebox
