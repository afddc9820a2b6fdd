#include "app/shell/symbol_icons.h"

#include <QHash>

namespace sleevebox {

using namespace Qt::StringLiterals;

QString symbolThemeName(QStringView symbol)
{
    static const QHash<QString, QString> table = {
        {u"arrow.triangle.2.circlepath"_s, u"view-refresh"_s},
        {u"checkmark.circle"_s, u"emblem-ok-symbolic"_s},
        {u"exclamationmark.triangle"_s, u"dialog-warning"_s},
        {u"circle"_s, u"media-record"_s},
        {u"minus.circle"_s, u"list-remove"_s},
        {u"record.circle"_s, u"media-optical"_s},
        {u"opticaldisc"_s, u"drive-optical"_s},
        {u"rectangle.stack"_s, u"audio-x-generic"_s},
        {u"arrow.turn.down.left"_s, u"go-jump"_s},
        {u"chart.bar"_s, u"x-office-spreadsheet"_s},
    };
    return table.value(symbol.toString());
}

QIcon symbolIcon(QStringView symbol)
{
    const QString name = symbolThemeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

} // namespace sleevebox
