#include "app/model/app_model.h"
#include "app/shell/application.h"
#include "app/shell/sleevebox_app.h"
#include "core/base/settings_store.h"
#include "platform/secret_store.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    sleevebox::configureApplicationIdentity(app);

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
    return app.exec();
}
