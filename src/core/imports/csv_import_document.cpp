/*
 * Turns the bytes of a CSV file into header names and data rows, and proposes which column feeds
 * which import field. parse() checks size, encoding and shape in that order and hands back either
 * a document or the first error met. The document keeps its rows trimmed, so readers must go
 * through a bounds check such as the one in cell(). suggestedMapping() compares headers by their
 * letters-only key(), and unguarded() is applied later, when the preview reads a cell.
 */
#include "core/imports/csv_import_document.h"

#include "core/library/csv_reader.h"
#include "core/library/csv_writer.h"
#include "core/values/text.h"
#include "core/values/utf8.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

// The limits are spelled out in the sentences, so they must be changed together with the constants
// of CSVImportDocument.
QString CSVImportError::message() const
{
    switch (m_kind) {
    case Kind::tooLarge:
        // For this kind the offset is a flag set by tooLarge(): 1 means too many rows, 0 too many
        // bytes.
        return m_offset ? u"The file holds more than 20,000 rows and cannot be imported."_s
                        : u"The file is larger than 20 MB and cannot be imported."_s;
    case Kind::tooManyColumns:
        return u"The file has more than 256 columns and cannot be imported."_s;
    case Kind::invalidText:
        return u"The file is not UTF-8 text: the byte at offset %1 cannot be read."_s.arg(m_offset);
    case Kind::unreadable:
        return m_description;
    }
    return {};
}

CSVImportResult CSVImportDocument::parse(const QByteArray &data, QChar delimiter)
{
    if (data.size() > maximumBytes)
        return CSVImportError::tooLarge(false);
    // Refused rather than read with replacement characters, which would end
    // up in stored titles.
    if (const qsizetype offset = Utf8::firstInvalidByte(data); offset >= 0)
        return CSVImportError::invalidText(offset);

    CsvReader::Limits limits;
    limits.maxRows = maximumRows + 1; // the header row counts
    limits.maxColumns = maximumColumns;
    limits.maxCellBytes = maximumBytes;
    // The reader splits at a single byte, so a delimiter outside ASCII cannot be passed on and a
    // comma is used instead.
    const char separator = delimiter.unicode() < 0x80 ? char(delimiter.unicode()) : ',';
    auto read = CsvReader::read(data, separator, limits, CsvReader::Decoding::strictUtf8);
    if (!read) {
        switch (read.error().kind()) {
        case CsvReadError::Kind::tooManyRows:
            return CSVImportError::tooLarge(true);
        case CsvReadError::Kind::tooManyColumns:
            return CSVImportError::tooManyColumns();
        default:
            return CSVImportError::unreadable(read.error().message());
        }
    }
    CsvReader::Rows &rows = read.value();
    CSVImportDocument document;
    // A file without records is no error: it gives a document with no headers and no rows.
    if (rows.isEmpty())
        return document;
    document.m_headers = rows.takeFirst();
    const qsizetype width = document.m_headers.size();
    for (QStringList &row : rows) {
        // Cells past the header are never read, and missing or empty ones at
        // the end read as empty: neither needs to be kept.
        if (row.size() > width)
            row.resize(width);
        // Has to follow the cut, which can expose new empty cells at the end: under three headers
        // "a", "", "", "x" is first cut to "a", "", "" and then kept as "a".
        while (!row.isEmpty() && row.constLast().isEmpty())
            row.removeLast();
    }
    document.m_rows = std::move(rows);
    return document;
}

QString CSVImportDocument::cell(qsizetype row, qsizetype column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    // QList::value() returns an empty text past the end, which is how the trimmed cells read as
    // empty again.
    return m_rows.at(row).value(column);
}

QString CSVImportDocument::key(const QString &text)
{
    const QString lower = Text::lowercased(text);
    QString key;
    key.reserve(lower.size());
    // Walks code points, not QChars, so that a letter stored as a surrogate pair is judged as one
    // character.
    for (const char32_t c : lower.toStdU32String()) {
        if (Text::isUnicodeLetter(c)) {
            if (QChar::requiresSurrogates(c)) {
                key.append(QChar::highSurrogate(c));
                key.append(QChar::lowSurrogate(c));
            } else {
                key.append(QChar(c));
            }
        }
    }
    return key;
}

ImportMapping CSVImportDocument::suggestedMapping() const
{
    QStringList keys;
    keys.reserve(m_headers.size());
    for (const QString &header : m_headers)
        keys.append(key(header));
    ImportMapping mapping;
    for (const ImportField field : allImportFields) {
        QStringList candidates = furtherKeys(field);
        candidates.prepend(key(toString(field)));
        // Column order wins over candidate order: a further key in column 0 is taken before the
        // field's own title in column 3. A field without a match gets no entry in the mapping.
        for (qsizetype column = 0; column < keys.size(); ++column) {
            if (candidates.contains(keys.at(column))) {
                mapping[field] = int(column);
                break;
            }
        }
    }
    return mapping;
}

QString CSVImportDocument::unguarded(const QString &cell)
{
    // The apostrophe goes only if a formula start follows: "'=A1" becomes "=A1", while "'70s"
    // keeps it.
    if (cell.startsWith(u'\'')) {
        const QString rest = cell.mid(1);
        if (CsvWriter::startsFormula(rest))
            return rest;
    }
    return cell;
}

} // namespace sleevebox
