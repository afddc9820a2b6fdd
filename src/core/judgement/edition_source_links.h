#pragma once

#include "core/model/provider_sites.h"

#include <QUrl>

#include <optional>

namespace sleevebox {

class RecordItem;

// The vetting of outbound links that the comparison and detail views open.
namespace EditionSourceLinks {

// The link itself when it is https with a host and without a user name or
// password; nothing otherwise (a stored link may come from any source).
std::optional<QUrl> safeHTTPS(const std::optional<QUrl> &url);

// The release page at MusicBrainz for a stored id that is a UUID (either
// case), written in lower case; nothing for any other text, so an imported id
// holding "/", "?" or "#" never leads elsewhere.
std::optional<QUrl> musicBrainzRelease(
    const std::optional<QString> &releaseID, const ProviderSites &sites = ProviderSites::publicSites());

// The release page at Discogs for an id of 1 or more; nothing otherwise.
std::optional<QUrl> discogsRelease(
    std::optional<qint64> releaseID, const ProviderSites &sites = ProviderSites::publicSites());

// The MusicBrainz release page of a copy whose MusicBrainz id is a UUID, unless
// its source link already is that site; nothing otherwise.
std::optional<QUrl> additionalMusicBrainzRelease(
    const RecordItem &record, const ProviderSites &sites = ProviderSites::publicSites());

} // namespace EditionSourceLinks

} // namespace sleevebox
