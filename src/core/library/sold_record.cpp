/*
 * Validates sales, builds their search text, turns a sold copy back into a collection copy, totals
 * proceeds and reads and writes sales as JSON. Both validators run firstError's ordered checks and
 * differ only in whether they pass it a time zone. Decoding runs no validation, so a caller that
 * needs a valid sale must call a validator afterwards.
 */
#include "core/library/sold_record.h"

#include "core/library/calendar_day.h"
#include "core/model/text_equality.h"
#include "core/values/currency_codes.h"
#include "core/values/tag_normalizer.h"

#include <QMap>

namespace sleevebox {

namespace {

// Zero passes, as a default Decimal is the bound: 0 is accepted, -0.01 is not. NaN has its own
// test so the result does not hang on how it compares.
bool isNegativeOrNaN(const Decimal &amount)
{
    return amount.isNaN() || amount < Decimal();
}

// The checks in order; without a zone the day order is left out.
std::optional<QString> firstError(const SoldRecord &sale, const QTimeZone *zone)
{
    if (!CurrencyCodes::isCommon(sale.currency))
        return QStringLiteral("Choose a valid currency.");
    if (isNegativeOrNaN(sale.price))
        return QStringLiteral("Enter a sale price of zero or more.");
    if (isNegativeOrNaN(sale.fees))
        return QStringLiteral("Enter fees of zero or more.");
    // A copy sold without a listing has passed once the money checks are done.
    if (const auto &listing = sale.record.saleListing()) {
        // Whole days are compared, so a copy listed at 18:00 and sold at 09:00 the same day
        // passes.
        if (zone && CalendarDay::isEarlierDay(sale.soldAt, listing->listedAt, *zone))
            return QStringLiteral("The sale date cannot precede the listing date.");
        if (!CurrencyCodes::isCommon(listing->currency))
            return QStringLiteral("Choose a valid currency.");
        if (listing->askingPrice && isNegativeOrNaN(*listing->askingPrice))
            return QStringLiteral("Enter an asking price of zero or more.");
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> SoldRecord::validationError(const QTimeZone &zone) const
{
    return firstError(*this, &zone);
}

std::optional<QString> SoldRecord::storedValidationError() const
{
    return firstError(*this, nullptr);
}

QString SoldRecord::searchableText() const
{
    // The spaces keep the end of one part and the start of the next from joining into a word that
    // neither holds.
    return record.searchableText() + u' ' + channel + u' ' + notes;
}

RecordItem SoldRecord::returnedCopy(Timestamp now) const
{
    RecordItem copy = record;
    copy.setSaleListing(std::nullopt);
    // Both sides are compared as normalized keys, so each tag whose key equals this one is
    // dropped; the other tags keep their order.
    const QString forSaleKey = TagNormalizer::key(QStringLiteral("For Sale"));
    QStringList tags;
    for (const QString &tag : record.tags()) {
        if (TagNormalizer::key(tag) != forSaleKey)
            tags.append(tag);
    }
    copy.setTags(tags);
    copy.setUpdatedAt(now);
    return copy;
}

QList<SoldRecord::NetTotal> SoldRecord::netTotals(const QList<SoldRecord> &sales)
{
    // QMap orders by QString's code unit order; the codes are plain ASCII.
    QMap<QString, Decimal> totals;
    // The first sale of a currency starts from a default Decimal. Sales of 20 with fees 3 and 5
    // with fees 7 add 17 and -2, giving 15.
    for (const SoldRecord &sale : sales)
        totals[sale.currency] += sale.netProceeds();
    QList<NetTotal> result;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        result.append({ it.key(), it.value() });
    return result;
}

void SoldRecord::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("record", record);
    writer.field("price", price);
    writer.field("fees", fees);
    writer.field("currency", currency);
    writer.field("soldAt", soldAt);
    writer.field("channel", channel);
    writer.field("notes", notes);
    writer.endObject();
}

SoldRecord SoldRecord::decode(const JsonObjectReader &reader)
{
    // The keys must stay the ones encode() writes, and each is required.
    SoldRecord sale;
    sale.record = reader.required<RecordItem>("record");
    sale.price = reader.required<Decimal>("price");
    sale.fees = reader.required<Decimal>("fees");
    sale.currency = reader.required<QString>("currency");
    sale.soldAt = reader.required<Timestamp>("soldAt");
    sale.channel = reader.required<QString>("channel");
    sale.notes = reader.required<QString>("notes");
    return sale;
}

bool operator==(const SoldRecord &a, const SoldRecord &b)
{
    return a.record == b.record && a.price == b.price && a.fees == b.fees && TextEquality::equal(a.currency, b.currency)
        && a.soldAt == b.soldAt && TextEquality::equal(a.channel, b.channel) && TextEquality::equal(a.notes, b.notes);
}

} // namespace sleevebox
