#include "app/desktop/desktop_automation.h"
#include "app/model/app_model.h"
#include "app/shell/application.h"
#include "app/shell/sleevebox_app.h"
#include "core/base/main_thread.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "core/base/worker_threads.h"
#include "platform/input_method_warm_up.h"
#include "platform/instance_handover.h"
#include "platform/secret_store.h"

#include <QApplication>
#include <QDBusConnection>

int main(int argc, char **argv)
{
    sleevebox::setUpAllocator();
    QApplication app(argc, argv);
    sleevebox::setUpWorkerThreads();
    sleevebox::configureApplicationIdentity(app);

    // Before the library is opened: a program already running takes the link,
    // the copy to show or Play Next, or shows its window, so two processes
    // never write one library.
    const auto request = sleevebox::InstanceHandover::StartRequest::fromArguments(app.arguments());
    sleevebox::DBusInstanceHandover handover;
    const sleevebox::InstanceHandover::Role role = handover.claim(request);
    if (role == sleevebox::InstanceHandover::Role::handedOver)
        return 0;
    // Where no handover was possible, the support folder's lock decides; it is
    // let go only after the model, declared later, has gone.
    sleevebox::InstanceLock lock(sleevebox::Product::applicationSupportFolder(sleevebox::Product::isPreview()));
    if (!sleevebox::admitThisProcess(lock))
        return 1;

    sleevebox::QSettingsStore settings;
    sleevebox::KeychainSecretStore secrets;
    sleevebox::AppModel::Options options;
    options.settings = &settings;
    options.batchDefaults = &settings;
    options.secrets = &secrets;
    options.checksForUpdates = true;
    sleevebox::AppModel model(options);

    // Declared after the model, so every window is gone before the model is.
    sleevebox::SleeveboxApp sleevebox(model);
    // Scripts and the desktop's search reach the model beside the handover.
    sleevebox::AutomationBus automation(model);
    if (role == sleevebox::InstanceHandover::Role::primary)
        automation.exportOn(QDBusConnection::sessionBus());
    sleevebox.openMainWindow();
    // Its key filter goes after the window's, so it sees its own press first.
    sleevebox::InputMethodWarmUp::install();
    sleevebox.followHandover(handover, request.link);
    sleevebox::DesktopAutomation started(model);
    if (request.showPlayNext)
        started.showPlayNext();
    else if (!request.recordID.isEmpty())
        started.showRecord(request.recordID);
    return app.exec();
}
