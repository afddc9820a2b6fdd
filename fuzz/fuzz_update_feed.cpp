// The update feed's bytes (after its signature) and the version rule: any
// bytes give an offer or a refusal, and an offer keeps to the rules.
#include "updater/update_feed.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const UpdateCheckResult result = UpdateFeed::read(bytes, QStringLiteral("2.0.1"));
    if (result.ok() && result->has_value()) {
        const UpdateInfo &update = **result;
        if (!UpdateFeed::isNewer(update.version, QStringLiteral("2.0.1")) || update.downloadURL.scheme() != u"https"
            || update.size < 1 || update.size > UpdateFeed::maximumPackageBytes || update.sha256.size() != 64)
            __builtin_trap();
    }
    // The version rule on the text cut in two: never both ways newer.
    const QString text = QString::fromUtf8(bytes.left(4096));
    const QString candidate = text.left(text.size() / 2);
    const QString current = text.mid(text.size() / 2);
    if (UpdateFeed::isNewer(candidate, current) && UpdateFeed::isNewer(current, candidate))
        __builtin_trap();
    if (UpdateFeed::isNewer(candidate, candidate))
        __builtin_trap();
    return 0;
}
