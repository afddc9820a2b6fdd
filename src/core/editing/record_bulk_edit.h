#pragma once

#include "core/base/result.h"
#include "core/library/phone_library_error.h"
#include "core/library/smart_collection.h"
#include "core/model/record_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

class LibraryDocument;

// One copy's stored and edited version.
struct RecordReplacement {
    RecordItem before;
    RecordItem after;
};

// One change made to several copies at once: a location, a storage status, tags
// added and taken off, and optionally a smart collection the copies must join.
struct RecordBulkEdit {
    std::optional<QString> location; // trimmed; blank clears
    std::optional<RecordStorageStatus> storage;
    QStringList addTags;
    QStringList removeTags; // by tag key
    std::optional<SmartCollection> collection; // its rule's tags are added too

    // One replacement per copy that changes, in the order of `records`. Refused
    // with `staleEdit` when the copies or the collection are no longer the ones
    // stored in `document`, and with `collectionRules` when an edited copy would
    // not satisfy the collection's rule.
    Result<QList<RecordReplacement>, PhoneLibraryError> replacements(
        const QList<RecordItem> &records, const LibraryDocument &document, Timestamp at) const;
};

} // namespace sleevebox
