#pragma once

#include "core/model/media_format.h"

#include <QStringList>

namespace sleevebox {

// The format that free descriptions name (a Discogs result's format names and
// descriptions, a MusicBrainz release's media formats): the first known marker
// found in the joined, lower-cased text decides, SACD and vinyl markers before
// "cd". Nothing recognisable gives other.
MediaFormat mediaFormatFrom(const QStringList &descriptions);

} // namespace sleevebox
