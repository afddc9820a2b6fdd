// The manifest an installed copy carries of its package: any bytes are read
// as a manifest or refused, and one that was read is written back the same.
#include "updater/package_manifest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const auto manifest = PackageManifest::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!manifest)
        return 0;
    const auto again = PackageManifest::parse(manifest->toJson());
    if (!again || again->entries != manifest->entries)
        __builtin_trap();
    return 0;
}
