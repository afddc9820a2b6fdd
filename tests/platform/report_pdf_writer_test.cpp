/*
 * Runs ReportPdfWriter against a FakePdfCanvas, which records each drawing with its page,
 * rectangle, text, font and grey, and compares those records with hand-worked positions in points.
 * The tests build a canvas and a writer, call page() before they draw, and then often set the
 * cursor with moveTo(). What a call did is read from two places: the canvas, filtered by Kind, and
 * the writer's own y(). Header and footer texts are recorded as Kind::Line just like body text, so
 * the tests tell them apart by the "line " prefix.
 */
#include "platform/fake_pdf_canvas.h"
#include "platform/report_pdf_writer.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

using Kind = FakePdfCanvas::Kind;

// The expected texts show 14:07, so the 30 seconds have to be cut off, not rounded up to 14:08.
Timestamp reportDate()
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 30), QTimeZone::utc()));
}

// Lines of `size` points each, so a fake line fragment is `size` high.
QString lines(int count)
{
    // With a count of 0 the list stays empty and join() gives an empty string, which is what the
    // EmptyTextMovesByFour case needs.
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(u"line "_s + QString::number(i));
    return parts.join(u'\n');
}

// Keeps the order of drawing. Text that does not start with "line " is dropped here, so a test
// that draws other body text would find nothing.
QList<FakePdfCanvas::Drawing> bodyLines(const FakePdfCanvas &canvas)
{
    QList<FakePdfCanvas::Drawing> found;
    for (const auto &drawing : canvas.of(Kind::Line))
        if (drawing.text.startsWith(u"line "_s))
            found.append(drawing);
    return found;
}

struct BlockCase {
    const char *name;
    double startY;
    int lineCount;
    double size;
    QList<QPair<int, double>> expected; // page and top of each line
    double endY;
};

class BlockBreaking : public testing::TestWithParam<BlockCase> { };

TEST_P(BlockBreaking, PlacesEveryLineAndTheCursor)
{
    const BlockCase &c = GetParam();
    FakePdfCanvas canvas;
    ReportPdfWriter writer(canvas, reportDate());
    writer.page();
    // Has to come after page(), which puts the cursor at the top of the new page, at 58.
    writer.moveTo(c.startY);
    writer.text(lines(c.lineCount), 44, c.size, false);
    const auto drawn = bodyLines(canvas);
    // Must be fatal: the loop indexes c.expected by the position in drawn.
    ASSERT_EQ(drawn.size(), c.expected.size());
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].page, c.expected[i].first) << i;
        // Under600MovesWhole would end at 200 + 599 = 799, too low, so all five lines go to page 2
        // from 58 in steps of 117 + 2. Started at 176 the block ends at 775 and stays. Blocks from
        // 600 up break between lines: a line from 625 to 772 stays, while one from 626 to 773
        // moves.
        EXPECT_DOUBLE_EQ(drawn[i].rect.top(), c.expected[i].second) << i;
        EXPECT_DOUBLE_EQ(drawn[i].rect.left(), 44) << i;
    }
    // The cursor ends below the last line, its gap of 2 and the block's closing 4: 534 + 117 + 2 +
    // 4 = 657 in the first case.
    EXPECT_DOUBLE_EQ(writer.y(), c.endY);
}

