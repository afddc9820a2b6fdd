// Reading the text of one 1600-pixel label photo (JPEG, three lines). The
// reading runs on a worker thread; the main thread only receives the text,
// so the whole figure is worker time.

#include "bench_goals.h"
#include "platform/text_recognizer.h"
#include "support/label_images.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

void readLabelPhoto(benchmark::State &state)
{
    const QByteArray photo = test::labelImage({ u"PARLOPHONE"_s, u"PCS 7088"_s, u"STEREO"_s }, 1600, "JPEG");
    TesseractTextRecognizer recognizer;
    for (auto _ : state) {
        const auto text = recognizer.read(photo, {});
        if (!text.ok() || text->isEmpty())
            throw std::runtime_error("no text read");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(readLabelPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
