/*
 * Sums the per-currency entries of the insights into one paid total and one value total in the
 * requested currency. The constructor passes each side of an entry to addSide separately, so an
 * entry's paid amount may count while its value is excluded.
 */
#include "core/currency/converted_collection_totals.h"

#include "core/currency/exchange_rates.h"
#include "core/query/collection_insights.h"

namespace sleevebox {

namespace {

// Adds one side of an entry, or counts it as excluded.
void addSide(const Decimal &amount, qsizetype count, const QString &from, const QString &to,
    const std::optional<ExchangeRates> &rates, Decimal &sum, qsizetype &included, qsizetype &excluded)
{
    std::optional<Decimal> converted;
    if (from == to)
        converted = amount;
    else if (rates)
        converted = rates->convert(amount, from, to);
    if (converted) {
        // The new sum is tested before it is stored, so one unusable entry cannot spoil the total.
        // With a sum of 100 and a failing entry of 3 copies, the sum stays 100 and excluded grows
        // by 3.
        const Decimal next = sum + *converted;
        if (!next.isNaN()) {
            sum = next;
            included += count;
            return;
        }
    }
    excluded += count;
}

} // namespace

ConvertedCollectionTotals::ConvertedCollectionTotals(
    const CollectionInsights &insights, const QString &currency, const std::optional<ExchangeRates> &rates)
    : currency(currency)
    , excludedPaidCount(insights.invalidPaidCount)
    , excludedValueCount(insights.invalidValueCount)
{
    for (const InsightCurrency &entry : insights.currencies) {
        addSide(entry.paid, entry.paidCount, entry.currency, currency, rates, paid, paidCount, excludedPaidCount);
        addSide(entry.value, entry.valueCount, entry.currency, currency, rates, value, valueCount, excludedValueCount);
    }
}

} // namespace sleevebox
