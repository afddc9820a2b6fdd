#include "app/model/app_model.h"
#include "app/shell/application.h"
#include "app/shell/sleevebox_app.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "platform/instance_handover.h"
#include "platform/secret_store.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    sleevebox::configureApplicationIdentity(app);

    // Before the library is opened: a program already running takes the link,
    // or shows its window, so two processes never write one library.
    const QString link = sleevebox::InstanceHandover::linkArgument(app.arguments());
    sleevebox::DBusInstanceHandover handover;
    if (handover.claim(link) == sleevebox::InstanceHandover::Role::handedOver)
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
    sleevebox.openMainWindow();
    sleevebox.followHandover(handover, link);
    return app.exec();
}
