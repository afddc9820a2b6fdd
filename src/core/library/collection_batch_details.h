#pragma once

#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QString>

#include <optional>

namespace sleevebox {

// The editable description of a batch.
struct CollectionBatchDetails {
    static constexpr qsizetype maximumNameLength = 120;
    static constexpr qsizetype maximumInitialLocationLength = 500;
    static constexpr qsizetype maximumNotesLength = 20000;

    QString name;
    std::optional<Timestamp> purchaseDate; // acquisition batches only
    QString initialLocation; // empty: the default location
    std::optional<Decimal> totalPrice; // acquisition batches only; never split among the copies
    QString currency;
    QString notes;
    std::optional<Timestamp> archivedAt; // absent while the batch is open

    CollectionBatchDetails() = default;
    // Trims the name and the initial location; stores the rest as given.
    CollectionBatchDetails(const QString &name, std::optional<Timestamp> purchaseDate, const QString &initialLocation,
        const std::optional<Decimal> &totalPrice, const QString &currency, const QString &notes,
        std::optional<Timestamp> archivedAt);

    // The three optional keys are left out when absent. Decoding neither trims
    // nor validates.
    void encode(JsonWriter &writer) const;
    static CollectionBatchDetails decode(const JsonObjectReader &reader);

    friend bool operator==(const CollectionBatchDetails &a, const CollectionBatchDetails &b);
};

} // namespace sleevebox
