#pragma once

#include "core/values/decimal.h"

#include <QString>
#include <QStringView>

#include <optional>

// How numbers, amounts and currency codes appear in editable text, whatever the
// user's locale: digits, a point before any fraction, no grouping, no exponent.
namespace sleevebox::FieldText {

// What a typed entry reads as: a value, a deliberate blank, or text that cannot
// be read (which a control keeps on screen instead of clearing the field).
template <typename T> struct Entry {
    bool valid = true;
    std::optional<T> value; // none for a blank entry

    static Entry blank() { return { true, std::nullopt }; }
    static Entry invalid() { return { false, std::nullopt }; }
    static Entry of(T v) { return { true, std::move(v) }; }
};

// "1990", "-3"; empty for none.
QString integerText(std::optional<qint64> value);
// "12.5"; empty for none.
QString amountText(const std::optional<Decimal> &value);

// Trimmed, then an optional sign and ASCII digits within 64 bits.
Entry<qint64> wholeNumber(QStringView text);
// Trimmed, every comma read as a point, then plain decimal digits with an
// optional sign ("12,50" is 12.5). No grouping, symbols or exponent.
Entry<Decimal> amount(QStringView text);
// Trimmed and upper-cased, then one of the common ISO 4217 codes.
Entry<QString> currencyCode(QStringView text);

} // namespace sleevebox::FieldText
