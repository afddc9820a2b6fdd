/*
 * Holds the state of a record form and writes it back to a record. The constructor turns numbers,
 * amounts and tags into text and keeps a copy of the record for the other fields. The method
 * applying reads both and lays them over a target, so whatever it does not write keeps the
 * target's value; the first invalid field ends it with a message, and neither draft nor target is
 * changed. The same conversion lets hasCurrentBaseline tell whether a stored record still matches
 * the one the form started from.
 */
#include "core/editing/record_edit_draft.h"

#include "core/editing/field_text.h"
#include "core/values/currency_codes.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using Invalid = RecordEditDraft::InvalidField;

// The constructor and the test for edited tags in applying must use the same separator, or
// untouched tags would look changed.
const QString tagSeparator = u", "_s;

// The form accepts positive whole numbers only; a blank entry is none.
Result<std::optional<qint64>, Invalid> positiveInteger(const QString &text, const QString &name)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return std::optional<qint64>();
    const auto number = Text::parseInt64(trimmed);
    if (!number || *number <= 0)
        return Invalid { name + u" must be a positive whole number or blank."_s };
    return std::optional<qint64>(*number);
}

// Digits, optionally one point or comma and more digits: no sign, grouping,
// symbol or exponent, so "1.234,50" cannot be read two ways.
bool isPlainAmount(QStringView text)
{
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i > start;
    };
    if (!digits())
        return false;
    if (i == text.size())
        return true;
    if (text[i] != u'.' && text[i] != u',')
        return false;
    ++i;
    // "12,50" stops at the comma and then runs to the end, so it passes. "12." has no digits after
    // the point, and "1.234,50" stops at its comma with text left over; both fail.
    return digits() && i == text.size();
}

Result<std::optional<Decimal>, Invalid> nonNegativeAmount(const QString &text, const QString &name)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return std::optional<Decimal>();
    const Invalid invalid { name + u" must be zero or more, or blank."_s };
    // The form is checked before the comma is replaced, which keeps out signs and second
    // separators whatever the decimal parser accepts.
    if (!isPlainAmount(trimmed))
        return invalid;
    QString pointed = trimmed.toString();
    pointed.replace(u',', u'.');
    const auto number = Decimal::fromString(pointed);
    if (!number || number->isNaN() || number->isNegative())
        return invalid;
    return std::optional<Decimal>(*number);
}

QString effectiveCurrency(const RecordItem &record)
{
    return record.effectivePurchaseCurrency();
}

} // namespace

RecordEditDraft::RecordEditDraft(const RecordItem &source)
    : record(source)
    , year(FieldText::integerText(source.releaseYear()))
    , count(FieldText::integerText(source.recordCount()))
    , paid(FieldText::amountText(source.purchasePrice()))
    , low(FieldText::amountText(source.value().low))
    , median(FieldText::amountText(source.value().median))
    , high(FieldText::amountText(source.value().high))
    , tags(source.tags().join(tagSeparator))
{
    // The draft holds the effective currency even where the source stores none, so the form has
    // one to show. The method applying turns it back to none if it was left alone.
    record.setPurchaseCurrency(source.effectivePurchaseCurrency());
}

