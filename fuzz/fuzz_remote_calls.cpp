// Whole remote calls on a scripted transport, on virtual time: the request
// frame with its rate limiter and retries, and the MusicBrainz and Discogs
// calls above it. Input: one byte choosing the call, one byte naming the
// moment (in scheduled steps) at which the caller cancels (0: never), then one
// answer per request the call sends, each
//   a kind byte (% 8: 0 a loading error, 1 no status, else an HTTP answer),
//   for an HTTP answer: two bytes of status (% 600), a byte choosing the
//   "Retry-After" header (none, seconds, an HTTP date, or raw bytes), then a
//   two-byte body length and the body.
// Missing input answers 200 with an empty body. Every call must end exactly
// once, with a value or an error, whatever the answers and wherever it is
// cancelled.
#include "core/base/clock.h"
#include "core/remote/cancellation.h"
#include "core/remote/discogs_client.h"
#include "core/remote/http_transport.h"
#include "core/remote/musicbrainz_client.h"
#include "core/remote/release_search.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_request.h"
#include "core/remote/request_rate_limiter.h"
#include "core/remote/scheduler.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>

using namespace sleevebox;
using namespace std::chrono_literals;

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
    QByteArray bytes(size_t count)
    {
        count = std::min(count, size - at);
        QByteArray out(reinterpret_cast<const char *>(data + at), qsizetype(count));
        at += count;
        return out;
    }
};

class VirtualClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addMSecs(m_elapsed.count()); }
    std::chrono::milliseconds elapsed() const override { return m_elapsed; }
    void moveTo(std::chrono::milliseconds at) { m_elapsed = std::max(m_elapsed, at); }

private:
    std::chrono::milliseconds m_elapsed { 0 };
};

// Work in order of due time, then of scheduling; nothing runs inside schedule().
class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(VirtualClock &clock)
        : m_clock(clock)
    { }
    quint64 schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        const quint64 id = m_next++;
        m_work.emplace(std::make_tuple(m_clock.elapsed() + std::max(delay, 0ms), id), std::move(work));
        return id;
    }
    void cancel(quint64 id) override
    {
        for (auto it = m_work.begin(); it != m_work.end(); ++it) {
            if (std::get<1>(it->first) == id) {
                m_work.erase(it);
                return;
            }
        }
    }
    bool runNext()
    {
        if (m_work.empty())
            return false;
        auto it = m_work.begin();
        m_clock.moveTo(std::get<0>(it->first));
        auto work = std::move(it->second);
        m_work.erase(it);
        work();
        return true;
    }

private:
    VirtualClock &m_clock;
    quint64 m_next = 1;
    std::map<std::tuple<std::chrono::milliseconds, quint64>, std::function<void()>> m_work;
};

// Answers every request from the script, on the next step, unless cancelled first.
class ScriptedTransport final : public HttpTransport {
public:
    ScriptedTransport(Input &input, VirtualClock &clock, VirtualScheduler &scheduler)
        : m_input(input)
        , m_clock(clock)
        , m_scheduler(scheduler)
    { }
    void send(const HttpRequest &, const Cancellation &cancel, std::function<void(HttpOutcome)> done) override
    {
        if (++m_sent > 64)
            std::abort(); // no call sends this many requests
        const HttpOutcome outcome = next();
        auto shared = std::make_shared<std::function<void(HttpOutcome)>>(std::move(done));
        const quint64 reaction = cancel.onCancel([this, shared] {
            m_scheduler.schedule(0ms, [shared] {
                if (auto done = std::exchange(*shared, nullptr))
                    done(HttpLoadingError { HttpLoadingError::Code::cancelled, QString() });
            });
        });
        m_scheduler.schedule(10ms, [shared, outcome, cancel, reaction] {
            cancel.removeReaction(reaction);
            if (auto done = std::exchange(*shared, nullptr))
                done(outcome);
        });
    }
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() const override { return m_scheduler; }

private:
    HttpOutcome next()
    {
        if (m_input.done())
            return HttpResponse { 200, {}, {} };
        const uint8_t kind = m_input.byte() % 8;
        if (kind == 0)
            return HttpLoadingError { HttpLoadingError::Code(m_input.byte() % 9), QStringLiteral("scripted") };
        HttpResponse response;
        if (kind != 1)
            response.status = (m_input.byte() << 8 | m_input.byte()) % 600;
        switch (m_input.byte() % 4) {
        case 1:
            response.headers.append({ "Retry-After", QByteArray::number(m_input.byte()) });
            break;
        case 2:
            response.headers.append(
                { "Retry-After", m_clock.now().addSecs(m_input.byte()).toString(Qt::RFC2822Date).toLatin1() });
            break;
        case 3:
            response.headers.append({ "Retry-After", m_input.bytes(m_input.byte() % 16) });
            break;
        default:
            break;
        }
        const size_t length = size_t(m_input.byte() << 8 | m_input.byte());
        response.body = m_input.bytes(length);
        return response;
    }

