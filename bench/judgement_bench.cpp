// The owned-copy comparison and the shopping check over a large collection.

#include "bench_goals.h"
#include "core/judgement/owned_copy_comparison.h"
#include "core/judgement/pressing_judgement.h"
#include "core/judgement/shopping_check.h"
#include "core/model/record_item.h"

#include <QList>
#include <QString>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Must exceed 17, since the barcode benchmark looks up the barcode of copy 17. At 20,000 the
// numbers taken modulo 5000 below repeat four times, so four copies share each barcode and title.
constexpr int recordCount = 20'000;

// Pads n with zeros to 12 decimal digits, which are also valid hex digits, so each n gives its own
// well-formed id: 42 ends in 000000000042. The same n gives the same id on every run.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// A copy with release data, a value, a dozen tracks and, for every tenth copy,
// a confirmed pressing (whose status hashes the copy on every call).
RecordItem sampleRecord(int n)
{
    RecordItem::Init fields;
    fields.id = uuid(n);
    // The LL suffix is needed because the number does not fit in 32 bits. Copies 17, 5017, 10017
    // and 15017 all get 5012345678917.
    fields.barcodeOriginal = QString::number(5012345678900LL + n % 5000);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = u"Album number "_s + QString::number(n % 5000);
    // The cycle of 1500 does not divide 5000, so copies sharing a title and barcode can differ in
    // artist: copy 17 has artist 17, copy 5017 has artist 517.
    fields.artist = u"Artíst "_s + QString::number(n % 1500);
    fields.format = n % 3 ? MediaFormat::vinyl : MediaFormat::cd;
    fields.label = u"Label "_s + QString::number(n % 300);
    fields.catalogNumber = u"CAT-"_s + QString::number(n);
    fields.country = n % 2 ? u"GB"_s : u"Germany"_s;
    fields.releaseYear = 1960 + n % 60;
    fields.location = u"Shelf "_s + QString::number(n % 40);
    fields.purchasePrice = Decimal::fromString(u"12.50");
    fields.purchaseCurrency = u"EUR"_s;
    fields.value.currency = u"EUR"_s;
    fields.value.median = Decimal::fromString(u"15.25");
    fields.discogsReleaseID = 100000 + n;
    RecordItem record(fields);

    MusicMetadata music;
    QList<RecordTrack> tracks;
    for (int t = 0; t < 12; ++t) {
        RecordTrack track;
        // Every seventh copy runs from Track 1 to Track 12 instead of Track 0 to Track 11: the
        // same length, but each position holds a different title.
        track.title = u"Track "_s + QString::number(t + (n % 7 == 0 ? 1 : 0));
        tracks.append(track);
    }
    music.setTracks(tracks);
    record.setMusic(music);

    if (n % 10 == 0) {
        PressingReference reference;
        // The same id as the copy's own discogsReleaseID, so copy 10 has 100010 in both places.
        // The reference's identifier and the observed runout are also the same text, here "CAT-10
        // A-1".
        reference.id = 100000 + n;
        reference.identifiers = { { u"CAT-"_s + QString::number(n) + u" A-1"_s, QString() } };
        PressingEvidence evidence;
        // The offset of a million keeps observation ids apart from the record ids, which stay
        // below 20,018.
        evidence.setObservations({ RunoutObservation(uuid(n + 1'000'000), 1, u"A"_s,
            u"CAT-"_s + QString::number(n) + u" A-1"_s, RunoutObservation::Method::etched) });
        evidence.setNotes(u"Checked."_s);
        evidence.setReferences({ reference });
        evidence.setSelectedReferenceID(reference.id);
        // A result that tests true means refusal. The music is set before this call because the
        // confirmation is made against the record as it stands, and the evidence is stored in the
        // record only once it has succeeded.
        if (PressingJudgement::confirm(evidence, record, Timestamp(700000000)))
            throw std::runtime_error("sample confirmation refused");
        record.setPressing(evidence);
    }
    return record;
}

// Built on the first call and shared by all the benchmarks here, which get a reference to the same
// list and must not depend on changing it.
const QList<RecordItem> &collection()
{
    static const QList<RecordItem> records = [] {
        QList<RecordItem> result;
        result.reserve(recordCount);
        for (int n = 0; n < recordCount; ++n)
            result.append(sampleRecord(n));
        return result;
    }();
    return records;
}

void BM_OwnedCopyComparison(benchmark::State &state)
{
    const QList<RecordItem> &records = collection();
    for (auto _ : state) {
        const auto comparison = OwnedCopyComparison::make(records);
        if (!comparison || !comparison->trackListsComparable())
            state.SkipWithError("no comparison");
        benchmark::DoNotOptimize(comparison);
    }
    // Counts copies rather than calls, so the reported rate is copies per second and stays
    // comparable when recordCount changes.
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_OwnedCopyComparison)->Unit(benchmark::kMillisecond);

void BM_OwnedCopyComparisonIsCurrent(benchmark::State &state)
{
    const QList<RecordItem> &records = collection();
    // Made once outside the loop, so only the isCurrent check is timed, against the very list the
    // comparison was made from.
    const auto comparison = OwnedCopyComparison::make(records);
    for (auto _ : state)
        benchmark::DoNotOptimize(comparison->isCurrent(records));
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_OwnedCopyComparisonIsCurrent)->Unit(benchmark::kMillisecond);

void BM_ShoppingCheckRecord(benchmark::State &state)
{
    const QList<RecordItem> &records = collection();
    // Number 20,017 lies outside the collection, so its id, Discogs id and catalogue number belong
    // to no copy there. Its barcode and title are still those of copies 17, 5017, 10017 and 15017,
    // which gives the check something to find.
    const RecordItem query = sampleRecord(recordCount + 17);
    for (auto _ : state) {
        const QList<ShoppingMatch> found = ShoppingCheck::matches(query, records);
        if (found.isEmpty())
            state.SkipWithError("no match");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_ShoppingCheckRecord)->Unit(benchmark::kMillisecond);

void BM_ShoppingCheckBarcode(benchmark::State &state)
{
    const QList<RecordItem> &records = collection();
    // The barcode of copy 17 with a space and a hyphen put in, while the stored barcodes are plain
    // digits, so a match depends on the separators being ignored.
    const QString scanned = u"5 012345-678917"_s;
    for (auto _ : state) {
        const QList<ShoppingMatch> found = ShoppingCheck::matchesForBarcode(scanned, records);
        if (found.isEmpty())
            state.SkipWithError("no match");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_ShoppingCheckBarcode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Build the collection (and fault its memory in) before anything is timed.
    collection();
    return sleevebox::bench::runBenchmarks(argc, argv);
}
