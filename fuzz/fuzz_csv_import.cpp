// A CSV file chosen for an import: parsed with the separator the first byte
// picks, then previewed under the suggested mapping against one copy. Every
// row ends as a record or an error, numbered in order, and a record never
// carries a confirmed identification.
#include "core/imports/csv_import_document.h"
#include "core/model/record_item.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char16_t delimiters[] = { u',', u';', u'\t' };
    const QChar delimiter(delimiters[data[0] % 3]);
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const auto document = CSVImportDocument::parse(bytes, delimiter);
    if (!document) {
        if (document.error().message().isEmpty())
            std::abort();
        return 0;
    }
    if (document->headers().size() > CSVImportDocument::maximumColumns
        || document->rows().size() > CSVImportDocument::maximumRows)
        std::abort();

    RecordItem existing;
    existing.setTitle(QStringLiteral("Tago Mago"));
    existing.setDiscogsReleaseID(1);
    const QList<ImportRow> rows
        = document->preview(document->suggestedMapping(), { existing }, QStringLiteral("EUR"), Timestamp(0));
    if (rows.size() != document->rows().size())
        std::abort();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ImportRow &row = rows[i];
        if (row.id != i + 2 || row.record.has_value() == row.error.has_value() || (row.error && row.duplicate))
            std::abort();
        if (row.record && (row.record->title().isEmpty() || row.record->pressing().confirmationDigest()))
            std::abort();
    }
    return 0;
}
