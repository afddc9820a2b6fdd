#pragma once

#include "core/model/music_metadata.h"
#include "core/remote/remote_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QString>

namespace sleevebox::MusicBrainzReleaseParser {

// The music data of one MusicBrainz release document: tracks with discs,
// positions, durations and credits, release credits, labels, genres and the
// original year. The document must be the release `requestedID` names
// (letter case aside); `checkedAt` is stamped on the result. A document of
// another shape fails whole, and so does data beyond the stored limits.
RemoteResult<MusicMetadata> musicMetadata(const QByteArray &body, const QString &requestedID, Timestamp checkedAt);

// The year of a first release date: its first four characters as a number of
// at least 1.
std::optional<qint64> originalYear(const std::optional<QString> &firstReleaseDate);

} // namespace sleevebox::MusicBrainzReleaseParser
