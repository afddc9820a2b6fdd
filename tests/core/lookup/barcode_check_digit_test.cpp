#include "core/lookup/barcode_check_digit.h"
#include "core/lookup/media_format_detection.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(BarcodeCheckDigit, AcceptsOnlyCorrectGtinsOfTheFourLengths)
{
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        { u"4006381333931"_s, true }, // EAN-13
        { u"4006381333932"_s, false }, // last digit changed
        { u"4006381333921"_s, false }, // a body digit changed
        { u"036000291452"_s, true }, // UPC-A
        { u"96385074"_s, true }, // EAN-8
        { u"10012345678902"_s, true }, // GTIN-14
        { u"4 006381-333931"_s, true }, // spaces and hyphens ignored
        { u"\uFF14\uFF10\uFF10\uFF16\uFF13\uFF18\uFF11\uFF13\uFF13\uFF13\uFF19\uFF13\uFF11"_s, true }, // full-width
        { u"400638133393"_s, false }, // 12 digits, wrong check digit
        { u"4006381333"_s, false }, // 10 digits
        { u"40063813339310"_s, false }, // 14 digits, wrong
        { u"400638133393100"_s, false }, // 15 digits
        { u""_s, false },
        { u"ABCDEFGH"_s, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Barcode::isValidGTIN(c.text), c.valid) << qPrintable(c.text);
}

TEST(BarcodeCheckDigit, ANumeralWithoutWholeValueAsCheckDigitFails)
{
    // "½" is numeric, so it counts as one of the 8 characters, but it has no
    // whole-number value to compare with.
    EXPECT_FALSE(Barcode::isValidGTIN(u"9638507\u00BD"_s));
    // In the body it adds nothing but still takes its place: with the 3 of
    // 96385074 replaced, the weighted sum drops by 9 and the check digit is 3.
    EXPECT_TRUE(Barcode::isValidGTIN(u"96\u00BD85073"_s));
    EXPECT_FALSE(Barcode::isValidGTIN(u"96\u00BD85074"_s));
}

TEST(MediaFormatDetection, FirstMarkerInTheTableDecides)
{
    const struct {
        QStringList descriptions;
        MediaFormat format;
    } cases[] = {
        { { u"Vinyl"_s, u"LP"_s, u"Album"_s }, MediaFormat::vinyl }, { { u"CD"_s, u"Album"_s }, MediaFormat::cd },
        { { u"SACD"_s, u"Hybrid"_s }, MediaFormat::sacd }, { { u"Super Audio CD"_s }, MediaFormat::sacd },
        { { u"File"_s, u"MP3"_s }, MediaFormat::digital }, { { u"Box Set"_s }, MediaFormat::other },
        { {}, MediaFormat::other }, { { u"CD"_s, u"Vinyl"_s }, MediaFormat::vinyl }, // vinyl markers before "cd"
        { { u"7\""_s, u"Single"_s }, MediaFormat::vinyl }, { { u"12\""_s }, MediaFormat::vinyl },
        { { u"Mini"_s, u"Disc"_s }, MediaFormat::miniDisc }, // joined with a space
        { { u"DVD-Audio"_s }, MediaFormat::dvdAudio }, { { u"Blu-ray Audio"_s }, MediaFormat::bluRayAudio },
        { { u"Cassette"_s }, MediaFormat::cassette }, { { u"Reel-To-Reel"_s, u"Tape"_s }, MediaFormat::cassette },
        { { u"Help"_s }, MediaFormat::vinyl }, // plain substring: "help" holds "lp"
    };
    for (const auto &c : cases)
        EXPECT_EQ(mediaFormatFrom(c.descriptions), c.format) << qPrintable(c.descriptions.join(u'|'));
}

} // namespace
} // namespace sleevebox
