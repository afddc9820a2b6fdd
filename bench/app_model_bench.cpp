// One record edit end to end through the app model's change pipeline, at
// library sizes users have, with the main thread's share of the work: the
// transform and file preparation run elsewhere, the main thread must stay free.

#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "core/library/library_document.h"
#include "core/model/record_item.h"
#include "core/store/library_store.h"
#include "platform/memory_secret_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

RecordItem sampleRecord(int n)
{
    RecordItem::Init fields;
    fields.id = QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
    fields.createdAt = Timestamp(700000000.0 + n);
    fields.updatedAt = fields.createdAt;
    fields.barcodeOriginal = QString::number(5012345678900LL + n);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = u"Album number "_s + QString::number(n);
    fields.artist = u"Artist "_s + QString::number(n % 1500);
    fields.label = u"Label "_s + QString::number(n % 300);
    fields.catalogNumber = u"CAT-"_s + QString::number(n);
    fields.country = u"GB"_s;
    fields.location = u"Shelf "_s + QString::number(n % 40);
    fields.tags = {u"Jazz"_s};
    fields.value.currency = u"EUR"_s;
    return RecordItem(fields);
}

void BM_EditOneRecord(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    {
        LibraryStore store(dir.filePath(u"collection.json"_s));
        LibraryDocument document = LibraryDocument::newLibrary();
        QList<RecordItem> records;
        for (int i = 0; i < count; ++i)
            records.append(sampleRecord(i));
        document.setRecords(records);
        if (store.save(document, false)) {
            state.SkipWithError("could not write the library");
            return;
        }
    }
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    AppModel::Options options;
    options.servicesEnabled = false;
    options.settings = &settings;
    options.batchDefaults = &settings;
    options.secrets = &secrets;
    options.supportFolder = dir.path() + u"/"_s;
    AppModel model(options);

    double mainThreadSeconds = 0;
    int edit = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        LibraryDocument document = model.libraryDocument();
        QList<RecordItem> records = document.records();
        records[edit % count].setNotes(u"Edit "_s + QString::number(edit));
        document.setRecords(records);
        ++edit;
        QEventLoop loop;
        model.prepareRecordChange(document, u"Edit Record"_s, false, [&loop](bool) { loop.quit(); });
        // The main thread sleeps in the loop while the background works, so its
        // CPU time is its own share of the change.
        loop.exec();
        mainThreadSeconds += threadCpuSeconds() - before;
    }
    state.counters["main_thread_ms"] =
        benchmark::Counter(mainThreadSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_EditOneRecord)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
