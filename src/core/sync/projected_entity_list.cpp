/*
 * Lists a document's copies, owned and sold together, and merges one copy three ways without
 * choices, for use when a keyed list is projected.
 */
#include "core/sync/projected_entity_list.h"

#include "core/editing/record_field_merge.h"

namespace sleevebox {

QList<RecordItem> allCopies(const LibraryDocument &document)
{
    // With no sales there is nothing to append, so the record list is returned as it is.
    if (document.sales().isEmpty())
        return document.records();
    QList<RecordItem> copies = document.records();
    copies.reserve(copies.size() + document.sales().size());
    for (const SoldRecord &sale : document.sales())
        copies.append(sale.record);
    return copies;
}

std::optional<RecordItem> mergedCopy(const RecordItem &base, const RecordItem &local, const RecordItem &remote)
{
    // merge() refuses exactly what the resolver must: a conflicting field.
    auto merged = RecordFieldMerge::merge(base, local, remote, {});
    if (!merged)
        return std::nullopt;
    return std::move(merged.value());
}

} // namespace sleevebox
