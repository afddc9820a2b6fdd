#include "platform/pdf_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <QHash>

#include <cstring>
#include <vector>

namespace sleevebox {

namespace {

struct FontDeleter {
    void operator()(PangoFontDescription *font) const { pango_font_description_free(font); }
};
using FontPointer = std::unique_ptr<PangoFontDescription, FontDeleter>;

FontPointer pdfFont(PdfFont font)
{
    FontPointer description(pango_font_description_new());
    pango_font_description_set_family(description.get(), "Sans");
    pango_font_description_set_weight(description.get(), font.bold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
    // Absolute: one device unit is one point, whatever resolution pango assumes.
    pango_font_description_set_absolute_size(description.get(), font.size * PANGO_SCALE);
    return description;
}

// A pango layout with word wrapping (falling back to characters for a word wider
// than the column) at `width` points, or unwrapped for a width of 0.
PangoLayout *makeLayout(PangoContext *context, const QString &text, double width, PdfFont font)
{
    PangoLayout *layout = pango_layout_new(context);
    const FontPointer description = pdfFont(font);
    pango_layout_set_font_description(layout, description.get());
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    const QByteArray utf8 = text.toUtf8();
    pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
    return layout;
}

class CairoTextBlock final : public PdfTextBlock {
public:
    CairoTextBlock(cairo_t *cr, PangoLayout *layout, double grey)
        : m_cr(cr)
        , m_layout(layout)
        , m_grey(grey)
    {
        PangoLayoutIter *iter = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const int baseline = pango_layout_iter_get_baseline(iter);
            m_lines.push_back({ pango_layout_iter_get_line_readonly(iter), double(logical.x) / PANGO_SCALE,
                double(logical.height) / PANGO_SCALE, double(baseline - logical.y) / PANGO_SCALE });
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }
    ~CairoTextBlock() override { g_object_unref(m_layout); }

    qsizetype lineCount() const override { return qsizetype(m_lines.size()); }
    double lineHeight(qsizetype line) const override { return m_lines[size_t(line)].height; }
    void drawLine(qsizetype index, QPointF topLeft) override
    {
        const Line &line = m_lines[size_t(index)];
        cairo_set_source_rgb(m_cr, m_grey, m_grey, m_grey);
        cairo_move_to(m_cr, topLeft.x() + line.x, topLeft.y() + line.ascent);
        pango_cairo_show_layout_line(m_cr, line.line);
    }

private:
    struct Line {
        PangoLayoutLine *line;
        double x;
        double height;
        double ascent; // from the fragment's top to its baseline
    };
    cairo_t *m_cr;
    PangoLayout *m_layout;
    double m_grey;
    std::vector<Line> m_lines;
};

class EmptyTextBlock final : public PdfTextBlock {
public:
    qsizetype lineCount() const override { return 0; }
    double lineHeight(qsizetype) const override { return 0; }
    void drawLine(qsizetype, QPointF) override { }
};

const cairo_user_data_key_t heldImageKey {};

// A cairo surface over the image's own pixels, which it holds until cairo lets
// the surface go (the document may keep it until its page ends). Both are
// native-endian 32-bit pixels (premultiplied, or with an unused top byte), so
// they are read as they are; copied only when the rows are laid out otherwise.
cairo_surface_t *imageSurface(const QImage &image, cairo_format_t format)
{
    if (image.bytesPerLine() == cairo_format_stride_for_width(format, image.width())) {
        auto *held = new QImage(image);
        cairo_surface_t *surface = cairo_image_surface_create_for_data(
            const_cast<uchar *>(held->constBits()), format, held->width(), held->height(), int(held->bytesPerLine()));
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS
            && cairo_surface_set_user_data(
                   surface, &heldImageKey, held, [](void *image) { delete static_cast<QImage *>(image); })
                == CAIRO_STATUS_SUCCESS)
            return surface;
        cairo_surface_destroy(surface);
        delete held;
    }
    cairo_surface_t *surface = cairo_image_surface_create(format, image.width(), image.height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(data + qsizetype(row) * stride, image.constScanLine(row), size_t(image.width()) * 4);
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_status_t writeToSink(void *closure, const unsigned char *data, unsigned int length)
{
    const auto &sink = *static_cast<PdfSink *>(closure);
    return sink(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(length))) ? CAIRO_STATUS_SUCCESS
                                                                                        : CAIRO_STATUS_WRITE_ERROR;
}

class CairoPdfCanvas final : public PdfCanvas {
public:
    explicit CairoPdfCanvas(PdfSink sink)
        : m_sink(std::move(sink))
    {
    }
    ~CairoPdfCanvas() override
    {
        releasePageImages();
        releaseLayouts();
        if (m_context)
            g_object_unref(m_context);
        if (m_cr)
            cairo_destroy(m_cr);
        if (m_surface)
            cairo_surface_destroy(m_surface);
    }

    bool open(const PdfDocumentInfo &info)
    {
        m_surface = cairo_pdf_surface_create_for_stream(
            writeToSink, &m_sink, info.pageSize.width(), info.pageSize.height());
        if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
            return false;
        cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, info.title.toUtf8().constData());
        cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATOR, info.creator.toUtf8().constData());
        m_cr = cairo_create(m_surface);
        if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS)
            return false;
        // One context for every layout: text is always laid out in page points
        // with unhinted metrics, so line heights do not depend on a device.
        m_context = pango_cairo_create_context(m_cr);
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(m_context, options);
        cairo_font_options_destroy(options);
        return true;
    }

