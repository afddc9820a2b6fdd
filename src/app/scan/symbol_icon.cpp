/*
 * Turns a symbol name used in the application into an icon of the desktop theme. A constant table
 * pairs the names, and symbolIcon searches it and asks Qt for the themed icon on each call;
 * nothing is cached here.
 */
#include "app/scan/symbol_icon.h"

#include <QString>

#include <array>
#include <utility>

namespace sleevebox {

namespace {

// Symbol names to freedesktop icon names: the one table of the application.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 32> symbols { {
    { u"arrow.clockwise", u"view-refresh-symbolic" },
    { u"arrow.triangle.2.circlepath", u"view-refresh-symbolic" },
    { u"arrow.turn.down.left", u"edit-undo-symbolic" },
    { u"barcode.viewfinder", u"scanner-symbolic" },
    { u"camera", u"camera-photo-symbolic" },
    { u"camera.fill", u"camera-photo-symbolic" },
    { u"checkmark", u"object-select-symbolic" },
    { u"checkmark.circle", u"emblem-ok-symbolic" },
    { u"checkmark.circle.fill", u"object-select-symbolic" },
    { u"circle", u"radio-symbolic" },
    { u"clock", u"document-open-recent-symbolic" },
    { u"ellipsis", u"view-more-symbolic" },
    { u"exclamationmark.circle", u"emblem-important-symbolic" },
    { u"exclamationmark.triangle", u"dialog-warning-symbolic" },
    { u"forward.end", u"media-skip-forward-symbolic" },
    { u"info.circle", u"dialog-information-symbolic" },
    { u"list.bullet", u"view-list-bullet-symbolic" },
    { u"magnifyingglass", u"edit-find-symbolic" },
    { u"minus.circle", u"list-remove-symbolic" },
    { u"opticaldisc", u"media-optical-cd-audio-symbolic" },
    { u"pause.circle", u"media-playback-pause-symbolic" },
    { u"pause.fill", u"media-playback-pause-symbolic" },
    { u"play.fill", u"media-playback-start-symbolic" },
    { u"plus", u"list-add-symbolic" },
    { u"record.circle", u"media-optical-symbolic" },
    { u"rectangle.and.hand.point.up.left", u"edit-select-symbolic" },
    { u"rectangle.stack", u"media-tape-symbolic" },
    { u"return", u"keyboard-enter-symbolic" },
    { u"shippingbox", u"package-x-generic-symbolic" },
    { u"trash", u"user-trash-symbolic" },
    { u"video.slash.fill", u"camera-disabled-symbolic" },
    { u"xmark", u"window-close-symbolic" },
} };

} // namespace

// Walks the table from the top and stops at the first exact, case-sensitive match. Several symbols
// may share one icon: "camera" and "camera.fill" both give camera-photo-symbolic.
QIcon symbolIcon(QStringView symbol)
{
    for (const auto &[name, icon] : symbols) {
        // Whole names are compared, so "circle" does not match "checkmark.circle". The lengths are
        // passed along because a string view does not promise a closing null.
        if (symbol == QStringView(name.data(), qsizetype(name.size())))
            return QIcon::fromTheme(QString::fromUtf16(icon.data(), qsizetype(icon.size())));
    }
    // A name outside the table gives a null icon, which draws nothing. A listed name can end the
    // same way when the theme lacks the icon.
    return {};
}

} // namespace sleevebox
