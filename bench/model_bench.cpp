// Coding speed of a large collection and the memory of many snapshots of it.

#include "bench_goals.h"
#include "core/model/record_item.h"
#include "core/values/json_reader.h"
#include "core/values/json_tree.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

constexpr int recordCount = 20'000;
// The edit step in BM_SnapshotMemory and the counter name "hundredSnapshotsMiB" both assume this
// value, so change them together.
constexpr int snapshotCount = 100;

// Pads n with zeros to the twelve digits of the last group, so each copy gets a distinct,
// repeatable id: 42 ends in 000000000042. n must not be negative, as a minus sign would break the
// format.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// A copy as a lookup leaves it: release data, a market value and music data
// with a dozen tracks and credits.
RecordItem sampleRecord(int n)
{
    RecordItem::Init fields;
    fields.id = uuid(n);
    fields.createdAt = Timestamp(700000000.0 + n);
    fields.updatedAt = Timestamp(700000000.5 + n);
    // The LL suffix keeps the sum in 64 bits, since a 13-digit barcode doesn't fit in an int.
    fields.barcodeOriginal = QString::number(5012345678900LL + n);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = u"Album number "_s + QString::number(n);
    // The remainders here and below make copies repeat values as a collection does: 20,000 copies
    // over 1,500 artists give 13 or 14 copies each. Each copy still builds its own strings.
    fields.artist = u"Artist "_s + QString::number(n % 1500);
    fields.artistSortName = u"Artist, The "_s + QString::number(n % 1500);
    // Every third copy, from n = 0, is a CD and the other two are vinyl.
    fields.format = n % 3 ? MediaFormat::vinyl : MediaFormat::cd;
    fields.label = u"Label "_s + QString::number(n % 300);
    fields.catalogNumber = u"CAT-"_s + QString::number(n);
    fields.country = u"GB"_s;
    fields.releaseYear = 1960 + n % 60;
    fields.condition = MediaCondition::veryGoodPlus;
    fields.sleeveCondition = MediaCondition::good;
    fields.location = u"Shelf "_s + QString::number(n % 40);
    fields.tags = {u"Jazz"_s, u"Favourite"_s};
    fields.notes = u"Bought at the fair."_s;
    fields.purchasePrice = Decimal::fromString(u"12.50");
    fields.purchaseCurrency = u"EUR"_s;
    fields.value.currency = u"EUR"_s;
    fields.value.low = Decimal::fromString(u"8.99");
    fields.value.median = Decimal::fromString(u"15.25");
    fields.value.high = Decimal::fromString(u"31");
    fields.value.source = LookupSource::discogs;
    fields.value.checkedAt = Timestamp(700001000.0 + n);
    fields.discogsReleaseID = 100000 + n;
    fields.sourceURL = QUrl(u"https://www.discogs.com/release/"_s + QString::number(100000 + n));
    RecordItem record(fields);

    MusicMetadata music;
    music.setOriginalYear(1960 + n % 60);
    music.setGenres({u"Jazz"_s});
    music.setStyles({u"Hard Bop"_s, u"Modal"_s});
    MusicCredit artist;
    artist.name = fields.artist;
    artist.role = u"Artist"_s;
    artist.artistID = QString::number(5000 + n % 1500);
    artist.source = LookupSource::discogs;
    music.setCredits({artist});
    QList<RecordTrack> tracks;
    for (int t = 0; t < 12; ++t) {
        RecordTrack track;
        // Six tracks a side: t = 0 gives A1, t = 5 gives A6, t = 6 gives B1 and t = 11 gives B6.
        track.position = (t < 6 ? u"A"_s : u"B"_s) + QString::number(t % 6 + 1);
        track.title = u"Track "_s + QString::number(t + 1);
        track.durationSeconds = 180 + t * 7;
        MusicCredit player;
        player.name = u"Player "_s + QString::number(t);
        player.role = u"Saxophone"_s;
        player.scope = track.position;
        track.credits = {player};
        tracks.append(track);
    }
    music.setTracks(tracks);
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(QString::number(100000 + n));
    music.setCheckedAt(Timestamp(700002000.0 + n));
    record.setMusic(music);
    record.setMatrixRunout(u"A-1 / B-1"_s);
    return record;
}

