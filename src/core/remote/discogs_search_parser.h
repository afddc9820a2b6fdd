#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"
#include "core/values/json_reader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

// One result of the Discogs database search.
struct DiscogsSearchResult {
    qint64 id = 0;
    QString title; // "Artist - Title"
    std::optional<qint64> year;
    std::optional<QString> country;
    std::optional<QStringList> format;
    std::optional<QStringList> label;
    std::optional<QString> catno;
    std::optional<QString> uri;
    std::optional<QString> coverImage;

    // A year that is neither a whole number nor a text of digits is left out
    // and never fails the reply.
    static DiscogsSearchResult decode(const JsonObjectReader &in);
};

namespace DiscogsSearchParser {

// The "results" of a search reply; the whole reply fails on a bad result.
RemoteResult<QList<DiscogsSearchResult>> results(const QByteArray &body);

struct TitleParts {
    QString artist;
    QString title;
};
// "Artist - Title": the artist before the first " - ", the title after it
// (the whole text when there is nothing after it).
TitleParts splitTitle(const QString &title);

// Whether an artist part hides the credited names: an asterisk (a name
// variation) or a numeric suffix such as " (2)".
bool needsCreditLookup(const QString &artistPart);

// The candidate of one result with the artist text already chosen.
LookupCandidate candidate(const DiscogsSearchResult &result, const QString &artist, const QString &barcode,
    const QString &currency, const RemoteEndpoints &endpoints);

} // namespace DiscogsSearchParser

} // namespace sleevebox
