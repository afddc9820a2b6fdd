/*
 * Turns release ids and links from outside into addresses fit to open, and gives nothing as soon
 * as a check fails. The id functions parse or range-check the id first and build the page path
 * from the parsed value, not from the stored text. additionalMusicBrainzRelease joins both kinds
 * of check to avoid offering the same site twice.
 */
#include "core/judgement/edition_source_links.h"

#include "core/model/record_item.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox::EditionSourceLinks {

std::optional<QUrl> safeHTTPS(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid())
        return std::nullopt;
    if (Text::lowercased(url->scheme()) != u"https"_s || url->host().isEmpty())
        return std::nullopt;
    // An address with credentials can send the owner somewhere other than it
    // appears to ("https://trusted.example@other.example/"); an empty user
    // part is refused as well.
    if (!url->userName().isEmpty() || !url->password().isEmpty() || url->authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    return url;
}

std::optional<QUrl> musicBrainzRelease(const std::optional<QString> &releaseID, const ProviderSites &sites)
{
    if (!releaseID)
        return std::nullopt;
    const std::optional<QUuid> release = Text::parseUuid(*releaseID);
    if (!release)
        return std::nullopt;
    return ProviderSites::page(sites.musicBrainzWeb, u"release/"_s + release->toString(QUuid::WithoutBraces));
}

std::optional<QUrl> discogsRelease(std::optional<qint64> releaseID, const ProviderSites &sites)
{
    // Zero and negative ids stop here; an id of 42 becomes the path "release/42".
    if (!releaseID || *releaseID < 1)
        return std::nullopt;
    return ProviderSites::page(sites.discogsWeb, u"release/"_s + QString::number(*releaseID));
}

std::optional<QUrl> additionalMusicBrainzRelease(const RecordItem &record, const ProviderSites &sites)
{
    const std::optional<QUrl> release = musicBrainzRelease(record.musicBrainzReleaseID(), sites);
    if (!release)
        return std::nullopt;
    // Only a source link that passes safeHTTPS can suppress the extra link, so a copy whose source
    // is a plain http MusicBrainz page still gets this one.
    if (const std::optional<QUrl> source = safeHTTPS(record.sourceURL()); source && sites.isMusicBrainzPage(*source))
        return std::nullopt;
    return release;
}

} // namespace sleevebox::EditionSourceLinks
