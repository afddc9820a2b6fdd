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

std::optional<QUrl> additionalMusicBrainzRelease(const RecordItem &record, const ProviderSites &sites)
{
    if (!record.musicBrainzReleaseID())
        return std::nullopt;
    const std::optional<QUuid> release = Text::parseUuid(*record.musicBrainzReleaseID());
    if (!release)
        return std::nullopt;

    if (const std::optional<QUrl> source = safeHTTPS(record.sourceURL()); source && sites.isMusicBrainzPage(*source))
        return std::nullopt;
    return ProviderSites::page(sites.musicBrainzWeb, u"release/"_s + release->toString(QUuid::WithoutBraces));
}

} // namespace sleevebox::EditionSourceLinks
