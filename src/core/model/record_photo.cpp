/*
 * Checks, writes, reads and compares the extra photos of a copy, and maps photo categories to
 * their stored texts and back. Encoding writes the category through toString and decoding reads it
 * through recordPhotoCategoryFromString, so changing a text affects data already saved. The limits
 * are enforced only in validate, which neither encode nor decode calls, so a caller has to run it
 * on the whole list.
 */
#include "core/model/record_photo.h"

#include "core/values/enum_text.h"
#include "core/values/text.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

[[noreturn]] void refuse(const QString &reason)
{
    throw CodingError(CodingError::Kind::dataCorrupted, QString(), reason);
}

} // namespace

QString toString(RecordPhotoCategory category)
{
    // Without a default label, compilers can warn when a new category has no text; a value outside
    // the enumerators gets the null string below.
    switch (category) {
    case RecordPhotoCategory::front: return u"Front"_s;
    case RecordPhotoCategory::back: return u"Back"_s;
    case RecordPhotoCategory::label: return u"Label"_s;
    case RecordPhotoCategory::matrix: return u"Matrix / Runout"_s;
    case RecordPhotoCategory::damage: return u"Damage"_s;
    case RecordPhotoCategory::other: return u"Other"_s;
    }
    return {};
}

std::optional<RecordPhotoCategory> recordPhotoCategoryFromString(QStringView text)
{
    return enumFromText<RecordPhotoCategory>(text, allRecordPhotoCategories);
}

void RecordPhoto::validate(const QList<RecordPhoto> &photos)
{
    // The set drops repeats, so three photos of which two share an id leave 2 ids against 3 photos
    // and are refused. A single null id passes, two do not.
    QSet<QUuid> ids;
    ids.reserve(photos.size());
    for (const RecordPhoto &photo : photos)
        ids.insert(photo.id);
    if (ids.size() != photos.size())
        refuse(u"Two photos share one id."_s);

    for (qsizetype i = 0; i < photos.size(); ++i) {
        const RecordPhoto &photo = photos.at(i);
        // Positions in messages count from 1: index 0 is reported as "Photo 1".
        const QString which = u"Photo "_s + QString::number(i + 1);
        if (photo.data.isEmpty())
            refuse(which + u" has no image data."_s);
        if (photo.data.size() > maximumImageBytes)
            refuse(which + u" is larger than 12,582,912 bytes."_s);
        // Cheap bound first: a caption never has more characters than UTF-16 units.
        if (photo.caption.size() > maximumCaptionCharacters
            && Text::characterCount(photo.caption) > maximumCaptionCharacters)
            refuse(which + u" has a caption of more than 2000 characters."_s);
        if (!photo.addedAt.isFinite())
            refuse(which + u" has an invalid date."_s);
    }
}

void RecordPhoto::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("category", toString(category));
    writer.field("caption", caption);
    writer.field("addedAt", addedAt);
    writer.field("data", data);
    writer.endObject();
}

RecordPhoto RecordPhoto::decode(const JsonObjectReader &reader)
{
    RecordPhoto photo;
    photo.id = reader.required<QUuid>("id");
    photo.category = reader.requiredEnum("category", recordPhotoCategoryFromString);
    photo.caption = reader.required<QString>("caption");
    photo.addedAt = reader.required<Timestamp>("addedAt");
    photo.data = reader.required<QByteArray>("data");
    return photo;
}

bool RecordPhoto::operator==(const RecordPhoto &other) const
{
    // The image bytes come last, so a difference in a cheaper field spares comparing megabytes.
    return id == other.id && category == other.category && Text::equalNormalized(caption, other.caption)
        && addedAt == other.addedAt && data == other.data;
}

} // namespace sleevebox
