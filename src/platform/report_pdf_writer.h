#pragma once

#include "core/values/timestamp.h"
#include "platform/pdf_canvas.h"

#include <QImage>

#include <optional>

namespace sleevebox {

// The page layout of the collection report on A4: a cursor running down the
// page, a fixed header and footer on every page, wrapped text blocks that open
// new pages by themselves, a thin rule and a cover box. Draws onto any canvas.
class ReportPdfWriter {
public:
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;
    static constexpr double contentTop = 58;
    static constexpr double contentBottom = 775;
    static constexpr double left = 44;
    static constexpr double right = 551;
    static constexpr double coverSide = 96;
    // A block at least this high is broken between lines rather than moved whole.
    static constexpr double wholeBlockLimit = 600;
    static constexpr double bodyGrey = 0.12;
    static constexpr double ruleGrey = 0.82;
    static constexpr double coverGrey = 0.95;
    static constexpr double secondaryGrey = 1.0 / 3.0;

    // The document's page size and information entries.
    static PdfDocumentInfo documentInfo();
    // "5 Mar 2026, 14:07 UTC": British English, in UTC.
    static QString dateText(Timestamp date);

    ReportPdfWriter(PdfCanvas &canvas, Timestamp date);

    // Begins the next page with its header and footer; the cursor goes to the top.
    void page();
    void text(const QString &text, double x, double size, bool bold);
    // At the cursor, while it is above the bottom limit; the cursor stays.
    void rule();
    // The cover box at the cursor with the image, or the placeholder when there
    // is none or it has no area; the cursor stays.
    void cover(const std::optional<PdfImage> &image);
    // Ends the last page and closes the document; false when output failed.
    bool finish();
    // The same, without waiting for the canvas to write the last pages.
    QFuture<bool> finishInBackground() { return m_canvas.finishInBackground(); }

    double y() const { return m_y; }
    void moveDown(double points) { m_y += points; }
    void moveTo(double y) { m_y = y; }
    int pageNumber() const { return m_pageNumber; }
    double roomLeft() const { return contentBottom - m_y; }

private:
    PdfCanvas &m_canvas;
    QString m_date;
    double m_y = 0;
    int m_pageNumber = 0;
};

} // namespace sleevebox
