/*
 * Walks a list of records once, counting three media formats and adding up the values held in one
 * chosen currency.
 */
#include "core/query/collection_summary.h"

#include "core/model/record_item.h"
#include "core/values/currency_codes.h"
#include "core/values/text.h"

namespace sleevebox {

std::optional<QString> CollectionSummary::currencyCode(const QString &text)
{
    QString code = Text::uppercased(Text::trimmed(text));
    if (!CurrencyCodes::isCommon(code))
        return std::nullopt;
    return code;
}

CollectionSummary::CollectionSummary(const QList<RecordItem> &records, const QString &currency)
    : itemCount(records.size())
    , currency(currencyCode(currency).value_or(currency))
{
    for (const RecordItem &record : records) {
        switch (record.format()) {
        case MediaFormat::vinyl:
            ++vinylCount;
            break;
        case MediaFormat::cd:
            ++cdCount;
            break;
        case MediaFormat::cassette:
            ++cassetteCount;
            break;
        // Other formats count only towards itemCount, so the three counters can add up to less.
        default:
            break;
        }

        const PriceRange &value = record.value();
        // An unknown code gives an empty optional, which equals no string, so a summary asked for
        // in an unknown currency keeps a total of 0. this-> selects the normalised member over the
        // parameter of the same name.
        if (currencyCode(value.currency) != this->currency)
            continue;
        const std::optional<Decimal> amount = value.bestValue();
        if (!amount || amount->isNaN() || amount->isNegative())
            continue;
        estimatedValue += *amount;
    }
}

} // namespace sleevebox
