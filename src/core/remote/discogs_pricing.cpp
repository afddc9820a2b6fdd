/*
 * Derives one price range from two optional reply bodies. Each body is parsed into a tree and its
 * price objects are reduced to a currency and an amount; whatever does not fit is dropped, so bad
 * input shows up as missing prices and not as an error. One currency is then chosen and amounts in
 * others are left out, since nothing here converts between currencies.
 */
#include "core/remote/discogs_pricing.h"

#include "core/remote/remote_decoding.h"
#include "core/values/json_tree.h"

#include <algorithm>

namespace sleevebox::DiscogsPricing {

namespace {

struct Money {
    QString currency;
    Decimal value;
};

// The root object of a body, or nothing when the body is missing or no object.
std::optional<JsonTree> objectTree(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    auto tree = parseReplyTree(*data);
    if (!tree || tree.value().type(0) != JsonTree::Type::object)
        return std::nullopt;
    return std::move(tree).value();
}

// {"currency": text, "value": number}; other keys are ignored.
std::optional<Money> money(const JsonTree &tree, std::optional<JsonTree::Index> node)
{
    if (!node || tree.type(*node) != JsonTree::Type::object)
        return std::nullopt;
    const auto currency = tree.findMember(*node, QStringLiteral("currency"));
    const auto value = tree.findMember(*node, QStringLiteral("value"));
    if (!currency || !value || tree.type(*currency) != JsonTree::Type::string
        || tree.type(*value) != JsonTree::Type::number)
        return std::nullopt;
    const auto amount = Decimal::fromJsonNumber(tree.numberText(*value));
    // NaN has no place in an order, and the amounts are later sorted and compared.
    if (!amount || amount->isNaN())
        return std::nullopt;
    return Money { tree.string(*currency), *amount };
}

// Needs ascending input: 10, 20, 40 gives 20, and 10, 20, 30, 40 gives (20 + 30) / 2 = 25.
std::optional<Decimal> median(const QList<Decimal> &sorted)
{
    const qsizetype count = sorted.size();
    if (count == 0)
        return std::nullopt;
    if (count % 2 == 1)
        return sorted[count / 2];
    return (sorted[count / 2 - 1] + sorted[count / 2]) / Decimal(2);
}

} // namespace

PriceRange priceRange(const std::optional<QByteArray> &statisticsData, const std::optional<QByteArray> &suggestionsData,
    const QString &fallbackCurrency)
{
    std::optional<Money> lowest;
    if (const auto tree = objectTree(statisticsData))
        lowest = money(*tree, tree->findMember(0, QStringLiteral("lowest_price")));

    QList<Money> suggestions;
    if (const auto tree = objectTree(suggestionsData)) {
        for (quint32 i = 0; i < tree->childCount(0); ++i) {
            if (const auto suggestion = money(*tree, tree->memberValue(0, i)))
                suggestions.append(*suggestion);
        }
    }

    // The lowest price decides the currency, then the first suggestion, then the fallback. With a
    // lowest price of 12 EUR and suggestions of 10 EUR, 30 EUR and 25 USD, the USD one is dropped
    // and the range is low 10, median 20, high 30.
    QString currency = fallbackCurrency;
    if (lowest)
        currency = lowest->currency;
    else if (!suggestions.isEmpty())
        currency = suggestions.first().currency;

    QList<Decimal> amounts;
    for (const Money &suggestion : suggestions) {
        if (suggestion.currency == currency)
            amounts.append(suggestion.value);
    }
    std::sort(amounts.begin(), amounts.end());
    // The lowest price joins this copy alone, so it can pull the low down without touching median
    // or high.
    QList<Decimal> all = amounts;
    if (lowest && lowest->currency == currency)
        all.append(lowest->value);

    PriceRange range;
    range.currency = currency;
    // Without an amount the range carries the currency but no source.
    if (all.isEmpty())
        return range;
    range.low = *std::min_element(all.begin(), all.end());
    range.median = median(amounts);
    if (!amounts.isEmpty())
        range.high = amounts.last();
    range.source = LookupSource::discogs;
    return range;
}

} // namespace sleevebox::DiscogsPricing
