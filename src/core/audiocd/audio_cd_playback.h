#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

// What the music player plays from a disc.
struct AudioCDPlayback {
    bool paused = false;
    qint64 trackNumber = 0;
    QString title;
    QString artist;

    // From the four texts state ("playing" or "paused"), track number (a decimal
    // integer of 0 or more), title and artist; none for anything else. Title and
    // artist are trimmed.
    static std::optional<AudioCDPlayback> fromFields(const QStringList &fields);

    // "3. Intro · Band · Paused"; "Track 3" without a title, "CD track" without
    // either; empty parts left out.
    QString description() const;

    bool operator==(const AudioCDPlayback &other) const = default;
};

} // namespace sleevebox
