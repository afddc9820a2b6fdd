#pragma once

// The app model's benchmarks: a model over a folder, with in-memory settings
// and secrets and no network, and the main thread's busy time (main_thread_busy_time.h).

#include "bench_support.h"

#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "platform/memory_secret_store.h"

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

} // namespace sleevebox::bench
