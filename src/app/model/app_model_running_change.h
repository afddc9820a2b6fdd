#pragma once

// The change in flight through the model's change pipeline, shared by the
// pipeline and the undo history.
#include "app/model/app_model.h"
#include "core/library/collection_batch.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/storage_layout.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"

#include <QFuture>

#include <functional>
#include <optional>
#include <stop_token>

namespace sleevebox {

struct AppModel::RunningChange {
    std::stop_source stop;
    QFuture<void> stage; // the background step in flight
    std::function<void()> resume; // its main-thread continuation; runs once
    int step = 0;
    // Whether the published library holds what the last saved one does, found
    // on the worker beside the save (comparing every copy takes a frame or
    // more), and the history revision that saved library belongs to.
    std::optional<bool> savedUnchanged;
    qint64 savedRevision = -1;
};

// The parts of a library whose change makes an undo step: stops at the first
// part that differs; shared data compares at once.
inline bool sameUndoableParts(const LibraryDocument &a, const LibraryDocument &b)
{
    return a.savedLocations() == b.savedLocations() && a.storageLayout() == b.storageLayout()
        && a.batches() == b.batches() && a.savedBoxes() == b.savedBoxes() && a.records() == b.records()
        && a.smartCollections() == b.smartCollections() && a.wantlist() == b.wantlist() && a.sales() == b.sales()
        && a.loans() == b.loans();
}

} // namespace sleevebox
