// What the collection list shows.
#include "app/model/app_model.h"

#include "core/model/record_item.h"
#include "core/query/collection_query.h"
#include "core/query/collection_sort_cache.h"

namespace sleevebox {

QList<RecordItem> AppModel::filteredRecords() const
{
    // The start browse state: copies on the shelves, every other filter open,
    // sorted by artist. The browse controls that change these come later.
    QList<RecordItem> shelved;
    shelved.reserve(records().size());
    for (const RecordItem &record : records()) {
        if (includes(CollectionStorageFilter::active, record))
            shelved.append(record);
    }
    // Sort keys are kept between reads, so after a change only the edited
    // copies are collated again.
    return CollectionQuery::apply(shelved, QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
                                  CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {},
                                  CollectionSort::artist, true, nullptr, m_sortCache.get());
}

} // namespace sleevebox
