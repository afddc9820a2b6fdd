#pragma once

#include "core/model/media_format.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace sleevebox {

using QueryItems = QList<QPair<QString, QString>>;

// The terms of a release search by text: what the user typed for artist,
// title, catalogue number and label, and an optional format.
struct ReleaseSearch {
    QString label;
    QString artist;
    QString title;
    QString catalogNumber;
    std::optional<MediaFormat> format;

    ReleaseSearch() = default;
    // Trims the four texts; fields set later are used as they are set.
    ReleaseSearch(const QString &artist, const QString &title, const QString &catalogNumber, const QString &label,
        std::optional<MediaFormat> format);

    // Nothing to search for: the four texts are blank. A format alone is no search.
    bool isEmpty() const;
    // The query of the MusicBrainz release search: quoted, escaped terms joined by " AND ".
    QString musicBrainzQuery() const;
    // The term items of the Discogs database search, values unescaped.
    QueryItems discogsQueryItems() const;

    friend bool operator==(const ReleaseSearch &, const ReleaseSearch &) = default;
};

} // namespace sleevebox
