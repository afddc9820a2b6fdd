#pragma once

#include "core/library/box_address.h"
#include "core/library/box_inventory_check.h"
#include "core/library/storage_layout_error.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace sleevebox {

class RecordItem;
struct SavedBox;

// Where the saved boxes physically stand (at most one address per box) and
// the inventory checks made of them, closed ones kept as history.
struct StorageLayout {
    QList<BoxAddress> addresses; // a newly set address goes to the end
    QList<BoxInventoryCheck> checks; // in the order they were started

    struct Position {
        QStringList address; // the full address of the box
        qsizetype slot = 0; // 1-based place in the box's contents
        friend bool operator==(const Position &, const Position &) = default;
    };

    bool isEmpty() const { return addresses.isEmpty() && checks.isEmpty(); }

    // invalid unless: address ids unique and naming given boxes, every address
    // valid, check ids unique, at most one running check per box and only for
    // existing boxes, every check valid.
    std::optional<StorageLayoutError> validate(const QList<SavedBox> &boxes) const;

    // The box's address levels followed by its name (the name alone without one).
    QStringList address(const SavedBox &box) const;
    // The box a copy stands in (the first box named like its location) and its
    // place there; nothing for a digital copy or a copy in no box. `slotOf`,
    // when given, answers the copy's place (from 1) in SavedBox::contents over
    // `records` (kept by the caller).
    std::optional<Position> position(const RecordItem &record, const QList<SavedBox> &boxes,
        const QList<RecordItem> &records,
        const std::function<std::optional<qsizetype>(const SavedBox &)> &slotOf = {}) const;

    // Both keys always written and required.
    void encode(JsonWriter &writer) const;
    static StorageLayout decode(const JsonObjectReader &reader);

    friend bool operator==(const StorageLayout &, const StorageLayout &) = default;
};

} // namespace sleevebox
