/*
 * Decides which fields of a fetched preview may replace those in a copy's current music data, and
 * builds the merged result. The field functions handle one field each; availableFields combines
 * them, suggestedFields narrows its answer to gaps, and applying tests the chosen fields against
 * it again. A choice must therefore come from the same pair of current and preview data that it is
 * applied to. Only copy changes an argument; the rest return new values.
 */
#include "core/editing/music_metadata_selection.h"

#include "core/model/record_item.h"
#include "core/values/coding_error.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace sleevebox {

// The switches over the fields have no default, which lets a compiler warn about an unhandled one.
// A new field also needs an entry in allMusicMetadataFields, because the loops walk that array.
QString toString(MusicMetadataField field)
{
    switch (field) {
    case MusicMetadataField::tracks: return u"Tracks"_s;
    case MusicMetadataField::credits: return u"Credits"_s;
    case MusicMetadataField::genres: return u"Genres"_s;
    case MusicMetadataField::styles: return u"Styles"_s;
    case MusicMetadataField::originalYear: return u"Original year"_s;
    case MusicMetadataField::labels: return u"Linked labels"_s;
    case MusicMetadataField::vinylSize: return u"Vinyl size"_s;
    case MusicMetadataField::vinylSpeed: return u"Vinyl speed"_s;
    }
    return {};
}

// Searching through toString keeps the two directions in step. The match is exact, including case:
// "Original year" is found, "original year" is not.
std::optional<MusicMetadataField> musicMetadataFieldFromString(QStringView text)
{
    for (MusicMetadataField field : allMusicMetadataFields)
        if (toString(field) == text)
            return field;
    return std::nullopt;
}

namespace MusicMetadataFieldValue {

bool isMissing(MusicMetadataField field, const MusicMetadata &music)
{
    switch (field) {
    case MusicMetadataField::tracks: return music.tracks().isEmpty();
    case MusicMetadataField::credits: return music.credits().isEmpty();
    case MusicMetadataField::genres: return music.genres().isEmpty();
    case MusicMetadataField::styles: return music.styles().isEmpty();
    case MusicMetadataField::originalYear: return !music.originalYear();
    case MusicMetadataField::labels: return !music.labels();
    case MusicMetadataField::vinylSize: return !music.vinylSize();
    case MusicMetadataField::vinylSpeed: return !music.vinylSpeed();
    }
    // Reached only by a value outside the enumeration, which counts as missing and so is never
    // offered.
    return true;
}

QString summary(MusicMetadataField field, const MusicMetadata &music)
{
    const auto counted = [](qsizetype n, const QString &one, const QString &many) -> QString {
        return QString::number(n) + u' ' + (n == 1 ? one : many);
    };
    switch (field) {
    case MusicMetadataField::tracks: {
        const PackedTracks &tracks = music.packedTracks();
        // Headings are left out of the count: two headings and ten tracks give "10 tracks".
        const qsizetype n = std::count_if(
            tracks.begin(), tracks.end(), [](const RecordTrackView &track) { return !track.isHeading; });
        return counted(n, u"track"_s, u"tracks"_s);
    }
    case MusicMetadataField::credits: return counted(music.credits().size(), u"credit"_s, u"credits"_s);
    case MusicMetadataField::genres: return music.genres().join(u", "_s);
    case MusicMetadataField::styles: return music.styles().join(u", "_s);
    case MusicMetadataField::originalYear:
        return music.originalYear() ? QString::number(*music.originalYear()) : u"Missing"_s;
    case MusicMetadataField::labels: {
        // An absent and an empty list read the same here, although isMissing tells them apart.
        if (!music.labels() || music.labels()->isEmpty())
            return u"No linked labels returned"_s;
        QStringList names;
        for (const MusicEntity &label : *music.labels())
            names.append(label.name());
        return names.join(u", "_s);
    }
    case MusicMetadataField::vinylSize:
        return music.vinylSize() ? toString(*music.vinylSize()) : u"Not provided"_s;
    case MusicMetadataField::vinylSpeed:
        return music.vinylSpeed() ? toString(*music.vinylSpeed()) : u"Not provided"_s;
    }
    return {};
}

void copy(MusicMetadataField field, const MusicMetadata &source, MusicMetadata &target)
{
    switch (field) {
    case MusicMetadataField::tracks: target.setTracks(source.tracks()); break;
    case MusicMetadataField::credits: target.setCredits(source.credits()); break;
    case MusicMetadataField::genres: target.setGenres(source.genres()); break;
    case MusicMetadataField::styles: target.setStyles(source.styles()); break;
    case MusicMetadataField::originalYear: target.setOriginalYear(source.originalYear()); break;
    case MusicMetadataField::labels: target.setLabels(source.labels()); break;
    case MusicMetadataField::vinylSize: target.setVinylSize(source.vinylSize()); break;
    case MusicMetadataField::vinylSpeed: target.setVinylSpeed(source.vinylSpeed()); break;
    }
}

bool differs(MusicMetadataField field, const MusicMetadata &a, const MusicMetadata &b)
{
    // Copies the one field into a duplicate of a and compares the wholes, so a field differs
    // exactly when copy would change a.
    MusicMetadata replaced = a;
    copy(field, b, replaced);
    return replaced != a;
}

} // namespace MusicMetadataFieldValue

