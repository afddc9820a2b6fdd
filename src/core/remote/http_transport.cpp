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

} // namespace sleevebox
