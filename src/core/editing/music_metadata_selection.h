#pragma once

#include "core/model/music_metadata.h"
#include "core/model/record_item.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace sleevebox {

// The music-data fields a review can take over from a fetched preview.
enum class MusicMetadataField {
    tracks,
    credits,
    genres,
    styles,
    originalYear,
    labels,
    vinylSize,
    vinylSpeed,
};

inline constexpr std::array<MusicMetadataField, 8> allMusicMetadataFields = {
    MusicMetadataField::tracks,
    MusicMetadataField::credits,
    MusicMetadataField::genres,
    MusicMetadataField::styles,
    MusicMetadataField::originalYear,
    MusicMetadataField::labels,
    MusicMetadataField::vinylSize,
    MusicMetadataField::vinylSpeed,
};

// "Tracks", "Credits", ... "Vinyl speed": the raw text, also the field's title.
QString toString(MusicMetadataField field);
std::optional<MusicMetadataField> musicMetadataFieldFromString(QStringView text);

inline size_t qHash(MusicMetadataField field, size_t seed = 0) noexcept
{
    return ::qHash(int(field), seed);
}

using MusicMetadataFields = QSet<MusicMetadataField>;

namespace MusicMetadataFieldValue {

// The field has no value: an empty list, an absent value; for labels only an
// absent list (an empty one means the source said there are none).
bool isMissing(MusicMetadataField field, const MusicMetadata &music);
// One line describing the field's value in a review.
QString summary(MusicMetadataField field, const MusicMetadata &music);
// Sets the field of `target` to the value in `source`, whole.
void copy(MusicMetadataField field, const MusicMetadata &source, MusicMetadata &target);
bool differs(MusicMetadataField field, const MusicMetadata &a, const MusicMetadata &b);

} // namespace MusicMetadataFieldValue

// Which fields of a fetched preview may be taken into a copy's music data, and
// the result of taking them.
namespace MusicMetadataSelection {

// Fields the preview has, that would change the current data, and that could
// not erase data.
MusicMetadataFields availableFields(const MusicMetadata &current, const MusicMetadata &preview);
// The gaps the preview can fill; nothing for hand-edited data.
MusicMetadataFields suggestedFields(const MusicMetadata &current, const MusicMetadata &preview);

// The current data with the chosen fields of the preview, with its provenance
// decided; none when either side breaks a limit, the preview has no usable
// source or belongs to another edition, or a chosen field is not available.
std::optional<MusicMetadata> applying(const MusicMetadata &preview, const MusicMetadata &current,
    const MusicMetadataFields &fields, const RecordItem &record);

} // namespace MusicMetadataSelection

// One review of fetched music data: the copy as captured when the fetch
// started, the draft when the preview arrived, and the preview.
struct MusicMetadataReview {
    QUuid id;
    RecordItem original;
    MusicMetadata draft;
    MusicMetadata preview;
};

} // namespace sleevebox
