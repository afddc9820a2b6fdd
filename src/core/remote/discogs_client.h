#pragma once

#include "core/lookup/entity_discography.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/music_metadata.h"
#include "core/model/pressing_evidence.h"
#include "core/remote/cancellation.h"
#include "core/remote/discogs_import_values.h"
#include "core/remote/http_transport.h"
#include "core/remote/release_search.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"
#include "core/values/price_range.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sleevebox {

class DiscogsTokenProvider;
class MusicEntity;
class RequestRateLimiter;

// The client of the Discogs API: the database search, marketplace values, one
// release's music data and pressing identifiers, and the plain document GET
// the other Discogs features use. Every request carries the user agent and,
// when a token is stored, "Authorization: Discogs token=..."; none is retried.
// A cheap value; every call runs its callback once, after the call returned.
class DiscogsClient {
public:
    static const QString serviceName;

    // The token is trimmed; a blank one counts as none. `transport` must
    // outlive every call; pass the shared Discogs limiter.
    DiscogsClient(HttpTransport &transport, const QString &userAgent, const std::optional<QString> &token,
        std::shared_ptr<RequestRateLimiter> rateLimiter,
        const RemoteEndpoints &endpoints = RemoteEndpoints::defaults());
    // The same with the token the provider holds now.
    DiscogsClient(HttpTransport &transport, const QString &userAgent, const DiscogsTokenProvider &tokens,
        std::shared_ptr<RequestRateLimiter> rateLimiter,
        const RemoteEndpoints &endpoints = RemoteEndpoints::defaults());

    bool hasToken() const { return m_token.has_value(); }
    const QString &userAgent() const { return m_userAgent; }
    const RemoteEndpoints &endpoints() const { return m_endpoints; }

    // Releases with this barcode; `currency` goes into each candidate's empty value.
    void search(const QString &barcode, int limit, const QString &currency, const Cancellation &cancel,
        RemoteCallback<QList<LookupCandidate>> done) const;
    // Releases matching the terms, `page` from 1; empty terms give an empty
    // list without a request.
    void search(const ReleaseSearch &release, int limit, int page, const Cancellation &cancel,
        RemoteCallback<QList<LookupCandidate>> done) const;

    // The market value of a release in `currency`; without a token an empty
    // value and no request.
    void marketplaceValue(
        qint64 releaseID, const QString &currency, const Cancellation &cancel, RemoteCallback<PriceRange> done) const;

    // The body of one API document; `path` is relative to the API root and
    // may carry an already encoded query.
    void musicData(const QString &path, const Cancellation &cancel, RemoteCallback<QByteArray> done) const;
    // One page of 50 releases and masters of a Discogs artist or label, by
    // year; the cursor is the page from 1 (0 reads as 1). Another source or a
    // cursor beyond 100000 fails without a request.
    void discography(const MusicEntity &entity, qint64 cursor, const Cancellation &cancel,
        RemoteCallback<EntityDiscographyPage> done) const;
    // One page of 50 versions of the master an entry stands for.
    void editions(const EntityDiscographyEntry &master, qint64 cursor, const Cancellation &cancel,
        RemoteCallback<EntityDiscographyPage> done) const;
    // The music data of a release, with the year of its master.
    void musicMetadata(qint64 releaseID, const Cancellation &cancel, RemoteCallback<MusicMetadata> done) const;
    // What identifies the pressing of a release.
    void pressingReference(qint64 releaseID, const Cancellation &cancel, RemoteCallback<PressingReference> done) const;

    // The import's requests: signed with the token (without one they fail with
    // tokenRefusal and send nothing), 30 s, no retries, bodies of at most
    // importBodyLimit bytes. The account name with, when the collection is
    // included, its folder and custom field names.
    void importContext(
        bool includeCollection, const Cancellation &cancel, RemoteCallback<DiscogsImportContext> done) const;
    // One page of 100 items of the whole collection or of the wantlist, oldest first.
    void importPage(const DiscogsImportContext &context, DiscogsImportKind kind, qint64 page,
        const Cancellation &cancel, RemoteCallback<DiscogsImportPage> done) const;
    // The country and barcodes of one release.
    void importIdentifiers(
        qint64 releaseID, const Cancellation &cancel, RemoteCallback<DiscogsEditionIdentifiers> done) const;

    static const QString tokenRefusal;
    static constexpr qint64 importBodyLimit = 20'000'000;

private:
    struct Search;
    void importData(const QString &path, const QueryItems &query, const Cancellation &cancel,
        RemoteCallback<QByteArray> done) const;
    void searchItems(const QueryItems &items, const QString &barcode, int limit, const QString &currency,
        const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const;
    static void continueSearch(const std::shared_ptr<Search> &search);
    void marketplaceData(const QString &path, const QString &currency, const Cancellation &cancel,
        RemoteCallback<std::optional<QByteArray>> done) const;
    void get(const QUrl &url, std::chrono::milliseconds timeout, const Cancellation &cancel,
        RemoteCallback<QByteArray> done) const;
    template <typename T> void deliverLater(RemoteCallback<T> done, RemoteResult<T> result) const;

    HttpTransport *m_transport;
    QString m_userAgent;
    std::optional<QString> m_token;
    std::shared_ptr<RequestRateLimiter> m_rateLimiter;
    RemoteEndpoints m_endpoints;
};

} // namespace sleevebox
