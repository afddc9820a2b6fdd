/*
 * Implements header access for requests and responses, both through one lookup that ignores letter
 * case, and a default stream() built on send(). That default waits for the whole reply and then
 * hands the body to the sink in one piece.
 */
#include "core/remote/http_transport.h"

namespace sleevebox {

namespace {

std::optional<QByteArray> findHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

// Replaces the value of the first matching header, which keeps its place and spelling; otherwise
// appends a new one.
void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({ name, value });
}

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

void HttpTransport::stream(
    const HttpRequest &request, const Cancellation &cancel, HttpBodySink sink, std::function<void(HttpOutcome)> done)
{
    send(request, cancel, [sink = std::move(sink), done = std::move(done)](HttpOutcome outcome) {
        if (auto *response = std::get_if<HttpResponse>(&outcome);
            response && response->status && *response->status >= 200 && *response->status <= 299) {
            // Takes the body out, so `done` gets status and headers only. Replies outside 2xx skip
            // the sink and keep their body.
            const QByteArray body = std::exchange(response->body, {});
            if (!body.isEmpty() && !sink(body)) {
                done(HttpLoadingError { HttpLoadingError::Code::other, QStringLiteral("The reply was refused.") });
                return;
            }
        }
        done(std::move(outcome));
    });
}

} // namespace sleevebox
