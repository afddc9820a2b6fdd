/*
 * Turns a symbol name into an icon through a fixed table, asking the desktop's icon theme first
 * and the application style second, and remembers each answer by name for later calls.
 */
#include "app/browser/browser_symbols.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace sleevebox {

static QIcon lookUp(QStringView symbol);

QIcon browserSymbol(QStringView symbol)
{
    // Theme lookups are slow; lists draw the same few symbols on every frame.
    static QHash<QString, QIcon> cache;
    // The cache outlives the call, so it needs a key that owns its characters; the view only
    // borrows the caller's.
    const QString key = symbol.toString();
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QIcon icon = lookUp(symbol);
    // An unknown name's null icon is stored too, so repeating it skips the table.
    cache.insert(key, icon);
    return icon;
}

static QIcon lookUp(QStringView symbol)
{
    struct Entry {
        QStringView symbol;
        QString theme;
        QStyle::StandardPixmap fallback;
    };
    static const Entry table[] = {
        { u"arrow.up.forward.circle", u"mail-forward"_s, QStyle::SP_ArrowForward },
        { u"archivebox", u"package-x-generic"_s, QStyle::SP_DriveHDIcon },
        { u"record.circle", u"media-optical"_s, QStyle::SP_DriveCDIcon },
        { u"square.grid.2x2", u"view-grid"_s, QStyle::SP_FileDialogListView },
        { u"textformat.abc", u"format-text-bold"_s, QStyle::SP_FileDialogDetailedView },
        { u"tablecells", u"view-list-details"_s, QStyle::SP_FileDialogDetailedView },
        { u"arrow.up", u"go-up"_s, QStyle::SP_ArrowUp },
        { u"arrow.down", u"go-down"_s, QStyle::SP_ArrowDown },
        { u"xmark.circle.fill", u"edit-clear"_s, QStyle::SP_DialogCloseButton },
        { u"pencil", u"document-edit"_s, QStyle::SP_FileDialogContentsView },
        { u"archivebox.move", u"go-down"_s, QStyle::SP_ArrowDown },
        { u"square.stack", u"go-up"_s, QStyle::SP_ArrowUp },
        { u"trash", u"edit-delete"_s, QStyle::SP_TrashIcon },
    };
    // Whole names are compared, so "archivebox.move" gets go-down and never stops at "archivebox".
    for (const Entry &entry : table) {
        if (entry.symbol == symbol) {
            // "pencil" gives document-edit if the theme has it, otherwise
            // SP_FileDialogContentsView. The style call needs a living QApplication.
            if (QIcon::hasThemeIcon(entry.theme))
                return QIcon::fromTheme(entry.theme);
            return QApplication::style()->standardIcon(entry.fallback);
        }
    }
    return {};
}

} // namespace sleevebox
