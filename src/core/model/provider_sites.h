#pragma once

#include <QString>
#include <QUrl>

namespace sleevebox {

// The public web sites of the two release providers, as the model links to them.
// The addresses are user settings (a mirror may replace them); the remote layer
// builds this value from the settings, everything else may use the public sites.
struct ProviderSites {
    QUrl musicBrainzWeb; // ends in "/"
    QUrl discogsWeb; // ends in "/"
    // The domain whose host and subdomains count as Discogs pages of a copy.
    QString discogsDomain;

    static const ProviderSites &publicSites();

    // Whether an address is a page of a provider's web site: a Discogs host is
    // the domain or any name under it, a MusicBrainz host is the site's own
    // (with or without "www.").
    bool isDiscogsPage(const QUrl &url) const;
    bool isMusicBrainzPage(const QUrl &url) const;

    // The base address followed by a relative path such as "release/42".
    static QUrl page(const QUrl &base, const QString &relativePath);
};

} // namespace sleevebox
