/*
 * Builds the errors that a call to a release service can end with and turns them into the sentence
 * the user reads. The factories pass a kind and the service name to the private constructor; those
 * for a rate limit, an HTTP status or a ready-made sentence then fill the one extra field they
 * need. description() reads the same fields back, and a field left at its default leads to the
 * general wording.
 */
#include "core/remote/remote_service_error.h"

#include <cmath>

namespace sleevebox {

RemoteServiceError RemoteServiceError::offline(const QString &service)
{
    return RemoteServiceError(Kind::offline, service);
}

RemoteServiceError RemoteServiceError::timedOut(const QString &service)
{
    return RemoteServiceError(Kind::timedOut, service);
}

RemoteServiceError RemoteServiceError::rateLimited(const QString &service, std::optional<double> retryAfter)
{
    RemoteServiceError error(Kind::rateLimited, service);
    error.m_retryAfter = retryAfter;
    return error;
}

RemoteServiceError RemoteServiceError::unavailable(const QString &service)
{
    return RemoteServiceError(Kind::unavailable, service);
}

RemoteServiceError RemoteServiceError::httpStatus(const QString &service, int status)
{
    RemoteServiceError error(Kind::httpStatus, service);
    error.m_status = status;
    return error;
}

RemoteServiceError RemoteServiceError::invalidResponse(const QString &service)
{
    return RemoteServiceError(Kind::invalidResponse, service);
}

RemoteServiceError RemoteServiceError::invalidResponse(const QString &service, const QString &sentence)
{
    RemoteServiceError error(Kind::invalidResponse, service);
    error.m_sentence = sentence;
    return error;
}

QString RemoteServiceError::description() const
{
    // A ready-made sentence is the whole text, so the service name is not added to it. An empty
    // one falls through to the wording of the kind.
    if (!m_sentence.isEmpty())
        return m_sentence;
    switch (m_kind) {
    case Kind::offline:
        return m_service + u" could not be reached because this computer appears to be offline.";
    case Kind::timedOut:
        return m_service + u" took too long to respond.";
    case Kind::rateLimited:
        if (!m_retryAfter)
            return m_service + u" is rate limiting requests. Try again shortly.";
        // Rounding up keeps the stated pause from being shorter than the requested one: 1.2
        // seconds reads as 2.
        return m_service + u" is rate limiting requests. Try again in about "
            + QString::number(static_cast<qint64>(std::ceil(*m_retryAfter))) + u" seconds.";
    case Kind::unavailable:
        return m_service + u" is temporarily unavailable. Try again later.";
    case Kind::httpStatus:
        return m_service + u" returned an unexpected response (HTTP " + QString::number(m_status) + u").";
    case Kind::invalidResponse:
        return m_service + u" returned an invalid response.";
    }
    return QString();
}

} // namespace sleevebox
