#pragma once

#include "core/base/result.h"
#include "core/imports/csv_import_error.h"
#include "core/imports/import_field.h"
#include "core/imports/import_row.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sleevebox {

class CSVImportDocument;
class RecordItem;

using CSVImportResult = Result<CSVImportDocument, CSVImportError>;

// A CSV file taken in for an import: its header names and every data row as
// plain texts, nothing converted. Conversion happens in the preview, field by
// field, and only for the mapped columns.
class CSVImportDocument {
public:
    // The bounds of one import: bytes, data rows and header columns.
    static constexpr qint64 maximumBytes = 20 * 1024 * 1024;
    static constexpr qsizetype maximumRows = 20000;
    static constexpr qsizetype maximumColumns = 256;

    CSVImportDocument() = default;
    // Already split texts (rows as parse() keeps them).
    CSVImportDocument(QStringList headers, QList<QStringList> rows)
        : m_headers(std::move(headers))
        , m_rows(std::move(rows))
    { }

    // The file's bytes as read, split at `delimiter` with RFC 4180 quoting; the
    // first record names the columns and blank lines are skipped. Refused when
    // over a bound (the row count is checked while reading, so a file of
    // millions of tiny rows never becomes millions of rows), when its bytes
    // are not UTF-8 (a leading byte-order mark is dropped) or when the reader
    // refuses it.
    static CSVImportResult parse(const QByteArray &data, QChar delimiter);

    const QStringList &headers() const { return m_headers; }
    // Rows are not padded: cells missing at the end of a row read as empty.
    const QList<QStringList> &rows() const { return m_rows; }
    // The cell, or the empty text outside the row.
    QString cell(qsizetype row, qsizetype column) const;

    // For each field, the leftmost column whose letters-only key is the key
    // of the field's header text or one of its further keys.
    ImportMapping suggestedMapping() const;
    // The text lower-cased, with everything but letters dropped.
    static QString key(const QString &text);

    // One row per data row, in order: a new record or an error text, and
    // whether its release is in `existing` or in an earlier valid row. Pure;
    // ids are fresh and both dates of every record are `now`.
    QList<ImportRow> preview(const ImportMapping &mapping, const QList<RecordItem> &existing,
        const QString &defaultCurrency, Timestamp now) const;

    // The texts that identify a record's release: its barcode candidates, its
    // Discogs and MusicBrainz ids, and artist, title, catalog number and format.
    static QStringList releaseKeys(const RecordItem &record);
    static bool sameRelease(const RecordItem &a, const RecordItem &b);

    // A spreadsheet formula guard as the exports write it ("'" before a cell
    // starting with "=", "+", "-" or "@") taken off again; other cells as given.
    static QString unguarded(const QString &cell);

    friend bool operator==(const CSVImportDocument &, const CSVImportDocument &) = default;

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
};

} // namespace sleevebox
