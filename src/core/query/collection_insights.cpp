/*
 * Works out a collection's figures in one pass over its copies: distinct artists, copies per
 * format and location, sums paid and valued per currency, and the newest copies. Amounts are never
 * converted between currencies, and a copy without a usable amount goes to a missing or invalid
 * counter instead. Groups are gathered through hashes and sorted at the end. countsAlike compares
 * the fields these figures are drawn from, so it has to change together with the constructor.
 */
#include "core/query/collection_insights.h"

#include "core/query/collection_summary.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace sleevebox {

namespace {

// Code point order of canonically normalised texts: case-sensitive and
// independent of the locale.
bool textLess(const QString &a, const QString &b)
{
    const QString left = a.normalized(QString::NormalizationForm_C);
    const QString right = b.normalized(QString::NormalizationForm_C);
    // Comparing UTF-16 units instead would put characters above U+FFFF, stored as surrogates from
    // D800, before those from E000 to FFFF.
    const auto l = left.toUcs4();
    const auto r = right.toUcs4();
    return std::lexicographical_compare(l.cbegin(), l.cend(), r.cbegin(), r.cend());
}

// Folding runs through ICU; a library repeats its artists, locations and
// currency texts, so each distinct text is worked out once per call.
class Memo {
public:
    // The reference points into the hash, and a later call that inserts may move the entry. Use it
    // before asking for another key.
    const QString &key(const QString &text)
    {
        auto found = m_keys.constFind(text);
        if (found == m_keys.cend())
            found = m_keys.insert(text, TagNormalizer::key(text));
        return *found;
    }

    // An empty result is remembered too, so a text without a currency code is not tried again for
    // each copy. The reference has the same short life as that of key().
    const std::optional<QString> &code(const QString &text)
    {
        auto found = m_codes.constFind(text);
        if (found == m_codes.cend())
            found = m_codes.insert(text, CollectionInsights::currencyCode(text));
        return *found;
    }

private:
    QHash<QString, QString> m_keys;
    QHash<QString, std::optional<QString>> m_codes;
};

// Zero is countable: a price of 0 adds nothing to the sum but raises the count.
bool countable(const Decimal &amount)
{
    return !amount.isNaN() && !amount.isNegative();
}

bool isRecent(const PriceRange &value, Timestamp at)
{
    if (!value.checkedAt)
        return false;
    // Both ends are included. A check dated after `at` has a negative age and is not recent.
    const double age = at.secondsSince(*value.checkedAt);
    return age >= 0 && age <= CollectionInsights::recentDiscogsSeconds;
}

// Newer first; equal moments by the id's canonical text, smaller first.
bool addedBefore(const RecordItem &a, const RecordItem &b)
{
    const double left = a.createdAt().secondsSinceReferenceDate();
    const double right = b.createdAt().secondsSinceReferenceDate();
    if (left != right)
        return left > right;
    // The id settles ties, so copies added at the same moment keep one order however the list is
    // arranged.
    return Text::uuidString(a.id()) < Text::uuidString(b.id());
}

struct LocationGroup {
    QString name; // the first trimmed spelling in text order
    // Still 0 for a group that operator[] has just made, which tells the constructor that the name
    // is not set yet.
    qsizetype count = 0;
};

} // namespace

std::optional<QString> CollectionInsights::currencyCode(const QString &text)
{
    return CollectionSummary::currencyCode(text);
}

