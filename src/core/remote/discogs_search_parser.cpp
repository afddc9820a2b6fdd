/*
 * Reads a Discogs search reply and turns its results into lookup candidates. results() decodes the
 * list, splitTitle() separates the artist from the combined title, and needsCreditLookup() tells
 * whether that artist part carries Discogs marks. candidate() then takes the artist as an
 * argument, so a caller can pass a better name than the title holds.
 */
#include "core/remote/discogs_search_parser.h"

#include "core/lookup/media_format_detection.h"
#include "core/model/metadata_cleaner.h"
#include "core/remote/remote_decoding.h"

#include <QRegularExpression>

namespace sleevebox {

DiscogsSearchResult DiscogsSearchResult::decode(const JsonObjectReader &in)
{
    DiscogsSearchResult result;
    // The id and title are the two required members; the others may be absent, and candidate()
    // fills in for them.
    result.id = in.required<qint64>("id");
    result.title = in.required<QString>("title");
    result.year = lenientInteger(in.find("year"));
    // A year no calendar holds is no year; later steps subtract years.
    if (result.year && (*result.year < 1 || *result.year > 9999))
        result.year.reset();
    result.country = in.optional<QString>("country");
    result.format = in.optional<QStringList>("format");
    result.label = in.optional<QStringList>("label");
    result.catno = in.optional<QString>("catno");
    result.uri = in.optional<QString>("uri");
    result.coverImage = in.optional<QString>("cover_image");
    return result;
}

namespace DiscogsSearchParser {

namespace {

const QString kSeparator = QStringLiteral(" - ");

// The origin of a site: scheme, host and port, without a trailing slash.
QString origin(const QUrl &site)
{
    return site.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash);
}

// Strict mode rejects malformed text where the default mode would repair it, so the link check
// sees the address as it was sent.
std::optional<QUrl> parsedLink(const QString &text, const QUrl &site)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return RemoteEndpoints::trustedLink(url, site);
}

} // namespace

RemoteResult<QList<DiscogsSearchResult>> results(const QByteArray &body)
{
    return decodeReply(body, QStringLiteral("Discogs"),
        [](const JsonValueReader &root) { return root.toObject().required<QList<DiscogsSearchResult>>("results"); });
}

// Only the first separator splits: "A - B - C" gives artist "A" and title "B - C". Without a
// separator, or with nothing after it, the whole text serves as the title. split() returns at
// least one piece, so takeFirst() has something to take.
TitleParts splitTitle(const QString &title)
{
    QStringList pieces = title.split(kSeparator);
    const QString artist = pieces.takeFirst();
    const QString rest = pieces.join(kSeparator);
    return { artist, rest.isEmpty() ? title : rest };
}

bool needsCreditLookup(const QString &artistPart)
{
    // Matches " (2)" and " (15)" but not " (1)" or " (02)". The pattern is not anchored, so a
    // number after the first of several artists is found as well.
    static const QRegularExpression numericSuffix(QStringLiteral(" \\((?:[2-9]|[1-9][0-9]+)\\)"));
    return artistPart.contains(u'*') || numericSuffix.match(artistPart).hasMatch();
}

LookupCandidate candidate(const DiscogsSearchResult &result, const QString &artist, const QString &barcode,
    const QString &currency, const RemoteEndpoints &endpoints)
{
    LookupCandidate candidate;
    candidate.id = QStringLiteral("discogs:") + QString::number(result.id);
    candidate.source = LookupSource::discogs;
    candidate.score = 0;
    candidate.barcode = barcode;
    candidate.title = MetadataCleaner::title(splitTitle(result.title).title);
    candidate.artist = artist;
    candidate.artistSortName = std::nullopt;
    candidate.format = mediaFormatFrom(result.format.value_or(QStringList()));
    // Several labels become one text, such as "X, Y"; a missing list gives an empty text.
    candidate.label = result.label.value_or(QStringList()).join(QStringLiteral(", "));
    candidate.catalogNumber = result.catno.value_or(QString());
    candidate.country = result.country.value_or(QString());
    candidate.releaseYear = result.year;
    candidate.musicBrainzReleaseID = std::nullopt;
    candidate.discogsReleaseID = result.id;
    // Links from a reply are kept only when they stay on the Discogs site.
    if (result.uri)
        candidate.sourceURL = parsedLink(origin(endpoints.discogsWebsite) + *result.uri, endpoints.discogsWebsite);
    if (result.coverImage)
        candidate.coverArtURL = parsedLink(*result.coverImage, endpoints.discogsWebsite);
    // Just the currency of the value is set, as a search result is read without prices.
    candidate.value.currency = currency;
    candidate.editionDescription = QString();
    return candidate;
}

} // namespace DiscogsSearchParser

} // namespace sleevebox
