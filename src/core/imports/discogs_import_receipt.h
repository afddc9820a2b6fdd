#pragma once

#include "core/library/library_document.h"
#include "core/remote/discogs_import_values.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace sleevebox {

// What the last import from a Discogs preview did, counted from the library
// before and after it. added + linked + updated + skipped is the entry count.
struct DiscogsImportReceipt {
    Timestamp savedAt;
    qint64 added = 0;
    qint64 linked = 0;
    qint64 updated = 0;
    qint64 skipped = 0;
    qint64 failedLookups = 0;
    qint64 uncheckedLookups = 0;
    qint64 missingBarcodes = 0;
    qint64 missingCoverLinks = 0;

    DiscogsImportReceipt() = default;
    explicit DiscogsImportReceipt(Timestamp at)
        : savedAt(at)
    { }
    // `checked`: the release ids whose edition details were fetched.
    DiscogsImportReceipt(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
        const LibraryDocument &before, const LibraryDocument &after, const QHash<qint64, QString> &failures,
        const QSet<qint64> &checked, Timestamp at);

    friend bool operator==(const DiscogsImportReceipt &, const DiscogsImportReceipt &) = default;

    // The keys in declared order; savedAt as seconds since 2001-01-01.
    void encode(JsonWriter &writer) const;
    static DiscogsImportReceipt decode(const JsonObjectReader &reader);
};

} // namespace sleevebox
