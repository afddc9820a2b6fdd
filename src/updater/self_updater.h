#pragma once

#include "updater/package_manifest.h"
#include "updater/package_unpacker.h"
#include "updater/update_feed.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace sleevebox {

class HttpTransport;

// Why an install stopped; the running installation is unchanged in every case.
struct SelfUpdateError {
    enum class Kind { download, checksum, unpack, notFound, badSignature, wrongApp, readOnlyLocation, other };
    Kind kind = Kind::other;
    // For `other`: the network's or file system's own words. Otherwise what
    // exactly was refused, for the log of a test.
    QString detail;

    // The library's sentence for the error.
    QString description() const;
    friend bool operator==(const SelfUpdateError &, const SelfUpdateError &) = default;
};

// Where and as whom an install runs.
struct SelfUpdateInstallation {
    // The installed "sleevebox" folder that the package replaces (it holds
    // "bin/sleevebox", "share/sleevebox/product.json" and the manifest of its
    // package).
    QString folder;
    // The folder in which the private work folder "zq8-update-XXXXXX" is made.
    QString cacheFolder;
    // The process the swap waits for: this one, which quits after the install.
    qint64 waitForProcess = 0;
    // The key that must have signed the package.
    QByteArray publicKey;
    UnpackLimits limits;
    // Whether a system package owns a path; asks dpkg when unset.
    std::function<bool(const QString &path)> ownedByPackage;

    // The installation of the running program, with the cache folder of the desktop.
    static SelfUpdateInstallation running(const QByteArray &publicKey);
};

namespace SelfUpdater {

inline const QString identifier = QStringLiteral("app.zq8.Sleevebox");
inline const QString workFolderPrefix = QStringLiteral("zq8-update-");
// The empty file by which the swap marks the ".new" and ".bak" folders it
// makes beside the installed one as its own.
inline const QString leftoverMarker = QStringLiteral(".zq8-update-leftover");

// What "share/sleevebox/product.json" of an installed or unpacked folder declares.
struct ProductFile {
    QString identifier;
    QString version;
};
std::optional<ProductFile> readProductFile(const QString &folder);

// Refuses an installation that cannot be replaced in place: not a real folder
// of this program, without the manifest of its package or holding anything
// the manifest does not name (a package unpacked into a shared prefix), a
// folder or parent this user cannot write, or one a system package owns.
std::optional<SelfUpdateError> checkLocation(const SelfUpdateInstallation &installation);

// The swap script. It is run as `sh <script> <new folder> <installed folder>`
// once `waitForProcess` has ended: it makes a marked ".new" folder beside the
// installed one and copies the new folder into it, renames the installed one
// to ".bak" and marks it, renames the copy in, then removes from the backup
// only what `installed` (the manifest of the replaced package) names (or
// renames it back when the rename failed), its work folder and itself, and
// starts the installed program. A ".new" or ".bak" already there stops it.
QString swapScript(qint64 waitForProcess, const PackageManifest &installed);

// Downloads the package of `update` through `transport` into a private work
// folder while hashing it (at most its signed size), checks size, digest and
// the package's own signature, unpacks it, checks what it holds, and starts
// the swap script. `done` runs on the main thread unless `context` is gone;
// without an error the caller must now quit.
void install(const UpdateInfo &update, const SelfUpdateInstallation &installation, HttpTransport &transport,
    QObject *context, std::function<void(std::optional<SelfUpdateError>)> done);

// At launch: puts back an installed folder a killed swap left as ".bak",
// removes what the swap marked as its own beside it (a ".new" whole, from a
// ".bak" what its manifest names) and old work folders. Blocks.
void removeLeftovers(const SelfUpdateInstallation &installation);

} // namespace SelfUpdater

} // namespace sleevebox
