#pragma once

#include "core/remote/http_transport.h"
#include "core/remote/remote_service_error.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace sleevebox {

// How a remote call ended when it brought back no result: a service failure
// the user can act on, a cancellation, a loading failure below HTTP, a reply
// that could not be read, or a built value that failed its own checks.
class RemoteError {
public:
    enum class Kind {
        service,
        cancelled,
        loading,
        decoding,
        invalidData,
    };

    RemoteError(const RemoteServiceError &error) // NOLINT: a service error is a remote error
        : m_kind(Kind::service)
        , m_service(error)
    { }
    static RemoteError cancelled();
    static RemoteError loading(const HttpLoadingError &error);
    // `detail` says where the reply of `service` broke (a coding path).
    static RemoteError decoding(const QString &service, const QString &detail);
    static RemoteError invalidData(const QString &message);

    Kind kind() const { return m_kind; }
    bool isCancelled() const { return m_kind == Kind::cancelled; }
    const std::optional<RemoteServiceError> &serviceError() const { return m_service; }
    const std::optional<HttpLoadingError> &loadingError() const { return m_loading; }
    bool isHttpStatus(int status) const { return m_service && m_service->isHttpStatus(status); }

    // The sentence the user reads.
    QString message() const;

    friend bool operator==(const RemoteError &, const RemoteError &) = default;

private:
    explicit RemoteError(Kind kind)
        : m_kind(kind)
    { }

    Kind m_kind;
    std::optional<RemoteServiceError> m_service;
    std::optional<HttpLoadingError> m_loading;
    QString m_text;
};

// A result of a remote call: the value or the error, never both.
template <typename T> class RemoteResult {
public:
    RemoteResult(T value) // NOLINT: implicit, so callers return the value itself
        : m_data(std::in_place_index<0>, std::move(value))
    { }
    RemoteResult(RemoteError error) // NOLINT
        : m_data(std::in_place_index<1>, std::move(error))
    { }
    RemoteResult(const RemoteServiceError &error) // NOLINT
        : m_data(std::in_place_index<1>, RemoteError(error))
    { }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_data); }
    T &value() { return std::get<0>(m_data); }
    T takeValue() { return std::move(std::get<0>(m_data)); }
    const RemoteError &error() const { return std::get<1>(m_data); }

private:
    std::variant<T, RemoteError> m_data;
};

template <typename T> using RemoteCallback = std::function<void(RemoteResult<T>)>;

} // namespace sleevebox
