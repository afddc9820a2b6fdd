#pragma once

#include "core/imports/discogs_import_receipt.h"
#include "core/remote/discogs_import_values.h"
#include "core/values/coding_error.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The record of one downloaded page: what a later verification compares with.
struct DiscogsImportPageStamp {
    DiscogsImportKind kind = DiscogsImportKind::collection;
    qint64 page = 1;
    qint64 total = 0;
    QList<QUuid> ids;
    QList<qint64> releaseIDs;

    friend bool operator==(const DiscogsImportPageStamp &, const DiscogsImportPageStamp &) = default;

    void encode(JsonWriter &writer) const;
    static DiscogsImportPageStamp decode(const JsonObjectReader &reader);
};

// The saved state of a Discogs import preview, rewritten whole on every save.
struct DiscogsImportCheckpoint {
    static constexpr qint64 currentVersion = 1;
    static constexpr qsizetype maximumEntries = 100000;
    static constexpr qsizetype maximumStamps = 2000;
    static constexpr qint64 maximumNextPage = 1001;
    static constexpr qint64 maximumStampPage = 1000;
    static constexpr qint64 maximumTotal = 100000;

    qint64 version = currentVersion;
    QList<DiscogsImportEntry> entries;
    QSet<QUuid> selected;
    QSet<QUuid> known;
    QSet<QUuid> matches;
    QMap<qint64, DiscogsEditionIdentifiers> identifiers;
    QHash<QUuid, QUuid> links;
    std::optional<DiscogsImportContext> context;
    QList<DiscogsImportKind> kinds;
    qint64 kindIndex = 0;
    qint64 page = 1;
    std::optional<qint64> expectedTotal;
    bool complete = false;
    bool started = false;
    QMap<qint64, QString> failures;
    std::optional<DiscogsImportReceipt> receipt;
    QList<DiscogsImportPageStamp> downloadedPages;
    bool reviewMusic = false;

    // Every rule of a consistent preview holds; checked after each read and
    // before each write, so a damaged state is never written.
    bool isValid() const;

    // Sets are written in ascending order so equal checkpoints give equal bytes.
    void encode(JsonWriter &writer) const;
    CodingResult<QByteArray> encoded() const;
    static DiscogsImportCheckpoint decode(const JsonObjectReader &reader);
    static CodingResult<DiscogsImportCheckpoint> decoded(const QByteArray &bytes);

    bool operator==(const DiscogsImportCheckpoint &other) const;
};

} // namespace sleevebox
