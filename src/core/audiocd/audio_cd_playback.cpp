/*
 * Parses the four texts of a player's state into a value and builds the line that shows it, with
 * empty parts left out.
 */
#include "core/audiocd/audio_cd_playback.h"

#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

std::optional<AudioCDPlayback> AudioCDPlayback::fromFields(const QStringList &fields)
{
    if (fields.size() != 4)
        return std::nullopt;
    if (fields[0] != u"playing"_s && fields[0] != u"paused"_s)
        return std::nullopt;
    const std::optional<qint64> track = Text::parseInt64(fields[1]);
    // Zero passes and means that no number is known: description() shows a number only from 1 up.
    if (!track || *track < 0)
        return std::nullopt;
    return AudioCDPlayback { .paused = fields[0] == u"paused"_s,
        .trackNumber = *track,
        .title = Text::trimmed(fields[2]),
        .artist = Text::trimmed(fields[3]) };
}

QString AudioCDPlayback::description() const
{
    QString track;
    // Track 0 with title "Intro" gives just "Intro"; without the title it gives "CD track".
    if (!title.isEmpty())
        track = trackNumber >= 1 ? QString::number(trackNumber) + u". "_s + title : title;
    else
        track = trackNumber >= 1 ? u"Track "_s + QString::number(trackNumber) : u"CD track"_s;
    QStringList parts { track };
    if (!artist.isEmpty())
        parts.append(artist);
    if (paused)
        parts.append(u"Paused"_s);
    return parts.join(u" \u00B7 "_s);
}

} // namespace sleevebox
