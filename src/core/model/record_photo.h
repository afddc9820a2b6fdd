#pragma once

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace sleevebox {

// What a photo of a copy shows. The text is both the stored form and the label.
enum class RecordPhotoCategory {
    front,
    back,
    label,
    matrix,
    damage,
    other,
};

QString toString(RecordPhotoCategory category);
// Exactly one of the six texts (case and spaces included), else nothing.
std::optional<RecordPhotoCategory> recordPhotoCategoryFromString(QStringView text);

// In the order the groups are shown to the user.
inline constexpr std::array<RecordPhotoCategory, 6> allRecordPhotoCategories = {
    RecordPhotoCategory::front,  RecordPhotoCategory::back,   RecordPhotoCategory::label,
    RecordPhotoCategory::matrix, RecordPhotoCategory::damage, RecordPhotoCategory::other,
};

// One extra photo of a copy: the encoded image with its category, caption and date.
// The image bytes are never inspected here.
struct RecordPhoto {
    // 12 MiB: larger images are refused, never shrunk silently.
    static constexpr qsizetype maximumImageBytes = 12'582'912;
    static constexpr qsizetype maximumCaptionCharacters = 2000;

    QUuid id;
    RecordPhotoCategory category = RecordPhotoCategory::other;
    QString caption;
    Timestamp addedAt;
    QByteArray data;

    RecordPhoto() = default;
    RecordPhoto(const QUuid &id, RecordPhotoCategory category, QString caption, Timestamp addedAt, QByteArray data)
        : id(id), category(category), caption(std::move(caption)), addedAt(addedAt), data(std::move(data))
    {
    }

    // Checks a photo list before it is stored: unique ids, then per photo 1 to
    // 12,582,912 bytes of data, a caption of at most 2000 user-perceived
    // characters and a finite date. Throws a corrupt-data CodingError.
    static void validate(const QList<RecordPhoto> &photos);

    // Keys "id", "category", "caption", "addedAt", "data" (bytes through the
    // writer's binary hook: a blob reference in the library file, else base64).
    void encode(JsonWriter &writer) const;
    // All five keys are required.
    static RecordPhoto decode(const JsonObjectReader &reader);

    bool operator==(const RecordPhoto &other) const;
    bool operator!=(const RecordPhoto &other) const { return !(*this == other); }
};

} // namespace sleevebox
