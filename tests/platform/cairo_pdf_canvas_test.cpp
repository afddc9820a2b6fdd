/*
 * Renders short reports through the cairo canvas and reads the finished PDF back to check its page
 * box, document information, image encodings and text. The canvas hands its output in chunks to a
 * callback whose bool says whether the chunk was taken, and the document is read only after
 * finish(). Some tests go through ReportPdfWriter, others drive the canvas directly: beginPage(),
 * then layOut() or drawing, then finish(). Texts measured on a worker are compared with the
 * canvas's own layout or drawn from.
 */
#include "platform/report_pdf_writer.h"
#include "support/pdf_tools.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtConcurrent/qtconcurrentrun.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Gives every page the same content, so tests vary only the page count and the cover. Returns an
// empty array when no canvas could be made.
QByteArray writeReportPages(int pages, const std::optional<PdfImage> &cover)
{
    QByteArray bytes;
    auto canvas = makeCairoPdfCanvas(ReportPdfWriter::documentInfo(), [&](QByteArrayView chunk) {
        bytes.append(chunk);
        return true;
    });
    EXPECT_TRUE(canvas);
    if (!canvas)
        return {};
    // A fixed moment in UTC keeps the footer the same in whichever time zone the test runs: it
    // must read 5 Mar 2026, 14:07 UTC.
    ReportPdfWriter writer(
        *canvas, Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::utc())));
    for (int page = 0; page < pages; ++page) {
        writer.page();
        writer.text(u"Collection Report"_s, 44, 30, true);
        writer.cover(cover);
        writer.text(u"A text long enough to be wrapped onto more than one line of the narrower entry column, "
                    "with words only."_s,
            158, 10, false);
        writer.rule();
    }
    // A PDF ends with its cross-reference data and trailer, so the bytes are a readable document
    // only once this has succeeded.
    EXPECT_TRUE(writer.finish());
    return bytes;
}

