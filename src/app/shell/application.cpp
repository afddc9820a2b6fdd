#include "app/shell/application.h"

#include "core/base/product.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

namespace sleevebox {

void configureApplicationIdentity(QCoreApplication &app)
{
    app.setOrganizationName(QStringLiteral("ZQ8"));
    app.setApplicationName(QStringLiteral("Sleevebox"));
    app.setApplicationVersion(Product::version());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sleevebox"));
    // Outside a desktop session no icon theme is set; the symbols then come
    // from the theme every desktop ships.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace sleevebox
