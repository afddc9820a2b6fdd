#pragma once

#include "core/remote/http_transport.h"

#include <QObject>

class QNetworkAccessManager;

namespace sleevebox {

// The real transport over QNetworkAccessManager. Its guards hold for every
// request: redirects are followed only within the same origin (so a token in a
// header never travels to another host), a reply body is dropped once it grows
// past the limit, and a reply that stays silent for the request's time-out ends
// as timed out, told apart from a cancellation.
class NetworkHttpTransport final : public QObject, public HttpTransport {
    Q_OBJECT
public:
    // Large enough for a release with every relationship of a big box set.
    static constexpr qint64 defaultBodyLimit = 32 * 1024 * 1024;
    static constexpr int maximumRedirects = 5;
    // The most of a streamed body held before its sink takes it.
    static constexpr qint64 streamPieceBytes = 1024 * 1024;

    NetworkHttpTransport(const Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~NetworkHttpTransport() override;

    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    qint64 bodyLimit() const { return m_bodyLimit; }

    void send(const HttpRequest &request, const Cancellation &cancel, std::function<void(HttpOutcome)> done) override;
    void stream(const HttpRequest &request, const Cancellation &cancel, HttpBodySink sink,
        std::function<void(HttpOutcome)> done) override;
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() const override { return m_scheduler; }

    // The process-wide transport on the main thread, with the system clock.
    static NetworkHttpTransport &shared();

private:
    void start(const HttpRequest &request, const Cancellation &cancel, HttpBodySink sink,
        std::function<void(HttpOutcome)> done);

    const Clock &m_clock;
    Scheduler &m_scheduler;
    QNetworkAccessManager *m_manager;
    qint64 m_bodyLimit = defaultBodyLimit;
};

} // namespace sleevebox
