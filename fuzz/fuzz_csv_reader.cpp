// CSV text from outside (imports, CSV backups). Whatever is read, what the
// writer makes of the rows reads back as the same rows.
#include "core/library/csv_reader.h"
#include "core/library/csv_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the delimiter the way the import sheet offers them.
    const char delimiters[] = { ',', ';', '\t' };
    const char delimiter = delimiters[data[0] % 3];
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const CsvReader::Limits limits { 1000, 100, 4096 };
    const auto rows = CsvReader::read(bytes, delimiter, limits, CsvReader::Decoding::strictUtf8);
    if (!rows) {
        if (rows.error().message().isEmpty())
            std::abort();
        return 0;
    }
    CsvWriter writer(CsvWriter::Quoting::whenNeeded, QChar::fromLatin1(delimiter));
    for (const QStringList &row : *rows) {
        if (row.isEmpty())
            std::abort();
        QList<CsvCell> cells;
        for (const QString &cell : row)
            cells.append(CsvCell::number(cell));
        writer.addRow(cells);
    }
    // A leading byte-order mark is dropped when read, so such a first cell
    // cannot come back as it was.
    if (writer.text().startsWith(QChar(0xFEFF)))
        return 0;
    // A row of one empty cell is written as an empty line, which reads as no row.
    const auto again = CsvReader::read(writer.text().toUtf8(), delimiter, limits, CsvReader::Decoding::strictUtf8);
    if (!again)
        std::abort();
    CsvReader::Rows expected;
    for (const QStringList &row : *rows) {
        if (row != QStringList { QString() })
            expected.append(row);
    }
    if (*again != expected)
        std::abort();
    return 0;
}
