// The folder-sync state file "LibrarySync.json". A state that reads writes
// back to itself.
#include "core/sync/library_sync_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto state = LibrarySyncState::decode(bytes);
    if (!state)
        return 0;
    const auto again = LibrarySyncState::decode(state->encoded());
    if (!again || !(*again == *state))
        std::abort();
    return 0;
}
