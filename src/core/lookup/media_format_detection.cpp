/*
 * Maps free-text format descriptions to a MediaFormat by searching the joined text for marker
 * strings, row by row in a fixed table.
 */
#include "core/lookup/media_format_detection.h"

#include "core/values/text.h"

#include <array>
#include <utility>

namespace sleevebox {

MediaFormat mediaFormatFrom(const QStringList &descriptions)
{
    // Order matters: "sacd" and the vinyl markers must win over "cd".
    static constexpr std::array<std::pair<const char16_t *, MediaFormat>, 19> markers { {
        { u"sacd", MediaFormat::sacd },
        { u"super audio cd", MediaFormat::sacd },
        { u"minidisc", MediaFormat::miniDisc },
        { u"mini disc", MediaFormat::miniDisc },
        { u"dvd-audio", MediaFormat::dvdAudio },
        { u"dvd audio", MediaFormat::dvdAudio },
        { u"blu-ray audio", MediaFormat::bluRayAudio },
        { u"blu-ray-audio", MediaFormat::bluRayAudio },
        { u"blu-ray-r audio", MediaFormat::bluRayAudio },
        { u"vinyl", MediaFormat::vinyl },
        { u"lp", MediaFormat::vinyl },
        { u"7\"", MediaFormat::vinyl },
        { u"12\"", MediaFormat::vinyl },
        { u"cd", MediaFormat::cd },
        { u"compact disc", MediaFormat::cd },
        { u"cassette", MediaFormat::cassette },
        { u"tape", MediaFormat::cassette },
        { u"file", MediaFormat::digital },
        { u"digital", MediaFormat::digital },
    } };
    // One joined text lets a marker match across two entries: "Blu-ray" and "Audio" become
    // "blu-ray audio". The markers are lower case, so the text must be lower-cased too.
    const QString joined = Text::lowercased(descriptions.join(QLatin1Char(' ')));
    for (const auto &[marker, format] : markers) {
        // This is a substring test, so "super audio cd" also contains "cd"; only its earlier row
        // makes it sacd. A new marker must stand before any shorter one it contains.
        if (joined.contains(QStringView(marker)))
            return format;
    }
    return MediaFormat::other;
}

} // namespace sleevebox
