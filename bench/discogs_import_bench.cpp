// A Discogs collection of 50,000 items, as 500 page replies of 100: decoding
// and converting every page and planning the import of all of them must take
// at most three times the library's own decode of 50,000 copies, measured in
// the same run. A preview of 50,000 converted entries must save.

#include "core/base/clock.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/imports/discogs_import_plan.h"
#include "core/remote/discogs_import_response.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// Feeds generated collection pages through parsing, conversion and planning, and times that beside
// a decode of an encoded library with as many records. The page texts are built once and kept for
// the whole process, while convertedEntries() parses them afresh on each call. The first benchmark
// calls it inside its timed part, so conversion counts towards the ratio; the second calls it
// during setup and times only the checkpoint's save. Both use one shared import context, whose
// folder and field ids must match those written into the pages.
constexpr int kItems = 50000;
constexpr int kPerPage = 100;

const DiscogsImportContext &context()
{
    // Folders 1 and 7 and note fields 1 to 3 are the ids pageReply() writes, so each item's folder
    // and notes have a counterpart here.
    static const DiscogsImportContext made { u"Collector"_s, { { 1, u"Uncategorized"_s }, { 7, u"Shelf A"_s } },
        { { 1, u"Media Condition"_s }, { 2, u"Sleeve Condition"_s }, { 3, u"Notes"_s } } };
    return made;
}

// One page reply as Discogs sends it, with the members the import ignores.
QByteArray pageReply(int page, int pages)
{
    QByteArray items;
    for (int i = 0; i < kPerPage; ++i) {
        // Counts items from zero across all pages: page 1 covers 0 to 99 and page 500 covers
        // 49,900 to 49,999, so release and instance ids do not repeat.
        const int n = (page - 1) * kPerPage + i;
        if (i > 0)
            items += ',';
        // Each arg() call fills the lowest placeholder left, so the order of the calls below must
        // follow the numbers %1 to %8. For page 2 and i = 3, n is 103: release 1000103, instance
        // 104, folder 7, rating 1, date 2019-05-13, master 2103 and year 1953. The remainders keep
        // months within 1 to 9 and days within 10 to 19, so every date is valid.
        items += QString::fromUtf8(
            R"j({"id":%1,"instance_id":%2,"folder_id":%3,"rating":%4,"date_added":"2019-0%5-1%6T09:51:37-07:00",)j"
            R"j("basic_information":{"id":%1,"master_id":%7,"master_url":"https://api.discogs.com/masters/%7",)j"
            R"j("resource_url":"https://api.discogs.com/releases/%1","thumb":"https://i.discogs.com/t/%1.jpg",)j"
            R"j("cover_image":"https://i.discogs.com/c/%1.jpg","title":"A Fairly Ordinary Album Title %2","year":19%8,)j"
            R"j("formats":[{"name":"Vinyl","qty":"1","descriptions":["LP","Album","Reissue"]}],)j"
            R"j("labels":[{"name":"Example Records","catno":"EX %2","entity_type":"1","id":%3},)j"
            R"j({"name":"Example Distribution","catno":"EXD-%2","id":42}],)j"
            R"j("artists":[{"name":"The Example Ensemble (2)","anv":"","join":",","id":%7},)j"
            R"j({"name":"Guest Player","anv":"","join":"","id":9}],)j"
            R"j("genres":["Rock","Jazz"],"styles":["Prog Rock"]},)j"
            R"j("notes":[{"field_id":1,"value":"Near Mint (NM or M-)"},{"field_id":2,"value":"Very Good Plus (VG+)"},)j"
            R"j({"field_id":3,"value":"Bought at the fair, slight seam split"}]})j")
                     .arg(1000000 + n)
                     .arg(n + 1)
                     .arg(n % 2 == 0 ? 1 : 7)
                     .arg(n % 6)
                     .arg(1 + n % 9)
                     .arg(n % 10)
                     .arg(2000 + n % 5000)
                     .arg(50 + n % 50)
                     .toUtf8();
    }
    return R"j({"pagination":{"page":)j" + QByteArray::number(page) + R"j(,"pages":)j" + QByteArray::number(pages)
        + R"j(,"per_page":100,"items":)j" + QByteArray::number(kItems) + R"j(,"urls":{}},"releases":[)j" + items + "]}";
}

// Built on the first call and then reused. The ratio benchmark calls this once before its loop, so
// that generating the text is not charged to the import.
const QList<QByteArray> &pageReplies()
{
    static const QList<QByteArray> made = [] {
        QList<QByteArray> pages;
        const int count = kItems / kPerPage;
        for (int page = 1; page <= count; ++page)
            pages.append(pageReply(page, count));
        return pages;
    }();
    return made;
}

