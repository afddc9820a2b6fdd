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
