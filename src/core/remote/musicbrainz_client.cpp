/*
 * Asks MusicBrainz for releases by barcode, search fields or disc ID, and for the metadata of a
 * single release. Both search() forms end in searchQuery(). The requests built here go through
 * RemoteRequest::data with the same rate limiter, and the callback passes a received body to a
 * parser and the result to `done`. Calls that need no request, such as an empty search, are
 * answered through the scheduler instead.
 */
#include "core/remote/musicbrainz_client.h"

#include "core/remote/musicbrainz_release_parser.h"
#include "core/remote/musicbrainz_search_parser.h"
#include "core/remote/remote_request.h"
#include "core/remote/request_rate_limiter.h"
#include "core/remote/scheduler.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

namespace sleevebox {

using namespace std::chrono_literals;

const QString MusicBrainzClient::serviceName = QStringLiteral("MusicBrainz");

namespace {

constexpr auto kSearchTimeout = 12s;
constexpr auto kDiscTimeout = 15s;
constexpr auto kReleaseTimeout = 25s;
// Only the release search is retried: it is what a scan waits for.
const RemoteRequest::Delays kSearchRetryDelays = { 2000ms, 4000ms };

const QString kReleaseIncludes = QStringLiteral(
    "artist-credits+labels+recordings+release-groups+genres+artist-rels+work-rels+recording-level-rels+"
    "work-level-rels");

} // namespace

// Only the address of the transport is kept, so the transport must outlive the client. The rate
// limiter is held by shared pointer and can pace other users of the service too.
MusicBrainzClient::MusicBrainzClient(HttpTransport &transport, const QString &userAgent,
    std::shared_ptr<RequestRateLimiter> rateLimiter, const RemoteEndpoints &endpoints)
    : m_transport(&transport)
    , m_userAgent(userAgent)
    , m_rateLimiter(std::move(rateLimiter))
    , m_endpoints(endpoints)
{ }

HttpRequest MusicBrainzClient::request(const QUrl &url, std::chrono::milliseconds timeout) const
{
    HttpRequest request { url, timeout, {} };
    request.setHeader("User-Agent", m_userAgent.toUtf8());
    request.setHeader("Accept", "application/json");
    return request;
}

// Keeps `done` from running before the public method has returned. Callers name T themselves,
// because they pass a plain list or error that still has to convert to RemoteResult<T>.
template <typename T> void MusicBrainzClient::deliverLater(RemoteCallback<T> done, RemoteResult<T> result) const
{
    m_transport->scheduler().schedule(
        0ms, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void MusicBrainzClient::search(
    const QString &barcode, int limit, const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const
{
    // The barcode goes in twice: as the query and as the fallback that the parser receives with
    // the reply.
    searchQuery(QStringLiteral("barcode:") + barcode, barcode, limit, 1, cancel, std::move(done));
}

void MusicBrainzClient::search(const ReleaseSearch &release, int limit, int page, const Cancellation &cancel,
    RemoteCallback<QList<LookupCandidate>> done) const
{
    // Without search fields there is nothing to ask, so the answer is an empty list, not an error.
    if (release.isEmpty()) {
        deliverLater<QList<LookupCandidate>>(std::move(done), QList<LookupCandidate>());
        return;
    }
    searchQuery(release.musicBrainzQuery(), QString(), limit, page, cancel, std::move(done));
}

void MusicBrainzClient::searchQuery(const QString &query, const QString &fallbackBarcode, int limit, int page,
    const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const
{
    // Pages count from 1: page 3 with a limit of 25 starts at offset (3 - 1) * 25 = 50.
    const qint64 clampedPage = std::clamp(page, 1, 1000);
    const qint64 clampedLimit = std::clamp(limit, 1, 100);
    const QUrl url = RemoteEndpoints::join(m_endpoints.musicBrainzWebService, QStringLiteral("ws/2/release"),
        {
            { QStringLiteral("query"), query },
            { QStringLiteral("fmt"), QStringLiteral("json") },
            { QStringLiteral("limit"), QString::number(limit) },
            { QStringLiteral("offset"), QString::number((clampedPage - 1) * clampedLimit) },
        });
    // A copy for the callback, which then does not need this client when the reply arrives.
    const RemoteEndpoints endpoints = m_endpoints;
    RemoteRequest::data(request(url, kSearchTimeout), serviceName, *m_transport, m_rateLimiter, kSearchRetryDelays,
        cancel, [endpoints, fallbackBarcode, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                done(body.error());
                return;
            }
            done(MusicBrainzSearchParser::candidates(body.value(), fallbackBarcode, endpoints));
        });
}

void MusicBrainzClient::lookup(
    const QString &discID, const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const
{
    // The service separates the includes with a plus, which must stay a plus.
    const QUrl url = RemoteEndpoints::join(m_endpoints.musicBrainzWebService, QStringLiteral("ws/2/discid/") + discID,
        {
            { QStringLiteral("fmt"), QStringLiteral("json") },
            { QStringLiteral("inc"), QStringLiteral("artists+labels") },
            { QStringLiteral("cdstubs"), QStringLiteral("no") },
        },
        "+");
    const RemoteEndpoints endpoints = m_endpoints;
    RemoteRequest::data(request(url, kDiscTimeout), serviceName, *m_transport, m_rateLimiter, {}, cancel,
        [endpoints, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                // A 404 here means that the service knows no such disc, which is an empty result;
                // other failures are passed on as errors.
                if (body.error().isHttpStatus(404))
                    done(QList<LookupCandidate>());
                else
                    done(body.error());
                return;
            }
            auto parsed = MusicBrainzSearchParser::candidates(body.value(), QString(), endpoints);
            if (!parsed) {
                done(parsed.error());
                return;
            }
            QList<LookupCandidate> kept;
            for (LookupCandidate candidate : parsed.value()) {
                // Releases without a well-formed MusicBrainz ID are dropped one by one, and the
                // rest of the list is still delivered.
                if (!candidate.musicBrainzReleaseID || !Text::parseUuid(*candidate.musicBrainzReleaseID))
                    continue;
                // The search was by disc ID, so the result is set to CD whatever format the parser
                // found.
                candidate.format = MediaFormat::cd;
                kept.append(candidate);
            }
            done(kept);
        });
}

void MusicBrainzClient::musicMetadata(
    const QString &releaseID, const Cancellation &cancel, RemoteCallback<MusicMetadata> done) const
{
    // The ID becomes part of the request path, so a text that is not a UUID is refused before the
    // address is built.
    if (!Text::parseUuid(releaseID)) {
        deliverLater<MusicMetadata>(
            std::move(done), RemoteServiceError::invalidResponse(QStringLiteral("MusicBrainz release ID")));
        return;
    }
    const QUrl url
        = RemoteEndpoints::join(m_endpoints.musicBrainzWebService, QStringLiteral("ws/2/release/") + releaseID,
            {
                { QStringLiteral("fmt"), QStringLiteral("json") },
                { QStringLiteral("inc"), kReleaseIncludes },
            },
            "+");
    // The callback holds a reference to the transport's clock, so the transport must still exist
    // when the reply comes. The time is read at that moment, not when the request is sent.
    const Clock &clock = m_transport->clock();
    RemoteRequest::data(request(url, kReleaseTimeout), serviceName, *m_transport, m_rateLimiter, {}, cancel,
        [releaseID, &clock, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                done(body.error());
                return;
            }
            done(MusicBrainzReleaseParser::musicMetadata(body.value(), releaseID, Timestamp::now(clock)));
        });
}

} // namespace sleevebox
