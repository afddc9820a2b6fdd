#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>

namespace sleevebox {

// The record of what an update package installed: every folder, file and
// link below the installed "sleevebox" folder, by its path inside it. The
// updater writes it into each folder it unpacks (a package may carry the same
// file, so a copy unpacked by hand into a folder of its own can update
// itself); only a folder holding nothing the record does not name is the
// package's own to replace or remove.
struct PackageManifest {
    enum class Kind : char { folder = 'd', file = 'f', link = 'l' };

    // "share/sleevebox/manifest.json" below the installed folder.
    static const QString relativePath;
    // Larger manifests are refused unread.
    static constexpr qint64 maximumBytes = 8 * 1024 * 1024;

    QMap<QString, Kind> entries;

    QByteArray toJson() const;
    // Nothing when the bytes are not a manifest: JSON {"folders":[...],
    // "files":[...],"links":[...]} of relative paths without "." or "..".
    static std::optional<PackageManifest> parse(QByteArrayView json);
    static std::optional<PackageManifest> read(const QString &folder);
    // Writes the manifest into `folder`, replacing a file there (never
    // writing through a link).
    bool write(const QString &folder) const;

    // The first thing in `folder` (never following a link) that the manifest
    // does not name, or that is of another kind than named; nothing when it
    // holds only what is named. Stops at the first one.
    std::optional<QString> firstStranger(const QString &folder) const;

    // Removes from `folder` what the manifest names as it is named (a file
    // where a file is named, a link where a link is), never through a link,
    // and the named folders left empty; anything else stays where it is.
    void removeFrom(const QString &folder) const;
};

} // namespace sleevebox
