#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace sleevebox {

// What unpacking an update package may cost at most.
struct UnpackLimits {
    qint64 maximumEntries = 20000;
    qint64 maximumBytes = 1LL << 30;
};

// Unpacks an update package, a .tar.xz of the one folder "sleevebox/", into an
// empty folder. The package is outside input until proven otherwise, so every
// entry must stay inside that folder: no absolute names, no "..", links only
// to places inside it, no devices, FIFOs or sockets, within the limits.
namespace PackageUnpacker {

inline const QString topFolder = QStringLiteral("sleevebox");

// Nothing when the package was unpacked whole; otherwise why it was refused
// (what was written so far stays in `destination` for the caller to remove).
std::optional<QString> unpackFile(const QString &archive, const QString &destination, const UnpackLimits &limits = {});
std::optional<QString> unpackBytes(QByteArrayView archive, const QString &destination, const UnpackLimits &limits = {});

} // namespace PackageUnpacker

} // namespace sleevebox
