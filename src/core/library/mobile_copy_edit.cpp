/*
 * Carries a phone's edit of a copy and merges it into the copy as it stands now. of() records the
 * current fields as base, beside the new values and the edition fingerprint; encode() and decode()
 * take that through JSON; applying() checks limits, identity and fingerprint and then merges field
 * by field. decode() tests no limits, so a decoded edit may be oversized until validate() has
 * passed, which applying() runs itself. The merge works on a duplicate, so a refused edit leaves
 * the given copy as it was.
 */
#include "core/library/mobile_copy_edit.h"

#include "core/library/mobile_mutation_kind.h"
#include "core/model/edition_fingerprint.h"
#include "core/model/record_item.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

// Counts the bytes without converting: "é" is 2, "€" is 3, and a surrogate pair is 4 for its two
// units.
qsizetype utf8Bytes(const QString &text)
{
    // Unpaired surrogates count as the three bytes of U+FFFD, as they are written.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// Order counts: "jazz, mono" differs from "mono, jazz". The sizes are compared first because this
// form of std::equal reads as many elements of b as a has.
bool sameTags(const QStringList &a, const QStringList &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), Text::equalNormalized);
}

} // namespace

MobileCopyFields::MobileCopyFields(const RecordItem &record)
    : condition(record.condition())
    , sleeveCondition(record.sleeveCondition())
    , location(record.location())
    , tags(record.tags())
    , notes(record.notes())
{ }

std::optional<MobileMutationError> MobileCopyFields::validate() const
{
    // The limits are inclusive: a location of 2000 bytes passes and one of 2001 does not. Fields
    // that pass one by one can still be too large together, which the encoded size settles below.
    if (utf8Bytes(location) > maximumLocationBytes || utf8Bytes(notes) > maximumNotesBytes || tags.size() > maximumTags
        || std::any_of(tags.begin(), tags.end(), [](const QString &tag) { return utf8Bytes(tag) > maximumTagBytes; }))
        return MobileMutationError::invalid;
    // No UTF-16 unit takes more than six bytes in JSON ("\u001f"), so most
    // values are known to fit without writing them.
    qsizetype units = location.size() + notes.size();
    for (const QString &tag : tags)
        units += tag.size() + 3;
    // The 3 units a tag stand for its quotes and comma, the 128 for the parts not counted. At 1000
    // units the bound is 6128 and nothing is written; from 3313 units on it exceeds 20000 and the
    // real JSON is measured.
    if (128 + 6 * units <= maximumEncodedBytes)
        return std::nullopt;
    JsonWriter compact(JsonWriter::KeyOrder::asWritten);
    encode(compact);
    if (compact.error() || compact.bytes().size() > maximumEncodedBytes)
        return MobileMutationError::invalid;
    return std::nullopt;
}

// Under KeyOrder::asWritten the keys come out in the order of these calls.
void MobileCopyFields::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("condition", toString(condition));
    writer.field("sleeveCondition", toString(sleeveCondition));
    writer.field("location", location);
    writer.field("tags", tags);
    writer.field("notes", notes);
    writer.endObject();
}

MobileCopyFields MobileCopyFields::decode(const JsonObjectReader &reader)
{
    MobileCopyFields fields;
    fields.condition = reader.requiredEnum("condition", mediaConditionFromString);
    fields.sleeveCondition = reader.requiredEnum("sleeveCondition", mediaConditionFromString);
    fields.location = reader.required<QString>("location");
    fields.tags = reader.required<QList<QString>>("tags");
    fields.notes = reader.required<QString>("notes");
    return fields;
}

bool operator==(const MobileCopyFields &a, const MobileCopyFields &b)
{
    return a.condition == b.condition && a.sleeveCondition == b.sleeveCondition
        && Text::equalNormalized(a.location, b.location) && sameTags(a.tags, b.tags)
        && Text::equalNormalized(a.notes, b.notes);
}

std::optional<MobileCopyEdit> MobileCopyEdit::of(const RecordItem &record, const MobileCopyFields &values)
{
    const auto expected = MobileMutationDigests::editionFingerprint(record);
    if (!expected)
        return std::nullopt;
    // base and values have the same type, so swapping them here would compile and reverse the
    // edit. The values are not checked at this point.
    return MobileCopyEdit { record.id(), *expected, MobileCopyFields(record), values };
}

std::optional<MobileMutationError> MobileCopyEdit::validate() const
{
    // This tests the form of the hash; whether it matches the copy is settled in applying().
    if (!isValidMutationHash(expected))
        return MobileMutationError::invalid;
    if (auto error = base.validate())
        return error;
    return values.validate();
}

Result<RecordItem, MobileMutationError> MobileCopyEdit::applying(const RecordItem &record) const
{
    // The order decides which error is reported: a malformed edit is invalid before the copy is
    // looked at, and another copy's id is missing before fingerprints are compared.
    if (auto error = validate())
        return *error;
    if (record.id() != recordID)
        return MobileMutationError::missing;
    const auto current = MobileMutationDigests::editionFingerprint(record);
    // A copy whose fingerprint cannot be computed is refused as changed too, since no match can be
    // shown.
    if (!current || *current != expected)
        return MobileMutationError::changed;

    RecordItem result = record;
    bool conflict = false;
    // Three-way: unchanged by the phone keeps the copy's value; changed needs
    // the copy to hold the base or already the new value.
    const auto merge = [&conflict](const auto &baseValue, const auto &newValue, const auto &currentValue,
                           const auto &same, const auto &set) {
        if (same(baseValue, newValue))
            return;
        // With base "Shelf A" and new value "Shelf B", a copy at "Shelf A" or "Shelf B" ends at
        // "Shelf B", while one at "Shelf C" is a conflict.
        if (!same(currentValue, baseValue) && !same(currentValue, newValue)) {
            conflict = true;
            return;
        }
        set(newValue);
    };
    const auto equalCondition = [](MediaCondition a, MediaCondition b) { return a == b; };
    merge(base.condition, values.condition, record.condition(), equalCondition,
        [&](MediaCondition value) { result.setCondition(value); });
    merge(base.sleeveCondition, values.sleeveCondition, record.sleeveCondition(), equalCondition,
        [&](MediaCondition value) { result.setSleeveCondition(value); });
    merge(base.location, values.location, record.location(), Text::equalNormalized,
        [&](const QString &value) { result.setLocation(value); });
    // The comparison takes the tags as the phone sent them; they are normalised just before they
    // are stored.
    merge(base.tags, values.tags, record.tags(), sameTags,
        [&](const QStringList &value) { result.setTags(TagNormalizer::normalized(value)); });
    merge(base.notes, values.notes, record.notes(), Text::equalNormalized,
        [&](const QString &value) { result.setNotes(value); });
    // One conflicting field refuses the whole edit. Fields merged before it were set in result
    // alone, which is dropped here.
    if (conflict)
        return MobileMutationError::changed;
    return result;
}

void MobileCopyEdit::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("recordID", recordID);
    writer.field("expected", expected);
    writer.field("base", base);
    writer.field("values", values);
    writer.endObject();
}

MobileCopyEdit MobileCopyEdit::decode(const JsonObjectReader &reader)
{
    MobileCopyEdit edit;
    edit.recordID = reader.required<QUuid>("recordID");
    edit.expected = reader.required<QString>("expected");
    edit.base = reader.required<MobileCopyFields>("base");
    edit.values = reader.required<MobileCopyFields>("values");
    return edit;
}

} // namespace sleevebox
