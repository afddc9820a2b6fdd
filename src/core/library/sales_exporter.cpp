/*
 * Writes a list of sales as one text, either CSV or a Markdown table. Both formats take their
 * columns from header() and their values from cells(), so they differ in layout but not in
 * content. A column is added or moved by changing both functions at the same position.
 */
#include "core/library/sales_exporter.h"

#include "core/library/csv_writer.h"
#include "core/library/markdown_table.h"
#include "core/library/sold_record.h"
#include "core/values/text.h"

namespace sleevebox::SalesExporter {

namespace {

const QStringList &header()
{
    static const QStringList columns = {
        QStringLiteral("Copy ID"),
        QStringLiteral("Artist"),
        QStringLiteral("Artist Sort Name"),
        QStringLiteral("Title"),
        QStringLiteral("Format"),
        QStringLiteral("Barcode"),
        QStringLiteral("Sold Date"),
        QStringLiteral("Sale Price"),
        QStringLiteral("Fees"),
        QStringLiteral("Net Proceeds"),
        QStringLiteral("Currency"),
        QStringLiteral("Channel"),
        QStringLiteral("Notes"),
    };
    return columns;
}

QList<CsvCell> cells(const SoldRecord &sale)
{
    const RecordItem &copy = sale.record;
    // These thirteen values must stay in the order of header(), since nothing ties a value to its
    // column but its position. The id, date and amounts go through CsvCell::number; the other
    // values are text cells, which the formula guard covers.
    return {
        CsvCell::number(Text::uuidString(copy.id())),
        CsvCell(copy.artist()),
        CsvCell(copy.effectiveArtistSortName()),
        CsvCell(copy.title()),
        CsvCell(toString(copy.format())),
        CsvCell(copy.barcodeNormalized()),
        CsvCell::number(sale.soldAt.toIso8601()),
        CsvCell::number(sale.price.toString()),
        CsvCell::number(sale.fees.toString()),
        CsvCell::number(sale.netProceeds().toString()),
        CsvCell(sale.currency),
        CsvCell(sale.channel),
        CsvCell(sale.notes),
    };
}

} // namespace

QString exportText(const QList<SoldRecord> &sales, bool markdown)
{
    if (markdown) {
        MarkdownTable table(header());
        for (const SoldRecord &sale : sales) {
            QStringList row;
            // The Markdown row takes just the text of the cell; whether it is a number or a text
            // matters for CSV alone.
            for (const CsvCell &cell : cells(sale))
                row.append(cell.text);
            table.addRow(row);
        }
        return table.text(QStringLiteral("Sleevebox Sales"));
    }
    CsvWriter writer;
    // Added before the loop, so an empty sale history still gives the column names.
    writer.addRow(header());
    for (const SoldRecord &sale : sales)
        writer.addRow(cells(sale));
    return writer.text();
}

} // namespace sleevebox::SalesExporter
