// Showing a shelf of covers: 500 tiles whose covers sit in the "Covers" folder
// while the memory caches are cold (the first screen after a launch), and the
// same tiles asked again from the warm caches. Reading and decoding run on
// worker threads; the main thread's share is reported apart.
#include "bench_goals.h"
#include "core/base/clock.h"
#include "core/covers/cover_art_cache.h"
#include "core/remote/http_transport.h"
#include "core/remote/scheduler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <time.h>

using namespace sleevebox;

namespace {

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Every cover is on disk, so a request reaching the network is a fault.
class OfflineTransport final : public HttpTransport {
public:
    void send(const HttpRequest &, const Cancellation &, std::function<void(HttpOutcome)> done) override
    {
        QTimer::singleShot(0, [done] { done(HttpLoadingError { HttpLoadingError::Code::notConnectedToInternet, {} }); });
    }
    const Clock &clock() const override { return SystemClock::instance(); }
    Scheduler &scheduler() const override { return TimerScheduler::instance(); }
};

// A provider cover as the archive serves its small size: 500 px, a gradient
// with some shapes, about 30-60 KB of JPEG.
QByteArray coverJpeg(int seed)
{
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 500, 500);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 80));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 12; ++i)
        painter.fillRect((seed * 13 + i * 41) % 450, (seed * 7 + i * 29) % 450, 40 + i * 3, 30,
            QColor::fromHsv((seed + i * 30) % 360, 255, 255));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

struct Shelf {
    QTemporaryDir home;
    QString folder = home.filePath(QStringLiteral("Covers"));
    OfflineTransport transport;
    QList<QUrl> urls;

    explicit Shelf(int tiles)
    {
        CoverArtCache writer(folder, transport);
        for (int i = 0; i < tiles; ++i) {
            const QUrl url(QStringLiteral("https://coverartarchive.org/release/%1/front-500").arg(i));
            QFile file(writer.cacheFilePath(url));
            file.open(QIODevice::WriteOnly);
            file.write(coverJpeg(i));
            urls.append(url);
        }
    }

    // Asks for every tile's cover and runs the loop until all have answered.
    // Returns the main thread's CPU seconds.
    double showAll(CoverArtCache &cache) const
    {
        int shown = 0;
        const double cpu = threadCpuSeconds();
        for (const QUrl &url : urls)
            cache.image(url, std::nullopt, true, Cancellation(), [&shown](std::optional<QImage> image) {
                if (!image)
                    throw std::runtime_error("a cover did not show");
                ++shown;
            });
        QDeadlineTimer deadline(120000);
        while (shown < urls.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (shown < urls.size())
            throw std::runtime_error("covers did not arrive");
        return threadCpuSeconds() - cpu;
    }
};

void BM_ShelfFromDiskColdMemory(benchmark::State &state)
{
    Shelf shelf(int(state.range(0)));
    double mainThread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CoverArtCache cache(shelf.folder, shelf.transport);
        state.ResumeTiming();
        mainThread += shelf.showAll(cache);
    }
    state.counters["mainThread_ms"] = mainThread * 1000 / double(state.iterations());
}
BENCHMARK(BM_ShelfFromDiskColdMemory)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same cache asked again: the images the thumbnail cache still holds come
// at once; the bytes cache serves the others without the disk.
void BM_ShelfFromMemory(benchmark::State &state)
{
    Shelf shelf(int(state.range(0)));
    CoverArtCache cache(shelf.folder, shelf.transport);
    shelf.showAll(cache);
    double mainThread = 0;
    for (auto _ : state)
        mainThread += shelf.showAll(cache);
    state.counters["mainThread_ms"] = mainThread * 1000 / double(state.iterations());
}
// 60 tiles fill a screen and fit the thumbnail cache; 500 do not.
BENCHMARK(BM_ShelfFromMemory)->Arg(60)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
