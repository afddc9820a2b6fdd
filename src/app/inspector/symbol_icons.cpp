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
        { QStringLiteral("pencil"), QStringLiteral("document-edit") },
        { QStringLiteral("minus.circle"), QStringLiteral("list-remove") },
        { QStringLiteral("arrow.up"), QStringLiteral("go-up") },
        { QStringLiteral("arrow.right"), QStringLiteral("go-next") },
        { QStringLiteral("arrow.down.circle"), QStringLiteral("emblem-downloads") },
        { QStringLiteral("music.note"), QStringLiteral("audio-x-generic") },
        { QStringLiteral("music.note.list"), QStringLiteral("view-media-playlist") },
        { QStringLiteral("person.2"), QStringLiteral("system-users") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning") },
        { QStringLiteral("globe"), QStringLiteral("applications-internet") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("circle"), QStringLiteral("radio-unchecked") },
        { QStringLiteral("largecircle.fill.circle"), QStringLiteral("radio-checked") },
        { QStringLiteral("lock.shield"), QStringLiteral("security-high") },
        { QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("network-workgroup") },
        { QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-split-left-right") },
    };
    const QString name = themeNames.value(symbol, symbol);
    // Themes that ship only the symbolic variants (Adwaita) still give an icon.
    return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic")));
}

} // namespace sleevebox
