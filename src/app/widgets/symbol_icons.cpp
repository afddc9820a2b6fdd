/*
 * Finds an icon for a symbol name and remembers the answer. A request first drops remembered icons
 * if the icon theme or its search paths changed, then looks in the cache, and only on a miss goes
 * through the table. There the theme's names are tried in order, then the style's standard picture
 * if the entry has one. A name that is not in the table is tried as a theme name itself. The
 * result can be a null icon, and that is remembered as well.
 */
#include "app/widgets/symbol_icons.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

#include <array>
#include <string_view>

namespace sleevebox {

namespace {

// Marks an entry without a standard picture. Qt keeps this value as the start of the range for
// custom pixmaps, so it does not collide with a built-in one that an entry might name.
constexpr QStyle::StandardPixmap noFallback = QStyle::SP_CustomBase;

// One row of the table. A row that gives a single theme name leaves the second one empty, and a
// row that gives no fallback gets noFallback, so both must be tested before use.
struct SymbolEntry {
    // Compared whole and case-sensitive with what the caller passes. Of two rows with the same
    // symbol only the first would be found.
    std::u16string_view symbol;
    // Theme names in order of preference; each is also tried with its
    // "-symbolic" suffix added or removed, as themes ship one or the other.
    std::array<std::u16string_view, 2> themeNames;
    // Used only when the theme has none of the names in either spelling.
    QStyle::StandardPixmap fallback = noFallback;
};

// Symbol names to freedesktop icon names: the one table of the application.
constexpr SymbolEntry symbols[] = {
    { u"archivebox", { u"package-x-generic" }, QStyle::SP_DriveHDIcon },
    { u"archivebox.move", { u"go-down" }, QStyle::SP_ArrowDown },
    { u"arrow.clockwise", { u"view-refresh" }, QStyle::SP_BrowserReload },
    { u"arrow.counterclockwise", { u"document-revert", u"edit-undo" }, QStyle::SP_BrowserReload },
    { u"arrow.down", { u"go-down" }, QStyle::SP_ArrowDown },
    { u"arrow.down.circle", { u"folder-download-symbolic", u"emblem-downloads" } },
    { u"arrow.right", { u"go-next" }, QStyle::SP_ArrowRight },
    { u"arrow.triangle.2.circlepath", { u"view-refresh-symbolic" } },
    { u"arrow.triangle.branch", { u"vcs-merge", u"vcs-branch" } },
    { u"arrow.turn.down.left", { u"edit-undo-symbolic" } },
    { u"arrow.down.right.and.arrow.up.left", { u"view-restore", u"zoom-out" } },
    { u"arrow.up", { u"go-up" }, QStyle::SP_ArrowUp },
    { u"arrow.up.arrow.down", { u"network-transmit-receive", u"view-sort" }, QStyle::SP_ArrowUp },
    { u"arrow.up.forward", { u"go-jump", u"go-next" }, QStyle::SP_ArrowForward },
    { u"arrow.up.forward.circle", { u"mail-forward" }, QStyle::SP_ArrowForward },
    { u"arrow.up.forward.square", { u"go-jump", u"window-new" }, QStyle::SP_ArrowForward },
    { u"arrow.up.left.and.arrow.down.right", { u"view-fullscreen", u"zoom-in" } },
    { u"arrow.up.right.square", { u"go-jump", u"window-new" }, QStyle::SP_ArrowForward },
    { u"arrow.uturn.backward", { u"edit-undo" }, QStyle::SP_ArrowBack },
    { u"arrow.uturn.forward", { u"edit-redo" }, QStyle::SP_ArrowForward },
    { u"backward.end.fill", { u"media-skip-backward-symbolic" }, QStyle::SP_MediaSkipBackward },
    { u"barcode.viewfinder", { u"scanner-symbolic" } },
    { u"books.vertical", { u"accessories-dictionary", u"x-office-address-book" } },
    { u"camera", { u"camera-photo-symbolic" } },
    { u"camera.fill", { u"camera-photo-symbolic" } },
    { u"chart.bar", { u"x-office-spreadsheet" } },
    { u"calendar", { u"x-office-calendar" } },
    { u"cart.badge.minus", { u"list-remove" } },
    { u"checklist", { u"view-list-symbolic", u"view-list-bullet" }, QStyle::SP_FileDialogListView },
    { u"checkmark", { u"object-select" }, QStyle::SP_DialogApplyButton },
    { u"checkmark.circle", { u"emblem-ok-symbolic" } },
    { u"checkmark.circle.fill", { u"object-select-symbolic" } },
    { u"checkmark.seal", { u"emblem-default-symbolic", u"emblem-default" }, QStyle::SP_DialogApplyButton },
    { u"checkmark.shield", { u"security-high-symbolic" }, QStyle::SP_DialogApplyButton },
    { u"chevron.left", { u"go-previous" }, QStyle::SP_ArrowLeft },
    { u"chevron.right", { u"go-next" }, QStyle::SP_ArrowRight },
    { u"circle", { u"radio-symbolic" } },
    { u"clock", { u"document-open-recent" } },
    { u"clock.arrow.circlepath", { u"document-open-recent-symbolic" } },
    { u"clock.badge.exclamationmark", { u"appointment-missed" }, QStyle::SP_MessageBoxWarning },
    { u"doc.on.doc", { u"edit-copy" } },
    { u"doc.text", { u"text-x-generic" }, QStyle::SP_FileIcon },
    { u"doc.richtext", { u"x-office-document", u"application-pdf" }, QStyle::SP_FileIcon },
    { u"doc.text.magnifyingglass", { u"document-properties" }, QStyle::SP_FileDialogInfoView },
    { u"ellipsis", { u"view-more" } },
    { u"eject.fill", { u"media-eject-symbolic" } },
    { u"exclamationmark.circle", { u"emblem-important" }, QStyle::SP_MessageBoxWarning },
    { u"exclamationmark.shield", { u"security-low-symbolic" }, QStyle::SP_MessageBoxWarning },
    { u"exclamationmark.triangle", { u"dialog-warning-symbolic" } },
    { u"externaldrive.badge.checkmark", { u"drive-harddisk-symbolic", u"drive-harddisk" }, QStyle::SP_DriveHDIcon },
    { u"eye", { u"view-reveal", u"zoom-original" } },
    { u"forward.end", { u"media-skip-forward" }, QStyle::SP_MediaSkipForward },
    { u"forward.end.fill", { u"media-skip-forward-symbolic" }, QStyle::SP_MediaSkipForward },
    { u"gearshape", { u"preferences-system", u"emblem-system" } },
    { u"globe", { u"web-browser-symbolic", u"applications-internet" } },
    { u"headphones", { u"audio-headphones", u"audio-headset" } },
    { u"heart.badge.plus", { u"emblem-favorite-symbolic", u"bookmark-new" } },
    { u"heart.fill", { u"emblem-favorite" } },
    { u"heart.text.clipboard", { u"emblem-favorite-symbolic" } },
    { u"icloud", { u"folder-cloud", u"weather-overcast" } },
    { u"icloud.slash", { u"network-offline" } },
    { u"info.circle", { u"dialog-information-symbolic" } },
    { u"largecircle.fill.circle", { u"radio-checked-symbolic" } },
    { u"line.3.horizontal.decrease.circle", { u"view-filter", u"view-list-details" }, QStyle::SP_FileDialogDetailedView },
    { u"link", { u"insert-link" } },
    { u"list.bullet", { u"view-list-bullet" }, QStyle::SP_FileDialogListView },
    { u"list.bullet.clipboard", { u"view-list-bullet", u"edit-paste" }, QStyle::SP_FileDialogListView },
    { u"list.number", { u"view-list-ordered-symbolic" } },
    { u"lock.shield", { u"security-high-symbolic" } },
    { u"magnifyingglass", { u"edit-find" } },
    { u"minus.circle", { u"list-remove-symbolic" } },
    { u"music.note", { u"audio-x-generic" } },
    { u"music.note.list", { u"view-media-playlist", u"audio-x-generic" } },
    { u"opticaldisc", { u"media-optical-cd-audio-symbolic", u"media-optical" } },
    { u"pause", { u"media-playback-pause" }, QStyle::SP_MediaPause },
    { u"pause.circle", { u"media-playback-pause" }, QStyle::SP_MediaPause },
    { u"pause.fill", { u"media-playback-pause" }, QStyle::SP_MediaPause },
    { u"pencil", { u"document-edit" }, QStyle::SP_FileDialogContentsView },
    { u"person", { u"avatar-default-symbolic", u"avatar-default" } },
    { u"person.2", { u"system-users" } },
    { u"person.crop.circle.badge.clock", { u"appointment-soon", u"avatar-default" } },
    { u"person.crop.rectangle", { u"contact-new" } },
    { u"person.crop.square", { u"avatar-default" } },
    { u"person.text.rectangle", { u"x-office-address-book", u"contact-new" } },
    { u"photo", { u"image-x-generic" } },
    { u"photo.on.rectangle.angled", { u"image-x-generic" }, QStyle::SP_FileIcon },
    { u"photo.stack", { u"folder-pictures", u"image-x-generic" } },
    { u"play.fill", { u"media-playback-start" }, QStyle::SP_MediaPlay },
    { u"plus", { u"list-add" } },
    { u"printer", { u"document-print" } },
    { u"playpause.fill", { u"media-playback-start-symbolic" }, QStyle::SP_MediaPlay },
    { u"point.3.connected.trianglepath.dotted", { u"network-workgroup-symbolic" } },
    { u"questionmark.square.dashed", { u"dialog-question-symbolic" }, QStyle::SP_MessageBoxQuestion },
    { u"record.circle", { u"media-optical" }, QStyle::SP_DriveCDIcon },
    { u"recordingtape", { u"media-tape" } },
    { u"rectangle.and.hand.point.up.left", { u"edit-select" } },
    { u"rectangle.split.2x1", { u"view-dual-symbolic" } },
    { u"rectangle.stack", { u"media-tape-symbolic" } },
    { u"return", { u"keyboard-enter-symbolic", u"go-jump" }, QStyle::SP_ArrowBack },
    { u"shippingbox", { u"package-x-generic" }, QStyle::SP_DriveHDIcon },
    { u"shuffle", { u"media-playlist-shuffle" } },
    { u"sparkle.magnifyingglass", { u"system-search-symbolic" } },
    { u"square.and.arrow.down", { u"document-save" }, QStyle::SP_DialogSaveButton },
    { u"square.and.arrow.up", { u"document-send", u"document-export" }, QStyle::SP_DialogSaveButton },
    { u"square.and.pencil", { u"document-edit" }, QStyle::SP_FileDialogContentsView },
    { u"square.grid.2x2", { u"view-grid" }, QStyle::SP_FileDialogListView },
    { u"square.on.square", { u"edit-copy" } },
    { u"square.stack", { u"edit-copy" } },
    { u"square.stack.3d.up", { u"view-list-details" }, QStyle::SP_FileDialogDetailedView },
    { u"tablecells", { u"view-list-details" }, QStyle::SP_FileDialogDetailedView },
    { u"tag", { u"tag", u"bookmark-new" } },
    { u"text.badge.plus", { u"list-add" } },
    { u"text.document", { u"text-x-generic" }, QStyle::SP_FileIcon },
    { u"text.magnifyingglass", { u"edit-find" } },
    { u"textformat.abc", { u"format-text-bold" }, QStyle::SP_FileDialogDetailedView },
    { u"tray.and.arrow.down", { u"document-save" } },
    { u"trash", { u"user-trash" }, QStyle::SP_TrashIcon },
    { u"video.slash.fill", { u"camera-disabled-symbolic" } },
    { u"viewfinder", { u"zoom-fit-best", u"edit-find" } },
    { u"xmark", { u"window-close-symbolic" } },
    { u"xmark.circle", { u"process-stop-symbolic" }, QStyle::SP_DialogCancelButton },
    { u"xmark.circle.fill", { u"edit-clear" }, QStyle::SP_DialogCloseButton },
};

// The length is passed along because a view does not promise a terminating zero.
QString text(std::u16string_view view)
{
    return QString::fromUtf16(view.data(), qsizetype(view.size()));
}

// The first of the names (or their "-symbolic" twins) the theme has.
QIcon themeIcon(const QStringList &names)
{
    static const QString suffix = QStringLiteral("-symbolic");
    for (const QString &name : names) {
        // The twin goes either way: "scanner-symbolic" is followed by "scanner", and "edit-copy"
        // by "edit-copy-symbolic".
        const QString twin = name.endsWith(suffix) ? name.chopped(suffix.size()) : name + suffix;
        // Both spellings of a name come before the next name, so the table's preference outweighs
        // the spelling. For "arrow.counterclockwise" the order is document-revert,
        // document-revert-symbolic, edit-undo, edit-undo-symbolic.
        for (const QString &candidate : { name, twin }) {
            // Asked before fetching, so that a name the theme lacks leads on to the next candidate
            // instead of ending the search with an empty icon.
            if (QIcon::hasThemeIcon(candidate))
                return QIcon::fromTheme(candidate);
        }
    }
    // A null icon tells the caller that the theme has nothing, which lets lookUp turn to the
    // style.
    return {};
}

QIcon lookUp(QStringView symbol)
{
    // A plain walk through the table is enough, as symbolIcon keeps the answer and comes here
    // again for the same symbol only after the cache was cleared.
    for (const SymbolEntry &entry : symbols) {
        if (symbol != QStringView(entry.symbol.data(), qsizetype(entry.symbol.size())))
            continue;
        QStringList names;
        for (std::u16string_view name : entry.themeNames) {
            // Skips the unused second place of a row with one name; kept, it would be tried as an
            // empty name and as a bare "-symbolic".
            if (!name.empty())
                names.append(text(name));
        }
        QIcon icon = themeIcon(names);
        // The theme goes first and the style fills the gap. "trash" tries user-trash and
        // user-trash-symbolic, then takes the style's SP_TrashIcon; "globe" has no standard
        // picture and stays null if the theme lacks its names.
        if (icon.isNull() && entry.fallback != noFallback)
            icon = QApplication::style()->standardIcon(entry.fallback);
        // Returned even when null: a symbol that is in the table does not go on to be tried as a
        // theme name below.
        return icon;
    }
    // Lets a caller pass a theme name directly. It gets the same "-symbolic" twin but no standard
    // picture, so a misspelt symbol ends here as a null icon.
    return themeIcon({ symbol.toString() });
}

} // namespace

// Call it on the GUI thread and with a QApplication in place: the statics have no lock, and a miss
// may ask the application's style. The icon is returned by value, which is cheap because QIcon
// shares its data. A null icon means nothing was found, so a caller that needs a picture must test
// for it.
QIcon symbolIcon(QStringView symbol)
{
    // Theme lookups are slow; lists draw the same few symbols on every frame.
    // A different theme (or search path) answers differently, so it starts afresh.
    static QHash<QString, QIcon> cache;
    static QString cachedTheme;
    static QStringList cachedPaths;
    // The remembered theme starts empty, so the first call under a named theme clears a cache that
    // is still empty, which costs nothing.
    if (const QString theme = QIcon::themeName(); theme != cachedTheme) {
        cache.clear();
        cachedTheme = theme;
    }
    // Tested apart from the theme name, since the paths can change while the name stays. When both
    // changed, both are noted in this one call; otherwise the next call would clear the cache a
    // second time.
    if (const QStringList paths = QIcon::themeSearchPaths(); paths != cachedPaths) {
        cache.clear();
        cachedPaths = paths;
    }
    // The key owns its text, as the view may point into a buffer that is gone after the call.
    const QString key = symbol.toString();
    // Tests for the entry, not for a usable icon, so a symbol without any picture is answered from
    // the cache too and does not repeat the slow search on each frame.
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QIcon icon = lookUp(symbol);
    // Stored after the checks above, so an entry belongs to the theme and paths just noted.
    cache.insert(key, icon);
    return icon;
}

} // namespace sleevebox