// Built on the first call and kept until the program ends, so the reference stays valid. The
// benchmarks call this before their loops, which keeps the building out of the timings.
const QList<RecordItem> &sampleRecords()
{
    static const QList<RecordItem> records = [] {
        QList<RecordItem> list;
        list.reserve(recordCount);
        for (int n = 0; n < recordCount; ++n)
            list.append(sampleRecord(n));
        return list;
    }();
    return records;
}

// The writer holds its error until asked, so it is checked before the bytes are taken; a failure
// throws rather than letting a benchmark run on partial JSON.
QByteArray encodeRecords(const QList<RecordItem> &records)
{
    JsonWriter writer(JsonWriter::KeyOrder::sorted);
    writer.value(records);
    if (writer.error())
        throw std::runtime_error(writer.error()->toStdString());
    return writer.takeBytes();
}

// Throws on a decoding error; otherwise the list is moved out of the result, so no second handle
// to it remains.
QList<RecordItem> decodeRecords(const QByteArray &bytes)
{
    auto decoded = decodeJson<QList<RecordItem>>(bytes);
    if (!decoded)
        throw std::runtime_error(decoded.error().message().toStdString());
    return std::move(decoded).value();
}

// The bytes glibc's malloc counts as in use across the process. Only differences between two calls
// mean anything here, so nothing unrelated should allocate between them.
std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

static void BM_EncodeRecords(benchmark::State &state)
{
    const QList<RecordItem> &records = sampleRecords();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray json = encodeRecords(records);
        // Each pass encodes the same records, so the size from the last pass stands for all of
        // them in the byte rate below.
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EncodeRecords)->Unit(benchmark::kMillisecond);

static void BM_DecodeRecords(benchmark::State &state)
{
    // Encoded once, ahead of the loop, so only decoding is timed.
    const QByteArray json = encodeRecords(sampleRecords());
    for (auto _ : state) {
        // The list dies at the end of each pass, so the time includes freeing its records as well
        // as decoding them.
        const QList<RecordItem> records = decodeRecords(json);
        benchmark::DoNotOptimize(records.constData());
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

// 100 undo snapshots of the list, each after an edit of one copy: the copies
// must share their data, so the snapshots cost little beside one list.
static void BM_SnapshotMemory(benchmark::State &state)
{
    // Decoding inside the measured span gives a list with its own fresh data. The JSON is
    // allocated before the first reading and so stays out of the figures.
    const QByteArray json = encodeRecords(sampleRecords());
    for (auto _ : state) {
        const std::size_t start = heapInUse();
        const QList<RecordItem> base = decodeRecords(json);
        const std::size_t oneList = heapInUse() - start;

        QList<QList<RecordItem>> snapshots;
        snapshots.reserve(snapshotCount);
        QList<RecordItem> current = base;
        for (int s = 0; s < snapshotCount; ++s) {
            // Writing through the index detaches the current list from the snapshot appended
            // before it, or from the base at first. Edits pile up, so the last snapshot holds all
            // 100. They touch rows 0, 97, 194 and so on to 9603, each once.
            current[s * 97 % recordCount].setNotes(u"Edit "_s + QString::number(s));
            snapshots.append(current);
        }
        // Each snapshot is its own list: its array is copied, the records are not.
        for (QList<RecordItem> &snapshot : snapshots)
            snapshot.detach();
        // Taken while the base, the current list and the snapshots are all alive; the base is
        // subtracted, but the current list's own array and the edited records still count.
        const std::size_t snapshotBytes = heapInUse() - start - oneList;

        // Row 1 is never edited, as the edited rows are multiples of 97, so even the last snapshot
        // must still share that record with the base.
        if (!snapshots.back().at(1).sharesDataWith(base.at(1)))
            state.SkipWithError("snapshots do not share their records");
        state.counters["oneListMiB"] = double(oneList) / (1024.0 * 1024.0);
        state.counters["hundredSnapshotsMiB"] = double(snapshotBytes) / (1024.0 * 1024.0);
        // Total cost of the snapshots in units of one full list: 0.5 would mean all 100 together
        // take half as much as the list itself.
        state.counters["snapshotsPerList"] = double(snapshotBytes) / double(oneList);
    }
}
// One pass is enough, because the result is the heap counters and not the time.
BENCHMARK(BM_SnapshotMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
