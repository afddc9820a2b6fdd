/*
 * Decides which addresses the release services are reached at and builds request addresses from
 * them. fromSettings reads each key and passes its value through baseAddress, which applies the
 * rules of documentAddress and adds the closing slash; a value that fails is replaced by the one
 * from defaults. join then appends a path and query to such a base, and trustedLink filters links
 * that come back in replies.
 */
#include "core/remote/remote_endpoints.h"

#include "core/base/settings_store.h"

#include <QHostAddress>

namespace sleevebox {

// These strings are the names under which values are stored. Changing one makes fromSettings miss
// a user's saved address and use the default.
const QString RemoteEndpoints::musicBrainzWebServiceKey = QStringLiteral("zq8.sleevebox.musicBrainzBaseURL");
const QString RemoteEndpoints::musicBrainzWebsiteKey = QStringLiteral("zq8.sleevebox.musicBrainzWebsiteURL");
const QString RemoteEndpoints::coverArtArchiveKey = QStringLiteral("zq8.sleevebox.coverArtArchiveBaseURL");
const QString RemoteEndpoints::discogsApiKey = QStringLiteral("zq8.sleevebox.discogsAPIBaseURL");
const QString RemoteEndpoints::discogsWebsiteKey = QStringLiteral("zq8.sleevebox.discogsWebsiteURL");

namespace {

// No name is looked up: apart from localhost, the host must be a literal IP address, since
// QHostAddress is null for other text.
bool isLoopback(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::optional<QUrl> RemoteEndpoints::baseAddress(const QVariant &setting)
{
    std::optional<QUrl> url = documentAddress(setting);
    if (url && !url->path().endsWith(u'/'))
        url->setPath(url->path() + u'/');
    return url;
}

std::optional<QUrl> RemoteEndpoints::documentAddress(const QVariant &setting)
{
    // An absent key gives an invalid variant and ends here; so does a number, which toString would
    // otherwise turn into text.
    if (setting.typeId() != QMetaType::QString && setting.typeId() != QMetaType::QUrl)
        return std::nullopt;
    QUrl url(setting.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    // Plain http only to this computer (tests, a local mirror): elsewhere the
    // Discogs token would travel in clear text.
    if (url.scheme() != u"https" && !(url.scheme() == u"http" && isLoopback(url.host())))
        return std::nullopt;
    return url;
}

namespace {

QUrl setting(const SettingsStore &settings, const QString &key, const QString &fallback)
{
    if (const auto url = RemoteEndpoints::baseAddress(settings.value(key)))
        return *url;
    // Dereferenced without a check, so each fallback must itself pass the rules of baseAddress.
    return *RemoteEndpoints::baseAddress(fallback);
}

} // namespace

RemoteEndpoints RemoteEndpoints::defaults()
{
    // Filled by position, in the order the members are declared. The first two are equal, so
    // swapping them here would not show; fromSettings relies on the same order with different
    // keys.
    return {
        QUrl(QStringLiteral("https://musicbrainz.org/")),
        QUrl(QStringLiteral("https://musicbrainz.org/")),
        QUrl(QStringLiteral("https://coverartarchive.org/")),
        QUrl(QStringLiteral("https://api.discogs.com/")),
        QUrl(QStringLiteral("https://www.discogs.com/")),
    };
}

RemoteEndpoints RemoteEndpoints::fromSettings(const SettingsStore &settings)
{
    const RemoteEndpoints fallback = defaults();
    return {
        setting(settings, musicBrainzWebServiceKey, fallback.musicBrainzWebService.toString()),
        setting(settings, musicBrainzWebsiteKey, fallback.musicBrainzWebsite.toString()),
        setting(settings, coverArtArchiveKey, fallback.coverArtArchive.toString()),
        setting(settings, discogsApiKey, fallback.discogsApi.toString()),
        setting(settings, discogsWebsiteKey, fallback.discogsWebsite.toString()),
    };
}

QUrl RemoteEndpoints::join(
    const QUrl &base, const QString &relativePath, const QueryItems &query, const QByteArray &literal)
{
    QUrl url = base;
    QString path = base.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + relativePath);
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const auto &[name, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            // Encoding each part before joining keeps an ampersand or equals sign inside a value
            // from splitting the query. The exemption in literal applies to values, not names.
            encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value, literal);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return url;
}

std::optional<QUrl> RemoteEndpoints::trustedLink(const QUrl &link, const QUrl &site)
{
    if (!link.isValid() || link.scheme() != u"https" || !link.userInfo().isEmpty())
        return std::nullopt;
    const QString host = link.host().toLower();
    QString domain = site.host().toLower();
    if (domain.startsWith(u"www."))
        domain = domain.mid(4);
    // The dot in front of the domain matters: without it a host like notdiscogs.com would match. A
    // site without a host matches nothing.
    if (domain.isEmpty() || (host != domain && !host.endsWith(u'.' + domain)))
        return std::nullopt;
    // QUrl gives -1 when the link names no port; an explicit 443 is the same as the https default.
    if (link.port() != -1 && link.port() != 443)
        return std::nullopt;
    return link;
}

} // namespace sleevebox
