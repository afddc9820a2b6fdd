#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;

// The summary of one copy that leaves the app for the desktop's search and
// that automation matches: exactly these five fields, nothing private (no
// notes, prices, purchase data, tags, loans or listening log).
struct SystemRecord {
    QUuid id;
    QString artist; // as stored, not the preferred name
    QString title;
    QString detail; // format, location, media condition, storage status joined with " · "
    QString barcode; // normalised

    static SystemRecord fromRecord(const RecordItem &record);
    static QList<SystemRecord> fromRecords(const QList<RecordItem> &records);

    // "artist — title", also when the artist is empty.
    QString displayTitle() const;
    // The text a query is matched against: artist, title and barcode (never the detail).
    QString searchText() const;

    // The pieces of a typed query: split at white space, folded for search;
    // none for an empty or blank query.
    static QStringList queryPieces(const QString &query);
    // What one query may hold: a query longer, or of more pieces, is refused
    // before any folding, so a caller's text bounds the work of a search.
    static constexpr qsizetype maximumQueryLength = 1024;
    static constexpr qsizetype maximumQueryPieces = 32;
    // queryPieces() of a query within both bounds; none for one over either.
    static std::optional<QStringList> boundedQueryPieces(QStringView query);
    // Whether every piece occurs in the folded search text (any order, also inside words).
    static bool matchesPieces(QStringView searchKey, const QStringList &pieces);
    // The summaries every piece of `query` occurs in, in the given order, no limit.
    static QList<SystemRecord> matching(const QString &query, const QList<SystemRecord> &records);

    friend bool operator==(const SystemRecord &, const SystemRecord &) = default;
};

} // namespace sleevebox
