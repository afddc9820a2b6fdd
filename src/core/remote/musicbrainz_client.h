#pragma once

#include "core/lookup/entity_discography.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/music_metadata.h"
#include "core/remote/cancellation.h"
#include "core/remote/http_transport.h"
#include "core/remote/release_search.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"

#include <QList>
#include <QString>

#include <memory>

namespace sleevebox {

class MusicEntity;
class RequestRateLimiter;

// The client of the MusicBrainz web service: release searches, the disc-id
// lookup and one release's music data. A cheap value; copies share the
// transport and the limiter. Every call ends by running its callback once,
// after the call returned, on the transport's thread.
class MusicBrainzClient {
public:
    static const QString serviceName;

    // `transport` must outlive every call; pass the shared MusicBrainz limiter.
    MusicBrainzClient(HttpTransport &transport, const QString &userAgent,
        std::shared_ptr<RequestRateLimiter> rateLimiter,
        const RemoteEndpoints &endpoints = RemoteEndpoints::defaults());

    const QString &userAgent() const { return m_userAgent; }
    const RemoteEndpoints &endpoints() const { return m_endpoints; }

    // Releases whose barcode is `barcode`, first page. Releases without a
    // barcode of their own carry the searched one.
    void search(const QString &barcode, int limit, const Cancellation &cancel,
        RemoteCallback<QList<LookupCandidate>> done) const;
    // Releases matching the terms, `page` counting from 1. Empty terms give an
    // empty list without a request.
    void search(const ReleaseSearch &release, int limit, int page, const Cancellation &cancel,
        RemoteCallback<QList<LookupCandidate>> done) const;
    // The releases holding the audio CD with this MusicBrainz disc id, each as
    // a CD; an unknown disc gives an empty list.
    void lookup(const QString &discID, const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const;
    // One page of 50 releases of a MusicBrainz artist or label; the cursor is
    // the number of releases to skip. Another source or a cursor beyond
    // 10000000 fails without a request.
    void discography(const MusicEntity &entity, qint64 cursor, const Cancellation &cancel,
        RemoteCallback<EntityDiscographyPage> done) const;
    // The music data of the release with this MBID.
    void musicMetadata(const QString &releaseID, const Cancellation &cancel, RemoteCallback<MusicMetadata> done) const;

private:
    void searchQuery(const QString &query, const QString &fallbackBarcode, int limit, int page,
        const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const;
    HttpRequest request(const QUrl &url, std::chrono::milliseconds timeout) const;
    template <typename T> void deliverLater(RemoteCallback<T> done, RemoteResult<T> result) const;

    HttpTransport *m_transport;
    QString m_userAgent;
    std::shared_ptr<RequestRateLimiter> m_rateLimiter;
    RemoteEndpoints m_endpoints;
};

} // namespace sleevebox
