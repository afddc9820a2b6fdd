#pragma once

#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QString>

#include <optional>
#include <utility>

namespace sleevebox {

// The offer of one owned copy for sale; it lives in the copy while it is listed.
struct SaleListing {
    std::optional<Decimal> askingPrice; // absent: listed without a price
    QString currency; // ISO 4217 code of the asking price
    Timestamp listedAt;
    QString channel; // free text, may be empty
    QString notes; // free text, may be empty

    SaleListing() = default;
    SaleListing(std::optional<Decimal> askingPrice, QString currency, Timestamp listedAt, QString channel,
                QString notes)
        : askingPrice(std::move(askingPrice))
        , currency(std::move(currency))
        , listedAt(listedAt)
        , channel(std::move(channel))
        , notes(std::move(notes))
    {
    }

    // The first problem of the listing, or nothing when it is valid:
    // "Choose a valid currency." or "Enter an asking price of zero or more.".
    std::optional<QString> validationError() const;

    // "askingPrice" only when present; the other four keys always.
    void encode(JsonWriter &writer) const;
    // "askingPrice" may be absent or null; the other keys are required.
    // Decoding does not validate.
    static SaleListing decode(const JsonObjectReader &reader);

    // Prices compare numerically, texts as canonically equivalent text.
    bool operator==(const SaleListing &other) const;
    bool operator!=(const SaleListing &other) const { return !(*this == other); }
};

} // namespace sleevebox
