/*
 * Reads CSV bytes through libcsv and hands over each record as it is completed. forEachRow() feeds
 * the parser slice by slice and shares one ParseState with the callbacks: endCell() checks,
 * decodes and appends a cell, endRow() checks the row count and passes the row to the handler.
 * Once an error is set or the handler returns false, both callbacks do nothing more and the loop
 * ends. read() takes the same path with a handler that gathers the rows.
 */
#include "core/library/csv_reader.h"

#include <QStringDecoder>

#include <csv.h>

#include <algorithm>
#include <optional>

namespace sleevebox {

QString CsvReadError::message() const
{
    switch (m_kind) {
    case Kind::strayQuote:
        return QStringLiteral("The CSV file has a stray quotation mark on line %1 (row %2, cell %3).")
            .arg(m_line)
            .arg(m_row)
            .arg(m_column);
    case Kind::unclosedQuote:
        return QStringLiteral(
            "The CSV file ends inside a quoted cell (row %1, cell %2): a closing quotation mark is missing.")
            .arg(m_row)
            .arg(m_column);
    case Kind::tooManyRows:
        return QStringLiteral("The CSV file has more than %1 rows.").arg(m_limit);
    case Kind::tooManyColumns:
        return QStringLiteral("Row %1 of the CSV file has more than %2 cells.").arg(m_row).arg(m_limit);
    case Kind::cellTooLarge:
        return QStringLiteral("Cell %1 of row %2 of the CSV file is larger than %3 bytes.")
            .arg(m_column)
            .arg(m_row)
            .arg(m_limit);
    case Kind::invalidText:
        return QStringLiteral("Cell %1 of row %2 of the CSV file is not UTF-8 text.").arg(m_column).arg(m_row);
    case Kind::failed:
        break;
    }
    return QStringLiteral("The CSV file could not be read at row %1: not enough memory.").arg(m_row);
}

namespace {

// Input is fed in slices so that one cell's buffer can never grow far past
// the cell limit before it is checked.
constexpr qsizetype sliceBytes = 64 * 1024;

struct ParseState {
    CsvReader::Limits limits;
    CsvReader::Decoding decoding;
    const CsvReader::RowHandler &take;
    qsizetype rowCount = 0;
    QStringList row {};
    bool stopped = false;
    std::optional<CsvReadError> error {};
    // A byte-order mark inside a cell is text (only the file's own first one is dropped).
    QStringDecoder decoder { QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom };

    // rowCount holds finished rows only, so after two of them the record being read is number 3.
    qsizetype rowNumber() const { return rowCount + 1; }
    bool done() const { return error || stopped; }
    qsizetype cellNumber() const { return row.size() + 1; }

    // Must run before the faulty cell is appended: with two cells in the row, the error names cell
    // 3.
    void fail(CsvReadError::Kind kind, qsizetype limit = 0)
    {
        error = CsvReadError(kind, rowNumber(), cellNumber(), 0, limit);
    }
};

// Blanks around unquoted cells belong to the cell.
int neverSpace(unsigned char)
{
    return 0;
}

void endCell(void *text, size_t length, void *data)
{
    auto &state = *static_cast<ParseState *>(data);
    // libcsv keeps calling back for the rest of the slice, so this keeps the first error or the
    // handler's stop as the outcome.
    if (state.done())
        return;
    if (qsizetype(length) > state.limits.maxCellBytes)
        return state.fail(CsvReadError::Kind::cellTooLarge, state.limits.maxCellBytes);
    if (state.row.size() >= state.limits.maxColumns)
        return state.fail(CsvReadError::Kind::tooManyColumns, state.limits.maxColumns);
    const QByteArrayView bytes(static_cast<const char *>(text), qsizetype(length));
    // decode() works lazily: the conversion to QString does the decoding, so hasError() means
    // something only after this line.
    QString cell = state.decoder.decode(bytes);
    if (state.decoding == CsvReader::Decoding::strictUtf8 && state.decoder.hasError())
        return state.fail(CsvReadError::Kind::invalidText);
    state.row.append(std::move(cell));
}

void endRow(int, void *data)
{
    auto &state = *static_cast<ParseState *>(data);
    if (state.done())
        return;
    // Checked before counting: with maxRows 2, the third record fails as row 3 and never reaches
    // the handler.
    if (state.rowCount >= state.limits.maxRows) {
        state.error = CsvReadError(CsvReadError::Kind::tooManyRows, state.rowNumber(), 0, 0, state.limits.maxRows);
        return;
    }
    ++state.rowCount;
    state.stopped = !state.take(state.row);
    // The handler may have moved the list's contents away; clearing gives the next record an empty
    // row either way.
    state.row.clear();
}

qsizetype lineAt(QByteArrayView bytes, qsizetype offset)
{
    const QByteArrayView before = bytes.first(std::min(offset, bytes.size()));
    return std::count(before.begin(), before.end(), '\n') + 1;
}

struct Parser {
    csv_parser parser;
    // Declared after parser because its initializer fills that member; the destructor frees only
    // what csv_init() set up.
    bool ready = csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) == 0;
    ~Parser()
    {
        if (ready)
            csv_free(&parser);
    }
};

} // namespace