QList<DiscogsImportEntry> convertedEntries()
{
    QList<DiscogsImportEntry> entries;
    entries.reserve(kItems);
    // Counts along with the bodies from 1, so the page number given to convert() equals the one
    // inside the reply.
    qint64 page = 1;
    for (const QByteArray &body : pageReplies()) {
        auto response = ImportResponse::parse(body);
        // A page that fails stops the run, because leaving it out would make the import look
        // faster than it is.
        if (!response)
            throw std::runtime_error("page did not decode");
        auto converted
            = response.value().convert(context(), DiscogsImportKind::collection, page++, SystemClock::instance(),
                RemoteEndpoints::defaults());
        if (!converted)
            throw std::runtime_error("page did not convert");
        entries.append(converted.value().entries);
    }
    return entries;
}

void BM_ConvertAndPlanAgainstLibraryDecode(benchmark::State &state)
{
    const QByteArray library = realisticLibrary(kItems).encoded().value();
    // The import is planned against a small library of 1,000 records; the 50,000-record one serves
    // only as the yardstick for decoding.
    const LibraryDocument existing = realisticLibrary(1000);
    (void)pageReplies();
    double importSeconds = 0;
    double decodeSeconds = 0;
    for (auto _ : state) {
        // Both halves run in every iteration, so a slower spell of the machine tends to weigh on
        // both sides of the ratio.
        decodeSeconds += timed([&] {
            auto decoded = LibraryDocument::decoded(library);
            benchmark::DoNotOptimize(decoded);
        });
        importSeconds += timed([&] {
            const QList<DiscogsImportEntry> entries = convertedEntries();
            // The preview asks for the known identities once, not per entry.
            const QSet<QUuid> known = DiscogsImportPlan::knownIdentities(existing);
            QSet<QUuid> selected;
            selected.reserve(entries.size());
            for (const DiscogsImportEntry &entry : entries) {
                // Entries the library already knows stay unselected, so the plan is asked to
                // import only new ones.
                if (!known.contains(entry.id()))
                    selected.insert(entry.id());
            }
            const LibraryDocument after
                = DiscogsImportPlan::applying(entries, selected, existing, SystemClock::instance());
            benchmark::DoNotOptimize(after);
        });
    }
    // Divides the sums over all iterations: 1.2 s of importing against 0.5 s of decoding gives
    // 2.4, which passes, while anything above 3.0 is reported as an error.
    const double ratio = importSeconds / decodeSeconds;
    state.counters["import_ms"] = importSeconds * 1000 / double(state.iterations());
    state.counters["libraryDecode_ms"] = decodeSeconds * 1000 / double(state.iterations());
    state.counters["ratio"] = ratio;
    if (ratio > 3.0)
        state.SkipWithError("converting and planning took more than 3x the library decode");
}
BENCHMARK(BM_ConvertAndPlanAgainstLibraryDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CheckpointSaveOf50000Entries(benchmark::State &state)
{
    QTemporaryDir folder;
    DiscogsImportCheckpoint checkpoint;
    checkpoint.kinds = { DiscogsImportKind::collection };
    checkpoint.context = context();
    checkpoint.entries = convertedEntries();
    for (qsizetype i = 0; i < checkpoint.entries.size(); ++i) {
        // Opens a new page record at every hundredth entry, before the lines below append to the
        // last one. Entry 200, for example, starts page 3.
        if (i % kPerPage == 0)
            checkpoint.downloadedPages.append({ DiscogsImportKind::collection, i / kPerPage + 1, kItems, {}, {} });
        checkpoint.downloadedPages.last().ids.append(checkpoint.entries[i].id());
        // Dereferenced without a check, which relies on every converted entry having a release id;
        // each generated item carries one.
        checkpoint.downloadedPages.last().releaseIDs.append(*checkpoint.entries[i].record.discogsReleaseID());
        checkpoint.selected.insert(checkpoint.entries[i].id());
    }
    // One past the last page, 501 here, as all 500 are already listed as downloaded.
    checkpoint.page = kItems / kPerPage + 1;
    const DiscogsImportCheckpointStore store(folder.filePath(u"collection.json.discogs-import.json"_s));
    for (auto _ : state) {
        if (const auto failure = store.save(checkpoint)) {
            state.SkipWithError(qPrintable(failure->message()));
            return;
        }
    }
    // Read after the loop, so it is the size of the file left by the last save.
    state.counters["file_MiB"] = double(QFileInfo(store.path()).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CheckpointSaveOf50000Entries)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
