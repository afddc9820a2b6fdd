#include "app/inspector/symbol_icons.h"

#include <QHash>

namespace sleevebox {

QIcon symbolIcon(const QString &symbol)
{
    static const QHash<QString, QString> themeNames{
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("tag"), QStringLiteral("tag") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
    };
    return QIcon::fromTheme(themeNames.value(symbol, symbol));
}

} // namespace sleevebox
