/*
 * Talks to the Discogs web API: searches, marketplace prices, release details and account imports.
 * Public methods build a path and query, hand them to get() or importData(), and pass the reply to
 * a parser; both helpers send through RemoteRequest with the shared rate limiter. Work that needs
 * several requests runs them one after another, each started in the callback of the one before,
 * and an error ends the chain except where the answer can do without that reply. Callbacks that
 * need the client hold a copy, but the transport is held by plain pointer and must outlive them.
 */
#include "core/remote/discogs_client.h"

#include "core/remote/discogs_artist_credit.h"
#include "core/remote/discogs_import_replies.h"
#include "core/remote/discogs_import_response.h"
#include "core/remote/discogs_pricing.h"
#include "core/remote/discogs_release_parser.h"
#include "core/remote/discogs_search_parser.h"
#include "core/remote/discogs_token_provider.h"
#include "core/remote/remote_decoding.h"
#include "core/remote/remote_request.h"
#include "core/remote/request_rate_limiter.h"
#include "core/remote/scheduler.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

namespace sleevebox {

using namespace std::chrono_literals;

const QString DiscogsClient::serviceName = QStringLiteral("Discogs");
const QString DiscogsClient::tokenRefusal = QStringLiteral("Configure a Discogs token first.");

namespace {

constexpr auto kSearchTimeout = 12s;
constexpr auto kMarketplaceTimeout = 12s;
constexpr auto kDocumentTimeout = 25s;
constexpr auto kImportTimeout = 30s;

// Used by both constructors, so the rest of the class can take a token that is present as trimmed,
// not empty and sendable.
std::optional<QString> cleanedToken(const std::optional<QString> &token)
{
    if (!token)
        return std::nullopt;
    const QString trimmed = Text::trimmed(*token);
    // A token that cannot be sent is no token: it never becomes a header.
    if (trimmed.isEmpty() || !DiscogsTokenProvider::isSendable(trimmed))
        return std::nullopt;
    return trimmed;
}

QString releasePath(qint64 releaseID)
{
    return QStringLiteral("releases/") + QString::number(releaseID);
}

} // namespace

// One database search in progress: results are turned into candidates in
// order, waiting for a credit lookup where one is made.
struct DiscogsClient::Search {
    // A copy, so the search goes on after the client it was started from is gone.
    DiscogsClient client;
    QList<DiscogsSearchResult> results;
    // Index of the result being worked on. add() alone moves it, so it still points at the same
    // result when a lookup's reply arrives.
    qsizetype next = 0;
    // Cleared by a failed lookup other than a 404, or by an unreadable reply; the remaining
    // results then keep the artist from their titles.
    bool creditLookupsAllowed = true;
    // A reply may hold far more results than asked for; the lookups stay
    // within the limit so one search cannot hold the shared limiter for hours.
    qsizetype creditLookupsLeft = 0;
    QList<LookupCandidate> candidates;
    QString barcode;
    QString currency;
    Cancellation cancel;
    RemoteCallback<QList<LookupCandidate>> done;

