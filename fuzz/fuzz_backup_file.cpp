// Backup files of the text kinds (JSON envelope and older JSON shapes,
// Markdown with its recovery block, CSV sections). A file that reads gives a
// valid backup that writes back in the same kind and reads back equal.
#include "backup_fuzz_support.h"

#include <cstddef>
#include <cstdint>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the kind.
    const CollectionBackupFormat formats[]
        = { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv };
    const CollectionBackupFormat format = formats[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    fuzz::checkReadRoundTrip(CollectionBackup::decode(bytes, fileExtension(format), fuzz::fixedClock()), format);
    return 0;
}
