#pragma once

#include "core/base/result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sleevebox {

// Why CSV text could not be read, with where it went wrong: the record
// (1-based, the header row counts), the cell within it and, for quoting
// faults, the physical line.
class CsvReadError {
public:
    enum class Kind {
        strayQuote, // a quotation mark inside an unquoted cell or after a closing one
        unclosedQuote, // the text ends inside a quoted cell
        tooManyRows,
        tooManyColumns,
        cellTooLarge,
        invalidText, // bytes that are not UTF-8, when strict decoding is asked for
        failed, // the parser's own failure (out of memory)
    };

    CsvReadError(Kind kind, qsizetype row, qsizetype column, qsizetype line, qsizetype limit = 0)
        : m_kind(kind)
        , m_row(row)
        , m_column(column)
        , m_line(line)
        , m_limit(limit)
    { }

    Kind kind() const { return m_kind; }
    qsizetype row() const { return m_row; }
    qsizetype column() const { return m_column; }
    qsizetype line() const { return m_line; }
    QString message() const;

    friend bool operator==(const CsvReadError &, const CsvReadError &) = default;

private:
    Kind m_kind;
    qsizetype m_row;
    qsizetype m_column;
    qsizetype m_line;
    qsizetype m_limit;
};

// What one read may hold at most.
struct CsvReaderLimits {
    qsizetype maxRows = 1'000'000; // records, the header row included
    qsizetype maxColumns = 1'000; // cells in one record
    qsizetype maxCellBytes = 16 * 1024 * 1024;
};

// The one CSV reader (libcsv, RFC 4180): cells may be quoted, a doubled quote
// inside quotes is one quote, the backslash is ordinary, empty lines are
// skipped, blanks around unquoted cells are kept, rows keep their own width
// and a leading UTF-8 byte-order mark is dropped. The limits are checked while
// parsing, so a hostile file never holds more than about one cell past them.
class CsvReader {
public:
    using Limits = CsvReaderLimits;

    enum class Decoding {
        lenient, // bytes that are not UTF-8 become replacement characters
        strictUtf8, // they are an error naming the cell
    };

    using Rows = QList<QStringList>;

    // Gets each record as soon as it is complete (and may take it); returning
    // false ends the read there, without an error.
    using RowHandler = std::function<bool(QStringList &row)>;

    static Result<Rows, CsvReadError> read(
        QByteArrayView bytes, char delimiter = ',', Limits limits = {}, Decoding decoding = Decoding::lenient);
    // read() without holding the rows, so a large file costs one record at a time.
    static Status<CsvReadError> forEachRow(
        QByteArrayView bytes, char delimiter, Limits limits, Decoding decoding, const RowHandler &take);
};

} // namespace sleevebox
