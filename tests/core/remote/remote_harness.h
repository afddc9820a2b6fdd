#pragma once

#include "core/remote/network_http_transport.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"
#include "core/remote/request_rate_limiter.h"
#include "manual_scheduler.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace sleevebox::test {

// Counts requests in flight, so a test moves virtual time only while nothing
// waits on the network.
class CountingTransport final : public HttpTransport {
public:
    explicit CountingTransport(HttpTransport &inner)
        : m_inner(inner)
    { }
    void send(const HttpRequest &request, const Cancellation &cancel, std::function<void(HttpOutcome)> done) override
    {
        ++m_inFlight;
        requests.append(request);
        m_inner.send(request, cancel, [this, done = std::move(done)](HttpOutcome outcome) {
            --m_inFlight;
            done(std::move(outcome));
        });
    }
    const Clock &clock() const override { return m_inner.clock(); }
    Scheduler &scheduler() const override { return m_inner.scheduler(); }
    int inFlight() const { return m_inFlight; }

    // Every request as the client built it (the time-outs live here).
    QList<HttpRequest> requests;

private:
    HttpTransport &m_inner;
    int m_inFlight = 0;
};

// A loopback server, the real transport on a virtual clock, and the two
// services' limiters on that clock. The services' addresses point at the
// server; the web sites keep their public addresses, which are never fetched.
struct RemoteHarness {
    ManualClock clock;
    ManualScheduler scheduler { clock };
    FixtureServer server;
    NetworkHttpTransport network { clock, scheduler };
    CountingTransport transport { network };
    std::shared_ptr<RequestRateLimiter> musicBrainzLimiter
        = std::make_shared<RequestRateLimiter>(std::chrono::milliseconds(1000), clock, scheduler);
    std::shared_ptr<RequestRateLimiter> discogsLimiter
        = std::make_shared<RequestRateLimiter>(std::chrono::milliseconds(2500), clock, scheduler);
    RemoteEndpoints endpoints = RemoteEndpoints::defaults();

    RemoteHarness()
    {
        EXPECT_TRUE(server.start());
        server.setClock(&clock);
        endpoints.musicBrainzWebService = server.baseUrl();
        endpoints.discogsApi = server.baseUrl();
    }

    // Runs the event loop, and moves the clock to the next pause whenever
    // nothing is on the wire, until `finished` holds.
    void drive(const std::function<bool()> &finished)
    {
        while (!finished()) {
            const bool settled = processEventsUntil([&] {
                QCoreApplication::processEvents();
                return finished() || (transport.inFlight() == 0 && scheduler.hasTimedWork());
            });
            if (!settled) {
                ADD_FAILURE() << "remote call did not finish";
                return;
            }
            if (!finished())
                scheduler.runNext();
        }
    }

    template <typename T> RemoteResult<T> run(const std::function<void(RemoteCallback<T>)> &start)
    {
        std::optional<RemoteResult<T>> result;
        start([&result](RemoteResult<T> value) { result.emplace(std::move(value)); });
        drive([&result] { return result.has_value(); });
        if (!result)
            return RemoteError::cancelled();
        return std::move(*result);
    }

    static QString dataFile(const QString &relative) { return QStringLiteral(SLEEVEBOX_TEST_DATA "/") + relative; }
};

} // namespace sleevebox::test
