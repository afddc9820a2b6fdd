#include "app/scan/symbol_icon.h"

#include <QString>

#include <array>
#include <utility>

namespace sleevebox {

namespace {

// Symbol names to freedesktop icon names: the one table of the application.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 16> symbols { {
    { u"arrow.triangle.2.circlepath", u"view-refresh-symbolic" },
    { u"arrow.turn.down.left", u"edit-undo-symbolic" },
    { u"barcode.viewfinder", u"scanner-symbolic" },
    { u"camera", u"camera-photo-symbolic" },
    { u"camera.fill", u"camera-photo-symbolic" },
    { u"checkmark.circle", u"emblem-ok-symbolic" },
    { u"checkmark.circle.fill", u"object-select-symbolic" },
    { u"circle", u"radio-symbolic" },
    { u"exclamationmark.triangle", u"dialog-warning-symbolic" },
    { u"info.circle", u"dialog-information-symbolic" },
    { u"minus.circle", u"list-remove-symbolic" },
    { u"opticaldisc", u"media-optical-cd-audio-symbolic" },
    { u"record.circle", u"media-optical-symbolic" },
    { u"rectangle.stack", u"media-tape-symbolic" },
    { u"video.slash.fill", u"camera-disabled-symbolic" },
    { u"xmark", u"window-close-symbolic" },
} };

} // namespace

QIcon symbolIcon(QStringView symbol)
{
    for (const auto &[name, icon] : symbols) {
        if (symbol == QStringView(name.data(), qsizetype(name.size())))
            return QIcon::fromTheme(QString::fromUtf16(icon.data(), qsizetype(icon.size())));
    }
    return {};
}

} // namespace sleevebox