    void beginPage() override
    {
        // cairo's first page is open from the start; later ones follow show_page.
        if (m_pageOpen) {
            cairo_show_page(m_cr);
            releasePageImages();
        }
        m_pageOpen = true;
    }

    void fillRect(const QRectF &rect, double grey) override
    {
        cairo_set_source_rgb(m_cr, grey, grey, grey);
        cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_fill(m_cr);
    }

    std::unique_ptr<PdfTextBlock> layOut(const QString &text, double width, PdfFont font, double grey) override
    {
        if (text.isEmpty())
            return std::make_unique<EmptyTextBlock>();
        return std::make_unique<CairoTextBlock>(m_cr, layout(text, width, font), grey);
    }

    void drawLine(const QString &text, QPointF topLeft, PdfFont font, double grey) override
    {
        PangoLayout *line = layout(text, 0, font);
        cairo_set_source_rgb(m_cr, grey, grey, grey);
        cairo_move_to(m_cr, topLeft.x(), topLeft.y());
        pango_cairo_show_layout(m_cr, line);
        g_object_unref(line);
    }

    void drawText(const QString &text, const QRectF &box, PdfFont font, double grey) override
    {
        PangoLayout *block = layout(text, box.width(), font);
        cairo_save(m_cr);
        cairo_rectangle(m_cr, box.x(), box.y(), box.width(), box.height());
        cairo_clip(m_cr);
        cairo_set_source_rgb(m_cr, grey, grey, grey);
        cairo_move_to(m_cr, box.x(), box.y());
        pango_cairo_show_layout(m_cr, block);
        cairo_restore(m_cr);
        g_object_unref(block);
    }

    void drawImage(const PdfImage &image, const QRectF &rect) override
    {
        if (image.pixels.isNull() || rect.isEmpty())
            return;
        const bool opaque = image.pixels.format() == QImage::Format_RGB32;
        // A prepared image is in one of the two layouts already.
        const QImage argb = opaque || image.pixels.format() == QImage::Format_ARGB32_Premultiplied
            ? image.pixels
            : image.pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        cairo_surface_t *surface = imageSurface(argb, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
        if (!surface)
            return;
        if (opaque && !image.jpeg.isEmpty()) {
            // Embedded as it is: cairo neither reads nor compresses the pixels.
            auto *jpeg = new QByteArray(image.jpeg);
            if (cairo_surface_set_mime_data(
                    surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char *>(jpeg->constData()),
                    (unsigned long)jpeg->size(), [](void *bytes) { delete static_cast<QByteArray *>(bytes); }, jpeg)
                != CAIRO_STATUS_SUCCESS)
                delete jpeg;
        }

        cairo_save(m_cr);
        cairo_translate(m_cr, rect.x(), rect.y());
        cairo_scale(m_cr, rect.width() / argb.width(), rect.height() / argb.height());
        cairo_set_source_surface(m_cr, surface, 0, 0);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
        // The page refers to the pixels until it is written: let go before
        // then, a surface has them copied for the page.
        m_pageImages.push_back(surface);
    }

    bool finish() override
    {
        if (m_pageOpen)
            cairo_show_page(m_cr);
        m_pageOpen = false;
        cairo_surface_finish(m_surface);
        releasePageImages();
        return cairo_status(m_cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS;
    }

private:
    // Texts a document repeats (labels, conditions, sources, each page's
    // header and footer) are laid out once: shaping is most of the cost of
    // drawing text. A new reference, for the caller to let go.
    PangoLayout *layout(const QString &text, double width, PdfFont font)
    {
        const QString key
            = QString::number(width) + u' ' + QString::number(font.size) + (font.bold ? u'b' : u'r') + u'|' + text;
        if (const auto found = m_layouts.constFind(key); found != m_layouts.cend())
            return PANGO_LAYOUT(g_object_ref(*found));
        if (m_layouts.size() >= maximumKeptLayouts)
            releaseLayouts();
        PangoLayout *made = makeLayout(m_context, text, width, font);
        m_layouts.insert(key, PANGO_LAYOUT(g_object_ref(made)));
        return made;
    }
    void releaseLayouts()
    {
        for (PangoLayout *kept : std::as_const(m_layouts))
            g_object_unref(kept);
        m_layouts.clear();
    }
    static constexpr qsizetype maximumKeptLayouts = 1024;
    void releasePageImages()
    {
        for (cairo_surface_t *image : m_pageImages)
            cairo_surface_destroy(image);
        m_pageImages.clear();
    }

    PdfSink m_sink;
    cairo_surface_t *m_surface = nullptr;
    cairo_t *m_cr = nullptr;
    PangoContext *m_context = nullptr;
    QHash<QString, PangoLayout *> m_layouts;
    std::vector<cairo_surface_t *> m_pageImages; // drawn on the open page
    bool m_pageOpen = false;
};

} // namespace

std::unique_ptr<PdfCanvas> makeCairoPdfCanvas(const PdfDocumentInfo &info, PdfSink sink)
{
    auto canvas = std::make_unique<CairoPdfCanvas>(std::move(sink));
    if (!canvas->open(info))
        return nullptr;
    return canvas;
}

} // namespace sleevebox
