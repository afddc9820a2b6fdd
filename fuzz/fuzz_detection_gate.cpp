// Camera frames through the detection gate, as the camera controller passes
// them: each frame is read for barcodes and every read goes to the continuous
// gate with the frame's time. Input, frame by frame: one byte of time step
// (tenths of a second), one byte of kind, then
//   kind % 3 == 0: a grey frame, one byte of width (1 to 64), one of height
//                  (1 to 64) and its pixels (missing ones are white);
//   kind % 3 == 1: a read of text, one byte of length and its bytes (UTF-8);
//   kind % 3 == 2: a frame in which nothing was read.
// Whatever the frames, the gate delivers only well-formed codes, and a code
// only after the required reads of it.
#include "core/capture/barcode_detection_gate.h"
#include "platform/barcode_reader.h"
#include "platform/camera_frame.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace sleevebox;

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray bytes(size_t count)
    {
        count = std::min(count, size - at);
        QByteArray out(reinterpret_cast<const char *>(data + at), qsizetype(count));
        at += count;
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ZXingBarcodeReader reader;
    // The controller's settings: three reads at most 1 s apart, re-armed 0.6 s
    // after the code left the picture.
    ContinuousBarcodeDetectionGate gate(3, 1.0, 0.6);
    Input in { data, size };
    double now = 0;
    int frames = 0;
    while (!in.done() && frames++ < 64) {
        now += in.byte() / 10.0;
        std::optional<QList<std::optional<QString>>> reads;
        switch (in.byte() % 3) {
        case 0: {
            const int width = 1 + in.byte() % 64;
            const int height = 1 + in.byte() % 64;
            QImage image(width, height, QImage::Format_Grayscale8);
            image.fill(255);
            for (int y = 0; y < height && !in.done(); ++y) {
                const QByteArray row = in.bytes(size_t(width));
                std::memcpy(image.scanLine(y), row.constData(), size_t(row.size()));
            }
            const auto observations = reader.read(CameraFrame(image).imageForReading());
            if (!observations)
                continue;
            reads.emplace();
            for (const BarcodeObservation &observation : *observations)
                reads->append(observation.payload);
            break;
        }
        case 1:
            reads = QList<std::optional<QString>> { QString::fromUtf8(in.bytes(in.byte())) };
            break;
        default:
            reads.emplace();
            break;
        }
        if (reads->isEmpty()) {
            if (gate.observe(std::nullopt, now))
                std::abort(); // an empty frame never confirms a code
            continue;
        }
        for (const std::optional<QString> &read : *reads) {
            if (!read)
                continue;
            if (const auto code = gate.observe(*read, now)) {
                if (!BarcodeDetectionGate::isWellFormed(*code) || *code != code->trimmed())
                    std::abort();
                break;
            }
        }
    }
    return 0;
}
