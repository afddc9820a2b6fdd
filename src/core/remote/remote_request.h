#pragma once

#include "core/remote/cancellation.h"
#include "core/remote/http_transport.h"
#include "core/remote/remote_error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace sleevebox {

class RequestRateLimiter;

// The one rate-limited, retrying request every call to a release service goes
// through. It builds no address and sets no header: the caller hands in the
// finished request and decodes the body it gets back.
class RemoteRequest {
public:
    using Delays = QList<std::chrono::milliseconds>;

    // Sends `request` to `service` (its display name, used in error texts)
    // through `transport`, spaced by `limiter` when given. Each entry of
    // `retryDelays` allows one retry after at least that pause. `done` runs
    // once, never before data() returns, with the body of a 2xx answer or the
    // error: a RemoteServiceError, a cancellation, or a loading failure that
    // is none of the service errors. The transport must outlive the call.
    static void data(const HttpRequest &request, const QString &service, HttpTransport &transport,
        const std::shared_ptr<RequestRateLimiter> &limiter, const Delays &retryDelays, const Cancellation &cancel,
        RemoteCallback<QByteArray> done);

    // The seconds a "Retry-After" value asks for, at most a day: a plain
    // non-negative number, or an HTTP date counted from `now`.
    static std::optional<double> retryDelay(const std::optional<QString> &value, const QDateTime &now);

    static constexpr double maximumRetryAfter = 86400;
};

} // namespace sleevebox