namespace MusicMetadataSelection {

using namespace MusicMetadataFieldValue;

MusicMetadataFields availableFields(const MusicMetadata &current, const MusicMetadata &preview)
{
    MusicMetadataFields result;
    for (MusicMetadataField field : allMusicMetadataFields) {
        // A field missing from the preview is passed over first, so taking an offered field cannot
        // replace a value with nothing.
        if (isMissing(field, preview) || !differs(field, current, preview))
            continue;
        // An empty label list is offered only where the current data has none at all.
        if (field == MusicMetadataField::labels && preview.labels()->isEmpty() && current.labels())
            continue;
        result.insert(field);
    }
    return result;
}

MusicMetadataFields suggestedFields(const MusicMetadata &current, const MusicMetadata &preview)
{
    // Hand-edited data gets no suggestions, but availableFields still offers its fields for a
    // deliberate choice.
    if (current.manuallyEdited())
        return {};
    MusicMetadataFields result;
    for (MusicMetadataField field : availableFields(current, preview))
        if (isMissing(field, current))
            result.insert(field);
    return result;
}

std::optional<MusicMetadata> applying(const MusicMetadata &preview, const MusicMetadata &current,
    const MusicMetadataFields &fields, const RecordItem &record)
{
    try {
        preview.validate();
        current.validate();
    } catch (const CodingError &) {
        return std::nullopt;
    }
    if (!preview.sourceURL() || !preview.belongs(record))
        return std::nullopt;
    // One unavailable field refuses the whole choice; nothing is applied in part. An empty choice
    // passes this test.
    if (!availableFields(current, preview).contains(fields))
        return std::nullopt;
    // Without this return, current data with no values at all would take on the preview's source
    // although nothing was taken from it.
    if (fields.isEmpty())
        return current;

    MusicMetadata result = current;
    // Becomes true when a field that was not chosen keeps a current value. Taking only genres
    // while the current data has tracks is mixed; leaving a gap open is not. A value equal to the
    // preview's counts too, since it is not available and cannot be chosen.
    bool mixed = false;
    for (MusicMetadataField field : allMusicMetadataFields) {
        if (fields.contains(field))
            copy(field, preview, result);
        else if (!isMissing(field, current))
            mixed = true;
    }
    const bool sameRelease
        = current.sourceURL() && current.source() == preview.source() && current.sourceURL() == preview.sourceURL();
    // No current value is left beside the chosen ones, so the preview's source, release id and
    // check time describe the whole result.
    if (!mixed) {
        result.setSource(preview.source());
        result.setSourceReleaseID(preview.sourceReleaseID());
        result.setCheckedAt(preview.checkedAt());
    } else if (sameRelease) {
        // Both sides come from one release, so it can still be named. The current check time
        // stays, because some values were not taken from the new preview.
        result.setSource(preview.source());
        result.setSourceReleaseID(preview.sourceReleaseID());
    } else {
        // The values now have more than one origin, so no single source is named. The manual mark
        // also makes suggestedFields return nothing for this data from now on.
        result.setSource(std::nullopt);
        result.setSourceReleaseID(std::nullopt);
        result.setCheckedAt(std::nullopt);
        result.setManuallyEdited(true);
    }
    return result;
}

} // namespace MusicMetadataSelection

} // namespace sleevebox
