/*
 * Turns wantlist entries into one text, either CSV or a Markdown table. Both formats draw on the
 * same header and the same cells function, so their columns cannot drift apart. An empty list
 * still passes the header to the chosen writer.
 */
#include "core/library/wantlist_exporter.h"

#include "core/library/csv_writer.h"
#include "core/library/markdown_table.h"
#include "core/library/wanted_release.h"

namespace sleevebox::WantlistExporter {

namespace {

const QStringList &header()
{
    static const QStringList columns = {
        QStringLiteral("Artist"),
        QStringLiteral("Artist Sort Name"),
        QStringLiteral("Title"),
        QStringLiteral("Format"),
        QStringLiteral("Catalog Number"),
        QStringLiteral("Preferred Pressing"),
        QStringLiteral("Target Price"),
        QStringLiteral("Currency"),
        QStringLiteral("Notes"),
        QStringLiteral("Source"),
    };
    return columns;
}

// The cells must stay in the order of header(), since nothing but position ties a value to its
// column.
QList<CsvCell> cells(const WantedRelease &entry)
{
    const RecordItem &release = entry.release;
    // The price is marked as a number, unlike its neighbours, which are text cells; an entry
    // without a target price gets an empty cell, not zero.
    return {
        CsvCell(release.artist()),
        CsvCell(release.effectiveArtistSortName()),
        CsvCell(release.title()),
        CsvCell(toString(release.format())),
        CsvCell(release.catalogNumber()),
        CsvCell(entry.pressingPreference),
        CsvCell::number(entry.targetPrice ? entry.targetPrice->toString() : QString()),
        CsvCell(entry.currency),
        CsvCell(entry.notes),
        CsvCell(release.sourceURLText()),
    };
}

} // namespace

QString exportText(const QList<WantedRelease> &entries, bool markdown)
{
    if (markdown) {
        MarkdownTable table(header());
        for (const WantedRelease &entry : entries) {
            QStringList row;
            // Markdown takes the bare text of each cell, so the distinction between number and
            // text cells matters to the CSV alone.
            for (const CsvCell &cell : cells(entry))
                row.append(cell.text);
            table.addRow(row);
        }
        return table.text(QStringLiteral("Sleevebox Wantlist"));
    }
    CsvWriter writer;
    writer.addRow(header());
    for (const WantedRelease &entry : entries)
        writer.addRow(cells(entry));
    return writer.text();
}

} // namespace sleevebox::WantlistExporter
