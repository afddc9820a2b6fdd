#pragma once

#include "core/base/result.h"
#include "core/library/mobile_mutation_error.h"
#include "core/model/media_format.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;

// The five everyday fields of a copy that the phone may change.
struct MobileCopyFields {
    static constexpr qsizetype maximumLocationBytes = 2000;
    static constexpr qsizetype maximumNotesBytes = 16000;
    static constexpr qsizetype maximumTags = 100;
    static constexpr qsizetype maximumTagBytes = 256;
    // The compact JSON of the whole value, which bounds the combination.
    static constexpr qsizetype maximumEncodedBytes = 20000;

    MediaCondition condition = MediaCondition::unknown;
    MediaCondition sleeveCondition = MediaCondition::unknown;
    QString location;
    QStringList tags;
    QString notes;

    MobileCopyFields() = default;
    explicit MobileCopyFields(const RecordItem &record);

    // invalid when a field (counted in UTF-8 bytes) or the compact JSON is over its limit.
    std::optional<MobileMutationError> validate() const;

    void encode(JsonWriter &writer) const;
    // Presence and types only; validate() checks the limits.
    static MobileCopyFields decode(const JsonObjectReader &reader);

    // Texts compare canonically equivalent; tags element by element.
    friend bool operator==(const MobileCopyFields &a, const MobileCopyFields &b);
};

// One phone edit of a copy: the new fields with the fields and the edition
// fingerprint the phone started from, so it can be merged field by field with
// changes made elsewhere meanwhile, or refused.
struct MobileCopyEdit {
    QUuid recordID;
    QString expected; // the copy's edition fingerprint when the edit began
    MobileCopyFields base;
    MobileCopyFields values;

    // An edit of the copy as it is now; nothing when its fingerprint cannot be computed.
    static std::optional<MobileCopyEdit> of(const RecordItem &record, const MobileCopyFields &values);

    std::optional<MobileMutationError> validate() const;

    // The copy with the edit applied, each field three-way: a field the phone
    // left alone keeps the copy's value; one it changed takes the new value
    // when the copy still holds the base or already the new value, else
    // changed. Changed tags are normalised. Other fields, the update time
    // included, stay as they are.
    Result<RecordItem, MobileMutationError> applying(const RecordItem &record) const;

    void encode(JsonWriter &writer) const;
    static MobileCopyEdit decode(const JsonObjectReader &reader);

    friend bool operator==(const MobileCopyEdit &, const MobileCopyEdit &) = default;
};

} // namespace sleevebox
