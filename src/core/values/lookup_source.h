#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace sleevebox {

// Where data came from. Deliberately without a list of all cases.
enum class LookupSource {
    musicBrainz,
    discogs,
    manual,
};

QString toString(LookupSource source);
std::optional<LookupSource> lookupSourceFromString(QStringView text);

} // namespace sleevebox
