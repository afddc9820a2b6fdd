/*
 * Builds CSV text in memory, one row at a time. Both addRow() overloads put delimiters between
 * cells, let addCell() append each one with its quoting and formula guard, and finish with
 * endRow(), so the last row has a line end too.
 */
#include "core/library/csv_writer.h"

#include "core/values/text.h"

namespace sleevebox {

CsvWriter::CsvWriter(Quoting quoting, QChar delimiter, LineEnd lineEnd)
    : m_quoting(quoting)
    , m_delimiter(delimiter)
    , m_lineEnd(lineEnd)
{ }

bool CsvWriter::startsFormula(QStringView cell)
{
    const QStringView trimmed = Text::trimmedView(cell);
    if (trimmed.isEmpty())
        return false;
    const QChar first = trimmed.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

QString CsvWriter::formulaGuarded(const QString &cell)
{
    if (!startsFormula(cell))
        return cell;
    return QLatin1Char('\'') + cell;
}

void CsvWriter::addCell(QStringView cell, bool guardFormula)
{
    // One pass to decide the quoting, one to copy: no cell is copied on the way.
    const bool guarded = guardFormula && startsFormula(cell);
    // With everyCell the scan is skipped; with whenNeeded it stops at the first character that
    // calls for quotes, and an empty cell writes nothing.
    bool quote = m_quoting == Quoting::everyCell;
    for (qsizetype i = 0; !quote && i < cell.size(); ++i) {
        const QChar c = cell[i];
        quote = c == u'"' || c == m_delimiter || c == u'\r' || c == u'\n';
    }
    if (!quote) {
        if (guarded)
            m_text += u'\'';
        m_text += cell;
        return;
    }
    m_text += u'"';
    if (guarded)
        m_text += u'\'';
    // Each pass copies up to and including a quote, then adds a second one. With the guard, =a"b
    // becomes "'=a""b", the apostrophe standing inside the quotes.
    for (qsizetype at = 0;;) {
        const qsizetype found = cell.indexOf(u'"', at);
        if (found < 0) {
            m_text += cell.sliced(at);
            break;
        }
        m_text += cell.sliced(at, found + 1 - at);
        m_text += u'"';
        at = found + 1;
    }
    m_text += u'"';
}

void CsvWriter::endRow()
{
    if (m_lineEnd == LineEnd::crlf)
        m_text += u"\r\n";
    else
        m_text += u'\n';
}

void CsvWriter::addRow(const QList<CsvCell> &cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_text += m_delimiter;
        addCell(cells[i].text, cells[i].guardFormula);
    }
    endRow();
}

void CsvWriter::addRow(const QStringList &cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_text += m_delimiter;
        // Plain strings are always guarded, so -5 gets an apostrophe here; the CsvCell overload
        // with CsvCell::number() keeps it a number.
        addCell(cells[i], true);
    }
    endRow();
}

} // namespace sleevebox
