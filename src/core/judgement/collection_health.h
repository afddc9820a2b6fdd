#pragma once

#include "core/model/record_item.h"

#include <QList>
#include <QUuid>

namespace sleevebox {

// Two or more copies that may describe the same release, in input order.
struct HealthDuplicateGroup {
    QList<RecordItem> records;
    // Joined through a release id or barcode, not only artist, title and format.
    bool sharedIdentifier = false;

    const QUuid &id() const { return records.constFirst().id(); }
};

// Whole-collection health computations. Pure; any thread.
namespace CollectionHealth {

// Copies joined transitively by a shared release key (Discogs id, MusicBrainz
// id, barcode variant) or by the same artist, title and format. Groups come in
// the order of their first copy; nothing is merged or removed.
QList<HealthDuplicateGroup> duplicateGroups(const QList<RecordItem> &records);

} // namespace CollectionHealth

} // namespace sleevebox
