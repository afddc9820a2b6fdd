#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// A failure of a release service that the user can act on. The description is
// the sentence shown to the user; it names the service and nothing secret.
class RemoteServiceError {
public:
    enum class Kind {
        offline,
        timedOut,
        rateLimited,
        unavailable,
        httpStatus,
        invalidResponse,
    };

    static RemoteServiceError offline(const QString &service);
    static RemoteServiceError timedOut(const QString &service);
    // `retryAfter` in seconds, as the service asked for.
    static RemoteServiceError rateLimited(const QString &service, std::optional<double> retryAfter);
    static RemoteServiceError unavailable(const QString &service);
    static RemoteServiceError httpStatus(const QString &service, int status);
    static RemoteServiceError invalidResponse(const QString &service);
    // An invalid response whose description is `sentence` alone: a refusal of
    // the caller's own, written as the whole text the user reads.
    static RemoteServiceError invalidResponse(const QString &service, const QString &sentence);

    Kind kind() const { return m_kind; }
    const QString &service() const { return m_service; }
    std::optional<double> retryAfter() const { return m_retryAfter; }
    // The HTTP status of an httpStatus error, 0 otherwise.
    int status() const { return m_status; }
    bool isHttpStatus(int status) const { return m_kind == Kind::httpStatus && m_status == status; }

    QString description() const;

    friend bool operator==(const RemoteServiceError &, const RemoteServiceError &) = default;

private:
    RemoteServiceError(Kind kind, const QString &service)
        : m_kind(kind)
        , m_service(service)
    { }

    Kind m_kind;
    QString m_service;
    std::optional<double> m_retryAfter;
    int m_status = 0;
    QString m_sentence;
};

} // namespace sleevebox
