// The settings file, which anything on this computer may have written.
#include "core/base/settings_store.h"

#include <cstddef>
#include <cstdint>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVariantMap values;
    if (SettingsFile::read(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), values)) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            (void)it.value().toString();
    }
    return 0;
}
