#include "app/scan/symbol_icon.h"

#include <QString>

#include <array>
#include <utility>

namespace sleevebox {

namespace {

// Symbol names to freedesktop icon names.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 7> symbols { {
    { u"barcode.viewfinder", u"scanner-symbolic" },
    { u"camera", u"camera-photo-symbolic" },
    { u"camera.fill", u"camera-photo-symbolic" },
    { u"checkmark.circle.fill", u"object-select-symbolic" },
    { u"info.circle", u"dialog-information-symbolic" },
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
