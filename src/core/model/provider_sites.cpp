/*
 * Supplies the default provider addresses, recognizes pages by their host and builds page
 * addresses.
 */
#include "core/model/provider_sites.h"

#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

const ProviderSites &ProviderSites::publicSites()
{
    static const ProviderSites sites {
        QUrl(u"https://musicbrainz.org/"_s),
        QUrl(u"https://www.discogs.com/"_s),
        u"discogs.com"_s,
    };
    return sites;
}

bool ProviderSites::isDiscogsPage(const QUrl &url) const
{
    const QString host = Text::lowercased(url.host());
    const QString domain = Text::lowercased(discogsDomain);
    // The leading dot keeps lookalikes out: "m.discogs.com" matches, "notdiscogs.com" does not.
    return !host.isEmpty() && !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}

bool ProviderSites::isMusicBrainzPage(const QUrl &url) const
{
    QString site = Text::lowercased(musicBrainzWeb.host());
    if (site.startsWith(u"www."_s))
        site = site.mid(4);
    const QString host = Text::lowercased(url.host());
    return !host.isEmpty() && (host == site || host == u"www."_s + site);
}

QUrl ProviderSites::page(const QUrl &base, const QString &relativePath)
{
    QString text = base.toString();
    // A base without its closing slash would otherwise run into the path.
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl(text + relativePath);
}

} // namespace sleevebox
