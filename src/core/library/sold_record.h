#pragma once

#include "core/model/record_item.h"
#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace sleevebox {

// One entry of the sale history: the whole copy as it was sold, with the sale's
// money, date, channel and notes. Identified by the sold copy's id.
struct SoldRecord {
    RecordItem record;
    Decimal price;
    Decimal fees;
    QString currency; // of price and fees
    Timestamp soldAt;
    QString channel;
    QString notes;

    struct NetTotal {
        QString currency;
        Decimal amount;
        friend bool operator==(const NetTotal &, const NetTotal &) = default;
    };

    const QUuid &id() const { return record.id(); }
    // Price minus fees; may be negative.
    Decimal netProceeds() const { return price - fees; }

    // The first problem of the sale (its listing included), or nothing. Days are
    // compared in `zone`.
    std::optional<QString> validationError(const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // The same checks without the day order, which depends on the zone: what a
    // stored sale must pass, so a library valid when saved loads in every zone.
    std::optional<QString> storedValidationError() const;
    // The copy's search text, the channel and the notes.
    QString searchableText() const;
    // The copy to put back into the collection: no listing, no "For Sale" tag,
    // updated `now`.
    RecordItem returnedCopy(Timestamp now) const;

    // Net proceeds per currency (exact text), sorted by currency.
    static QList<NetTotal> netTotals(const QList<SoldRecord> &sales);

    void encode(JsonWriter &writer) const;
    static SoldRecord decode(const JsonObjectReader &reader);

    friend bool operator==(const SoldRecord &a, const SoldRecord &b);
};

} // namespace sleevebox
