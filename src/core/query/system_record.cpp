/*
 * Builds the short summaries of copies and finds those that match a typed query. A query is cut
 * into folded pieces once, then each summary's search text is folded and must contain every piece.
 * matching() takes a query of any size, whereas boundedQueryPieces() lets a caller reject an
 * oversized one and pass the pieces to matchesPieces() itself.
 */
#include "core/query/system_record.h"

#include "core/model/media_format.h"
#include "core/model/record_item.h"
#include "core/values/text.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

SystemRecord SystemRecord::fromRecord(const RecordItem &record)
{
    QStringList parts { toString(record.format()), record.location(), toString(record.condition()),
        toString(record.storageStatus()) };
    // Empty values go before joining, so a copy that lacks just its location gives three parts and
    // two dots, not a doubled separator.
    parts.removeAll(QString());
    return { record.id(), record.artist(), record.title(), parts.join(u" \u00B7 "_s), record.barcodeNormalized() };
}

QList<SystemRecord> SystemRecord::fromRecords(const QList<RecordItem> &records)
{
    QList<SystemRecord> summaries;
    summaries.reserve(records.size());
    for (const RecordItem &record : records)
        summaries.append(fromRecord(record));
    return summaries;
}

QString SystemRecord::displayTitle() const
{
    return artist + u" \u2014 "_s + title;
}

QString SystemRecord::searchText() const
{
    return artist + u' ' + title + u' ' + barcode;
}

QStringList SystemRecord::queryPieces(const QString &query)
{
    QStringList pieces;
    QString piece;
    const auto flush = [&] {
        if (!piece.isEmpty())
            pieces.append(Text::searchKey(piece));
        piece.clear();
    };
    for (qsizetype i = 0; i < query.size(); ++i) {
        char32_t c = query.at(i).unicode();
        qsizetype width = 1;
        // A surrogate pair is tested and copied as one character; a lone half is treated as a
        // character of its own.
        if (query.at(i).isHighSurrogate() && i + 1 < query.size() && query.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(query.at(i), query.at(i + 1));
            width = 2;
        }
        if (Text::isWhitespaceOrNewline(c))
            flush();
        else
            piece.append(query.mid(i, width));
        i += width - 1;
    }
    // The last piece has no white space after it to end it.
    flush();
    // A piece that folds to nothing (a lone combining mark) cannot be found.
    return pieces;
}

std::optional<QStringList> SystemRecord::boundedQueryPieces(QStringView query)
{
    if (query.size() > maximumQueryLength)
        return std::nullopt;
    QStringList pieces = queryPieces(query.toString());
    if (pieces.size() > maximumQueryPieces)
        return std::nullopt;
    return pieces;
}

bool SystemRecord::matchesPieces(QStringView searchKey, const QStringList &pieces)
{
    // Without this a blank query would match every summary, since no piece could fail.
    if (pieces.isEmpty())
        return false;
    for (const QString &piece : pieces) {
        if (!Text::containsSearchKey(searchKey, piece))
            return false;
    }
    return true;
}

QList<SystemRecord> SystemRecord::matching(const QString &query, const QList<SystemRecord> &records)
{
    const QStringList pieces = queryPieces(query);
    QList<SystemRecord> found;
    if (pieces.isEmpty())
        return found;
    for (const SystemRecord &record : records) {
        if (matchesPieces(Text::searchKey(record.searchText()), pieces))
            found.append(record);
    }
    return found;
}

} // namespace sleevebox
