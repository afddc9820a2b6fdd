// The merge review of two versions of a library made by edits that the bytes
// choose, resolved with choices the bytes pick. Any review may be refused, but
// nothing crashes, the same versions give the same conflicts, and every
// library a resolution returns validates.
#include "../tests/core/sync/library_edits.h"

#include "core/sync/phone_cloud_merge_review.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const LibraryDocument base = edits::baseLibrary(12);
    size_t at = 0;
    const edits::Pick pick = [&](quint32 bound) -> quint32 {
        if (at >= size)
            return 0;
        const quint32 byte = data[at++];
        return bound <= 256 ? byte % bound : (byte << 8 | (at < size ? data[at++] : 0u)) % bound;
    };
    LibraryDocument local = base;
    LibraryDocument remote = base;
    const int localEdits = int(pick(16));
    const int remoteEdits = int(pick(16));
    edits::LibraryEditor(pick, 1).edit(local, localEdits);
    edits::LibraryEditor(pick, 2).edit(remote, remoteEdits);

    const auto review = PhoneCloudMergeReview::make(base, local, remote);
    if (!review)
        return 0;
    const auto again = PhoneCloudMergeReview::make(base, local, remote);
    if (!again || again->conflicts() != review->conflicts())
        std::abort();
    PhoneCloudChoices choices;
    for (const PhoneCloudConflict &conflict : review->conflicts()) {
        // Now and then an answer left out or one not offered.
        const quint32 choice = pick(7);
        if (choice < 6)
            choices.insert(conflict.id, PhoneCloudChoice(choice % 3));
    }
    const auto merged = review->resolved(choices);
    if (merged && merged->validate())
        std::abort();
    return 0;
}
