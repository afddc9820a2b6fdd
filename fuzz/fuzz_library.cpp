// The library file as the store reads it. A library that loads must write
// back to bytes that load as the same library, and its exports must run.
#include "core/library/library_document.h"
#include "core/library/sales_exporter.h"
#include "core/library/smart_collection.h"
#include "core/library/wantlist_exporter.h"
#include "core/store/library_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No file is touched: images referenced by the bytes are simply missing.
    static LibraryStore store(QStringLiteral("/nonexistent/sleevebox-fuzz/collection.json"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto loaded = store.decodeDocument(bytes, QStringLiteral("collection.json"));

    // The file read in pieces while its records decode loads the same, or
    // fails with the same message.
    static const QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/collection.json");
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }
    LibraryStore reading(path, folder.path() + QStringLiteral("/Backups"), 10, 3600, 30,
        QStringLiteral("/nonexistent/sleevebox-fuzz/collection.json.assets"));
    const auto read = reading.loadDocument();
    check(read.ok() == loaded.ok());
    if (!loaded) {
        check(read.error().message() == loaded.error().message());
        return 0;
    }
    // Starter smart collections made for a file without any get new ids each time.
    LibraryDocument same = read.value();
    QList<SmartCollection> collections = same.smartCollections();
    check(collections.size() == loaded.value().smartCollections().size());
    for (qsizetype i = 0; i < collections.size(); ++i)
        collections[i].id = loaded.value().smartCollections().at(i).id;
    same.setSmartCollections(collections);
    check(same == loaded.value());
    const LibraryDocument &document = loaded.value();
    check(!document.validate().has_value());

    const auto written = document.encoded();
    check(written.ok());
    const auto reread = LibraryDocument::decoded(written.value(), LibraryDocument::storageDecoderOptions());
    check(reread.ok());
    check(reread.value() == document);
    const auto rewritten = reread.value().encoded();
    check(rewritten.ok() && rewritten.value() == written.value());

    for (const bool markdown : { false, true }) {
        (void)SalesExporter::exportText(document.sales(), markdown);
        (void)WantlistExporter::exportText(document.wantlist(), markdown);
    }
    return 0;
}