QString saved(const QTemporaryDir &dir, const QByteArray &bytes)
{
    // One fixed name: a second call with the same folder overwrites the first document, so each
    // must be read before the next is saved. The file is closed when this function returns, before
    // a reader opens the path.
    const QString path = dir.filePath(u"report.pdf"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(CairoPdfCanvas, KeepsTheExactPageBoxAndDocumentInformation)
{
    QImage cover(300, 200, QImage::Format_RGB32);
    cover.fill(Qt::darkRed);
    QTemporaryDir dir;
    const QString path = saved(dir, writeReportPages(2, PdfImage::withJpeg(cover)));
    const auto info = test::pdfInfo(path);
    // A4 is 210 x 297 mm, and 210 / 25.4 * 72 = 595.28, 297 / 25.4 * 72 = 841.89. A page rounded
    // to whole points would fail here.
    EXPECT_EQ(info.value(u"Page size"_s), u"595.28 x 841.89 pts (A4)"_s);
    EXPECT_EQ(info.value(u"Title"_s), u"ZQ8 Sleevebox Collection Report"_s);
    EXPECT_EQ(info.value(u"Creator"_s), u"ZQ8 Sleevebox"_s);
    EXPECT_EQ(info.value(u"Pages"_s), u"2"_s);
}

TEST(CairoPdfCanvas, AnOpaqueCoverIsEmbeddedAsItsJpegOneWithTransparencyWithItsMask)
{
    QImage opaque(300, 200, QImage::Format_RGB32);
    opaque.fill(Qt::darkRed);
    QImage clear(300, 200, QImage::Format_ARGB32);
    // Alpha 128 of 255 is about half transparent. JPEG has no alpha channel, so this image gets no
    // encoding and its transparency goes into a separate mask image.
    clear.fill(QColor(0, 0, 255, 128));
    QTemporaryDir dir;
    const PdfImage encoded = PdfImage::withJpeg(opaque);
    ASSERT_FALSE(encoded.jpeg.isEmpty());
    EXPECT_EQ(test::pdfImageEncodings(saved(dir, writeReportPages(1, encoded))), QStringList { u"image jpeg"_s });
    // Without an encoding, the pixels are compressed as before.
    EXPECT_EQ(
        test::pdfImageEncodings(saved(dir, writeReportPages(1, PdfImage(opaque)))), QStringList { u"image image"_s });
    const PdfImage translucent = PdfImage::withJpeg(clear);
    EXPECT_TRUE(translucent.jpeg.isEmpty());
    EXPECT_EQ(test::pdfImageEncodings(saved(dir, writeReportPages(1, translucent))),
        (QStringList { u"image image"_s, u"smask image"_s }));
}

TEST(CairoPdfCanvas, HeaderFooterAndPlaceholderAreTextOfEveryPage)
{
    QTemporaryDir dir;
    // More pages than are drawn on the pool at once: each is written in its place.
    constexpr int count = 40;
    const QStringList pages = test::pdfPageTexts(saved(dir, writeReportPages(count, std::nullopt)));
    ASSERT_EQ(pages.size(), count);
    for (int page = 0; page < count; ++page) {
        const QString &text = pages[page];
        EXPECT_TRUE(text.contains(u"ZQ8 SLEEVEBOX / COLLECTION REPORT"_s) || text.contains(u"ZQ8 SLEEVEBOX  /  COLLECTION REPORT"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"5 Mar 2026, 14:07 UTC | Page "_s + QString::number(page + 1))
            || text.contains(u"5 Mar 2026, 14:07 UTC  |  Page "_s + QString::number(page + 1)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(u"Not a professional appraisal"_s));
        EXPECT_TRUE(text.contains(u"Cover"_s) && text.contains(u"not available"_s));
    }
}

TEST(CairoPdfCanvas, WrappedLinesStayInsideTheColumn)
{
    QByteArray bytes;
    auto canvas = makeCairoPdfCanvas(ReportPdfWriter::documentInfo(), [&](QByteArrayView chunk) {
        bytes.append(chunk);
        return true;
    });
    ASSERT_TRUE(canvas);
    canvas->beginPage();
    const auto block = canvas->layOut(u"one two three four five six seven eight nine ten"_s, 80, { 10, false }, 0);
    EXPECT_GT(block->lineCount(), 2);
    for (qsizetype line = 0; line < block->lineCount(); ++line)
        EXPECT_GT(block->lineHeight(line), 10) << line;
    // Empty text has no lines at all, not one blank line, so a loop over lineCount() draws nothing
    // for it.
    EXPECT_EQ(canvas->layOut(QString(), 80, { 10, false }, 0)->lineCount(), 0);
    EXPECT_TRUE(canvas->finish());
}

// A text measured on another thread breaks as the canvas breaks it.
TEST(CairoPdfCanvas, ATextMeasuredOnAWorkerMatchesTheCanvas)
{
    auto canvas = makeCairoPdfCanvas(ReportPdfWriter::documentInfo(), [](QByteArrayView) { return true; });
    ASSERT_TRUE(canvas);
    canvas->beginPage();
    const QString text = u"Homogenic (Deluxe) · Björk · a title long enough to wrap in the column"_s;
    const PdfMeasuredText measured
        = QtConcurrent::run([&] { return measureCairoPdfText(text, 120, { 12, true }); }).result();
    const auto block = canvas->layOut(text, 120, { 12, true }, 0);
    ASSERT_GT(block->lineCount(), 1);
    // Must hold before the loop, which indexes the measured heights by the canvas's line numbers.
    ASSERT_EQ(qsizetype(measured.lineHeights.size()), block->lineCount());
    for (qsizetype line = 0; line < block->lineCount(); ++line)
        EXPECT_DOUBLE_EQ(measured.lineHeights[size_t(line)], block->lineHeight(line)) << line;
    EXPECT_TRUE(canvas->finish());
}

TEST(CairoPdfCanvas, AFailedOutputIsReported)
{
    auto canvas = makeCairoPdfCanvas(ReportPdfWriter::documentInfo(), [](QByteArrayView) { return false; });
    if (!canvas)
        return; // refused as soon as it was made: reported just as well
    canvas->beginPage();
    canvas->fillRect(QRectF(0, 0, 10, 10), 0.5);
    EXPECT_FALSE(canvas->finish());
}

// Texts measured on a worker are drawn from that measure: the document reads
// back as typed, also for ligatures, combining marks, right-to-left scripts and
// characters no font has (drawn by pango as boxes).
TEST(CairoPdfCanvas, TextsDrawnFromAWorkersMeasureReadBackAsTyped)
{
    struct Case {
        QString text;
        QStringList readBack;
    };
    // Accents typed as a letter plus U+0301 or U+0303 are expected in composed form. The Hebrew
    // words and the number are looked for separately, so their order in the extracted text does
    // not matter, and the note U+1F3B5 is not looked for.
    const QList<Case> cases {
        { u"Office affinity efficient — Björk Guðmundsdóttir"_s, { u"Office affinity efficient — Björk"_s } },
        { u"Cafe\u0301 Jose\u0301 na\u0303o"_s, { u"Cafe\u0301 Jose\u0301 na\u0303o"_s.normalized(QString::NormalizationForm_C) } },
        { u"שלום עולם 1983"_s, { u"1983"_s, u"שלום עולם"_s } },
        { u"Ελληνικά Русский"_s, { u"Ελληνικά Русский"_s } },
        { u"Tail \U0001F3B5 end"_s, { u"Tail"_s, u"end"_s } },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"texts.pdf"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    auto canvas = makeCairoPdfCanvas(ReportPdfWriter::documentInfo(), [&](QByteArrayView chunk) {
        // A short write, or the -1 of a failed one, differs from the chunk's size, so both reach
        // the canvas as a refusal.
        return file.write(chunk.data(), chunk.size()) == chunk.size();
    });
    ASSERT_TRUE(canvas);
    canvas->beginPage();
    double y = 60;
    for (const Case &c : cases) {
        PdfMeasuredText measured
            = QtConcurrent::run([&] { return measureCairoPdfText(c.text, 380, { 12, false }); }).result();
        ASSERT_TRUE(measured.glyphs);
        // Has to come before layOut(), which is given the same text, width and style as were
        // measured.
        canvas->remember(std::move(measured));
        const auto block = canvas->layOut(c.text, 380, { 12, false }, 0);
        for (qsizetype line = 0; line < block->lineCount(); ++line) {
            block->drawLine(line, QPointF(60, y));
            y += block->lineHeight(line);
        }
        y += 10;
    }
    ASSERT_TRUE(canvas->finish());
    // Flushes what QFile still buffers, so that the reader sees the whole document.
    file.close();
    const QStringList pages = pdfPageTexts(path);
    ASSERT_EQ(pages.size(), 1);
    // Extraction may return an accented letter composed or as two characters; composing both sides
    // makes them comparable.
    const QString text = pages[0].normalized(QString::NormalizationForm_C);
    for (const Case &c : cases)
        for (const QString &part : c.readBack)
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
}

} // namespace
