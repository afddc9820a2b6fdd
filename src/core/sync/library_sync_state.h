#pragma once

#include "core/base/result.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The folder-sync controller's small state file "LibrarySync.json": one
// compact JSON object; bytes as Base64 text, a UUID as upper-case text, a date
// as seconds since 2001-01-01. Absent values are left out; a null reads as
// absent and unknown keys are ignored.
struct LibrarySyncState {
    static constexpr qint64 maximumFileBytes = 65'536;

    qint64 version = 1;
    QByteArray bookmark; // the sync folder's absolute path, UTF-8
    std::optional<QUuid> base;
    std::optional<bool> automaticArchiving;
    std::optional<Timestamp> lastArchiveCheck;

    QByteArray encoded() const;
    // Fails with a sentence for the user; the version is not judged here.
    static Result<LibrarySyncState, QString> decode(const QByteArray &bytes);

    friend bool operator==(const LibrarySyncState &, const LibrarySyncState &) = default;
};

} // namespace sleevebox
