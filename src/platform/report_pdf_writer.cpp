/*
 * Draws the report from top to bottom on a PdfCanvas, with m_y as the cursor that text() advances
 * and rule() and cover() only read. page() must come first, since the cursor starts at 0 and the
 * constructor opens no page. text() turns pages itself, while callers of cover() have to see to
 * the room.
 */
#include "platform/report_pdf_writer.h"

#include <QLocale>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr double headerY = 28;
constexpr double footerY = 806;
constexpr double rightFooterX = 397;
constexpr double ruleHeight = 0.5;
// The span between the margins, right - left: 551 - 44.
constexpr double ruleWidth = 507;
constexpr PdfFont decorationFont { 9, false };
constexpr PdfFont placeholderFont { 10, false };

} // namespace

PdfDocumentInfo ReportPdfWriter::documentInfo()
{
    return { QSizeF(pageWidth, pageHeight), u"ZQ8 Sleevebox Collection Report"_s, u"ZQ8 Sleevebox"_s };
}

QString ReportPdfWriter::dateText(Timestamp date)
{
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    // The time is converted first because the quoted UTC in the pattern is plain text.
    return british.toString(date.toDateTime().toTimeZone(QTimeZone::utc()), u"d MMM yyyy, HH:mm 'UTC'"_s);
}

ReportPdfWriter::ReportPdfWriter(PdfCanvas &canvas, Timestamp date)
    : m_canvas(canvas)
    , m_date(dateText(date))
{
}

void ReportPdfWriter::page()
{
    m_canvas.beginPage();
    ++m_pageNumber;
    // This opaque fill covers the whole page, so it has to precede the header and footer.
    m_canvas.fillRect(QRectF(0, 0, pageWidth, pageHeight), 1);
    m_canvas.drawLine(u"ZQ8 SLEEVEBOX  /  COLLECTION REPORT"_s, QPointF(left, headerY), decorationFont, secondaryGrey);
    m_canvas.drawLine(m_date + u"  |  Page "_s + QString::number(m_pageNumber), QPointF(left, footerY),
        decorationFont, secondaryGrey);
    m_canvas.drawLine(u"Not a professional appraisal"_s, QPointF(rightFooterX, footerY), decorationFont, secondaryGrey);
    m_y = contentTop;
}

void ReportPdfWriter::text(const QString &text, double x, double size, bool bold)
{
    const std::unique_ptr<PdfTextBlock> block = m_canvas.layOut(text, right - x, { size, bold }, bodyGrey);
    const qsizetype lines = block->lineCount();
    double height = 4;
    for (qsizetype line = 0; line < lines; ++line)
        height += block->lineHeight(line) + 2;
    // The content area is 717 points high, so a block below 600 fits on a fresh page. At cursor
    // 700, five lines of 14 points need 4 + 5 × 16 = 84 of the 75 left and move together.
    if (height < wholeBlockLimit && height > roomLeft())
        page();
    for (qsizetype line = 0; line < lines; ++line) {
        const double lineHeight = block->lineHeight(line);
        if (lineHeight + 3 > roomLeft())
            page();
        block->drawLine(line, QPointF(x, m_y));
        m_y += lineHeight + 2;
    }
    m_y += 4;
}

void ReportPdfWriter::rule()
{
    if (m_y < contentBottom)
        m_canvas.fillRect(QRectF(left, m_y, ruleWidth, ruleHeight), ruleGrey);
}

void ReportPdfWriter::cover(const std::optional<PdfImage> &image)
{
    m_canvas.fillRect(QRectF(left, m_y, coverSide, coverSide), coverGrey);
    // An image without area has no scale: it gets the placeholder, as a missing one does.
    if (image && image->pixels.width() > 0 && image->pixels.height() > 0) {
        // The smaller ratio keeps the whole image inside the box: 600 × 300 pixels scale by 0.16
        // to 96 × 48 points, centred 24 points below its top.
        const double scale = std::min(coverSide / image->pixels.width(), coverSide / image->pixels.height());
        const double width = image->pixels.width() * scale;
        const double height = image->pixels.height() * scale;
        m_canvas.drawImage(*image,
            QRectF(left + coverSide / 2 - width / 2, m_y + coverSide / 2 - height / 2, width, height));
        return;
    }
    m_canvas.drawText(u"Cover\nnot available"_s, QRectF(left + 10, m_y + 32, coverSide - 20, coverSide - 64),
        placeholderFont, secondaryGrey);
}

bool ReportPdfWriter::finish()
{
    return m_canvas.finish();
}

} // namespace sleevebox
