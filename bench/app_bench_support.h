#pragma once

// The app model's benchmarks: a model over a folder, with in-memory settings
// and secrets and no network, and the main thread's busy time.

#include "bench_support.h"

#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "platform/memory_secret_store.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include <algorithm>
#include <memory>

namespace sleevebox::bench {

struct AppModelEnvironment {
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    AppModel::Options options;

    explicit AppModelEnvironment(const QString &folder, ScanServices services = {})
    {
        options.servicesEnabled = false;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.supportFolder = folder + QStringLiteral("/");
        options.scanServices = std::move(services);
    }

    std::unique_ptr<AppModel> makeModel() const { return std::make_unique<AppModel>(options); }
};

// Sums the main thread's wall time outside its event loop's waits (waits on
// I/O and locks included), and keeps the longest such stretch.
class MainThreadBusyTime {
public:
    MainThreadBusyTime()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_context, [this] { stop(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_context, [this] { start(); });
    }
    void start()
    {
        if (!m_running) {
            m_running = true;
            m_since = WallClock::now();
        }
    }
    void stop()
    {
        if (m_running) {
            m_running = false;
            const double stretch = std::chrono::duration<double>(WallClock::now() - m_since).count();
            m_seconds += stretch;
            m_longest = std::max(m_longest, stretch);
        }
    }
    double seconds() const { return m_seconds; }
    double longestSeconds() const { return m_longest; }

private:
    QObject m_context;
    bool m_running = false;
    WallClock::time_point m_since;
    double m_seconds = 0;
    double m_longest = 0;
};

} // namespace sleevebox::bench
