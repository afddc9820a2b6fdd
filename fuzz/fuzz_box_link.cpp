// Box-location links from labels and from other programs: whatever the text,
// a name comes out only as a valid box name, and the mobile link of that name
// reads back to it.
#include "core/library/box_location_link.h"
#include "core/library/saved_box.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    const std::optional<QString> mobile = BoxLocationLink::location(text);
    const std::optional<QString> native = BoxLocationLink::nativeLocation(text);
    if (mobile)
        check(native == mobile);
    for (const std::optional<QString> &name : { mobile, native, BoxLocationLink::name(text) }) {
        if (!name)
            continue;
        const SavedBox box { {}, *name, 1, {}, {}, CollectionSort::artist, true };
        check(box.isValid());
        // Only a link within the screening limit reads back.
        if (box.mobileURL().toUtf8().size() <= BoxLocationLink::maximumLinkBytes)
            check(BoxLocationLink::location(box.mobileURL()) == name);
    }
    BoxLinkNavigation navigation;
    const bool received = navigation.receive(QUrl(text));
    check(received == navigation.pendingLocation.has_value());
    return 0;
}
