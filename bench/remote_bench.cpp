// Parsing service replies whose lists hold many entries that a tolerant or
// de-duplicating reader meets: Discogs search results with fractional years,
// Discogs release labels and MusicBrainz label-info entries, artist credits and
// labels that repeat. Each runs at three sizes; the complexity report must say
// O(N): a reply is read in time linear in its size.
#include "bench_goals.h"
#include "core/remote/discogs_release_parser.h"
#include "core/remote/discogs_search_parser.h"
#include "core/remote/musicbrainz_release_parser.h"
#include "core/remote/musicbrainz_search_parser.h"
#include "core/remote/remote_endpoints.h"

#include <benchmark/benchmark.h>

using namespace sleevebox;

namespace {

// Each entry has its own id, from 1 to count, but the same title and the same year, a JSON number
// with a fraction. A count of 0 still gives a well-formed reply with an empty list.
QByteArray discogsSearch(qint64 count)
{
    QByteArray body = "{\"results\":[";
    for (qint64 i = 0; i < count; ++i) {
        // The comma goes before each entry except the first, because JSON allows none after the
        // last.
        if (i)
            body += ',';
        body += "{\"id\":" + QByteArray::number(i + 1) + ",\"title\":\"Artist - Title\",\"year\":1999.5}";
    }
    return body + "]}";
}

// Ids and names all differ, so a reader that drops repeats has to keep each label, and comparing
// each with all the earlier ones would show as quadratic time.
QByteArray discogsLabels(qint64 count)
{
    QByteArray body = "{\"id\":7,\"labels\":[";
    for (qint64 i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += "{\"id\":" + QByteArray::number(i + 1) + ",\"name\":\"Label " + QByteArray::number(i) + "\"}";
    }
    return body + "]}";
}

// Goes into the reply and is also the id the benchmark asks the parser for, so the two agree.
const QByteArray kReleaseID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

QByteArray musicBrainzRelease(qint64 count)
{
    QByteArray labels;
    QByteArray credits;
    for (qint64 i = 0; i < count; ++i) {
        if (i) {
            labels += ',';
            credits += ',';
        }
        // Labels repeat every other entry, as reissues list them; the credits are all different.
        const QByteArray id = QByteArray::number(100000000000LL + i / 2);
        // The id fills the last twelve digits of a UUID: entries 0 and 1 end in 100000000000,
        // entries 2 and 3 in 100000000001. At 320000 entries the highest is 100000159999, still
        // twelve digits.
        labels += "{\"label\":{\"id\":\"00000000-0000-4000-8000-" + id + "\",\"name\":\"L\"}}";
        credits += "{\"artist\":{\"id\":\"a" + QByteArray::number(i) + "\",\"name\":\"N\"}}";
    }
    return "{\"id\":\"" + kReleaseID + "\",\"label-info\":[" + labels + "],\"artist-credit\":[" + credits + "]}";
}

// All the entries sit in one release, so the size grows a single label list, not the number of
// releases.
QByteArray musicBrainzSearch(qint64 count)
{
    QByteArray labels;
    for (qint64 i = 0; i < count; ++i) {
        if (i)
            labels += ',';
        labels += "{\"catalog-number\":\"C" + QByteArray::number(i) + "\",\"label\":{\"name\":\"L"
            + QByteArray::number(i) + "\"}}";
    }
    return "{\"releases\":[{\"id\":\"r\",\"title\":\"T\",\"label-info\":[" + labels + "]}]}";
}

// Call this after the timing loop, when the iteration count is final. N is the number of entries,
// not bytes, and the complexity fit needs it.
void setBytes(benchmark::State &state, const QByteArray &body)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
    state.SetComplexityN(state.range(0));
}

void BM_DiscogsSearchFractionalYears(benchmark::State &state)
{
    // Built before the loop, so that making the reply is not timed.
    const QByteArray body = discogsSearch(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DiscogsSearchParser::results(body));
    setBytes(state, body);
}

void BM_DiscogsReleaseLabels(benchmark::State &state)
{
    const QByteArray body = discogsLabels(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DiscogsReleaseParser::releaseMusic(body, 7, Timestamp()));
    setBytes(state, body);
}

void BM_MusicBrainzReleaseLabelsAndCredits(benchmark::State &state)
{
    const QByteArray body = musicBrainzRelease(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MusicBrainzReleaseParser::musicMetadata(body, QString::fromLatin1(kReleaseID), Timestamp()));
    }
    setBytes(state, body);
}

void BM_MusicBrainzSearchLabels(benchmark::State &state)
{
    const QByteArray body = musicBrainzSearch(state.range(0));
    const RemoteEndpoints endpoints = RemoteEndpoints::defaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(MusicBrainzSearchParser::candidates(body, QString(), endpoints));
    setBytes(state, body);
}

} // namespace

// Range adds the powers of 4 between its ends, giving 5000, 16384, 65536, 262144 and 320000.
// Complexity without an argument picks the best-fitting curve itself.
BENCHMARK(BM_DiscogsSearchFractionalYears)
    ->RangeMultiplier(4)->Range(5000, 320000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DiscogsReleaseLabels)->RangeMultiplier(4)->Range(5000, 320000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MusicBrainzReleaseLabelsAndCredits)
    ->RangeMultiplier(4)->Range(5000, 320000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MusicBrainzSearchLabels)
    ->RangeMultiplier(4)->Range(5000, 320000)->Unit(benchmark::kMillisecond)->Complexity();

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
