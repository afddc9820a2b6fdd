#include "platform/text_recognizer.h"
#include "core/covers/cover_test_images.h"
#include "support/label_images.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

QString normalized(QString text)
{
    return text.simplified().toUpper();
}

} // namespace

TEST(TesseractTextRecognizer, FindsTheTextOfARenderedLabel)
{
    const QByteArray photo = test::labelImage({ u"PARLOPHONE"_s, u"PCS 7088"_s, u"STEREO"_s }, 1600, "JPEG");
    TesseractTextRecognizer recognizer;
    const auto text = recognizer.read(photo, {});
    ASSERT_TRUE(text.ok()) << text.error().description().toStdString();
    const QString found = normalized(*text);
    EXPECT_TRUE(found.contains(u"PARLOPHONE"_s)) << found.toStdString();
    EXPECT_TRUE(found.contains(u"PCS 7088"_s)) << found.toStdString();
    EXPECT_TRUE(found.contains(u"STEREO"_s)) << found.toStdString();
    // One line each, in reading order.
    EXPECT_LT(found.indexOf(u"PARLOPHONE"_s), found.indexOf(u"STEREO"_s));
    EXPECT_GE(text->count(u'\n'), 2);
}

TEST(TesseractTextRecognizer, BlankPhotoHasNoText)
{
    TesseractTextRecognizer recognizer;
    const auto text = recognizer.read(test::labelImage({}, 400), {});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, QString());
}

// Data that is no image is a corrupt file; a photo over the bytes or pixels a
// reading takes says it is too large, never that it is in the wrong format.
TEST(TesseractTextRecognizer, UnreadableDataIsACorruptFileAndAnOversizedPhotoTooLarge)
{
    using Kind = TextRecognitionError::Kind;
    TesseractTextRecognizer recognizer;
    const struct {
        const char *name;
        QByteArray data;
        Kind kind;
    } cases[] = {
        { "empty", QByteArray(), Kind::corruptFile },
        { "not an image", QByteArray("not an image"), Kind::corruptFile },
        { "one byte over 12 MiB", QByteArray(TextRecognizer::maximumImageBytes + 1, 'x'), Kind::imageTooLarge },
        { "canvas of 16383 pixels a side", test::gifCanvas(16383, 16383, true), Kind::imageTooLarge },
    };
    const QString wrongFormat = TextRecognitionError { Kind::corruptFile, {} }.description();
    for (const auto &c : cases) {
        const auto text = recognizer.read(c.data, {});
        ASSERT_FALSE(text.ok()) << c.name;
        EXPECT_EQ(text.error().kind, c.kind) << c.name;
        EXPECT_FALSE(text.error().description().isEmpty()) << c.name;
        if (c.kind == Kind::imageTooLarge) {
            EXPECT_NE(text.error().description(), wrongFormat) << c.name;
            EXPECT_TRUE(text.error().description().contains(u"too large"_s)) << c.name;
        }
    }
}

TEST(TesseractTextRecognizer, ACancelledReadingStops)
{
    TesseractTextRecognizer recognizer;
    const auto text = recognizer.read(test::labelImage({ u"PCS 7088"_s }, 800), [] { return true; });
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind, TextRecognitionError::Kind::cancelled);
}

namespace {

QByteArray gif(int width, int height, bool pixels)
{
    return test::gifCanvas(width, height, pixels);
}

} // namespace

// The decoder allocates a GIF's whole logical screen however small its frames:
// the canvas is what is bounded, before anything is decoded.
TEST(TextRecognizerImage, TheCanvasOfAGifIsBoundedNotOnlyItsFrame)
{
    const QByteArray tiny = gif(16383, 16383, false);
    ASSERT_EQ(tiny.size(), 23);
    EXPECT_FALSE(TextRecognizer::labelImage(tiny).has_value());
    // With its one pixel present the decoder would fill a gigabyte of canvas
    // and hand it on; it is refused before anything is decoded.
    EXPECT_FALSE(TextRecognizer::labelImage(gif(16383, 16383, true)).has_value());
    TesseractTextRecognizer recognizer;
    const auto text = recognizer.read(tiny, {});
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind, TextRecognitionError::Kind::imageTooLarge);

    const auto fitting = TextRecognizer::labelImage(gif(300, 200, true));
    ASSERT_TRUE(fitting.has_value());
    EXPECT_EQ(fitting->size(), QSize(300, 200));
    EXPECT_EQ(fitting->format(), QImage::Format_Grayscale8);

    EXPECT_FALSE(TextRecognizer::labelImage(gif(300, 200, true), [] { return true; }).has_value())
        << "a cancelled reading stops before decoding";
}

// Reading needs no more than 4096 pixels a side: a larger canvas is refused
// before decoding, as is a JPEG whose scans repeat.
TEST(TextRecognizerImage, CanvasesOverFourThousandPixelsASideAndRepeatedScansAreRefused)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        { "4096 wide", gif(4096, 8, true), true },
        { "4097 wide", gif(4097, 8, true), false },
        { "4097 high", gif(8, 4097, true), false },
        { "a GIF of a few bytes claiming 5792 a side", gif(5792, 5792, true), false },
        { "10000 a side", gif(10000, 10000, true), false },
        { "a progressive JPEG", test::repeatedScanJpeg(64, 48, 0), true },
        { "its last scan repeated", test::repeatedScanJpeg(64, 48, 100), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextRecognizer::labelImage(c.bytes).has_value(), c.read) << c.name;
}
