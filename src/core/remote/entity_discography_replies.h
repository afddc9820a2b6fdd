#pragma once

#include "core/lookup/entity_discography.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"

#include <QByteArray>
#include <QString>

namespace sleevebox {

// Pages of an artist's or label's releases (and of a master's versions) as the
// services send them, checked strictly: a reply that does not fit the request
// fails whole with an invalid response naming the failed check, and nothing of
// the page is returned.
namespace EntityDiscographyReplies {

inline constexpr qsizetype pageSize = 50;
inline constexpr qint64 discogsCursorLimit = 100'000;
inline constexpr qint64 musicBrainzCursorLimit = 10'000'000;

// A Discogs list reply for page `page`; items without an artist or label take
// the fallbacks.
RemoteResult<EntityDiscographyPage> discogsPage(const QByteArray &body, qint64 page, const QString &artist,
    const QString &label, const RemoteEndpoints &endpoints);

// A MusicBrainz release browse reply for the offset `cursor`.
RemoteResult<EntityDiscographyPage> musicBrainzPage(
    const QByteArray &body, qint64 cursor, const RemoteEndpoints &endpoints);

} // namespace EntityDiscographyReplies

} // namespace sleevebox
