#pragma once

#include "core/library/batch_stage.h"
#include "core/library/collection_batch_error.h"
#include "core/model/media_format.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;

// One stage change of one copy.
struct BatchProgressEvent {
    QUuid id; // unique within its batch
    BatchStage stage = BatchStage::scanned;
    Timestamp date;

    void encode(JsonWriter &writer) const;
    static BatchProgressEvent decode(const JsonObjectReader &reader);

    friend bool operator==(const BatchProgressEvent &, const BatchProgressEvent &) = default;
};

// One copy in a batch, identified by its record id. The snapshot texts are
// taken once, when the entry is made, so the batch stays readable after the
// copy has left the collection.
struct CollectionBatchEntry {
    QUuid recordID;
    QString artist;
    QString title;
    MediaFormat format = MediaFormat::vinyl;
    QString barcode;
    QList<BatchProgressEvent> history; // oldest first

    CollectionBatchEntry() = default;
    // The snapshot of the record and one event (new id) at the stage and date.
    CollectionBatchEntry(const RecordItem &record, BatchStage stage, Timestamp date);

    // The stage of the last event; `removed` for an empty history.
    BatchStage stage() const;

    // Moves the copy to `stage`: nothing when it is already there; otherwise a
    // new event dated the later of `date` and the last event. invalid for a
    // date that is not finite, and then nothing changes.
    std::optional<CollectionBatchError> setStage(BatchStage stage, Timestamp date);

    void encode(JsonWriter &writer) const;
    static CollectionBatchEntry decode(const JsonObjectReader &reader);

    friend bool operator==(const CollectionBatchEntry &a, const CollectionBatchEntry &b);
};

} // namespace sleevebox
