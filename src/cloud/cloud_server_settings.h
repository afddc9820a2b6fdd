#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace sleevebox {

// The cloud server the library syncs through: a libpq connection URI kept as
// a setting and its password kept in the keyring, never in the URI, a log or
// an error text.
namespace CloudServerSettings {

inline constexpr QStringView uriKey = u"zq8.sleevebox.cloudServer";
inline constexpr QStringView passwordAccount = u"cloudServerPassword";

struct Checked {
    // The URI to store and connect with, when it may be used.
    std::optional<QString> uri;
    // Why it may not, for the user.
    QString problem;
};

// Reads a typed or stored URI. Refused: text libpq cannot read, a URI that
// holds a password, and a server beyond this computer (not a socket folder or
// loopback) with an sslmode weaker than verify-full. Such a server without an
// sslmode gets "sslmode=verify-full", so the password and the library never
// cross the network in the clear. Hosts the URI leaves out are read from
// PGHOST and PGHOSTADDR in `environment`; a connection service (in the URI or
// PGSERVICE) may name any computer, so it counts as one beyond this computer.
Checked check(const QString &typed,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace CloudServerSettings

} // namespace sleevebox
