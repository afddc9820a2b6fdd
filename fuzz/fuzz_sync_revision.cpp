// A revision file of a sync folder. A revision that decodes writes back to the
// same revision, and validating it (no folder, so no blob is ever read) ends in
// an answer, whatever its layout or claimed expanded length.
#include "core/sync/library_sync_revision.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto revision = LibrarySyncRevision::decode(bytes);
    if (!revision)
        return 0;
    const auto again = LibrarySyncRevision::decode(revision->encoded());
    if (!again || !(*again == *revision))
        std::abort();
    LibrarySyncRevision::BlobTable cache;
    const auto stored = revision->validateStored(cache);
    // Without a folder or prepared blobs a map can never be checked.
    if (stored && revision->artwork)
        std::abort();
    if (stored)
        (void)revision->summarizing(stored->document());
    (void)revision->hasSameContent(*again);
    return 0;
}
