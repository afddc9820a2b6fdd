/*
 * Turns a symbol name into an icon and remembers the result, so repeated calls skip the theme
 * lookup. A name in the table is tried in the desktop theme and then as a style icon; a name that
 * still has no icon goes to browserSymbol. The style lookup needs a running QApplication, so call
 * this from the GUI thread.
 */
#include "app/covers/covers_symbols.h"

#include "app/browser/browser_symbols.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace sleevebox {

QIcon coversSymbol(QStringView symbol)
{
    struct Entry {
        QStringView symbol;
        QString theme;
        QStyle::StandardPixmap fallback;
    };
    static const Entry table[] = {
        { u"photo.stack", u"folder-pictures"_s, QStyle::SP_DirIcon },
        { u"plus", u"list-add"_s, QStyle::SP_FileDialogNewFolder },
        { u"camera", u"camera-photo"_s, QStyle::SP_DesktopIcon },
        { u"arrow.uturn.backward", u"edit-undo"_s, QStyle::SP_ArrowBack },
        { u"arrow.uturn.forward", u"edit-redo"_s, QStyle::SP_ArrowForward },
        { u"magnifyingglass", u"zoom-in"_s, QStyle::SP_FileDialogContentsView },
        { u"square.and.arrow.up", u"document-save-as"_s, QStyle::SP_DialogSaveButton },
        { u"arrow.up", u"go-up"_s, QStyle::SP_ArrowUp },
        { u"arrow.down", u"go-down"_s, QStyle::SP_ArrowDown },
        { u"trash", u"edit-delete"_s, QStyle::SP_TrashIcon },
        { u"checkmark", u"object-select"_s, QStyle::SP_DialogApplyButton },
        { u"exclamationmark.triangle", u"dialog-warning"_s, QStyle::SP_MessageBoxWarning },
        { u"photo.on.rectangle.angled", u"image-x-generic"_s, QStyle::SP_FileIcon },
    };
    static QHash<QString, QIcon> cache;
    // The cache needs an owned string, because the view may outlive the text it points to.
    const QString key = symbol.toString();
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QIcon icon;
    for (const Entry &entry : table) {
        if (entry.symbol == symbol) {
            // For "trash" the order is edit-delete, then edit-delete-symbolic, then the style's
            // SP_TrashIcon.
            icon = QIcon::fromTheme(entry.theme, QIcon::fromTheme(entry.theme + u"-symbolic"_s));
            if (icon.isNull())
                icon = QApplication::style()->standardIcon(entry.fallback);
        }
    }
    if (icon.isNull())
        icon = browserSymbol(symbol);
    // Icons from browserSymbol are stored here as well.
    cache.insert(key, icon);
    return icon;
}

} // namespace sleevebox