    Input &m_input;
    VirtualClock &m_clock;
    VirtualScheduler &m_scheduler;
    int m_sent = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in { data, size };
    const uint8_t call = in.byte();
    const int cancelAt = in.byte();
    VirtualClock clock;
    VirtualScheduler scheduler(clock);
    ScriptedTransport transport(in, clock, scheduler);
    auto musicBrainzLimiter = std::make_shared<RequestRateLimiter>(1000ms, clock, scheduler);
    auto discogsLimiter = std::make_shared<RequestRateLimiter>(2500ms, clock, scheduler);
    const RemoteEndpoints endpoints = RemoteEndpoints::defaults();
    const QString agent = QStringLiteral("Sleevebox fuzz");
    const MusicBrainzClient musicBrainz(transport, agent, musicBrainzLimiter, endpoints);
    const DiscogsClient discogs(transport, agent, std::optional<QString>(QStringLiteral("token")), discogsLimiter,
        endpoints);
    const Cancellation cancel;

    int finished = 0;
    const auto end = [&finished](const auto &) { ++finished; };
    switch (call % 8) {
    case 0: {
        const HttpRequest request { QUrl(QStringLiteral("https://example.org/x")), 12s, {} };
        RemoteRequest::data(request, QStringLiteral("MusicBrainz"), transport, musicBrainzLimiter, { 2s, 4s }, cancel,
            [&](RemoteResult<QByteArray> r) { end(r); });
        break;
    }
    case 1:
        musicBrainz.search(QStringLiteral("5099902894225"), 10, cancel, [&](auto r) { end(r); });
        break;
    case 2:
        musicBrainz.musicMetadata(QStringLiteral("1b2c3d4e-0000-4000-8000-000000000001"), cancel, [&](auto r) { end(r); });
        break;
    case 3:
        discogs.search(QStringLiteral("5099902894225"), 10, QStringLiteral("EUR"), cancel, [&](auto r) { end(r); });
        break;
    case 4:
        discogs.search(ReleaseSearch(QStringLiteral("Artist"), QStringLiteral("Title"), {}, {}, MediaFormat::vinyl), 10,
            1, cancel, [&](auto r) { end(r); });
        break;
    case 5:
        discogs.marketplaceValue(1001, QStringLiteral("EUR"), cancel, [&](auto r) { end(r); });
        break;
    case 6:
        discogs.musicMetadata(1001, cancel, [&](auto r) { end(r); });
        break;
    default:
        discogs.pressingReference(1001, cancel, [&](auto r) { end(r); });
        break;
    }
    if (finished != 0)
        std::abort(); // never before the call returns
    for (int step = 1; scheduler.runNext(); ++step) {
        if (step == cancelAt)
            cancel.cancel();
        if (step > 10000)
            std::abort(); // a call that never settles
    }
    if (finished != 1)
        std::abort();
    return 0;
}
