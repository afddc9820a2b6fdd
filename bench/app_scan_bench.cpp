// Adding a scanned copy at a large library, end to end on the app model (the
// lookup answered at once by an injected function), beside one ordinary edit
// through the same change pipeline: the scan must not cost the main thread
// more than the edit does.

#include "app/model/app_model.h"
#include "app/model/scan_session.h"
#include "app/model/scanner_input.h"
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

// About 2 KB per copy once written: release data, a track list, credits, a value.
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
    fields.value.median = Decimal::fromString(u"12.5").value();
    fields.discogsReleaseID = 100000 + n;
    RecordItem record(fields);
    MusicMetadata music;
    QList<RecordTrack> tracks;
    for (int t = 0; t < 10; ++t) {
        RecordTrack track;
        track.position = u"A"_s + QString::number(t + 1);
        track.title = u"Track title number "_s + QString::number(t);
        track.durationSeconds = 200 + t;
        tracks.append(track);
    }
    music.setTracks(tracks);
    QList<MusicCredit> credits;
    for (int c = 0; c < 4; ++c) {
        MusicCredit credit;
        credit.name = u"Musician "_s + QString::number(c);
        credit.role = u"Bass"_s;
        credits.append(credit);
    }
    music.setCredits(credits);
    music.setGenres({u"Jazz"_s});
    record.setMusic(music);
    return record;
}

struct Library {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    std::unique_ptr<AppModel> model;

    bool open(int count, ScanServices services)
    {
        LibraryStore store(dir.filePath(u"collection.json"_s));
        LibraryDocument document = LibraryDocument::newLibrary();
        QList<RecordItem> records;
        for (int i = 0; i < count; ++i)
            records.append(sampleRecord(i));
        document.setRecords(records);
        if (store.save(document, false))
            return false;
        AppModel::Options options;
        options.servicesEnabled = false;
        options.settings = &settings;
        options.batchDefaults = &settings;
        options.secrets = &secrets;
        options.supportFolder = dir.path() + u"/"_s;
        options.scanServices = std::move(services);
        model = std::make_unique<AppModel>(options);
        return true;
    }
};

// A new valid EAN-13 per scan, none of them owned.
QString scannedCode(int n)
{
    const QString body = QString::number(400638100000LL + n);
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i)
        sum += body.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return body + QString::number((10 - sum % 10) % 10);
}

void BM_AddScannedCopy(benchmark::State &state)
{
    const int count = int(state.range(0));
    ScanServices services;
    services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        LookupCandidate c;
        c.id = u"discogs:"_s + code;
        c.source = LookupSource::discogs;
        c.barcode = code;
        c.title = u"Scanned album "_s + code;
        c.artist = u"Artist 7"_s;
        c.format = MediaFormat::vinyl;
        c.discogsReleaseID = code.toLongLong();
        c.value.currency = u"EUR"_s;
        c.value.median = Decimal::fromString(u"9").value();
        done(QList<LookupCandidate>{c});
    };
    Library library;
    if (!library.open(count, services)) {
        state.SkipWithError("could not write the library");
        return;
    }
    AppModel &model = *library.model;
    ScanSession &scan = model.scan();

    int n = 0;
    const auto scanOne = [&] {
        const qsizetype before = model.records().size();
        scan.scannerInput().setText(scannedCode(n++));
        scan.submitScan();
        QEventLoop loop;
        QObject::connect(&model, &AppModel::recordChangeFinished, &loop, &QEventLoop::quit);
        loop.exec();
        return model.records().size() == before + 1;
    };
    // The first scan of a session also takes the album keys of the collection,
    // which later scans reuse; the steady state is what a scanning session feels.
    if (!scanOne()) {
        state.SkipWithError("the scanned copy was not added");
        return;
    }
    double mainThreadSeconds = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const bool added = scanOne();
        mainThreadSeconds += threadCpuSeconds() - start;
        if (!added)
            state.SkipWithError("the scanned copy was not added");
    }
    state.counters["main_thread_ms"] = benchmark::Counter(mainThreadSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_AddScannedCopy)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_EditOneRecordBeside(benchmark::State &state)
{
    const int count = int(state.range(0));
    Library library;
    if (!library.open(count, {})) {
        state.SkipWithError("could not write the library");
        return;
    }
    AppModel &model = *library.model;
    double mainThreadSeconds = 0;
    int edit = 0;
    const auto editOne = [&] {
        LibraryDocument document = model.libraryDocument();
        QList<RecordItem> records = document.records();
        records[edit % count].setNotes(u"Edit "_s + QString::number(edit));
        document.setRecords(records);
        ++edit;
        QEventLoop loop;
        model.prepareRecordChange(document, u"Edit Record"_s, false, [&loop](bool) { loop.quit(); });
        loop.exec();
    };
    editOne(); // the same warm start as the scans
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        editOne();
        mainThreadSeconds += threadCpuSeconds() - start;
    }
    state.counters["main_thread_ms"] = benchmark::Counter(mainThreadSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_EditOneRecordBeside)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
