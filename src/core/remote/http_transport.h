#pragma once

#include "core/remote/cancellation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace sleevebox {

class Clock;
class Scheduler;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A finished GET request: address, idle time-out and headers. The caller
// builds it whole; the transport adds nothing the services would read.
struct HttpRequest {
    QUrl url;
    // The longest silence allowed while waiting for the reply.
    std::chrono::milliseconds timeout { 60000 };
    HttpHeaders headers;
    // A lower cap on the reply body than the transport's own, checked while
    // the body streams; a body of exactly this many bytes is read.
    std::optional<qint64> bodyLimit {};

    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// An answer. `status` is missing when the answer was not an HTTP response.
struct HttpResponse {
    std::optional<int> status;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without letter case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// Why a request brought back no answer at all.
struct HttpLoadingError {
    enum class Code {
        timedOut,
        networkConnectionLost,
        notConnectedToInternet,
        cannotFindHost,
        cannotConnectToHost,
        cancelled,
        // The reply grew past the transport's limit and was dropped.
        responseTooLarge,
        // A redirect to another origin (scheme, host or port) was not followed.
        redirectRefused,
        other,
    };
    Code code = Code::other;
    // The loading facility's own words; never holds request headers.
    QString message;

    friend bool operator==(const HttpLoadingError &, const HttpLoadingError &) = default;
};

using HttpOutcome = std::variant<HttpResponse, HttpLoadingError>;

// Takes a reply body piece by piece as it streams; false stops the request,
// which then ends with Code::other.
using HttpBodySink = std::function<bool(QByteArrayView piece)>;

// The facility that carries requests ("the URL loading session"), with the
// clock and scheduler that every pause of a remote call uses, so tests can
// move time instead of waiting.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // Sends a GET request. `done` runs exactly once, never before send()
    // returns. A set `cancel` ends the request with Code::cancelled.
    virtual void send(const HttpRequest &request, const Cancellation &cancel, std::function<void(HttpOutcome)> done)
        = 0;
    // Sends a GET request whose 2xx body goes to `sink` as it arrives rather
    // than into the response, so a large file never sits in memory. The cap is
    // the request's `bodyLimit` alone (the transport's own cap is for bodies
    // held in memory). The default holds the reply whole before the sink sees
    // it; the real transport streams.
    virtual void stream(const HttpRequest &request, const Cancellation &cancel, HttpBodySink sink,
        std::function<void(HttpOutcome)> done);

    virtual const Clock &clock() const = 0;
    virtual Scheduler &scheduler() const = 0;
};

} // namespace sleevebox
