#include "core/model/provider_sites.h"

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

QUrl ProviderSites::page(const QUrl &base, const QString &relativePath)
{
    QString text = base.toString();
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl(text + relativePath);
}

} // namespace sleevebox
