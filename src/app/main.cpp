#include "app/model/app_model.h"
#include "app/model/storage_actions.h"
#include "app/shell/application.h"
#include "app/shell/sleevebox_app.h"
#include "core/base/settings_store.h"
#include "platform/instance_handover.h"
#include "platform/secret_store.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    sleevebox::configureApplicationIdentity(app);

    // Before the library is opened: a program already running takes the link,
    // so two processes never write one library.
    const QString link = sleevebox::InstanceHandover::linkArgument(app.arguments());
    sleevebox::DBusInstanceHandover handover;
    if (handover.claim(link) == sleevebox::InstanceHandover::Role::handedOver)
        return 0;

    sleevebox::QSettingsStore settings;
    sleevebox::KeychainSecretStore secrets;
    sleevebox::AppModel::Options options;
    options.settings = &settings;
    options.batchDefaults = &settings;
    options.secrets = &secrets;
    sleevebox::AppModel model(options);

    // Declared after the model, so every window is gone before the model is.
    sleevebox::SleeveboxApp sleevebox(model);
    sleevebox.openMainWindow();
    QObject::connect(&handover, &sleevebox::InstanceHandover::linkReceived, &model,
        [&model](const QString &text) { model.storageActions().receiveBoxLinkText(text); });
    if (!link.isEmpty())
        model.storageActions().receiveBoxLinkText(link);
    return app.exec();
}
