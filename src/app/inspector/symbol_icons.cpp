#include "app/inspector/symbol_icons.h"

#include <QHash>

namespace sleevebox {

QIcon symbolIcon(const QString &symbol)
{
    static const QHash<QString, QString> themeNames {
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("tag"), QStringLiteral("tag") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
    };
    const QString name = themeNames.value(symbol, symbol);
    // Themes that ship only the symbolic variants (Adwaita) still give an icon.
    return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic")));
}

} // namespace sleevebox
