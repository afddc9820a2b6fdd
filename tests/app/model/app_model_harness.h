#pragma once

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "core/model/record_item_samples.h"
#include "platform/memory_secret_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sleevebox::test {

// A model on a temporary support folder with in-memory settings and secrets.
struct ModelHarness {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    HttpTransport *coverSession = nullptr; // the model's own when none
    const Clock *clock = nullptr; // the system clock when none
    Scheduler *scheduler = nullptr; // the main thread's timers when none
    SecretStore *keyring = nullptr; // `secrets` when none
    QString fixedFolder; // a support folder of the test's own (ending in "/") when set
    CloudSyncDriverFactory cloudDrivers; // the configured server's when none
    WakeNotifier *wake = nullptr; // logind's when none
    OpticalDrives *opticalDrives = nullptr; // udisks2's when none
    std::unique_ptr<AppModel> model;

    QString folder() const { return fixedFolder.isEmpty() ? dir.path() + QStringLiteral("/") : fixedFolder; }
    QString libraryPath() const { return folder() + QStringLiteral("collection.json"); }

    AppModel &start(bool servicesEnabled = false)
    {
        AppModel::Options options;
        options.servicesEnabled = servicesEnabled;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = keyring ? keyring : &secrets;
        options.supportFolder = folder();
        options.coverSession = coverSession;
        options.clock = clock;
        options.scheduler = scheduler;
        options.cloudDrivers = cloudDrivers;
        options.wake = wake;
        options.opticalDrives = opticalDrives;
        model = std::make_unique<AppModel>(options);
        return *model;
    }

    // Spins the event loop until the running change has finished; the deadline
    // only stops a broken test from hanging.
    // The deadline only guards against a hang: a loaded machine (parallel
    // tests, fsync per commit) can take many seconds for one change, and a
    // wait that gives up early makes the next change look refused.
    void waitForChange()
    {
        QDeadlineTimer deadline(180000);
        while (model->isPreparingRecordChange() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (model->isPreparingRecordChange()) {
            ADD_FAILURE() << "a change was still being prepared after three minutes";
        }
    }

    // Adds one record through the pipeline and waits for the result.
    bool addRecord(int n, const QString &title = QStringLiteral("Kind of Blue"))
    {
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.title = title;
        LibraryDocument document = model->libraryDocument();
        QList<RecordItem> records = document.records();
        records.append(RecordItem(fields));
        document.setRecords(records);
        bool committed = false;
        model->prepareRecordChange(
            document, QStringLiteral("Add Record"), false, [&committed](bool ok) { committed = ok; });
        waitForChange();
        return committed;
    }
};

} // namespace sleevebox::test
