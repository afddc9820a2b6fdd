// Reading barcodes from one 1280x720 camera frame; at 30 frames a second a
// frame has 33 ms, and the goal is a median under 15 ms on one core. Decoding
// runs on the camera's frame queue; the main thread only receives the code.

#include "bench_goals.h"
#include "platform/barcode_reader.h"
#include "platform/camera_frame.h"
#include "support/barcode_images.h"

#include <QGuiApplication>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace sleevebox;
using namespace sleevebox::test;

namespace {

void readFrame(benchmark::State &state, const QImage &frame, bool expectCode)
{
    const ZXingBarcodeReader reader;
    const CameraFrame camera(frame);
    for (auto _ : state) {
        const auto observations = reader.read(camera.imageForReading());
        if (!observations || observations->isEmpty() != !expectCode)
            throw std::runtime_error("unexpected reading");
        benchmark::DoNotOptimize(observations);
    }
}

void BM_FrameWithEan13(benchmark::State &state)
{
    readFrame(state, barcodeImage(Symbology::ean13, QStringLiteral("501234567890"), { .noise = 12 }), true);
}
BENCHMARK(BM_FrameWithEan13)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FrameWithTiltedCode128(benchmark::State &state)
{
    readFrame(
        state, barcodeImage(Symbology::code128, QStringLiteral("4006381333931"), { .rotation = 7, .noise = 12 }), true);
}
BENCHMARK(BM_FrameWithTiltedCode128)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FrameWithNearlyUprightItf(benchmark::State &state)
{
    readFrame(
        state, barcodeImage(Symbology::itf, QStringLiteral("15012345678907"), { .rotation = 87, .noise = 12 }), true);
}
BENCHMARK(BM_FrameWithNearlyUprightItf)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The common case between records: nothing to find, every row and both
// orientations searched.
void BM_FrameWithoutCode(benchmark::State &state)
{
    readFrame(state, emptyFrame(), false);
}
BENCHMARK(BM_FrameWithoutCode)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A colour frame (a camera that delivers RGB) pays for the grey conversion.
void BM_ColourFrameWithEan13(benchmark::State &state)
{
    readFrame(state,
        barcodeImage(Symbology::ean13, QStringLiteral("501234567890"), { .noise = 12 })
            .convertToFormat(QImage::Format_RGB32),
        true);
}
BENCHMARK(BM_ColourFrameWithEan13)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The camera's own path: an NV12 video frame whose luminance plane is taken
// out (one copy) and read.
void BM_Nv12VideoFrameWithEan13(benchmark::State &state)
{
    const QImage grey = barcodeImage(Symbology::ean13, QStringLiteral("501234567890"), { .noise = 12 });
    QVideoFrame video(QVideoFrameFormat(grey.size(), QVideoFrameFormat::Format_NV12));
    if (!video.map(QVideoFrame::WriteOnly))
        throw std::runtime_error("cannot map");
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(video.bits(0) + qsizetype(y) * video.bytesPerLine(0), grey.constScanLine(y), size_t(grey.width()));
    std::memset(video.bits(1), 128, size_t(video.mappedBytes(1)));
    video.unmap();
    const ZXingBarcodeReader reader;
    const CameraFrame camera(video);
    for (auto _ : state) {
        const auto observations = reader.read(camera.imageForReading());
        if (!observations || observations->isEmpty())
            throw std::runtime_error("unexpected reading");
        benchmark::DoNotOptimize(observations);
    }
}
BENCHMARK(BM_Nv12VideoFrameWithEan13)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
