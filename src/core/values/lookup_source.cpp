/*
 * Maps sources to text and back by exact, case-sensitive comparison. Both functions must spell
 * each text alike, or a written source would not read back.
 */
#include "core/values/lookup_source.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(LookupSource source)
{
    switch (source) {
    case LookupSource::musicBrainz:
        return u"MusicBrainz"_s;
    case LookupSource::discogs:
        return u"Discogs"_s;
    case LookupSource::manual:
        return u"Manual"_s;
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

std::optional<LookupSource> lookupSourceFromString(QStringView text)
{
    if (text == u"MusicBrainz")
        return LookupSource::musicBrainz;
    if (text == u"Discogs")
        return LookupSource::discogs;
    if (text == u"Manual")
        return LookupSource::manual;
    return std::nullopt;
}

} // namespace sleevebox
