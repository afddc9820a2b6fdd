#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sleevebox {

// One cell of a CSV row. Cells that may hold outside text are guarded against
// spreadsheet formulas; cells whose text the program makes itself (plain
// decimal numbers, ids, dates) are not, so a negative amount stays a number.
struct CsvCell {
    CsvCell(const QString &cellText)
        : text(cellText)
    { }
    CsvCell(const char16_t *cellText)
        : text(QString::fromUtf16(cellText))
    { }

    static CsvCell number(const QString &cellText)
    {
        CsvCell cell(cellText);
        cell.guardFormula = false;
        return cell;
    }

    QString text;
    bool guardFormula = true;
};

// The one writer of CSV text that every export uses: RFC 4180 quoting by the
// rule the export names, the line end it names (CR LF unless told), and the
// formula guard.
class CsvWriter {
public:
    enum class Quoting {
        everyCell, // every cell in double quotes, empty ones too
        whenNeeded, // only cells holding a quote, the delimiter, CR or LF
    };

    enum class LineEnd {
        crlf,
        lf,
    };

    explicit CsvWriter(Quoting quoting = Quoting::everyCell, QChar delimiter = u',', LineEnd lineEnd = LineEnd::crlf);

    void addRow(const QList<CsvCell> &cells);
    void addRow(const QStringList &cells);

    // The rows, each ended by the line end.
    const QString &text() const { return m_text; }

    // A cell whose trimmed text starts with "=", "+", "-" or "@" would run as a
    // formula when a spreadsheet opens the file: an apostrophe is put in front
    // of the untrimmed cell.
    static QString formulaGuarded(const QString &cell);
    static bool startsFormula(QStringView cell);

private:
    void addCell(QStringView cell, bool guardFormula);
    void endRow();

    QString m_text;
    Quoting m_quoting;
    QChar m_delimiter;
    LineEnd m_lineEnd;
};

} // namespace sleevebox
