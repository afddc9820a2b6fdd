#include "platform/text_recognizer.h"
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

TEST(TesseractTextRecognizer, UnreadableDataIsACorruptFile)
{
    TesseractTextRecognizer recognizer;
    const QByteArray tooBig(TextRecognizer::maximumImageBytes + 1, 'x');
    for (const QByteArray &data : { QByteArray(), QByteArray("not an image"), tooBig }) {
        const auto text = recognizer.read(data, {});
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().kind, TextRecognitionError::Kind::corruptFile);
        EXPECT_FALSE(text.error().description().isEmpty());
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

// A GIF of one 1x1 frame whose logical screen (the canvas the decoder
// allocates) is `width` x `height`; with `pixels` false it ends after the
// frame's descriptor, 23 bytes in all.
QByteArray gif(int width, int height, bool pixels)
{
    QByteArray bytes("GIF89a");
    const auto little = [&](int value) {
        bytes += char(value & 0xff);
        bytes += char(value >> 8 & 0xff);
    };
    little(width);
    little(height);
    bytes += pixels ? QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9) : QByteArray(3, '\0');
    bytes += ',';
    little(0);
    little(0);
    little(1);
    little(1);
    bytes += '\0';
    if (pixels)
        bytes += QByteArray("\x02\x02\x44\x01\x00;", 6);
    return bytes;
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
    EXPECT_EQ(text.error().kind, TextRecognitionError::Kind::corruptFile);

    const auto fitting = TextRecognizer::labelImage(gif(300, 200, true));
    ASSERT_TRUE(fitting.has_value());
    EXPECT_EQ(fitting->size(), QSize(300, 200));
    EXPECT_EQ(fitting->format(), QImage::Format_Grayscale8);

    EXPECT_FALSE(TextRecognizer::labelImage(gif(300, 200, true), [] { return true; }).has_value())
        << "a cancelled reading stops before decoding";
}
