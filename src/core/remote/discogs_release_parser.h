#pragma once

#include "core/model/music_metadata.h"
#include "core/model/pressing_evidence.h"
#include "core/remote/remote_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sleevebox::DiscogsReleaseParser {

// The music data of one Discogs release document (without the original year,
// which its master gives) and the id of that master, when it has one.
struct ReleaseMusic {
    MusicMetadata metadata;
    std::optional<qint64> masterID;
};

// The release must be `requestedID`; `checkedAt` is stamped on the result.
// A document of another shape fails whole.
RemoteResult<ReleaseMusic> releaseMusic(const QByteArray &body, qint64 requestedID, Timestamp checkedAt);

// The year of master `requestedID`, when it has one above 0.
RemoteResult<std::optional<qint64>> masterYear(const QByteArray &body, qint64 requestedID);

// What identifies the pressing of release `requestedID`: title, country, year
// and its "Matrix / Runout" identifiers, checked against the stored limits.
RemoteResult<PressingReference> pressingReference(const QByteArray &body, qint64 requestedID, Timestamp checkedAt);

// "m:ss" as whole seconds; none for any other form.
std::optional<qint64> durationSeconds(const QString &duration);
// The disc of a position such as "2-3"; 1 when the position names none.
qint64 discNumber(const QString &position);

} // namespace sleevebox::DiscogsReleaseParser
