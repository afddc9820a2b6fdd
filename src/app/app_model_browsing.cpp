// What the collection list shows.
#include "app/app_model.h"

#include "core/model/record_item.h"

namespace sleevebox {

QList<RecordItem> AppModel::filteredRecords() const
{
    // The start browse state: copies on the shelves, in library order until the
    // collection query drives the list.
    QList<RecordItem> shown;
    shown.reserve(records().size());
    for (const RecordItem &record : records()) {
        if (record.storageStatus() == RecordStorageStatus::active)
            shown.append(record);
    }
    return shown;
}

} // namespace sleevebox
