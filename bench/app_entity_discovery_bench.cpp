// Marking a loaded discography against a large collection, and appending one
// page to the online list. Marking 1,000 entries against 50,000 owned copies
// should cost at most twice the owned-copy lookups alone (compare the two
// marker benchmarks of one run); a page append, all its rows built, must cost
// the main thread at most one frame (16 ms) and never stall it longer
// ("vs_goal" <= 1).
#include "app/model/app_model.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "app/workspace/entity_discovery.h"
#include "app/workspace/entity_online_view.h"
#include "app/workspace/release_marks.h"
#include "app_bench_support.h"
#include "core/library/wanted_release.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int copyCount = 50000;
constexpr int entryCount = 1000;
constexpr int wantedCount = 500;

struct Collection {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;
    QList<EntityDiscographyEntry> entries;

    Collection()
    {
        model = environment.makeModel();
        model->setRecords(libraryOf(copyCount));
        QList<WantedRelease> wantlist;
        for (int n = 0; n < wantedCount; ++n) {
            WantedRelease entry;
            entry.id = numberedUuid(0x3e7a0001, n);
            entry.release = realisticRecord(copyCount + n);
            entry.currency = u"EUR"_s;
            wantlist.append(entry);
        }
        model->setWantlist(wantlist);
        // A third owned, a tenth wanted, a few masters, the rest missing; half
        // of them MusicBrainz releases in capitals.
        for (int n = 0; n < entryCount; ++n) {
            LookupCandidate candidate;
            const qint64 release = 1000000
                + (n % 3 == 0         ? n * 40
                        : n % 10 == 1 ? copyCount + n % wantedCount
                                      : 5000000 + n);
            if (n % 2 == 0) {
                candidate.source = LookupSource::discogs;
                candidate.discogsReleaseID = release;
                candidate.id = u"discogs:"_s + QString::number(release);
            } else {
                candidate.source = LookupSource::musicBrainz;
                candidate.musicBrainzReleaseID = numberedUuid(0x5eed0000, n).toString(QUuid::WithoutBraces).toUpper();
                candidate.id = u"musicbrainz:"_s + *candidate.musicBrainzReleaseID;
            }
            candidate.title = u"Release "_s + QString::number(n);
            entries.append(
                EntityDiscographyEntry(candidate, n % 25 == 0 ? std::optional<qint64>(n + 1) : std::nullopt, {}));
        }
        OwnedCopies &owned = model->scan().ownedCopies();
        owned.prepare();
        while (!owned.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The index follows the library on its first question.
        (void)owned.holdsRelease(1, std::nullopt);
        // Rows painted once, unmeasured: the icon theme, its image plugins and
        // the fonts' glyphs load once per process, in the app at start-up.
        EntityDiscovery discovery;
        EntityOnlineView view(*model, MusicEntity(MusicEntity::Kind::artist, LookupSource::discogs, u"9"_s, u"A"_s),
            std::nullopt, &discovery);
        view.resize(900, 680);
        view.show();
        discovery.load([this](qint64, const Cancellation &, RemoteCallback<EntityDiscographyPage> done) {
            done(EntityDiscographyPage(entries.mid(0, 50), 50));
        });
        QCoreApplication::processEvents();
        (void)view.grab();
    }
};

Collection &collection()
{
    static Collection shared;
    return shared;
}

void BM_EntityOwnedLookupsAlone(benchmark::State &state)
{
    Collection &c = collection();
    OwnedCopies &owned = c.model->scan().ownedCopies();
    qsizetype hits = 0;
    for (auto _ : state) {
        for (const EntityDiscographyEntry &entry : std::as_const(c.entries))
            hits += owned.holdsRelease(entry.candidate.discogsReleaseID, entry.candidate.musicBrainzReleaseID);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_EntityOwnedLookupsAlone)->Unit(benchmark::kMicrosecond);

// What the list does on every update: the marks of all loaded entries.
void BM_EntityMarkers(benchmark::State &state)
{
    Collection &c = collection();
    qsizetype wanted = 0;
    for (auto _ : state) {
        ReleaseMarks marks(c.model->scan().ownedCopies(), c.model->wantlist());
        for (const EntityDiscographyEntry &entry : std::as_const(c.entries))
            wanted += marks.mark(entry) == ReleaseMarks::Mark::wanted;
    }
    benchmark::DoNotOptimize(wanted);
}
BENCHMARK(BM_EntityMarkers)->Unit(benchmark::kMicrosecond);

// Until the view has laid out and painted what arrived.
void settle(EntityOnlineView &view)
{
    QCoreApplication::processEvents();
    view.repaint();
    QCoreApplication::processEvents();
}

// One page of 50 arriving in a list that already holds `range(0)` entries.
void BM_EntityPageAppend(benchmark::State &state)
{
    Collection &c = collection();
    const int before = int(state.range(0));
    double cpu = 0;
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EntityDiscovery discovery;
        EntityOnlineView view(*c.model, MusicEntity(MusicEntity::Kind::artist, LookupSource::discogs, u"9"_s, u"A"_s),
            std::nullopt, &discovery);
        view.resize(900, 680);
        view.show();
        qint64 cursor = 0;
        const auto pageAt = [&](qint64 from) {
            return [&c, from](qint64, const Cancellation &, RemoteCallback<EntityDiscographyPage> done) {
                done(EntityDiscographyPage(c.entries.mid(from, 50), from + 50));
            };
        };
        for (; cursor < before; cursor += 50)
            discovery.load(pageAt(cursor));
        settle(view);
        // The model's own background work (search index, counts) lands
        // before the clock starts, not inside the page's turn.
        runUntilIdle();
        state.ResumeTiming();
        MainThreadBusyTime busy;
        busy.start();
        discovery.load(pageAt(cursor));
        // The page laid out and painted.
        settle(view);
        busy.stop();
        cpu += busy.seconds();
        stall = std::max(stall, busy.longestSeconds());
    }
    state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["stall_ms"] = stall * 1000;
    state.counters["vs_goal"] = std::max(cpu / double(state.iterations()), stall) * 1000 / 16.0;
}
BENCHMARK(BM_EntityPageAppend)->Arg(0)->Arg(900)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
