// One search keystroke in the wantlist workspace, with 5,000 wanted releases
// and 20,000 owned copies of realistic size: the shown list is filtered and
// sorted, and the related owned copies of its rows are counted. All of it runs
// on the main thread, so it must stay under one frame (16 ms).
#include "app/model/app_model.h"
#include "app/wantlist/wantlist_actions.h"
#include "app_bench_support.h"
#include "core/library/wanted_release.h"
#include "realistic_library.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int wantedCount = 5000;
constexpr int copyCount = 20000;
// The rows a wantlist table shows at once in a tall window.
constexpr qsizetype visibleRows = 40;

struct WantlistFixture {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;
    const QList<WantedSortComparator> byArtist { { CollectionSort::artist, RecordSortComparator::Order::forward } };

    WantlistFixture()
    {
        model = environment.makeModel();
        model->setRecords(libraryOf(copyCount));
        QList<WantedRelease> wantlist;
        wantlist.reserve(wantedCount);
        for (int n = 0; n < wantedCount; ++n) {
            WantedRelease entry;
            entry.id = numberedUuid(0x57a17ed0, n);
            // Every fourth wanted release is a copy's album, so counts are not all zero.
            entry.release = realisticRecord(n % 4 == 0 ? n : copyCount + n);
            entry.release.setId(numberedUuid(0x57a17ed1, n));
            entry.pressingPreference = u"First press"_s;
            entry.currency = u"EUR"_s;
            entry.notes = n % 7 == 0 ? u"Ask at the record fair"_s : QString();
            wantlist.append(entry);
        }
        model->setWantlist(wantlist);
    }

    WantlistActions &actions() { return model->wantlistActions(); }

    // What the view does on a keystroke: the shown list, then the counts of
    // the rows on screen.
    qsizetype keystroke(const QString &search)
    {
        const QList<WantedRelease> shown = actions().shownWantedReleases(search, byArtist);
        qsizetype related = 0;
        for (qsizetype i = 0; i < std::min(visibleRows, shown.size()); ++i)
            related += actions().ownedMatches(shown.at(i)).size();
        return shown.size() + related;
    }
};

QStringList typedWords()
{
    QStringList steps;
    for (const QString &word : { u"night"_s, u"r\u00F6yksopp"_s, u"coltrane"_s, u"fair"_s, u"glass"_s, u"blue"_s }) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            steps.append(word.left(n));
    }
    steps.append(QString());
    return steps;
}

void BM_WantlistSearchKeystroke(benchmark::State &state)
{
    WantlistFixture fixture;
    const QStringList steps = typedWords();
    // The folded texts and the copy index are made once, by the first search.
    fixture.keystroke(u"x"_s);
    qsizetype step = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        shown += fixture.keystroke(steps[step]);
        step = (step + 1) % steps.size();
    }
    state.counters["shown+related/keystroke"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_WantlistSearchKeystroke)->Unit(benchmark::kMillisecond);

// The related-copy counts of every shown entry, not only the rows on screen.
void BM_WantlistRelatedCountsOfAllEntries(benchmark::State &state)
{
    WantlistFixture fixture;
    fixture.keystroke(u"x"_s);
    const QList<WantedRelease> all = fixture.actions().shownWantedReleases({}, fixture.byArtist);
    for (const WantedRelease &entry : all)
        fixture.actions().ownedMatches(entry);
    for (auto _ : state) {
        qsizetype related = 0;
        for (const WantedRelease &entry : all)
            related += fixture.actions().ownedMatches(entry).size();
        benchmark::DoNotOptimize(related);
    }
}
BENCHMARK(BM_WantlistRelatedCountsOfAllEntries)->Unit(benchmark::kMillisecond);

// The first keystroke after one copy and one wanted release were edited: the
// edited entry is folded again and the copy index is rebuilt from the kept
// keys of the unchanged copies.
void BM_WantlistFirstSearchAfterAnEdit(benchmark::State &state)
{
    WantlistFixture fixture;
    fixture.keystroke(u"x"_s);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QList<WantedRelease> wantlist = fixture.model->wantlist();
        wantlist[round % wantlist.size()].notes = u"Round "_s + QString::number(round);
        QList<RecordItem> records = fixture.model->records();
        records[round % records.size()].setTitle(u"Round "_s + QString::number(round));
        fixture.model->setWantlist(wantlist);
        fixture.model->setRecords(records);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture.keystroke(u"n"_s));
    }
}
BENCHMARK(BM_WantlistFirstSearchAfterAnEdit)->Unit(benchmark::kMillisecond);

// The very first search of a run: every entry and every copy is folded once.
void BM_WantlistFirstSearchOfARun(benchmark::State &state)
{
    std::unique_ptr<WantlistFixture> fixture;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.reset();
        fixture = std::make_unique<WantlistFixture>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture->keystroke(u"n"_s));
    }
}
BENCHMARK(BM_WantlistFirstSearchOfARun)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
