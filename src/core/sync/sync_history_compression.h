#pragma once

#include "core/base/result.h"
#include "core/library/library_sync_error.h"

#include <QByteArray>
#include <QByteArrayView>

namespace sleevebox::SyncHistoryCompression {

// The largest expanded backup: 512 MiB.
inline constexpr qint64 maximumExpandedBytes = 536'870'912;

// A zlib stream at the default level; `invalid` when zlib fails.
Result<QByteArray, LibrarySyncError> encode(QByteArrayView data);

// Exactly `count` expanded bytes of one whole stream. `count` is checked
// against `budget` (at most maximumExpandedBytes) and against what the stream
// could possibly expand to before anything is allocated; every failure is
// `invalid`, a count beyond the budget `limit`.
Result<QByteArray, LibrarySyncError> decode(QByteArrayView data, qint64 count, qint64 budget = maximumExpandedBytes);

} // namespace sleevebox::SyncHistoryCompression
