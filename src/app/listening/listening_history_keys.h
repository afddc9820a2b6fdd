#pragma once

#include "app/listening/listening_discovery.h"

#include <QObject>

#include <atomic>
#include <memory>

class QThreadPool;

namespace sleevebox {

class AppModel;

// The history keys of the model's library, kept up to date on a worker after
// every library change once the Listening workspace was first opened: the first "Albums not logged yet" then finds
// every copy keyed instead of folding 50,000 titles, and a change keys only the copies it touched. The worker is a
// thread of its own, so it never holds up the shared pool. A request that arrives while it runs waits for it on the
// keys' lock. Main thread only.
class ListeningHistoryKeys : public QObject {
    Q_OBJECT

public:
    explicit ListeningHistoryKeys(AppModel &model, QObject *parent = nullptr);
    ~ListeningHistoryKeys() override;

    // Shared with the computations of the Rediscover requests.
    const std::shared_ptr<ListeningDiscovery::SharedHistoryKeys> &shared() const { return m_keys; }
    // From now on the keys follow every library change (the Listening
    // workspace was opened); until then a change costs nothing here.
    void want();
    // Brings the keys to the library now shown on a worker; while one runs,
    // once more after it with the library as it is then.
    void follow();
    // A worker is bringing the keys to the library (tests and benchmarks).
    bool isFollowing() const { return m_following; }

Q_SIGNALS:
    // The keys match the library as it was when the worker started.
    void followed();

private:
    AppModel &m_model;
    std::shared_ptr<ListeningDiscovery::SharedHistoryKeys> m_keys
        = std::make_shared<ListeningDiscovery::SharedHistoryKeys>();
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    bool m_wanted = false;
    bool m_following = false;
    bool m_followAgain = false;
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace sleevebox
