#include "core/library/csv_writer.h"

#include "core/values/text.h"

namespace sleevebox {

CsvWriter::CsvWriter(Quoting quoting, QChar delimiter, LineEnd lineEnd)
    : m_quoting(quoting)
    , m_delimiter(delimiter)
    , m_lineEnd(lineEnd)
{ }

bool CsvWriter::startsFormula(const QString &cell)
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

void CsvWriter::addRow(const QList<CsvCell> &cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_text += m_delimiter;
        const QString cell = cells[i].guardFormula ? formulaGuarded(cells[i].text) : cells[i].text;
        const bool quote = m_quoting == Quoting::everyCell || cell.contains(u'"') || cell.contains(m_delimiter)
            || cell.contains(u'\r') || cell.contains(u'\n');
        if (quote) {
            QString escaped = cell;
            escaped.replace(u'"', QStringLiteral("\"\""));
            m_text += u'"' + escaped + u'"';
        } else {
            m_text += cell;
        }
    }
    m_text += m_lineEnd == LineEnd::crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

void CsvWriter::addRow(const QStringList &cells)
{
    QList<CsvCell> row;
    row.reserve(cells.size());
    for (const QString &cell : cells)
        row.append(CsvCell(cell));
    addRow(row);
}

} // namespace sleevebox
