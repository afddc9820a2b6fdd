#pragma once

#include "app/model/browse_state.h"
#include "core/query/collection_search_index.h"
#include "core/query/collection_sort_cache.h"

#include <memory>

namespace sleevebox {

// The shown list of one query, one version of the library and one display
// currency order.
struct BrowseState::ShownList {
    SmartCollectionQuery query;
    QList<RecordItem> records;
    // Why each shown copy matched: the first category at once, the whole list
    // worked out when asked for.
    QHash<QUuid, CollectionSearchCategory> firstCategories;
    mutable QHash<QUuid, QList<CollectionSearchMatch>> matches;
    std::optional<QString> currency;
    std::optional<QByteArray> rates;
    QList<ArtistAlphabetSection> alphabet;
};

struct BrowseState::SearchState {
    std::shared_ptr<const CollectionSearchIndex> index;
    CollectionSortCache sortCache;
};

} // namespace sleevebox
