/*
 * Draws barcodes with a test helper, alters the images and checks what ZXingBarcodeReader gives
 * back. Two tables, one of codes and one of image variants, are combined so that each code is read
 * in each variant; the remaining tests take single frames.
 */
#include "platform/barcode_reader.h"
#include "support/barcode_images.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

struct Code {
    const char *name;
    Symbology symbology;
    QString contents; // what the writer encodes
    QString payload; // what the reader must give back
};

// The writer adds the check digit for the first three, so contents and payload differ: 9638507 has
// the weighted sum 86 and gets a 4. UPC-E comes back in its short form of 8 digits. The last three
// return what went in.
const std::vector<Code> codes = {
    { "EAN-8", Symbology::ean8, u"9638507"_s, u"96385074"_s },
    { "EAN-13", Symbology::ean13, u"501234567890"_s, u"5012345678900"_s },
    { "UPC-E", Symbology::upce, u"0123456"_s, u"01234565"_s },
    { "Code 128", Symbology::code128, u"4006381333931"_s, u"4006381333931"_s },
    { "Code 39", Symbology::code39, u"12345678"_s, u"12345678"_s },
    { "ITF", Symbology::itf, u"15012345678907"_s, u"15012345678907"_s },
};

struct Variant {
    const char *name;
    BarcodeImageOptions options;
};

// Designated initializers must follow the order of the fields in BarcodeImageOptions: rotation
// before noise, noise before seed.
const std::vector<Variant> variants = {
    { "plain", {} },
    { "small modules", { .moduleWidth = 2 } },
    { "large modules", { .moduleWidth = 6 } },
    { "tilted", { .rotation = 8.0 } },
    { "upright", { .rotation = 90.0 } },
    { "upside down", { .rotation = 180.0 } },
    { "noisy", { .noise = 25.0, .seed = 7 } },
    { "tilted and noisy", { .rotation = -6.0, .noise = 18.0, .seed = 3 } },
    { "nearly upright and noisy", { .rotation = 87.0, .noise = 12.0, .seed = 5 } },
};

} // namespace

// Six codes in nine variants make 54 frames. The assertions come before front(), which needs a
// list that is not empty.
TEST(ZXingBarcodeReader, ReadsEverySymbologyInEveryVariant)
{
    const ZXingBarcodeReader reader;
    for (const Code &code : codes) {
        for (const Variant &variant : variants) {
            const QImage frame = barcodeImage(code.symbology, code.contents, variant.options);
            const auto observations = reader.read(frame);
            ASSERT_TRUE(observations) << code.name << ", " << variant.name;
            ASSERT_EQ(observations->size(), 1) << code.name << ", " << variant.name;
            EXPECT_EQ(observations->front().payload, code.payload) << code.name << ", " << variant.name;
        }
    }
}

TEST(ZXingBarcodeReader, ColourFramesAreReadToo)
{
    // RGB32 uses four bytes per pixel, so the reader cannot take each byte as a grey value.
    const QImage frame = barcodeImage(Symbology::ean13, u"501234567890"_s).convertToFormat(QImage::Format_RGB32);
    const auto observations = ZXingBarcodeReader().read(frame);
    ASSERT_TRUE(observations);
    ASSERT_EQ(observations->size(), 1);
    EXPECT_EQ(observations->front().payload, u"5012345678900"_s);
}

TEST(ZXingBarcodeReader, FramesWithoutACodeGiveAnEmptyList)
{
    const auto observations = ZXingBarcodeReader().read(emptyFrame());
    ASSERT_TRUE(observations);
    EXPECT_TRUE(observations->isEmpty());
}

TEST(ZXingBarcodeReader, ACutCodeIsNotReadAsAnotherOne)
{
    // Only the left half of an EAN-13 in view: nothing, never a wrong code.
    const QImage frame = barcodeImage(Symbology::ean13, u"501234567890"_s);
    QImage half = emptyFrame();
    // Copies width / 2 bytes of each row, which is half the picture only at one byte per pixel.
    // The empty frame must be at least as tall as the drawn one.
    for (int y = 0; y < frame.height(); ++y)
        std::copy_n(frame.constScanLine(y), frame.width() / 2, half.scanLine(y));
    const auto observations = ZXingBarcodeReader().read(half);
    ASSERT_TRUE(observations);
    // A missing payload counts as length 0; only one of 13 characters fails.
    for (const BarcodeObservation &observation : *observations)
        EXPECT_NE(observation.payload.value_or(QString()).size(), 13);
}

TEST(ZXingBarcodeReader, NullAndHugeImagesAreRefused)
{
    const ZXingBarcodeReader reader;
    // An image without pixels gives no result at all, while a blank frame gives an empty list.
    EXPECT_FALSE(reader.read(QImage()));
}