Result<RecordItem, RecordEditDraft::InvalidField> RecordEditDraft::applying(const RecordItem &target) const
{
    if (Text::isBlank(record.title()))
        return Invalid { u"Enter a title."_s };
    if (!CurrencyCodes::isCommon(effectiveCurrency(record)) || !CurrencyCodes::isCommon(record.value().currency))
        return Invalid { u"Choose valid currencies."_s };

    RecordItem result = target;
    result.setArtist(record.artist());
    // The sort name belongs to the old artist name, so a new name drops it. The override is a
    // field of the draft and is written in either case.
    if (record.artist() != target.artist())
        result.setArtistSortName(std::nullopt);
    result.setArtistSortNameOverride(record.artistSortNameOverride());
    result.setTitle(record.title());
    result.setFormat(record.format());
    result.setBarcodeNormalized(record.barcodeNormalized());
    result.setLabel(record.label());
    result.setCatalogNumber(record.catalogNumber());
    result.setCountry(record.country());

    const auto releaseYear = positiveInteger(year, u"Edition year"_s);
    if (!releaseYear)
        return releaseYear.error();
    result.setReleaseYear(*releaseYear);
    const auto recordCount = positiveInteger(count, u"Record count"_s);
    if (!recordCount)
        return recordCount.error();
    result.setRecordCount(*recordCount);

    result.setCondition(record.condition());
    result.setSleeveCondition(record.sleeveCondition());
    result.setStorageStatus(record.storageStatus());
    result.setLocation(record.location());

    const auto price = nonNegativeAmount(paid, u"Paid"_s);
    if (!price)
        return price.error();
    result.setPurchasePrice(*price);

    // Say the target stores no purchase currency and its effective one is DKK, so the draft holds
    // DKK. With both currencies untouched the result still stores none; once the value's currency
    // is changed, DKK is stored explicitly.
    if (!record.purchaseCurrency()) {
        result.setPurchaseCurrency(std::nullopt);
    } else if (*record.purchaseCurrency() == target.effectivePurchaseCurrency()
        && record.value().currency == target.value().currency) {
        // An untouched currency must not turn the derived default into a stored one.
        result.setPurchaseCurrency(target.purchaseCurrency());
    } else {
        result.setPurchaseCurrency(record.purchaseCurrency());
    }

    result.setMatrixRunout(record.matrixRunout());
    result.setEditionNotes(record.editionNotes());
    result.setVinylColor(record.vinylColor());
    result.setNotes(record.notes());

    // Tags are parsed again only if their text was edited. Otherwise the target's list stays as it
    // is, and a tag that itself contains a comma is not split in two. In edited text a line break
    // separates tags just as a comma does.
    if (tags != target.tags().join(tagSeparator)) {
        QString separated = tags;
        separated.replace(u'\n', u',');
        result.setTags(TagNormalizer::normalized(separated.split(u',')));
    }

    // Starts from the target's value, so parts of it that the form does not show are kept.
    PriceRange value = target.value();
    value.currency = record.value().currency;
    const auto lowValue = nonNegativeAmount(low, u"Low value"_s);
    if (!lowValue)
        return lowValue.error();
    value.low = *lowValue;
    const auto medianValue = nonNegativeAmount(median, u"Median value"_s);
    if (!medianValue)
        return medianValue.error();
    value.median = *medianValue;
    const auto highValue = nonNegativeAmount(high, u"High value"_s);
    if (!highValue)
        return highValue.error();
    value.high = *highValue;
    // Saving without a change to the currency or the three amounts must not mark the value as
    // manually edited.
    if (!(value == target.value()))
        value.markAsManuallyEdited();
    result.setValue(value);
    return result;
}

bool RecordEditDraft::hasCurrentBaseline(const RecordItem &original, const std::optional<RecordItem> &current)
{
    if (!current)
        return false;
    // Tags are compared as lists, because their joined text can hide a difference: one tag "a, b"
    // and two tags "a" and "b" give the same text.
    if (current->id() != original.id() || current->tags() != original.tags())
        return false;
    // Both drafts are applied to the same original, so only fields the form writes can differ. A
    // newer update time alone, for example, does not make the baseline stale.
    const auto fromOriginal = RecordEditDraft(original).applying(original);
    if (fromOriginal) {
        const auto fromCurrent = RecordEditDraft(*current).applying(original);
        if (fromCurrent)
            return *fromOriginal == *fromCurrent;
    }
    // If either record cannot pass through the form, for example because its title is blank, the
    // whole records must be equal instead.
    return original == *current;
}

bool operator==(const RecordEditDraft &a, const RecordEditDraft &b)
{
    // The short texts come first, so a difference there settles the answer before the whole record
    // is compared.
    return a.year == b.year && a.count == b.count && a.paid == b.paid && a.low == b.low && a.median == b.median
        && a.high == b.high && a.tags == b.tags && a.record == b.record;
}

} // namespace sleevebox
