/*
 * Tells whether both sides' changes to one record or batch can be accepted together by trying the
 * real merge and keeping only its success.
 */
#include "core/sync/entity_comparison.h"

#include "core/sync/library_merge.h"
#include "core/sync/projected_entity_list.h"

namespace sleevebox {

bool recordsMerge(const RecordItem &base, const RecordItem &local, const RecordItem &remote)
{
    return mergedCopy(base, local, remote).has_value();
}

bool batchesMerge(const CollectionBatch &base, const CollectionBatch &local, const CollectionBatch &remote)
{
    const auto holding = [](const CollectionBatch &batch) {
        LibraryDocument document;
        document.setBatches({ batch });
        return document;
    };
    // Any failure, including the final document validation, counts as false.
    return bool(LibraryMerge::merge(holding(base), holding(local), holding(remote), {}));
}

} // namespace sleevebox
