#pragma once

#include "core/capture/release_search_session.h"
#include "core/remote/discogs_client.h"
#include "core/remote/musicbrainz_client.h"

#include <optional>

namespace sleevebox {

// The search a release search sheet hands its session: the first page of up
// to 50 releases from MusicBrainz and, with a Discogs client (one that holds
// a token), from Discogs, merged as a barcode lookup merges them
// (`preferredCountry` first). A failing source becomes a warning, MusicBrainz
// first; only cancellation fails the whole search.
ReleaseSearchSession::SearchFunction releaseTextSearch(
    const MusicBrainzClient &musicBrainz, const std::optional<DiscogsClient> &discogs, const QString &preferredCountry);

} // namespace sleevebox