    // Appends the candidate and steps on together, which keeps candidates in the order of the
    // results.
    void add(const DiscogsSearchResult &result, const QString &artist)
    {
        candidates.append(DiscogsSearchParser::candidate(result, artist, barcode, currency, client.m_endpoints));
        ++next;
    }
};

// The transport is not owned. A token that fails the check is dropped silently, and the client
// then works as one without a token.
DiscogsClient::DiscogsClient(HttpTransport &transport, const QString &userAgent, const std::optional<QString> &token,
    std::shared_ptr<RequestRateLimiter> rateLimiter, const RemoteEndpoints &endpoints)
    : m_transport(&transport)
    , m_userAgent(userAgent)
    , m_token(cleanedToken(token))
    , m_rateLimiter(std::move(rateLimiter))
    , m_endpoints(endpoints)
{ }

// Reads the token once; a later change in the provider does not reach this client.
DiscogsClient::DiscogsClient(HttpTransport &transport, const QString &userAgent, const DiscogsTokenProvider &tokens,
    std::shared_ptr<RequestRateLimiter> rateLimiter, const RemoteEndpoints &endpoints)
    : DiscogsClient(transport, userAgent, tokens.discogsToken(), std::move(rateLimiter), endpoints)
{ }

// Answers that need no request go through the scheduler with no delay instead of calling `done`
// inside the caller's own call. `done` and the result are moved into the task, so nothing in it
// refers to the caller's variables.
template <typename T> void DiscogsClient::deliverLater(RemoteCallback<T> done, RemoteResult<T> result) const
{
    m_transport->scheduler().schedule(
        0ms, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void DiscogsClient::get(const QUrl &url, std::chrono::milliseconds timeout, const Cancellation &cancel,
    RemoteCallback<QByteArray> done) const
{
    HttpRequest request { url, timeout, {} };
    request.setHeader("User-Agent", m_userAgent.toUtf8());
    if (m_token)
        request.setHeader("Authorization", "Discogs token=" + m_token->toUtf8());
    RemoteRequest::data(request, serviceName, *m_transport, m_rateLimiter, {}, cancel, std::move(done));
}

void DiscogsClient::search(const QString &barcode, int limit, const QString &currency, const Cancellation &cancel,
    RemoteCallback<QList<LookupCandidate>> done) const
{
    searchItems({ { QStringLiteral("barcode"), barcode } }, barcode, limit, currency, cancel, std::move(done));
}

void DiscogsClient::search(const ReleaseSearch &release, int limit, int page, const Cancellation &cancel,
    RemoteCallback<QList<LookupCandidate>> done) const
{
    // With nothing to search for, the answer is an empty list and no request is made.
    if (release.isEmpty()) {
        deliverLater<QList<LookupCandidate>>(std::move(done), QList<LookupCandidate>());
        return;
    }
    // Page 0 becomes 1 and page 5000 becomes 1000.
    const QueryItems items = QueryItems { { QStringLiteral("page"), QString::number(std::clamp(page, 1, 1000)) } }
        + release.discogsQueryItems();
    searchItems(items, QString(), limit, QStringLiteral("EUR"), cancel, std::move(done));
}

// Shared by both searches. The state lives in a shared pointer held by the pending callback, so it
// lasts until the last reply is handled. `limit` is sent as the page size and also caps the credit
// lookups; a negative one allows none.
void DiscogsClient::searchItems(const QueryItems &items, const QString &barcode, int limit, const QString &currency,
    const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done) const
{
    const QueryItems query = QueryItems {
        { QStringLiteral("type"), QStringLiteral("release") }, { QStringLiteral("per_page"), QString::number(limit) }
    } + items;
    const QUrl url = RemoteEndpoints::join(m_endpoints.discogsApi, QStringLiteral("database/search"), query);
    auto search = std::make_shared<Search>(
        Search { *this, {}, 0, true, std::max(limit, 0), {}, barcode, currency, cancel, std::move(done) });
    get(url, kSearchTimeout, cancel, [search](RemoteResult<QByteArray> body) {
        if (!body) {
            std::exchange(search->done, nullptr)(body.error());
            return;
        }
        auto results = DiscogsSearchParser::results(body.value());
        if (!results) {
            std::exchange(search->done, nullptr)(results.error());
            return;
        }
        search->results = results.takeValue();
        continueSearch(search);
    });
}

// Works through the results until one needs a lookup, then returns; the lookup's callback adds
// that result and calls this again. With three results of which the second needs a lookup, the
// first call adds result 0 and stops at 1, the callback adds 1, and the second call adds 2 and
// delivers all three.
void DiscogsClient::continueSearch(const std::shared_ptr<Search> &search)
{
    while (search->next < search->results.size()) {
        // Checked for each result, because the loop may run long stretches without a request that
        // would report the cancellation.
        if (search->cancel.isCancelled()) {
            std::exchange(search->done, nullptr)(RemoteError::cancelled());
            return;
        }
        const DiscogsSearchResult &result = search->results[search->next];
        const QString artistPart = DiscogsSearchParser::splitTitle(result.title).artist;
        // The title's artist is used as it stands when lookups are off or used up, the id is not
        // positive, or the name needs no lookup. With a limit of 25 and 500 results, the 26th name
        // in need of a lookup and later ones take this way.
        if (!search->creditLookupsAllowed || search->creditLookupsLeft <= 0 || result.id <= 0
            || !DiscogsSearchParser::needsCreditLookup(artistPart)) {
            search->add(result, artistPart);
            continue;
        }
        // Counted when started, so failed lookups use up the allowance too.
        --search->creditLookupsLeft;
        // The search title shows "Artist*" or "Artist (2)"; the release names
        // the artists as credited.
        search->client.musicData(
            releasePath(result.id), search->cancel, [search, artistPart](RemoteResult<QByteArray> body) {
                const DiscogsSearchResult &current = search->results[search->next];
                if (!body) {
                    // The flag is checked as well, so a cancelled search does not go on after some
                    // other error.
                    if (body.error().isCancelled() || search->cancel.isCancelled()) {
                        std::exchange(search->done, nullptr)(RemoteError::cancelled());
                        return;
                    }
                    // A release that is gone says nothing about the next one.
                    if (!body.error().isHttpStatus(404))
                        search->creditLookupsAllowed = false;
                    // A failed lookup costs the better name, not the result.
                    search->add(current, artistPart);
                    continueSearch(search);
                    return;
                }
                auto credits = decodeReply(body.value(), serviceName,
                    [](const JsonValueReader &root) { return root.as<DiscogsReleaseArtistCredits>(); });
                if (!credits) {
                    search->creditLookupsAllowed = false;
                    search->add(current, artistPart);
                } else {
                    const auto displayName = credits.value().displayName();
                    // A reply about another release must not rename this one.
                    const bool sameRelease = credits.value().id == current.id;
                    search->add(current, sameRelease && displayName ? *displayName : artistPart);
                }
                continueSearch(search);
            });
        // The callback carries on from here; looping further would add later results first.
        return;
    }
    if (auto done = std::exchange(search->done, nullptr))
        done(std::move(search->candidates));
}

// A 404 counts as success with no data, so callers can tell "Discogs has nothing for this release"
// from a failed request.
void DiscogsClient::marketplaceData(const QString &path, const QString &currency, const Cancellation &cancel,
    RemoteCallback<std::optional<QByteArray>> done) const
{
    const QUrl url = RemoteEndpoints::join(
        m_endpoints.discogsApi, QStringLiteral("marketplace/") + path, { { QStringLiteral("curr_abbr"), currency } });
    get(url, kMarketplaceTimeout, cancel, [done = std::move(done)](RemoteResult<QByteArray> body) {
        if (body)
            done(std::optional<QByteArray>(body.takeValue()));
        else if (body.error().isHttpStatus(404))
            done(std::optional<QByteArray>());
        else
            done(body.error());
    });
}

// Asks for the statistics first and the price suggestions second, then merges them. Either may be
// missing with a 404 and the other still counts; another error ends the work without a range.
void DiscogsClient::marketplaceValue(
    qint64 releaseID, const QString &currency, const Cancellation &cancel, RemoteCallback<PriceRange> done) const
{
    if (!m_token) {
        PriceRange empty;
        empty.currency = currency;
        deliverLater<PriceRange>(std::move(done), empty);
        return;
    }
    const DiscogsClient client = *this;
    const QString id = QString::number(releaseID);
    marketplaceData(QStringLiteral("stats/") + id, currency, cancel,
        [client, id, currency, cancel, done = std::move(done)](RemoteResult<std::optional<QByteArray>> stats) {
            if (!stats) {
                done(stats.error());
                return;
            }
            client.marketplaceData(QStringLiteral("price_suggestions/") + id, currency, cancel,
                [client, currency, statistics = stats.value(), done](
                    RemoteResult<std::optional<QByteArray>> suggestions) {
                    if (!suggestions) {
                        done(suggestions.error());
                        return;
                    }
                    PriceRange range = DiscogsPricing::priceRange(statistics, suggestions.value(), currency);
                    // One price is enough to stamp the time; a range without any is not stamped
                    // here.
                    if (range.low || range.median || range.high)
                        range.checkedAt = Timestamp::now(client.m_transport->clock());
                    done(range);
                });
        });
}

// Takes a path that may carry its own query: "releases/5?a=b" adds "releases/5" to the path and
// sets the query to "a=b". The split is needed because setPath() would otherwise treat the "?" as
// part of the path. The base address needs to end in a slash, since the path is appended as it is.
void DiscogsClient::musicData(const QString &path, const Cancellation &cancel, RemoteCallback<QByteArray> done) const
{
    QUrl url = m_endpoints.discogsApi;
    const qsizetype question = path.indexOf(u'?');
    const QString resource = question < 0 ? path : path.left(question);
    url.setPath(url.path() + resource, QUrl::TolerantMode);
    if (question >= 0)
        url.setQuery(path.mid(question + 1), QUrl::TolerantMode);
    get(url, kDocumentTimeout, cancel, std::move(done));
}

// Fetches the release, then its master when it names one, for the original year. A failed or
// unreadable master reply fails the whole request, so the caller cannot mistake it for a release
// without a master.
void DiscogsClient::musicMetadata(
    qint64 releaseID, const Cancellation &cancel, RemoteCallback<MusicMetadata> done) const
{
    if (releaseID < 1) {
        deliverLater<MusicMetadata>(
            std::move(done), RemoteServiceError::invalidResponse(QStringLiteral("Discogs release ID")));
        return;
    }
    const DiscogsClient client = *this;
    musicData(releasePath(releaseID), cancel,
        [client, releaseID, cancel, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                done(body.error());
                return;
            }
            auto release = DiscogsReleaseParser::releaseMusic(
                body.value(), releaseID, Timestamp::now(client.m_transport->clock()));
            if (!release) {
                done(release.error());
                return;
            }
            // Both ways out, with and without a master, end here, so the metadata is validated
            // after its last change. validate() throws, and the exception is turned into an error
            // result so that `done` still gets an answer.
            auto finish = [done](MusicMetadata metadata) {
                try {
                    metadata.validate();
                } catch (const CodingError &error) {
                    done(replyLimitError(serviceName, error));
                    return;
                }
                done(std::move(metadata));
            };
            const auto masterID = release.value().masterID;
            if (!masterID) {
                finish(release.value().metadata);
                return;
            }
            client.musicData(QStringLiteral("masters/") + QString::number(*masterID), cancel,
                [masterID, metadata = release.value().metadata, done, finish](RemoteResult<QByteArray> master) mutable {
                    if (!master) {
                        done(master.error());
                        return;
                    }
                    auto year = DiscogsReleaseParser::masterYear(master.value(), *masterID);
                    if (!year) {
                        done(year.error());
                        return;
                    }
                    metadata.setOriginalYear(year.value());
                    finish(std::move(metadata));
                });
        });
}

void DiscogsClient::pressingReference(
    qint64 releaseID, const Cancellation &cancel, RemoteCallback<PressingReference> done) const
{
    if (releaseID < 1) {
        deliverLater<PressingReference>(
            std::move(done), RemoteServiceError::invalidResponse(QStringLiteral("Discogs release ID")));
        return;
    }
    // Captured by reference below, so the clock must still exist when the reply arrives. It is
    // read then, not when the request starts.
    const Clock &clock = m_transport->clock();
    musicData(
        releasePath(releaseID), cancel, [releaseID, &clock, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                done(body.error());
                return;
            }
            done(DiscogsReleaseParser::pressingReference(body.value(), releaseID, Timestamp::now(clock)));
        });
}

// Imports need a token, so a missing one is refused here before any request; get() would send
// without it. Requests made here also have their own timeout and body limit.
void DiscogsClient::importData(
    const QString &path, const QueryItems &query, const Cancellation &cancel, RemoteCallback<QByteArray> done) const
{
    if (!m_token) {
        deliverLater<QByteArray>(std::move(done), RemoteServiceError::invalidResponse(serviceName, tokenRefusal));
        return;
    }
    // The path is set decoded, so "?" or "#" in an account name stay in its segment.
    HttpRequest request { RemoteEndpoints::join(m_endpoints.discogsApi, path, query), kImportTimeout, {} };
    request.bodyLimit = importBodyLimit;
    request.setHeader("User-Agent", m_userAgent.toUtf8());
    request.setHeader("Authorization", "Discogs token=" + m_token->toUtf8());
    RemoteRequest::data(request, serviceName, *m_transport, m_rateLimiter, {}, cancel, std::move(done));
}

// Up to three requests in a row: the account name, then its folders, then its fields. The name has
// to come first because the later paths contain it, and the context is copied from callback to
// callback until it is complete.
void DiscogsClient::importContext(
    bool includeCollection, const Cancellation &cancel, RemoteCallback<DiscogsImportContext> done) const
{
    const DiscogsClient client = *this;
    importData(QStringLiteral("oauth/identity"), {}, cancel,
        [client, includeCollection, cancel, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                done(body.error());
                return;
            }
            auto username = DiscogsImportReplies::username(body.value());
            if (!username) {
                done(username.error());
                return;
            }
            // Checked before the name goes into a path.
            if (!DiscogsImportReplies::isValidUsername(username.value())) {
                done(RemoteServiceError::invalidResponse(serviceName, QStringLiteral("Invalid Discogs account.")));
                return;
            }
            DiscogsImportContext context { username.value(), {}, {} };
            // Folders and fields stay empty when the collection is not asked for.
            if (!includeCollection) {
                done(std::move(context));
                return;
            }
            const QString base = QStringLiteral("users/") + context.username + QStringLiteral("/collection/");
            client.importData(base + QStringLiteral("folders"), {}, cancel,
                [client, base, context, cancel, done](RemoteResult<QByteArray> folders) mutable {
                    if (!folders) {
                        done(folders.error());
                        return;
                    }
                    auto folderNames = DiscogsImportReplies::names(folders.value(), QStringLiteral("folders"));
                    if (!folderNames) {
                        done(folderNames.error());
                        return;
                    }
                    context.folders = folderNames.takeValue();
                    client.importData(base + QStringLiteral("fields"), {}, cancel,
                        [context, done](RemoteResult<QByteArray> fields) mutable {
                            if (!fields) {
                                done(fields.error());
                                return;
                            }
                            auto fieldNames = DiscogsImportReplies::names(fields.value(), QStringLiteral("fields"));
                            if (!fieldNames) {
                                done(fieldNames.error());
                                return;
                            }
                            context.fields = fieldNames.takeValue();
                            done(std::move(context));
                        });
                });
        });
}

