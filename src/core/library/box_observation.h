#pragma once

#include "core/library/inventory_copy.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// One scan or manual identification during a box inventory check.
struct BoxObservation {
    QUuid id;
    Timestamp date;
    QString barcode; // the normalized digits of the scan; empty for a copy picked by hand
    std::optional<InventoryCopy> copy; // absent: an unregistered item

    bool wasManuallyIdentified() const { return barcode.isEmpty(); }

    // "copy" is left out when absent.
    void encode(JsonWriter &writer) const;
    static BoxObservation decode(const JsonObjectReader &reader);

    friend bool operator==(const BoxObservation &a, const BoxObservation &b);
};

} // namespace sleevebox
