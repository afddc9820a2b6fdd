/*
 * Checks the addresses of the remote services, from the settings to a finished request URL. An
 * acceptable override in the settings store replaces the public address; otherwise the public one
 * stays. Plain http is accepted for loopback hosts and refused for others, and links found in
 * replies are held to https and the domain of the service.
 */
#include "core/base/settings_store.h"
#include "core/remote/remote_endpoints.h"

#include <gtest/gtest.h>

using namespace sleevebox;

TEST(RemoteEndpoints, SettingsReplaceThePublicAddresses)
{
    MemorySettingsStore settings;
    EXPECT_EQ(RemoteEndpoints::fromSettings(settings).discogsApi, QUrl(QStringLiteral("https://api.discogs.com/")));
    EXPECT_EQ(RemoteEndpoints::fromSettings(settings).musicBrainzWebService,
        QUrl(QStringLiteral("https://musicbrainz.org/")));

    settings.setValue(QStringLiteral("zq8.sleevebox.musicBrainzBaseURL"), QStringLiteral("http://127.0.0.1:8080/mb"));
    // Three overrides that must fall back without disturbing the valid one beside them: text that
    // is no URL, a scheme other than http or https, and a number.
    settings.setValue(QStringLiteral("zq8.sleevebox.discogsAPIBaseURL"), QStringLiteral("not a url"));
    settings.setValue(QStringLiteral("zq8.sleevebox.coverArtArchiveBaseURL"), QStringLiteral("ftp://mirror.example/"));
    settings.setValue(QStringLiteral("zq8.sleevebox.discogsWebsiteURL"), 42);
    const RemoteEndpoints endpoints = RemoteEndpoints::fromSettings(settings);
    // The slash added at the end makes mb a directory, so a relative path lands under it instead
    // of replacing it.
    EXPECT_EQ(endpoints.musicBrainzWebService, QUrl(QStringLiteral("http://127.0.0.1:8080/mb/")));
    EXPECT_EQ(endpoints.discogsApi, QUrl(QStringLiteral("https://api.discogs.com/")));
    EXPECT_EQ(endpoints.coverArtArchive, QUrl(QStringLiteral("https://coverartarchive.org/")));
    EXPECT_EQ(endpoints.discogsWebsite, QUrl(QStringLiteral("https://www.discogs.com/")));
    EXPECT_EQ(RemoteEndpoints::join(endpoints.musicBrainzWebService, QStringLiteral("ws/2/release"),
                  { { QStringLiteral("query"), QStringLiteral("a+b c&d=e") } })
                  .toEncoded(),
        "http://127.0.0.1:8080/mb/ws/2/release?query=a%2Bb%20c%26d%3De");
}

TEST(RemoteEndpoints, PlainHttpOnlyToThisComputer)
{
    // The host is judged as a whole. The entire 127 block is loopback, not just its first address,
    // while a longer name that merely begins like a loopback host is an ordinary one.
    const struct {
        const char *address;
        bool kept;
    } cases[] = {
        { "http://127.0.0.1:8080/", true },
        { "http://127.5.6.7/", true },
        { "http://[::1]:9000/api/", true },
        { "http://localhost:8080/", true },
        { "https://mirror.example/", true },
        { "http://api.discogs.com/", false },
        { "http://mirror.example/", false },
        { "http://10.0.0.1/", false },
        { "http://127.0.0.1.evil.example/", false },
        { "http://localhost.evil.example/", false },
        { "http://[::ffff:8.8.8.8]/", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        MemorySettingsStore settings;
        settings.setValue(QStringLiteral("zq8.sleevebox.discogsAPIBaseURL"), QString::fromLatin1(c.address));
        const QUrl api = RemoteEndpoints::fromSettings(settings).discogsApi;
        // A refused override shows up as the public address, so no kept row may name that address
        // itself.
        EXPECT_EQ(api == QUrl(QStringLiteral("https://api.discogs.com/")), !c.kept) << qPrintable(api.toString());
    }
}

TEST(RemoteEndpoints, LinksFromRepliesStayOnTheServiceSite)
{
    const QUrl site(QStringLiteral("https://www.discogs.com/"));
    // The image host and the bare domain pass as well as the site itself. Text before an @ is user
    // information, so the host in that row is what follows it.
    const struct {
        const char *link;
        bool kept;
    } cases[] = {
        { "https://www.discogs.com/release/1-A", true },
        { "https://i.discogs.com/abc.jpeg", true },
        { "https://discogs.com/x", true },
        { "http://www.discogs.com/release/1", false },
        { "https://www.discogs.com.evil.example/x", false },
        { "https://www.discogs.com@evil.example/x", false },
        { "https://evil.example/discogs.com", false },
        { "https://www.discogs.com:8443/x", false },
        { "javascript:alert(1)", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(RemoteEndpoints::trustedLink(QUrl(QString::fromLatin1(c.link)), site).has_value(), c.kept);
    }
}