// A block's height is 4 + the sum of (line height + 2): 5 lines of 117 make 599,
// 4 lines of 147 make 600.
INSTANTIATE_TEST_SUITE_P(ReportPdfWriter, BlockBreaking,
    testing::Values(
        BlockCase { "Under600MovesWhole", 200, 5, 117, { { 2, 58 }, { 2, 177 }, { 2, 296 }, { 2, 415 }, { 2, 534 } },
            653 + 4 },
        BlockCase { "Under600ThatFitsStays", 176, 5, 117,
            { { 1, 176 }, { 1, 295 }, { 1, 414 }, { 1, 533 }, { 1, 652 } }, 771 + 4 },
        BlockCase { "From600BreaksBetweenLines", 200, 4, 147, { { 1, 200 }, { 1, 349 }, { 1, 498 }, { 2, 58 } },
            207 + 4 },
        BlockCase { "LineThatFitsExactlyStays", 327, 4, 147, { { 1, 327 }, { 1, 476 }, { 1, 625 }, { 2, 58 } },
            207 + 4 },
        BlockCase { "LineOnePointTooHighMoves", 328, 4, 147, { { 1, 328 }, { 1, 477 }, { 2, 58 }, { 2, 207 } },
            356 + 4 },
        BlockCase { "EmptyTextMovesByFour", 300, 0, 10, {}, 304 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReportPdfWriter, WrapsAtTheColumnLeftOfTheRightEdge)
{
    FakePdfCanvas canvas;
    ReportPdfWriter writer(canvas, reportDate());
    writer.page();
    writer.text(u"line 0"_s, 158, 10, true);
    const auto drawn = bodyLines(canvas);
    ASSERT_EQ(drawn.size(), 1);
    // 551 is the right edge that the rule reaches too, 44 + 507, so a column starting at 158 is
    // 393 wide.
    EXPECT_DOUBLE_EQ(drawn[0].rect.width(), 551 - 158);
    EXPECT_TRUE(drawn[0].font.bold);
    EXPECT_DOUBLE_EQ(drawn[0].grey, 0.12);
    EXPECT_DOUBLE_EQ(writer.y(), 58 + 10 + 2 + 4);
}

TEST(ReportPdfWriter, EveryPageCarriesHeaderNumberAndTheSameDate)
{
    FakePdfCanvas canvas;
    ReportPdfWriter writer(canvas, reportDate());
    writer.page();
    // The block is 4 + 40 * 22 = 884 high, so it breaks between lines: 32 lines fit on page 1 and
    // 8 go to page 2. The page() call after it then opens page 3.
    writer.text(lines(40), 44, 20, false); // overflows onto a second page
    writer.page();
    ASSERT_EQ(writer.pageNumber(), 3);
    for (int page = 1; page <= 3; ++page) {
        QStringList texts;
        for (const auto &drawing : canvas.of(Kind::Line))
            if (drawing.page == page && !drawing.text.startsWith(u"line "_s)) {
                texts.append(drawing.text);
                EXPECT_DOUBLE_EQ(drawing.font.size, 9);
                EXPECT_NEAR(drawing.grey, 1.0 / 3, 1e-9);
            }
        // Compares the whole list, so a missing, extra or reordered text on a page fails. The date
        // is handed over once, to the constructor.
        EXPECT_EQ(texts,
            (QStringList { u"ZQ8 SLEEVEBOX  /  COLLECTION REPORT"_s,
                u"5 Mar 2026, 14:07 UTC  |  Page "_s + QString::number(page), u"Not a professional appraisal"_s }));
    }
    // The first fill covers the whole A4 page in points. It has to come before the other fills, or
    // it would paint over them.
    const auto fills = canvas.of(Kind::Fill);
    ASSERT_GE(fills.size(), 3);
    EXPECT_EQ(fills[0].rect, QRectF(0, 0, 595.28, 841.89));
}

TEST(ReportPdfWriter, RuleOnlyAboveTheBottomAndNeverMovesTheCursor)
{
    // The limit of 775 is exclusive: 774.5 draws a rule, 775 itself does not.
    for (const double y : { 774.5, 775.0, 800.0 }) {
        FakePdfCanvas canvas;
        ReportPdfWriter writer(canvas, reportDate());
        writer.page();
        writer.moveTo(y);
        // page() makes fills of its own, so only the difference in count shows whether rule()
        // drew.
        const qsizetype before = canvas.of(Kind::Fill).size();
        writer.rule();
        const auto fills = canvas.of(Kind::Fill);
        EXPECT_EQ(fills.size() - before, y < 775 ? 1 : 0) << y;
        if (y < 775) {
            EXPECT_EQ(fills.last().rect, QRectF(44, y, 507, 0.5));
            EXPECT_DOUBLE_EQ(fills.last().grey, 0.82);
        }
        EXPECT_DOUBLE_EQ(writer.y(), y);
    }
}

// One image size and where its picture should land in the 96 point box at (44, 100).
struct CoverCase {
    const char *name;
    QSize pixels;
    QRectF drawn; // empty: the placeholder
};

class CoverBox : public testing::TestWithParam<CoverCase> { };

TEST_P(CoverBox, ScalesIntoTheBoxOrDrawsThePlaceholder)
{
    const CoverCase &c = GetParam();
    FakePdfCanvas canvas;
    ReportPdfWriter writer(canvas, reportDate());
    writer.page();
    writer.moveTo(100);
    std::optional<PdfImage> image;
    // QSize() is invalid and leaves the optional empty. QSize(0, 300) counts as valid, so the zero
    // sizes pass a present but empty image and must still end in the placeholder.
    if (c.pixels.isValid())
        image = PdfImage(QImage(c.pixels, QImage::Format_RGB32));
    writer.cover(image);
    // The cursor stays at the top of the box, so a caller has to move below the cover itself.
    EXPECT_DOUBLE_EQ(writer.y(), 100);
    const auto fills = canvas.of(Kind::Fill);
    EXPECT_EQ(fills.last().rect, QRectF(44, 100, 96, 96));
    EXPECT_DOUBLE_EQ(fills.last().grey, 0.95);
    const auto images = canvas.of(Kind::Image);
    const auto placeholders = canvas.of(Kind::Text);
    if (c.drawn.isEmpty()) {
        EXPECT_TRUE(images.isEmpty());
        ASSERT_EQ(placeholders.size(), 1);
        EXPECT_EQ(placeholders[0].text, u"Cover\nnot available"_s);
        // The text is inset by 10 on both sides, 96 - 20 = 76, and its 32 points of height sit in
        // the middle third of the box.
        EXPECT_EQ(placeholders[0].rect, QRectF(54, 132, 76, 32));
        EXPECT_DOUBLE_EQ(placeholders[0].font.size, 10);
    } else {
        EXPECT_TRUE(placeholders.isEmpty());
        ASSERT_EQ(images.size(), 1);
        // The scale is the smaller of 96 / width and 96 / height, and the rest is split evenly.
        // 1000 by 500 becomes 96 by 48 with its top at 100 + 24 = 124; 200 by 400 becomes 48 by 96
        // with its left at 44 + 24 = 68.
        EXPECT_EQ(images[0].rect, c.drawn);
        EXPECT_TRUE(std::isfinite(images[0].rect.width()));
    }
}

INSTANTIATE_TEST_SUITE_P(ReportPdfWriter, CoverBox,
    testing::Values(CoverCase { "Wide", QSize(1000, 500), QRectF(44, 124, 96, 48) },
        CoverCase { "SmallIsEnlarged", QSize(50, 50), QRectF(44, 100, 96, 96) },
        CoverCase { "Tall", QSize(200, 400), QRectF(68, 100, 48, 96) }, CoverCase { "None", QSize(), QRectF() },
        CoverCase { "ZeroWidth", QSize(0, 300), QRectF() }, CoverCase { "ZeroHeight", QSize(300, 0), QRectF() }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReportPdfWriter, DateFormIsBritishInUtc)
{
    // 23:30 on 31 December in UTC is already January in most of the world.
    EXPECT_EQ(ReportPdfWriter::dateText(Timestamp::fromDateTime(
                  QDateTime(QDate(2025, 12, 31), QTime(23, 30), QTimeZone::utc()))),
        u"31 Dec 2025, 23:30 UTC"_s);
    EXPECT_EQ(ReportPdfWriter::dateText(reportDate()), u"5 Mar 2026, 14:07 UTC"_s);
}

} // namespace
