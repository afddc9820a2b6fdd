/*
 * Turns a bulk rule and one copy into an asking price. After the rule itself is checked, the base
 * is either the fixed amount or a percentage of the copy's best value, converted first when the
 * currencies differ. The base is then rounded to the step and raised to the minimum.
 */
#include "core/sales/bulk_sale.h"

#include "core/values/currency_codes.h"

namespace sleevebox {

bool BulkSaleRule::isValid() const
{
    const Decimal zero(0);
    return CurrencyCodes::isCommon(currency) && !amount.isNaN() && !(amount < zero) && !minimum.isNaN()
        && !(minimum < zero) && (rounding == 1 || rounding == 5 || rounding == 10);
}

std::optional<Decimal> BulkSaleRule::price(const RecordItem &record, const std::optional<ExchangeRates> &rates) const
{
    if (!isValid())
        return std::nullopt;
    Decimal base;
    if (!percentage) {
        base = amount;
    } else {
        const PriceRange &range = record.value();
        // Only the chosen amount counts: a NaN median does not fall back to low.
        const std::optional<Decimal> value = range.bestValue();
        if (!value || value->isNaN() || *value < Decimal(0))
            return std::nullopt;
        Decimal converted = *value;
        if (range.currency != currency) {
            if (!rates)
                return std::nullopt;
            const std::optional<Decimal> result = rates->convert(*value, range.currency, currency);
            if (!result)
                return std::nullopt;
            converted = *result;
        }
        base = converted * (amount / Decimal(100));
    }
    if (base.isNaN())
        return std::nullopt;
    const Decimal step(rounding);
    // A base of 27.5 with step 5 gives 5.5, rounds to 6 and becomes 30. The minimum comes after
    // rounding, so it is returned as it stands even when it is no multiple of the step.
    const Decimal rounded = (base / step).rounded(0, Decimal::Rounding::halfAwayFromZero) * step;
    const Decimal result = rounded < minimum ? minimum : rounded;
    if (result.isNaN())
        return std::nullopt;
    return result;
}

} // namespace sleevebox
