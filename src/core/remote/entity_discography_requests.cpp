// The discography pages of the two release clients: one request per page,
// every reply checked by EntityDiscographyReplies.
#include "core/model/music_entity.h"
#include "core/remote/discogs_client.h"
#include "core/remote/entity_discography_replies.h"
#include "core/remote/musicbrainz_client.h"
#include "core/remote/remote_request.h"
#include "core/remote/scheduler.h"
#include "core/values/coding_error.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace sleevebox {

namespace {

using PageDone = RemoteCallback<EntityDiscographyPage>;

// Applies to the MusicBrainz request below; the Discogs calls go through musicData, which is
// handed no time-out here.
constexpr auto kDiscographyTimeout = 25s;

// A failure found before any request, delivered after the call returned like
// every other answer.
void failLater(HttpTransport &transport, PageDone done, RemoteError error)
{
    // Even a delay of zero goes through the scheduler, so `done` does not run inside the caller's
    // own call. The lambda is mutable so that the captured error can be moved out, which makes it
    // good for one run.
    transport.scheduler().schedule(
        0ms, [done = std::move(done), error = std::move(error)]() mutable { done(std::move(error)); });
}

// The entity's own check; a stored identity that is no longer valid sends nothing.
std::optional<RemoteError> entityFailure(const MusicEntity &entity)
{
    // validate() reports by throwing, while the clients report through `done`, so a CodingError is
    // turned into a RemoteError here. Exceptions of other types pass through.
    try {
        entity.validate();
    } catch (const CodingError &error) {
        return RemoteError::invalidData(error.message());
    }
    return std::nullopt;
}

// Any kind other than artist takes the label path.
QString kindPath(const MusicEntity &entity)
{
    return entity.kind() == MusicEntity::Kind::artist ? u"artists"_s : u"labels"_s;
}

} // namespace

// Checks the entity first, then its source and the cursor, and sends a request only when all of
// them pass. The cursor is a page number, as returned by discogsPage for the page before.
void DiscogsClient::discography(
    const MusicEntity &entity, qint64 cursor, const Cancellation &cancel, PageDone done) const
{
    if (auto failure = entityFailure(entity))
        return failLater(*m_transport, std::move(done), *failure);
    if (entity.source() != LookupSource::discogs || cursor < 0
        || cursor > EntityDiscographyReplies::discogsCursorLimit)
        return failLater(
            *m_transport, std::move(done), RemoteServiceError::invalidResponse(u"Discogs identity"_s));
    // Discogs pages start at 1, so the starting cursor 0 and the cursor 1 both ask for page 1.
    const qint64 page = std::max<qint64>(cursor, 1);
    // The 50 has to stay in step with EntityDiscographyReplies::pageSize, because discogsPage
    // rejects a reply with more items than that.
    const QString path = kindPath(entity) + u'/' + entity.sourceID() + u"/releases?per_page=50&page="_s
        + QString::number(page) + u"&sort=year&sort_order=asc"_s;
    // The entity's name fills in for items that lack it, as artist or as label according to the
    // kind; the other fallback stays empty.
    const bool artist = entity.kind() == MusicEntity::Kind::artist;
    const QString artistName = artist ? entity.name() : QString();
    const QString labelName = artist ? QString() : entity.name();
    // The callback holds copies of the page, names and endpoints, so it reads nothing from this
    // client or the entity when the reply arrives, and the reply is checked against the page
    // really asked for.
    musicData(path, cancel,
        [page, artistName, labelName, endpoints = m_endpoints, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body)
                return done(body.error());
            done(EntityDiscographyReplies::discogsPage(body.value(), page, artistName, labelName, endpoints));
        });
}

// Lists the versions of one master. The entry must come from Discogs and carry a master ID of at
// least 1, so an entry for a plain release is refused without a request. Versions without an
// artist take the master's; there is no fallback for the label.
void DiscogsClient::editions(
    const EntityDiscographyEntry &master, qint64 cursor, const Cancellation &cancel, PageDone done) const
{
    if (!master.masterID || *master.masterID < 1 || master.candidate.source != LookupSource::discogs || cursor < 0
        || cursor > EntityDiscographyReplies::discogsCursorLimit)
        return failLater(*m_transport, std::move(done), RemoteServiceError::invalidResponse(u"Discogs master"_s));
    const qint64 page = std::max<qint64>(cursor, 1);
    const QString path = u"masters/"_s + QString::number(*master.masterID) + u"/versions?per_page=50&page="_s
        + QString::number(page);
    musicData(path, cancel,
        [page, artist = master.candidate.artist, endpoints = m_endpoints, done = std::move(done)](
            RemoteResult<QByteArray> body) {
            if (!body)
                return done(body.error());
            done(EntityDiscographyReplies::discogsPage(body.value(), page, artist, QString(), endpoints));
        });
}

// Here the cursor is an offset into the releases, not a page number, so 0 is used as it stands and
// the second full page starts at 50.
void MusicBrainzClient::discography(
    const MusicEntity &entity, qint64 cursor, const Cancellation &cancel, PageDone done) const
{
    if (auto failure = entityFailure(entity))
        return failLater(*m_transport, std::move(done), *failure);
    if (entity.source() != LookupSource::musicBrainz || cursor < 0
        || cursor > EntityDiscographyReplies::musicBrainzCursorLimit)
        return failLater(
            *m_transport, std::move(done), RemoteServiceError::invalidResponse(u"MusicBrainz identity"_s));
    // The includes are separated by plus signs, which must stay plus signs.
    const QUrl url = RemoteEndpoints::join(m_endpoints.musicBrainzWebService, u"ws/2/release"_s,
        {
            { entity.kind() == MusicEntity::Kind::artist ? u"artist"_s : u"label"_s, entity.sourceID() },
            { u"fmt"_s, u"json"_s },
            { u"inc"_s, u"artist-credits+labels+media"_s },
            { u"limit"_s, u"50"_s },
            { u"offset"_s, QString::number(cursor) },
        },
        "+");
    HttpRequest request { url, kDiscographyTimeout, {} };
    request.setHeader("User-Agent", m_userAgent.toUtf8());
    // The empty braces are the retry delays: unlike the release search, this request is not given
    // any.
    RemoteRequest::data(request, serviceName, *m_transport, m_rateLimiter, {}, cancel,
        [cursor, endpoints = m_endpoints, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body)
                return done(body.error());
            done(EntityDiscographyReplies::musicBrainzPage(body.value(), cursor, endpoints));
        });
}

} // namespace sleevebox
