#pragma once

#include "updater/package_manifest.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace sleevebox {

// What unpacking an update package may cost at most.
struct UnpackLimits {
    qint64 maximumEntries = 20000;
    // Bounds both the decompressed stream (every byte, headers and skipped
    // bodies included) and the sum of the members' apparent sizes.
    qint64 maximumBytes = 1LL << 30;
    // What the xz decoder may allocate (a package made with "xz -9" needs 65 MiB).
    quint64 maximumDecoderMemory = 128ULL << 20;
};

// Unpacks an update package, a .tar.xz of the one folder "sleevebox/", into an
// empty folder. The package is outside input until proven otherwise, so every
// entry must stay inside that folder: no absolute names, no "..", links only
// to places inside it (never through another link, no hard link to a link),
// no devices, FIFOs or sockets, within the limits.
namespace PackageUnpacker {

inline const QString topFolder = QStringLiteral("sleevebox");

// Nothing when the package was unpacked whole; otherwise why it was refused
// (what was written so far stays in `destination` for the caller to remove).
// `unpacked`, when given, receives what was written below "sleevebox/".
std::optional<QString> unpackFile(const QString &archive, const QString &destination, const UnpackLimits &limits = {},
    PackageManifest *unpacked = nullptr);
std::optional<QString> unpackBytes(QByteArrayView archive, const QString &destination,
    const UnpackLimits &limits = {}, PackageManifest *unpacked = nullptr);

} // namespace PackageUnpacker

} // namespace sleevebox