CollectionInsights::CollectionInsights(const QList<RecordItem> &records, Timestamp at)
    : copyCount(records.size())
{
    Memo memo;
    QSet<QString> artists;
    QHash<QString, LocationGroup> locationGroups;
    QHash<QString, qsizetype> currencyIndex;
    QList<InsightCurrency> entries;
    // The hash keeps positions rather than pointers, because `entries` may move its items as it
    // grows. For the same reason the returned reference holds only until the next call.
    auto entryFor = [&](const QString &code) -> InsightCurrency & {
        auto found = currencyIndex.constFind(code);
        if (found == currencyIndex.cend()) {
            found = currencyIndex.insert(code, entries.size());
            InsightCurrency entry;
            entry.currency = code;
            entries.append(entry);
        }
        return entries[*found];
    };
    // The newest few, kept sorted while the copies pass: no sort of the whole list.
    QList<RecordItem> newest;
    // One place more than the limit, as a new copy goes in before the oldest is dropped.
    newest.reserve(recentLimit + 1);

    for (const RecordItem &record : records) {
        if (!record.artist().isEmpty()) {
            const QString &key = memo.key(record.artist());
            if (!key.isEmpty())
                artists.insert(key);
        }
        ++formatCounts[record.format()];

        const QString location = Text::trimmed(record.location());
        if (location.isEmpty()) {
            ++missingLocationCount;
        } else {
            // Spellings with the same key share a group, and the smallest in text order names it.
            // If "shelf" and "Shelf" share a key, "Shelf" is shown, whichever comes first in the
            // list.
            LocationGroup &group = locationGroups[memo.key(location)];
            if (group.count == 0 || textLess(location, group.name))
                group.name = location;
            ++group.count;
        }

        // Each copy lands in exactly one of missing, invalid or a currency's paidCount, so the
        // three add up to copyCount. The value block below keeps the same rule.
        if (!record.purchasePrice()) {
            ++missingPaidCount;
        } else {
            const std::optional<QString> &code = memo.code(record.effectivePurchaseCurrency());
            if (code && countable(*record.purchasePrice())) {
                InsightCurrency &entry = entryFor(*code);
                entry.paid += *record.purchasePrice();
                ++entry.paidCount;
            } else {
                ++invalidPaidCount;
            }
        }

        const PriceRange &value = record.value();
        const std::optional<Decimal> amount = value.bestValue();
        if (!amount) {
            ++missingValueCount;
        } else {
            const std::optional<QString> &code = memo.code(value.currency);
            if (code && countable(*amount)) {
                InsightCurrency &entry = entryFor(*code);
                entry.value += *amount;
                ++entry.valueCount;
                // A value without a source is treated like a musicBrainz one and falls to the
                // default branch as unverified. The four source counts of a currency add up to its
                // valueCount.
                switch (value.source.value_or(LookupSource::musicBrainz)) {
                case LookupSource::manual:
                    ++entry.manualCount;
                    break;
                case LookupSource::discogs:
                    ++(isRecent(value, at) ? entry.recentDiscogsCount : entry.storedDiscogsCount);
                    break;
                default:
                    ++entry.unverifiedCount;
                    break;
                }
            } else {
                ++invalidValueCount;
            }
        }

        // The last entry is the oldest one kept, so a copy that does not come before it can be
        // skipped. With a limit of 3 and copies from days 9, 7 and 5, one from day 8 goes in at
        // position 1 and day 5 drops out.
        if (newest.size() < recentLimit || addedBefore(record, newest.constLast())) {
            const auto place = std::upper_bound(newest.cbegin(), newest.cend(), record, addedBefore);
            newest.insert(place - newest.cbegin(), record);
            if (newest.size() > recentLimit)
                newest.removeLast();
        }
    }

    artistCount = artists.size();
    for (const LocationGroup &group : std::as_const(locationGroups))
        locations.append(InsightLocation { group.name, group.count });
    std::sort(locations.begin(), locations.end(), [](const InsightLocation &a, const InsightLocation &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return textLess(a.name, b.name);
    });
    std::sort(entries.begin(), entries.end(),
        [](const InsightCurrency &a, const InsightCurrency &b) { return textLess(a.currency, b.currency); });
    currencies = std::move(entries);
    recentRecords = std::move(newest);
}

namespace {

// Compares the stored form, not the numeric value: mantissa 10 with exponent -1 differs from 100
// with exponent -2. Two NaNs with the same parts count as the same, which an ordinary numeric
// comparison may not give.
bool sameDigits(const std::optional<Decimal> &a, const std::optional<Decimal> &b)
{
    return a.has_value() == b.has_value()
        && (!a
            || (a->mantissa() == b->mantissa() && a->exponent() == b->exponent()
                && a->isNegative() == b->isNegative() && a->isNaN() == b->isNaN()));
}

} // namespace

// True means that swapping one copy for the other leaves the counts, sums and order unchanged for
// the same `at`; a different `at` can still move a Discogs value between recent and stored. It
// says nothing about other fields of the copies held in recentRecords.
bool CollectionInsights::countsAlike(const RecordItem &a, const RecordItem &b)
{
    const PriceRange &left = a.value();
    const PriceRange &right = b.value();
    return a.id() == b.id() && a.createdAt() == b.createdAt() && a.artist() == b.artist() && a.format() == b.format()
        && a.location() == b.location() && sameDigits(a.purchasePrice(), b.purchasePrice())
        && a.effectivePurchaseCurrency() == b.effectivePurchaseCurrency() && left.currency == right.currency
        && sameDigits(left.low, right.low) && sameDigits(left.median, right.median)
        && sameDigits(left.high, right.high) && left.source == right.source && left.checkedAt == right.checkedAt;
}

// Adds up copies, not money, so totals across different currencies are meaningful.
qsizetype CollectionInsights::paidCount() const
{
    qsizetype total = 0;
    for (const InsightCurrency &entry : currencies)
        total += entry.paidCount;
    return total;
}

qsizetype CollectionInsights::valueCount() const
{
    qsizetype total = 0;
    for (const InsightCurrency &entry : currencies)
        total += entry.valueCount;
    return total;
}

qsizetype CollectionInsights::formatCount(MediaFormat format) const
{
    // Uses find because operator[] would insert a missing format, which a const method cannot do.
    const auto found = formatCounts.find(format);
    return found == formatCounts.end() ? 0 : found->second;
}

} // namespace sleevebox