// Fetches one page of the collection or the wantlist; the caller counts the pages. `context`
// should come from importContext(), which has checked the account name that goes into the path
// here.
void DiscogsClient::importPage(const DiscogsImportContext &context, DiscogsImportKind kind, qint64 page,
    const Cancellation &cancel, RemoteCallback<DiscogsImportPage> done) const
{
    const QString list = kind == DiscogsImportKind::collection ? QStringLiteral("collection/folders/0/releases")
                                                               : QStringLiteral("wants");
    // Oldest first, so items added during an import land on the last pages and do not shift the
    // ones already read. With 100 a page, page 3 holds items 201 to 300.
    const QueryItems query {
        { QStringLiteral("page"), QString::number(page) },
        { QStringLiteral("per_page"), QStringLiteral("100") },
        { QStringLiteral("sort"), QStringLiteral("added") },
        { QStringLiteral("sort_order"), QStringLiteral("asc") },
    };
    const Clock &clock = m_transport->clock();
    const RemoteEndpoints endpoints = m_endpoints;
    importData(QStringLiteral("users/") + context.username + u'/' + list, query, cancel,
        [context, kind, page, &clock, endpoints, done = std::move(done)](RemoteResult<QByteArray> body) {
            if (!body) {
                done(body.error());
                return;
            }
            auto response = ImportResponse::parse(body.value());
            if (!response) {
                done(response.error());
                return;
            }
            done(response.value().convert(context, kind, page, clock, endpoints));
        });
}

// Reads the same release document as musicMetadata(), but through importData(): a token is
// required and the import body limit applies.
void DiscogsClient::importIdentifiers(
    qint64 releaseID, const Cancellation &cancel, RemoteCallback<DiscogsEditionIdentifiers> done) const
{
    if (releaseID < 1) {
        deliverLater<DiscogsEditionIdentifiers>(std::move(done),
            RemoteServiceError::invalidResponse(serviceName, QStringLiteral("Invalid Discogs release ID.")));
        return;
    }
    importData(releasePath(releaseID), {}, cancel, [releaseID, done = std::move(done)](RemoteResult<QByteArray> body) {
        if (!body) {
            done(body.error());
            return;
        }
        done(DiscogsImportReplies::identifiers(body.value(), releaseID));
    });
}

} // namespace sleevebox
