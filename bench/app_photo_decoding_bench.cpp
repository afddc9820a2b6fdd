// Photos the checked reader refuses: a progressive JPEG whose last scan is
// repeated hundreds of times and a GIF of a few bytes claiming 5792 x 5792,
// as the copy photos of the "Extra Photos" gallery (a front photo and a
// label photo each), as the photos of 300 copies in the sale advertisement,
// and as custom covers. Each is decoded off the main thread and ends as the
// placeholder; the main thread, by its own clock, never goes longer than a
// frame without returning to its event loop ("longest_ms", goal at most 16)
// from the window on screen until every photo is handled ("placeholders"
// counts the refused photos, which must be all of them). Making the window
// ("open_ms", its widgets, no decoding) is reported beside it.

#include "app_bench_support.h"

#include "app/covers/copy_photos_view.h"
#include "app/sales/sale_advertisement_view.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/photo_pixels.h"
#include "core/covers/cover_test_images.h"
#include "core/currency/sale_advertisement.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

const QByteArray &repeatedScans()
{
    static const QByteArray bytes = test::repeatedScanJpeg(1600, 1200, 400);
    return bytes;
}

const QByteArray &claimingGif()
{
    static const QByteArray bytes = test::gifCanvas(5792, 5792, true);
    return bytes;
}

RecordItem copyWithPhotos(int n)
{
    RecordItem::Init fields;
    fields.id = QUuid::createUuid();
    fields.title = u"Album %1"_s.arg(n);
    fields.artist = u"Artist"_s;
    RecordItem record(fields);
    record.setPhotos({
        RecordPhoto(QUuid::createUuid(), RecordPhotoCategory::front, QString(), Timestamp(1), repeatedScans()),
        RecordPhoto(QUuid::createUuid(), RecordPhotoCategory::label, QString(), Timestamp(2), claimingGif()),
    });
    return record;
}

struct Outcome {
    double open = 0;
    double longest = 0;
    qsizetype placeholders = 0;
    qsizetype photos = 0;
};

// Opens the window `open` makes and runs the event loop until `handled` holds.
template <typename Open, typename Handled> Outcome measure(Open &&open, Handled &&handled)
{
    MainThreadBusyTime opening;
    opening.start();
    auto window = open();
    window->resize(1366, 768);
    window->show();
    opening.stop();
    MainThreadBusyTime busy;
    busy.start();
    waitUntil([&] { return handled(*window); });
    busy.stop();
    Outcome outcome;
    outcome.open = opening.seconds();
    outcome.longest = busy.longestSeconds();
    const auto pixels = window->template findChildren<PhotoPixels *>();
    outcome.photos = pixels.size();
    for (const PhotoPixels *photo : pixels)
        outcome.placeholders += photo->image().isNull() ? 1 : 0;
    return outcome;
}

bool allDecoded(const QWidget &window)
{
    const auto pixels = window.findChildren<PhotoPixels *>();
    return !pixels.isEmpty()
        && std::none_of(pixels.cbegin(), pixels.cend(), [](const PhotoPixels *p) { return p->isDecoding(); });
}

void report(benchmark::State &state, const Outcome &outcome)
{
    state.counters["open_ms"] = outcome.open * 1000;
    state.counters["longest_ms"] = outcome.longest * 1000; // at most 16
    state.counters["photos"] = double(outcome.photos);
    state.counters["placeholders"] = double(outcome.placeholders); // all of them
}

void BM_GalleryOfRefusedPhotos(benchmark::State &state)
{
    QTemporaryDir folder;
    AppModelEnvironment environment(folder.path());
    const auto model = environment.makeModel();
    const RecordItem record = copyWithPhotos(1);
    Outcome outcome;
    for (auto _ : state) {
        const double seconds = timed([&] {
            outcome
                = measure([&] { return std::make_unique<CopyPhotosView>(*model, record, CopyPhotosView::Options {}); },
                    allDecoded);
        });
        state.SetIterationTime(seconds);
    }
    report(state, outcome);
}

void BM_AdvertisementOfRefusedPhotos(benchmark::State &state)
{
    QTemporaryDir folder;
    AppModelEnvironment environment(folder.path());
    const auto model = environment.makeModel();
    QList<RecordItem> records;
    for (int n = 0; n < state.range(0); ++n)
        records.append(copyWithPhotos(n));
    const auto advertisement = SaleAdvertisement::make(records);
    if (!advertisement)
        throw std::runtime_error("no advertisement");
    Outcome outcome;
    for (auto _ : state) {
        const double seconds = timed([&] {
            outcome
                = measure([&] { return std::make_unique<SaleAdvertisementView>(*model, *advertisement); }, allDecoded);
        });
        state.SetIterationTime(seconds);
    }
    report(state, outcome);
}

void BM_RefusedCustomCovers(benchmark::State &state)
{
    QTemporaryDir folder;
    AppModelEnvironment environment(folder.path());
    const auto model = environment.makeModel();
    Outcome outcome;
    for (auto _ : state) {
        const double seconds = timed([&] {
            MainThreadBusyTime opening;
            opening.start();
            QWidget window;
            QList<CoverView *> covers;
            for (const QByteArray &bytes : { repeatedScans(), claimingGif() }) {
                RecordItem record = copyWithPhotos(0);
                record.setCustomCoverData(bytes);
                auto *cover = new CoverView(*model, &window);
                cover->setRecord(record, false);
                covers.append(cover);
            }
            window.show();
            opening.stop();
            MainThreadBusyTime busy;
            busy.start();
            waitUntil([&] {
                return std::none_of(covers.cbegin(), covers.cend(), [](const CoverView *c) { return c->isLoading(); });
            });
            busy.stop();
            outcome.open = opening.seconds();
            outcome.longest = busy.longestSeconds();
            outcome.photos = covers.size();
            outcome.placeholders
                = std::count_if(covers.cbegin(), covers.cend(), [](const CoverView *c) { return c->image().isNull(); });
        });
        state.SetIterationTime(seconds);
    }
    report(state, outcome);
}

} // namespace

BENCHMARK(BM_GalleryOfRefusedPhotos)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvertisementOfRefusedPhotos)
    ->Arg(300)
    ->ArgName("copies")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedCustomCovers)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
