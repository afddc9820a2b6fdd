// The library store's load, save and prepare-plus-commit at several sizes, each
// beside a plain write (and, for load, a plain read) of the same bytes to the
// same folder, so the cost of safety shows as a ratio.

#include "core/library/library_document.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "core/model/record_photo.h"
#include "core/store/library_store.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype photoBytes = 64 * 1024;

QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// A copy as a lookup leaves it, with a few tracks of music data.
RecordItem sampleRecord(int n)
{
    RecordItem::Init fields;
    fields.id = uuid(n);
    fields.createdAt = Timestamp(700000000.0 + n);
    fields.updatedAt = Timestamp(700000000.5 + n);
    fields.barcodeOriginal = QString::number(5012345678900LL + n);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = u"Album number "_s + QString::number(n);
    fields.artist = u"Artist "_s + QString::number(n % 1500);
    fields.format = n % 3 ? MediaFormat::vinyl : MediaFormat::cd;
    fields.label = u"Label "_s + QString::number(n % 300);
    fields.catalogNumber = u"CAT-"_s + QString::number(n);
    fields.country = u"GB"_s;
    fields.releaseYear = 1960 + n % 60;
    fields.location = u"Shelf "_s + QString::number(n % 40);
    fields.tags = { u"Jazz"_s, u"Favourite"_s };
    fields.notes = u"Bought at the fair."_s;
    fields.purchasePrice = Decimal::fromString(u"12.50");
    fields.purchaseCurrency = u"EUR"_s;
    fields.value.currency = u"EUR"_s;
    fields.value.median = Decimal::fromString(u"15.25");
    fields.discogsReleaseID = 100000 + n;
    fields.sourceURL = QUrl(u"https://www.discogs.com/release/"_s + QString::number(100000 + n));
    RecordItem record(fields);

    MusicMetadata music;
    music.setGenres({ u"Jazz"_s });
    QList<RecordTrack> tracks;
    for (int t = 0; t < 8; ++t) {
        RecordTrack track;
        track.position = (t < 4 ? u"A"_s : u"B"_s) + QString::number(t % 4 + 1);
        track.title = u"Track "_s + QString::number(t + 1);
        track.durationSeconds = 180 + t * 7;
        tracks.append(track);
    }
    music.setTracks(tracks);
    record.setMusic(music);
    return record;
}

RecordPhoto samplePhoto(int n)
{
    QByteArray bytes(photoBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + n * 17) & 0xff);
    std::memcpy(bytes.data(), &n, sizeof n); // every photo distinct
    return RecordPhoto(uuid(1'000'000 + n), RecordPhotoCategory::front, QString(), Timestamp(700003000.0 + n), bytes);
}

// A library folder holding one document, and a second document that differs in
// one title, so saves alternate between real changes.
struct Library {
    QTemporaryDir dir;
    QString file;
    QString plainFile;
    LibraryDocument documents[2];
    QByteArray bytes;

    Library(int copies, int photos)
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        file = dir.filePath(u"collection.json"_s);
        plainFile = dir.filePath(u"plain.json"_s);
        QList<RecordItem> records;
        records.reserve(copies);
        for (int n = 0; n < copies; ++n) {
            RecordItem record = sampleRecord(n);
            if (n < photos)
                record.setPhotos({ samplePhoto(n) });
            records.append(record);
        }
        documents[0] = LibraryDocument::newLibrary();
        documents[0].setRecords(records);
        records[0].setTitle(u"Changed title"_s);
        documents[1] = documents[0];
        documents[1].setRecords(records);
        LibraryStore store(file);
        if (auto failed = store.save(documents[0], false))
            throw std::runtime_error(failed->message().toStdString());
        QFile read(file);
        read.open(QIODevice::ReadOnly);
        bytes = read.readAll();
    }
};

Library &library(int copies, int photos)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Library>> libraries;
    auto &entry = libraries[{ copies, photos }];
    if (!entry)
        entry = std::make_unique<Library>(copies, photos);
    return *entry;
}

// What any program does to put bytes on disk: one file, written and synced.
double plainWriteSeconds(const QString &path, const QByteArray &bytes)
{
    const auto start = Clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        throw std::runtime_error("plain write failed");
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double plainReadSeconds(const QString &path)
{
    const auto start = Clock::now();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(file.readAll().size());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State &state, double operation, double plainWrite, double plainRead, qsizetype bytes)
{
    state.counters["vs_plain_write"] = operation / plainWrite;
    if (plainRead > 0)
        state.counters["vs_plain_read"] = operation / plainRead;
    state.counters["file_MB"] = double(bytes) / 1e6;
}

template <typename Operation> double timed(Operation &&operation)
{
    const auto start = Clock::now();
    operation();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// A fresh store loading the file: the start of the application.
static void BM_Load(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)), int(state.range(1)));
    double operation = 0, write = 0, read = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            LibraryStore store(lib.file);
            auto loaded = store.loadDocument();
            if (!loaded)
                throw std::runtime_error(loaded.error().message().toStdString());
            benchmark::DoNotOptimize(loaded->records().size());
        });
        state.SetIterationTime(seconds);
        operation += seconds;
        write += plainWriteSeconds(lib.plainFile, lib.bytes);
        read += plainReadSeconds(lib.file);
    }
    report(state, operation, write, read, lib.bytes.size());
}

static void BM_Save(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)), int(state.range(1)));
    LibraryStore store(lib.file);
    int next = 1;
    const auto save = [&] {
        if (auto failed = store.save(lib.documents[next], false))
            throw std::runtime_error(failed->message().toStdString());
        next = 1 - next;
    };
    // Untimed: the first saves take the automatic snapshot that is due and fill
    // the store's cache; the timed ones show the steady state of a running app.
    save();
    save();
    double operation = 0, write = 0;
    for (auto _ : state) {
        const double seconds = timed(save);
        state.SetIterationTime(seconds);
        operation += seconds;
        write += plainWriteSeconds(lib.plainFile, lib.bytes);
    }
    // Leave the first document in place for the other benchmarks.
    if (next == 0)
        save();
    report(state, operation, write, 0, lib.bytes.size());
}

// The change pipeline's two stores: the worker prepares, the model commits.
static void BM_PrepareCommit(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)), int(state.range(1)));
    LibraryStore worker(lib.file);
    LibraryStore model(lib.file);
    int current = 0;
    const auto change = [&] {
        auto prepared = worker.prepareSave(lib.documents[1 - current], lib.documents[current], false);
        if (!prepared)
            throw std::runtime_error(prepared.error().message().toStdString());
        if (auto failed = model.commit(*prepared))
            throw std::runtime_error(failed->message().toStdString());
        current = 1 - current;
    };
    change(); // untimed, as in BM_Save
    change();
    double operation = 0, write = 0;
    for (auto _ : state) {
        const double seconds = timed(change);
        state.SetIterationTime(seconds);
        operation += seconds;
        write += plainWriteSeconds(lib.plainFile, lib.bytes);
    }
    if (current == 1)
        change();
    report(state, operation, write, 0, lib.bytes.size());
}

static void storeSizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({ "copies", "photos" });
    for (const int copies : { 1'000, 10'000, 50'000 }) {
        for (const int photos : { 0, 1'000 })
            benchmark->Args({ copies, photos });
    }
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Load)->Apply(storeSizes);
BENCHMARK(BM_Save)->Apply(storeSizes);
BENCHMARK(BM_PrepareCommit)->Apply(storeSizes);

BENCHMARK_MAIN();