Result<CsvReader::Rows, CsvReadError> CsvReader::read(
    QByteArrayView bytes, char delimiter, Limits limits, Decoding decoding)
{
    Rows rows;
    const RowHandler take = [&rows](QStringList &row) {
        rows.append(std::move(row));
        return true;
    };
    // On an error the rows gathered so far are dropped; the caller gets the error alone.
    if (auto failed = forEachRow(bytes, delimiter, limits, decoding, take))
        return *failed;
    return rows;
}

Status<CsvReadError> CsvReader::forEachRow(
    QByteArrayView bytes, char delimiter, Limits limits, Decoding decoding, const RowHandler &take)
{
    Q_ASSERT(delimiter != '"' && delimiter != '\r' && delimiter != '\n');
    // Dropped before parsing, since the mark would otherwise join the first cell and make an
    // opening quote after it a stray one.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);

    ParseState state { limits, decoding, take };
    Parser parser;
    if (!parser.ready)
        return CsvReadError(CsvReadError::Kind::failed, 1, 1, 1);
    csv_parser &p = parser.parser;
    csv_set_delim(&p, static_cast<unsigned char>(delimiter));
    csv_set_space_func(&p, neverSpace);
    csv_set_blk_size(&p, sliceBytes);

    for (qsizetype offset = 0; offset < bytes.size() && !state.done(); offset += sliceBytes) {
        const QByteArrayView slice = bytes.sliced(offset, std::min(sliceBytes, bytes.size() - offset));
        // The parser keeps its state between calls, so a cell or a doubled quote may span two
        // slices. 150,000 bytes go in as 65,536, 65,536 and 18,928.
        const size_t used = csv_parse(&p, slice.data(), size_t(slice.size()), endCell, endRow, &state);
        // Comes before the check of used, so a quoting fault later in the same slice can't replace
        // an earlier error or turn the handler's stop into a failure.
        if (state.done())
            break;
        if (used != size_t(slice.size())) {
            if (csv_error(&p) != CSV_EPARSE)
                return CsvReadError(CsvReadError::Kind::failed, state.rowNumber(), state.cellNumber(), 0);
            return CsvReadError(CsvReadError::Kind::strayQuote, state.rowNumber(), state.cellNumber(),
                lineAt(bytes, offset + qsizetype(used)));
        }
        // endCell() sees only finished cells; entry_pos is the length of the one still open, which
        // is caught here at the end of each slice.
        if (qsizetype(p.entry_pos) > limits.maxCellBytes)
            state.fail(CsvReadError::Kind::cellTooLarge, limits.maxCellBytes);
    }
    // Delivers a last record that has no line end, so the callbacks can still set an error here,
    // which the final return passes on.
    if (!state.done() && csv_fini(&p, endCell, endRow, &state) != 0) {
        const auto kind = csv_error(&p) == CSV_EPARSE ? CsvReadError::Kind::unclosedQuote : CsvReadError::Kind::failed;
        return CsvReadError(kind, state.rowNumber(), state.cellNumber(), lineAt(bytes, bytes.size()));
    }
    return state.error;
}

} // namespace sleevebox
