#include "app/shell/application.h"

#include "core/base/product.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace sleevebox {

void configureApplicationIdentity(QCoreApplication &app)
{
    app.setOrganizationName(QStringLiteral("ZQ8"));
    app.setApplicationName(QStringLiteral("Sleevebox"));
    app.setApplicationVersion(Product::version());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sleevebox"));
}

} // namespace sleevebox
