#pragma once

#include "core/values/json_reader.h"

#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

// One credited artist of a Discogs release.
struct DiscogsArtistCredit {
    QString name;
    std::optional<QString> anv; // the name variation printed on this release
    std::optional<QString> join; // what joins this artist to the next one

    static DiscogsArtistCredit decode(const JsonObjectReader &in);
    // The name trimmed, without the numeric suffix (" (2)", " (12)") Discogs
    // tells artists of one name apart with.
    static QString withoutNumericSuffix(const QString &name);
    // What stands between one credit and the next: a join that is punctuation
    // ("," ";") follows the name directly, any other join stands between
    // spaces as given, and an empty one is "&".
    static QString separator(const QString &join);
};

// The part of a Discogs release that names its artists.
struct DiscogsReleaseArtistCredits {
    qint64 id = 0;
    QList<DiscogsArtistCredit> artists;

    // The artists as one text: each name variation, or else the name without
    // its numeric suffix (" (2)"), joined by the artists' own joins. None when
    // there is no artist or a name is blank.
    std::optional<QString> displayName() const;

    static DiscogsReleaseArtistCredits decode(const JsonObjectReader &in);
};

} // namespace sleevebox
