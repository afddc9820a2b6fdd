#pragma once

#include "core/remote/release_search.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace sleevebox {

class SettingsStore;

// The base addresses of the release services. Each is a setting whose default
// is the public service, so a user can point one at a mirror and tests at a
// loopback server. Every address ends in "/".
struct RemoteEndpoints {
    QUrl musicBrainzWebService; // the paths "ws/2/..." lie below it
    QUrl musicBrainzWebsite; // release pages under "release/"
    QUrl coverArtArchive; // images under "release/"
    QUrl discogsApi; // "database/search", "releases/", "marketplace/" ...
    QUrl discogsWebsite; // release pages; reply links are joined to it

    static const QString musicBrainzWebServiceKey;
    static const QString musicBrainzWebsiteKey;
    static const QString coverArtArchiveKey;
    static const QString discogsApiKey;
    static const QString discogsWebsiteKey;

    static RemoteEndpoints defaults();
    // A setting's value as a base address ending in "/": an absolute https
    // address (or http to a loopback host) without query, fragment or user.
    static std::optional<QUrl> baseAddress(const QVariant &setting);
    // The same rules for the address of one document (a feed): kept as given,
    // no "/" appended.
    static std::optional<QUrl> documentAddress(const QVariant &setting);
    // A key that is absent or holds no absolute https address (or http to a
    // loopback host: 127.0.0.0/8, ::1, localhost) gives the default.
    static RemoteEndpoints fromSettings(const SettingsStore &settings);

    // `base` with `relativePath` appended to its path and the query items in
    // order. Values are percent-encoded except for the characters in
    // `literal` (the plus of a list separator, for example).
    static QUrl join(
        const QUrl &base, const QString &relativePath, const QueryItems &query = {}, const QByteArray &literal = {});

    // A link built from a reply, kept only when it is https and on the host
    // of `site` or below its domain ("www." removed), so a reply cannot point
    // the user or the cover cache anywhere else.
    static std::optional<QUrl> trustedLink(const QUrl &link, const QUrl &site);
};

} // namespace sleevebox
