/*
 * Turns the interface's symbol names into icons in two steps, a fixed table lookup and then a
 * desktop theme lookup, with the first step callable on its own.
 */
#include "app/shell/symbol_icons.h"

#include <QHash>

namespace sleevebox {

using namespace Qt::StringLiterals;

QString symbolThemeName(QStringView symbol)
{
    // Built on the first call and kept for later ones.
    static const QHash<QString, QString> table = {
        { u"arrow.triangle.2.circlepath"_s, u"view-refresh-symbolic"_s },
        { u"checkmark.circle"_s, u"emblem-ok-symbolic"_s },
        { u"exclamationmark.triangle"_s, u"dialog-warning-symbolic"_s },
        { u"circle"_s, u"radio-symbolic"_s },
        { u"minus.circle"_s, u"list-remove-symbolic"_s },
        { u"record.circle"_s, u"media-optical-symbolic"_s },
        { u"opticaldisc"_s, u"media-optical-cd-audio-symbolic"_s },
        { u"rectangle.stack"_s, u"media-tape-symbolic"_s },
        { u"arrow.turn.down.left"_s, u"edit-undo-symbolic"_s },
    };
    // A symbol without an entry gives an empty string, which symbolIcon answers with an empty icon
    // without asking the theme.
    return table.value(symbol.toString());
}

QIcon symbolIcon(QStringView symbol)
{
    const QString name = symbolThemeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

} // namespace sleevebox
