/*
 * Builds each kind of RemoteError and words it for the user. The kind decides which stored part is
 * filled, and message() reads just that part.
 */
#include "core/remote/remote_error.h"

namespace sleevebox {

RemoteError RemoteError::cancelled()
{
    return RemoteError(Kind::cancelled);
}

RemoteError RemoteError::loading(const HttpLoadingError &error)
{
    RemoteError result(Kind::loading);
    result.m_loading = error;
    return result;
}

RemoteError RemoteError::decoding(const QString &service, const QString &detail)
{
    RemoteError result(Kind::decoding);
    result.m_text = service + u" returned data that could not be read (" + detail + u").";
    return result;
}

RemoteError RemoteError::invalidData(const QString &message)
{
    RemoteError result(Kind::invalidData);
    result.m_text = message;
    return result;
}

QString RemoteError::message() const
{
    // The service and loading parts are dereferenced unchecked: the constructor and the loading
    // factory fill them together with their kind. A new kind needs the same pairing and a case
    // here.
    switch (m_kind) {
    case Kind::service:
        return m_service->description();
    case Kind::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Kind::loading:
        return QStringLiteral("The request could not be completed: ") + m_loading->message;
    case Kind::decoding:
    case Kind::invalidData:
        return m_text;
    }
    return QString();
}

} // namespace sleevebox
