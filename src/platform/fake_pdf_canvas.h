#pragma once

#include "platform/pdf_canvas.h"

#include <QList>
#include <QPromise>
#include <QStringList>

#include <memory>

namespace sleevebox {

// A canvas for tests that records what is drawn where. Its text layout breaks
// lines only at line breaks and gives every line fragment the font size times
// `lineFactor` as its height, so geometry is exact.
class FakePdfCanvas final : public PdfCanvas {
public:
    enum class Kind { Fill, Line, Text, Image };
    struct Drawing {
        Kind kind;
        int page; // counted from 1
        QRectF rect; // text lines: top-left and the block's column width, height of the line
        QString text;
        PdfFont font;
        double grey = 0;
        QSize imageSize;
    };

    double lineFactor = 1;
    int pages = 0;
    bool finished = false;
    QList<Drawing> drawings;

    void beginPage() override { ++pages; }
    void fillRect(const QRectF &rect, double grey) override { add({ Kind::Fill, pages, rect, {}, {}, grey, {} }); }
    std::unique_ptr<PdfTextBlock> layOut(const QString &text, double width, PdfFont font, double grey) override
    {
        return std::make_unique<Block>(*this, text, width, font, grey);
    }
    void drawLine(const QString &text, QPointF topLeft, PdfFont font, double grey) override
    {
        add({ Kind::Line, pages, QRectF(topLeft, QSizeF(0, font.size * lineFactor)), text, font, grey, {} });
    }
    void drawText(const QString &text, const QRectF &box, PdfFont font, double grey) override
    {
        add({ Kind::Text, pages, box, text, font, grey, {} });
    }
    void drawImage(const PdfImage &image, const QRectF &rect) override
    {
        add({ Kind::Image, pages, rect, {}, {}, 0, image.pixels.size() });
    }
    bool finish() override
    {
        finished = true;
        return true;
    }
    // Texts are measured ahead with `measure` when one is set, and those
    // given back are kept in `remembered` (shared: it outlives the canvas).
    PdfTextMeasure measure;
    std::shared_ptr<QStringList> remembered = std::make_shared<QStringList>();
    PdfTextMeasure aheadMeasure() const override { return measure; }
    void remember(PdfMeasuredText measured) override { remembered->append(measured.text); }
    // With `closesLater`, as a canvas that writes its last pages on a thread
    // of its own: the document is closed once `closing` is given its result.
    bool closesLater = false;
    std::shared_ptr<QPromise<bool>> closing;
    QFuture<bool> finishInBackground() override
    {
        if (!closesLater)
            return PdfCanvas::finishInBackground();
        finished = true;
        closing = std::make_shared<QPromise<bool>>();
        closing->start();
        return closing->future();
    }

    QList<Drawing> of(Kind kind) const
    {
        QList<Drawing> found;
        for (const Drawing &drawing : drawings)
            if (drawing.kind == kind)
                found.append(drawing);
        return found;
    }

private:
    class Block final : public PdfTextBlock {
    public:
        Block(FakePdfCanvas &canvas, const QString &text, double width, PdfFont font, double grey)
            : m_canvas(canvas)
            , m_lines(text.isEmpty() ? QStringList() : text.split(u'\n'))
            , m_width(width)
            , m_font(font)
            , m_grey(grey)
        {
        }
        qsizetype lineCount() const override { return m_lines.size(); }
        double lineHeight(qsizetype) const override { return m_font.size * m_canvas.lineFactor; }
        void drawLine(qsizetype line, QPointF topLeft) override
        {
            m_canvas.add({ Kind::Line, m_canvas.pages, QRectF(topLeft, QSizeF(m_width, lineHeight(line))),
                m_lines[line], m_font, m_grey, {} });
        }

    private:
        FakePdfCanvas &m_canvas;
        QStringList m_lines;
        double m_width;
        PdfFont m_font;
        double m_grey;
    };

    void add(Drawing drawing) { drawings.append(std::move(drawing)); }
};

} // namespace sleevebox
