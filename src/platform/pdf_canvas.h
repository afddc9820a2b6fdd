#pragma once

#include <QFuture>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace sleevebox {

struct PdfFont {
    double size = 10; // points
    bool bold = false; // semibold when true
};

// An image made ready for a canvas, off the main thread: its pixels in the
// layout a canvas copies as they are and, for an opaque image that asked for
// it, its JPEG encoding, which a PDF embeds as it is instead of compressing
// the pixels on the thread that draws.
struct PdfImage {
    QImage pixels; // RGB32 when opaque, else ARGB32 premultiplied
    QByteArray jpeg; // empty: the pixels are compressed by the canvas

    PdfImage() = default;
    // The pixels alone.
    explicit PdfImage(const QImage &image);
    // With the JPEG encoding when the image is opaque (an image with
    // transparency keeps it, through the pixels).
    static PdfImage withJpeg(const QImage &image);
};

// A text laid out into word-wrapped line fragments of one column width.
class PdfTextBlock {
public:
    virtual ~PdfTextBlock() = default;
    virtual qsizetype lineCount() const = 0;
    // The height of a line fragment in points.
    virtual double lineHeight(qsizetype line) const = 0;
    // Draws one line fragment with its top-left corner at `topLeft`.
    virtual void drawLine(qsizetype line, QPointF topLeft) = 0;
};

// A canvas's own form of a measured text's lines, ready to draw on any thread.
struct PdfTextGlyphs;

// How a text breaks into line fragments at a column width: the heights of its
// lines, in points, and what the canvas that measured it needs to draw them
// without laying the text out again.
struct PdfMeasuredText {
    QString text;
    double width = 0;
    PdfFont font;
    std::vector<double> lineHeights;
    std::shared_ptr<const PdfTextGlyphs> glyphs;
};

// Measures a text as a canvas lays it out, on any thread.
using PdfTextMeasure = std::function<PdfMeasuredText(const QString &, double, PdfFont)>;

// A PDF document drawn page after page in points, with the origin at the top
// left of the page and y growing downwards. Colours are grey levels, opaque.
class PdfCanvas {
public:
    virtual ~PdfCanvas() = default;

    // Ends the open page, if any, and begins the next.
    virtual void beginPage() = 0;
    virtual void fillRect(const QRectF &rect, double grey) = 0;
    // An empty text has no line fragments.
    virtual std::unique_ptr<PdfTextBlock> layOut(const QString &text, double width, PdfFont font, double grey) = 0;
    // One line, not wrapped, its top-left corner at `topLeft`.
    virtual void drawLine(const QString &text, QPointF topLeft, PdfFont font, double grey) = 0;
    // Wrapped to the box's width; what does not fit into the box is not shown.
    virtual void drawText(const QString &text, const QRectF &box, PdfFont font, double grey) = 0;
    // The whole image scaled into `rect`.
    virtual void drawImage(const PdfImage &image, const QRectF &rect) = 0;
    // A text measured ahead on another thread: layOut() of the same text,
    // width and font then needs no measuring.
    virtual void remember(PdfMeasuredText) { }
    // The measure whose results remember() takes, for texts measured ahead;
    // none when the canvas measures its own texts.
    virtual PdfTextMeasure aheadMeasure() const { return nullptr; }
    // Ends the open page and closes the document: false when any output failed.
    virtual bool finish() = 0;
    // The same, for a canvas that writes on a thread of its own: the caller
    // goes on while the last pages are written.
    virtual QFuture<bool> finishInBackground() { return QtFuture::makeReadyFuture(finish()); }
};

struct PdfDocumentInfo {
    QSizeF pageSize; // points; kept exactly, fractions included
    QString title;
    QString creator;
};

// Receives the document's bytes as they are made; false stops the output.
using PdfSink = std::function<bool(QByteArrayView bytes)>;

// The real canvas: cairo's PDF surface with pango text in the system interface
// font ("Sans" through fontconfig). Nothing when the surface cannot be made.
// Each page is drawn on the worker pool and written in order by a thread of
// the canvas's own.
std::unique_ptr<PdfCanvas> makeCairoPdfCanvas(const PdfDocumentInfo &info, PdfSink sink);
// The real canvas's measure of a text, on any thread.
PdfMeasuredText measureCairoPdfText(const QString &text, double width, PdfFont font);

} // namespace sleevebox
