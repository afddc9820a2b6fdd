/*
 * Turns a symbol name into an icon from the desktop's theme, through a fixed table of names and a
 * fallback.
 */
#include "app/inspector/symbol_icons.h"

#include <QHash>

namespace sleevebox {

QIcon symbolIcon(const QString &symbol)
{
    static const QHash<QString, QString> themeNames {
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("tag"), QStringLiteral("tag") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
        { QStringLiteral("chart.bar"), QStringLiteral("x-office-spreadsheet") },
        { QStringLiteral("opticaldisc"), QStringLiteral("media-optical") },
        { QStringLiteral("recordingtape"), QStringLiteral("media-tape") },
    };
    // A symbol missing from the table is looked up under its own name; if the theme has neither
    // that nor the symbolic variant, the icon is null.
    const QString name = themeNames.value(symbol, symbol);
    // Themes that ship only the symbolic variants (Adwaita) still give an icon.
    return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic")));
}

} // namespace sleevebox
