/*
 * Holds one day's euro rates, checks them, converts amounts by way of the euro and stores the
 * table as JSON. The rules are checked in make: the feed parser ends in it, while a decoded table
 * reaches it only when the caller asks for validation. Conversion and the age test read the table
 * without changing it.
 */
#include "core/currency/exchange_rates.h"

#include "core/query/collection_summary.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

namespace sleevebox {

namespace {

// 1999-01-01T00:00:00Z, the euro's first day: no reference day lies before it.
const Timestamp kEuroStart = Timestamp::fromUnixSeconds(915'148'800);

// Both bounds are exclusive: 0 and 1,000,000,000 are refused, 999,999,999 passes.
bool acceptableRate(const Decimal &rate)
{
    static const Decimal limit(1'000'000'000);
    return !rate.isNaN() && rate > Decimal() && rate < limit;
}

} // namespace

ExchangeRates::Checked ExchangeRates::make(Timestamp date, Timestamp fetchedAt, Rates perEuro)
{
    // Written as negated conditions, so a time for which no comparison holds is refused too.
    if (!(date <= fetchedAt) || !(date > kEuroStart))
        return ExchangeRateError::invalidRates;
    const auto euro = perEuro.constFind(QStringLiteral("EUR"));
    if (euro == perEuro.cend() || !(*euro == Decimal(1)))
        return ExchangeRateError::invalidRates;
    // The euro is known to be present by now, so two entries mean at least one other currency.
    if (perEuro.size() < 2 || perEuro.size() > maximumEntries)
        return ExchangeRateError::invalidRates;
    for (auto it = perEuro.cbegin(); it != perEuro.cend(); ++it) {
        // Comparing the normalised code with the key refuses unknown codes and other spellings
        // alike. The conversion relies on this, because it looks rates up by normalised code.
        if (CollectionSummary::currencyCode(it.key()) != it.key() || !acceptableRate(it.value()))
            return ExchangeRateError::invalidRates;
    }
    ExchangeRates rates;
    rates.m_date = date;
    rates.m_fetchedAt = fetchedAt;
    rates.m_perEuro = std::move(perEuro);
    return rates;
}

ExchangeRates::Checked ExchangeRates::validated() const
{
    return make(m_date, m_fetchedAt, m_perEuro);
}

std::optional<Decimal> ExchangeRates::convert(const Decimal &amount, const QString &from, const QString &to) const
{
    if (amount.isNaN())
        return std::nullopt;
    const std::optional<QString> source = CollectionSummary::currencyCode(from);
    const std::optional<QString> target = CollectionSummary::currencyCode(to);
    if (!source || !target)
        return std::nullopt;
    if (*source == *target)
        return amount;
    const auto sourceRate = m_perEuro.constFind(*source);
    const auto targetRate = m_perEuro.constFind(*target);
    if (sourceRate == m_perEuro.cend() || targetRate == m_perEuro.cend())
        return std::nullopt;
    // A decoded table can get here without validation, so the divisor is checked again before the
    // division.
    if (!(*sourceRate > Decimal()))
        return std::nullopt;
    // Two operations in this order, each rounded to 38 digits, so every
    // display of the same amount gives the same digits.
    const Decimal euros = amount / *sourceRate;
    if (euros.isNaN())
        return std::nullopt;
    // With rates of 8 for the source and 7 for the target, 100 becomes 12.5 euros and then 87.5.
    const Decimal result = euros * *targetRate;
    if (result.isNaN())
        return std::nullopt;
    return result;
}

bool ExchangeRates::isStale(Timestamp now) const
{
    // Exactly 345,600 seconds is not yet old: rates for a Monday become old just after 00:00 UTC
    // on Friday.
    return m_date > now || now.secondsSince(m_date) > staleAfterSeconds;
}

void ExchangeRates::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("date");
    writer.writeDouble(m_date.secondsSinceReferenceDate());
    writer.key("fetchedAt");
    writer.writeDouble(m_fetchedAt.secondsSinceReferenceDate());
    writer.key("perEuro");
    writer.beginObject();
    // QMap iterates in key order, so the codes are written sorted.
    for (auto it = m_perEuro.cbegin(); it != m_perEuro.cend(); ++it) {
        writer.key(it.key());
        writer.writeDecimal(it.value());
    }
    writer.endObject();
    writer.endObject();
}

ExchangeRates ExchangeRates::decode(const JsonObjectReader &reader)
{
    ExchangeRates rates;
    rates.m_date = Timestamp(reader.at("date", QStringLiteral("Double")).toDouble());
    rates.m_fetchedAt = Timestamp(reader.at("fetchedAt", QStringLiteral("Double")).toDouble());
    const JsonObjectReader perEuro = reader.object("perEuro");
    // Bounded by the file's size limit; a later key of the same name wins.
    for (qsizetype i = 0; i < perEuro.size(); ++i)
        rates.m_perEuro.insert(perEuro.keyAt(i), perEuro.valueAt(i).toDecimal());
    return rates;
}

QByteArray ExchangeRates::toJson() const
{
    JsonWriter writer;
    encode(writer);
    return writer.takeBytes();
}

CodingResult<ExchangeRates> ExchangeRates::fromJson(const QByteArray &bytes)
{
    return decodeJsonWith(bytes, [](const JsonValueReader &root) { return decode(root.toObject()); });
}

} // namespace sleevebox
