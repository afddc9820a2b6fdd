#include "platform/pdf_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>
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

// The font options the document draws text with, taken once from a PDF
// surface that writes nowhere, with unhinted metrics and outlines.
const cairo_font_options_t *pdfFontOptions()
{
    static const cairo_font_options_t *const options = [] {
        cairo_font_options_t *made = cairo_font_options_create();
        cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(nullptr, nullptr, 1, 1);
        cairo_surface_get_font_options(surface, made);
        cairo_surface_destroy(surface);
        cairo_font_options_set_hint_metrics(made, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_NONE);
        return made;
    }();
    return options;
}

// Text is always laid out in page points with unhinted metrics, so line
// heights depend on no device. Pango's objects belong to one thread: each
// thread lays out with a context of its own (over its own font map), made once.
// Its fonts have the document's own options. With others, cairo made a font of
// the document's options for each glyph run the writer replayed and let it go
// at once; cairo 1.16 races on such a font (its reference count against the
// font map's most recent font, dropped by other threads' drawing) and aborted
// in cairo_scaled_font_destroy on a font the writer had frozen.
PangoContext *threadContext()
{
    struct Context {
        PangoContext *context = nullptr;
        Context()
        {
            context = pango_font_map_create_context(pango_cairo_font_map_get_default());
            pango_cairo_context_set_font_options(context, pdfFontOptions());
        }
        ~Context() { g_object_unref(context); }
    };
    thread_local Context made;
    return made.context;
}

// A line fragment of a layout as drawn: where it starts, its height and its
// baseline from its top.
struct LayoutLine {
    PangoLayoutLine *line;
    double x;
    double height;
    double ascent;
};

std::vector<LayoutLine> layoutLines(PangoLayout *layout)
{
    std::vector<LayoutLine> lines;
    PangoLayoutIter *iter = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const int baseline = pango_layout_iter_get_baseline(iter);
        lines.push_back({ pango_layout_iter_get_line_readonly(iter), double(logical.x) / PANGO_SCALE,
            double(logical.height) / PANGO_SCALE, double(baseline - logical.y) / PANGO_SCALE });
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

} // namespace

// The glyphs of a measured text's lines as pango draws them, with the text of
// each run and its clusters (so the document's text reads back as typed),
// relative to the top left of the line. cairo's scaled fonts may be
// used on any thread, so a line laid out once is drawn anywhere.
struct PdfTextGlyphs {
    struct FontDeleter {
        void operator()(cairo_scaled_font_t *font) const { cairo_scaled_font_destroy(font); }
    };
    struct Run {
        std::unique_ptr<cairo_scaled_font_t, FontDeleter> font;
        std::vector<cairo_glyph_t> glyphs;
        QByteArray utf8;
        std::vector<cairo_text_cluster_t> clusters;
        cairo_text_cluster_flags_t flags;
    };
    struct Line {
        std::vector<Run> runs;
        // False when the line shows what only pango draws (a missing glyph's box).
        bool complete = true;
    };
    std::vector<Line> lines;
};

namespace {

// A pango renderer that notes each glyph run where pango's cairo renderer
// would draw it, instead of drawing.
struct GlyphCapture {
    PangoRenderer parent;
    PdfTextGlyphs::Line *line;
};
struct GlyphCaptureClass {
    PangoRendererClass parent;
};

GType glyphCaptureType();

void captureGlyphItem(PangoRenderer *renderer, const char *text, PangoGlyphItem *item, int x, int y)
{
    PdfTextGlyphs::Line &line = *reinterpret_cast<GlyphCapture *>(renderer)->line;
    PangoFont *font = item->item->analysis.font;
    cairo_scaled_font_t *scaled = font && PANGO_IS_CAIRO_FONT(font)
        ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font))
        : nullptr;
    if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        line.complete = false;
        return;
    }
    const PangoGlyphString *glyphs = item->glyphs;
    const bool backward = (item->item->analysis.level & 1) != 0;
    PdfTextGlyphs::Run run { decltype(PdfTextGlyphs::Run::font)(cairo_scaled_font_reference(scaled)), {},
        QByteArray(text + item->item->offset, item->item->length), {},
        backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t(0) };
    const double baseX = double(x) / PANGO_SCALE;
    const double baseY = double(y) / PANGO_SCALE;
    int position = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo &glyph = glyphs->glyphs[i];
        if (glyph.glyph != PANGO_GLYPH_EMPTY) {
            if (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                // pango draws a box for a character no font has (none for a space).
                if (glyph.glyph != (0x20 | PANGO_GLYPH_UNKNOWN_FLAG))
                    line.complete = false;
            } else {
                run.glyphs.push_back({ glyph.glyph, baseX + double(position + glyph.geometry.x_offset) / PANGO_SCALE,
                    baseY + double(glyph.geometry.y_offset) / PANGO_SCALE });
            }
        }
        position += glyph.geometry.width;
    }
    PangoGlyphItemIter iter;
    if (pango_glyph_item_iter_init_start(&iter, item, text)) {
        do {
            int count = backward ? iter.start_glyph - iter.end_glyph : iter.end_glyph - iter.start_glyph;
            // Empty and missing glyphs are not drawn, so not counted.
            for (int i = std::min(iter.start_glyph, iter.end_glyph + 1); i < std::max(iter.start_glyph + 1, iter.end_glyph);
                 ++i) {
                const PangoGlyph glyph = glyphs->glyphs[i].glyph;
                if (glyph == PANGO_GLYPH_EMPTY || (glyph & PANGO_GLYPH_UNKNOWN_FLAG))
                    --count;
            }
            run.clusters.push_back({ iter.end_index - iter.start_index, count });
        } while (pango_glyph_item_iter_next_cluster(&iter));
    }
    line.runs.push_back(std::move(run));
}

// Only glyph runs are noted; a line that asks for more is drawn by pango.
void captureRectangle(PangoRenderer *renderer, PangoRenderPart, int, int, int, int)
{
    reinterpret_cast<GlyphCapture *>(renderer)->line->complete = false;
}

void captureShape(PangoRenderer *renderer, PangoAttrShape *, int, int)
{
    reinterpret_cast<GlyphCapture *>(renderer)->line->complete = false;
}

GType glyphCaptureType()
{
    static const GType type = [] {
        const GTypeInfo info {
            sizeof(GlyphCaptureClass),
            nullptr,
            nullptr,
            [](gpointer klass, gpointer) {
                auto *renderer = PANGO_RENDERER_CLASS(klass);
                renderer->draw_glyph_item = captureGlyphItem;
                renderer->draw_rectangle = captureRectangle;
                renderer->draw_shape = captureShape;
            },
            nullptr,
            nullptr,
            sizeof(GlyphCapture),
            0,
            nullptr,
            nullptr,
        };
        return g_type_register_static(PANGO_TYPE_RENDERER, "SleeveboxGlyphCapture", &info, GTypeFlags(0));
    }();
    return type;
}

// The glyph runs of each of a layout's lines, relative to the top left of the
// line. A renderer of each thread's own, made once.
std::shared_ptr<const PdfTextGlyphs> layoutGlyphs(const std::vector<LayoutLine> &lines)
{
    struct Renderer {
        GlyphCapture *capture = static_cast<GlyphCapture *>(g_object_new(glyphCaptureType(), nullptr));
        ~Renderer() { g_object_unref(capture); }
    };
    thread_local Renderer renderer;
    auto glyphs = std::make_shared<PdfTextGlyphs>();
    glyphs->lines.resize(lines.size());
    for (size_t n = 0; n < lines.size(); ++n) {
        PdfTextGlyphs::Line &line = glyphs->lines[n];
        renderer.capture->line = &line;
        pango_renderer_draw_layout_line(&renderer.capture->parent, lines[n].line, 0, 0);
        for (PdfTextGlyphs::Run &run : line.runs)
            for (cairo_glyph_t &glyph : run.glyphs) {
                glyph.x += lines[n].x;
                glyph.y += lines[n].ascent;
            }
    }
    renderer.capture->line = nullptr;
    return glyphs;
}

QString layoutKey(const QString &text, double width, PdfFont font)
{
    return QString::number(width) + u' ' + QString::number(font.size) + (font.bold ? u'b' : u'r') + u'|' + text;
}

// What a page shows, kept by the thread that draws on the canvas and drawn
// onto a recording surface by a worker.
struct FillCommand {
    QRectF rect;
    double grey;
};
struct BlockLineCommand { // one line fragment of a wrapped text
    QString text;
    double width;
    PdfFont font;
    double grey;
    qsizetype line;
    QPointF topLeft;
    std::shared_ptr<const PdfTextGlyphs> glyphs; // as measured
};
struct LineCommand {
    QString text;
    QPointF topLeft;
    PdfFont font;
    double grey;
};
struct BoxedTextCommand {
    QString text;
    QRectF box;
    PdfFont font;
    double grey;
};
struct ImageCommand {
    PdfImage image;
    QRectF rect;
};
using PageCommand = std::variant<FillCommand, BlockLineCommand, LineCommand, BoxedTextCommand, ImageCommand>;

using SurfacePointer = std::shared_ptr<cairo_surface_t>;

SurfacePointer heldSurface(cairo_surface_t *surface)
{
    return SurfacePointer(surface, [](cairo_surface_t *held) { cairo_surface_destroy(held); });
}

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

// An opaque image the document embeds from its JPEG encoding: a surface of
// the image's size with no pixels at all, since cairo reads none of them.
// Letting go of a pixel surface that was drawn makes cairo copy its pixels;
// this one has none to copy.
SurfacePointer jpegSurface(const QByteArray &jpeg, QSize size)
{
    const cairo_rectangle_t extents { 0, 0, double(size.width()), double(size.height()) };
    SurfacePointer surface = heldSurface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents));
    auto *bytes = new QByteArray(jpeg);
    if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
            reinterpret_cast<const unsigned char *>(bytes->constData()), (unsigned long)bytes->size(),
            [](void *held) { delete static_cast<QByteArray *>(held); }, bytes)
        != CAIRO_STATUS_SUCCESS) {
        delete bytes;
        return nullptr;
    }
    return surface;
}

cairo_status_t writeToSink(void *closure, const unsigned char *data, unsigned int length)
{
    const auto &sink = *static_cast<PdfSink *>(closure);
    return sink(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(length))) ? CAIRO_STATUS_SUCCESS
                                                                                        : CAIRO_STATUS_WRITE_ERROR;
}

// Layouts a thread has made, by text, width and font: texts a document repeats
// (each page's header and footer, labels, the lines of one block drawn one by
// one) are shaped once, and shaping is most of the cost of text. A new
// reference, for the caller to let go.
PangoLayout *threadLayout(const QString &text, double width, PdfFont font)
{
    struct Kept {
        QHash<QString, PangoLayout *> layouts;
        void clear()
        {
            for (PangoLayout *layout : std::as_const(layouts))
                g_object_unref(layout);
            layouts.clear();
        }
        ~Kept() { clear(); }
    };
    static constexpr qsizetype maximumKept = 256;
    thread_local Kept kept;
    const QString key = layoutKey(text, width, font);
    if (const auto found = kept.layouts.constFind(key); found != kept.layouts.cend())
        return PANGO_LAYOUT(g_object_ref(*found));
    if (kept.layouts.size() >= maximumKept)
        kept.clear();
    PangoLayout *made = makeLayout(threadContext(), text, width, font);
    kept.layouts.insert(key, PANGO_LAYOUT(g_object_ref(made)));
    return made;
}

void setGrey(cairo_t *cr, double grey)
{
    cairo_set_source_rgb(cr, grey, grey, grey);
}

// Draws one page's commands onto a recording surface of the page's size; the
// images' surfaces go with it, so cairo never copies their pixels. Null when
// cairo failed.
SurfacePointer drawPage(const std::vector<PageCommand> &commands, QSizeF pageSize)
{
    const cairo_rectangle_t extents { 0, 0, pageSize.width(), pageSize.height() };
    SurfacePointer page = heldSurface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    auto *images = new std::vector<SurfacePointer>;
    if (cairo_surface_set_user_data(
            page.get(), &heldImageKey, images, [](void *held) { delete static_cast<std::vector<SurfacePointer> *>(held); })
        != CAIRO_STATUS_SUCCESS) {
        delete images;
        return nullptr;
    }
    cairo_t *cr = cairo_create(page.get());
    const auto visit = [&](const auto &command) {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, FillCommand>) {
            setGrey(cr, command.grey);
            cairo_rectangle(cr, command.rect.x(), command.rect.y(), command.rect.width(), command.rect.height());
            cairo_fill(cr);
        } else if constexpr (std::is_same_v<Command, BlockLineCommand>) {
            const PdfTextGlyphs::Line *measured = command.glyphs && command.line >= 0
                    && command.line < qsizetype(command.glyphs->lines.size())
                ? &command.glyphs->lines[size_t(command.line)]
                : nullptr;
            if (measured && measured->complete) {
                setGrey(cr, command.grey);
                const double x = command.topLeft.x();
                const double y = command.topLeft.y();
                std::vector<cairo_glyph_t> placed;
                for (const PdfTextGlyphs::Run &run : measured->runs) {
                    if (run.glyphs.empty())
                        continue;
                    placed = run.glyphs;
                    for (cairo_glyph_t &glyph : placed) {
                        glyph.x += x;
                        glyph.y += y;
                    }
                    cairo_save(cr);
                    cairo_set_scaled_font(cr, run.font.get());
                    cairo_show_text_glyphs(cr, run.utf8.constData(), int(run.utf8.size()), placed.data(),
                        int(placed.size()), run.clusters.data(), int(run.clusters.size()), run.flags);
                    cairo_restore(cr);
                }
                return;
            }
            PangoLayout *layout = threadLayout(command.text, command.width, command.font);
            const std::vector<LayoutLine> lines = layoutLines(layout);
            if (command.line >= 0 && command.line < qsizetype(lines.size())) {
                const LayoutLine &line = lines[size_t(command.line)];
                setGrey(cr, command.grey);
                cairo_move_to(cr, command.topLeft.x() + line.x, command.topLeft.y() + line.ascent);
                pango_cairo_show_layout_line(cr, line.line);
            }
            g_object_unref(layout);
        } else if constexpr (std::is_same_v<Command, LineCommand>) {
            PangoLayout *layout = threadLayout(command.text, 0, command.font);
            setGrey(cr, command.grey);
            cairo_move_to(cr, command.topLeft.x(), command.topLeft.y());
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        } else if constexpr (std::is_same_v<Command, BoxedTextCommand>) {
            PangoLayout *layout = threadLayout(command.text, command.box.width(), command.font);
            cairo_save(cr);
            cairo_rectangle(cr, command.box.x(), command.box.y(), command.box.width(), command.box.height());
            cairo_clip(cr);
            setGrey(cr, command.grey);
            cairo_move_to(cr, command.box.x(), command.box.y());
            pango_cairo_show_layout(cr, layout);
            cairo_restore(cr);
            g_object_unref(layout);
        } else {
            const PdfImage &image = command.image;
            const bool opaque = image.pixels.format() == QImage::Format_RGB32;
            const QSize size = image.pixels.size();
            SurfacePointer surface = opaque && !image.jpeg.isEmpty() ? jpegSurface(image.jpeg, size) : nullptr;
            if (!surface) {
                // A prepared image is in one of the two layouts already.
                const QImage argb = opaque || image.pixels.format() == QImage::Format_ARGB32_Premultiplied
                    ? image.pixels
                    : image.pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                cairo_surface_t *made = imageSurface(argb, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
                if (!made)
                    return;
                surface = heldSurface(made);
            }
            cairo_save(cr);
            cairo_translate(cr, command.rect.x(), command.rect.y());
            cairo_scale(cr, command.rect.width() / size.width(), command.rect.height() / size.height());
            cairo_set_source_surface(cr, surface.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            images->push_back(std::move(surface));
        }
    };
    for (const PageCommand &command : commands)
        std::visit(visit, command);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn || cairo_surface_status(page.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return page;
}

// A text block whose line heights were measured; its line fragments are
// drawn as commands of the open page.
class MeasuredTextBlock final : public PdfTextBlock {
public:
    MeasuredTextBlock(std::vector<PageCommand> &page, PdfMeasuredText measured, double grey)
        : m_page(page)
        , m_measured(std::move(measured))
        , m_grey(grey)
    {
    }
    qsizetype lineCount() const override { return qsizetype(m_measured.lineHeights.size()); }
    double lineHeight(qsizetype line) const override { return m_measured.lineHeights[size_t(line)]; }
    void drawLine(qsizetype line, QPointF topLeft) override
    {
        m_page.push_back(BlockLineCommand {
            m_measured.text, m_measured.width, m_measured.font, m_grey, line, topLeft, m_measured.glyphs });
    }

private:
    std::vector<PageCommand> &m_page;
    PdfMeasuredText m_measured;
    double m_grey;
};

// The document itself is written by a thread of the canvas's own, page after
// page in order, while the thread that draws goes on with the next pages.
class CairoPdfCanvas final : public PdfCanvas {
public:
    CairoPdfCanvas(PdfSink sink, QSizeF pageSize)
        : m_sink(std::move(sink))
        , m_pageSize(pageSize)
    {
    }
    ~CairoPdfCanvas() override
    {
        if (m_writer.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            m_changed.notify_all();
            m_writer.join();
        }
        // Pages drawn meanwhile are let go by their tasks' results.
        m_pages.clear();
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
        // From here on only the writer touches the document.
        m_closed.start();
        m_writer = std::thread([this] { write(); });
        return true;
    }

    void beginPage() override
    {
        if (m_pageOpen)
            endPage();
        m_pageOpen = true;
    }

    void fillRect(const QRectF &rect, double grey) override { m_commands.push_back(FillCommand { rect, grey }); }

    std::unique_ptr<PdfTextBlock> layOut(const QString &text, double width, PdfFont font, double grey) override
    {
        if (text.isEmpty())
            return std::make_unique<EmptyTextBlock>();
        const QString key = layoutKey(text, width, font);
        const auto found = m_measured.find(key);
        if (found == m_measured.end())
            return std::make_unique<MeasuredTextBlock>(m_commands, measureCairoPdfText(text, width, font), grey);
        // Each text measured ahead is laid out once per time it was
        // remembered: then it goes, so only the texts ahead are held.
        auto block = std::make_unique<MeasuredTextBlock>(m_commands, found->measured, grey);
        if (--found->uses <= 0)
            m_measured.erase(found);
        return block;
    }

    void remember(PdfMeasuredText measured) override
    {
        // A bound for texts remembered and never laid out.
        if (m_measured.size() >= maximumMeasured)
            m_measured.clear();
        const QString key = layoutKey(measured.text, measured.width, measured.font);
        const auto found = m_measured.find(key);
        if (found != m_measured.end())
            ++found->uses;
        else
            m_measured.insert(key, Remembered { std::move(measured), 1 });
    }

    PdfTextMeasure aheadMeasure() const override { return measureCairoPdfText; }

    void drawLine(const QString &text, QPointF topLeft, PdfFont font, double grey) override
    {
        m_commands.push_back(LineCommand { text, topLeft, font, grey });
    }

    void drawText(const QString &text, const QRectF &box, PdfFont font, double grey) override
    {
        m_commands.push_back(BoxedTextCommand { text, box, font, grey });
    }

    void drawImage(const PdfImage &image, const QRectF &rect) override
    {
        if (image.pixels.isNull() || rect.isEmpty())
            return;
        m_commands.push_back(ImageCommand { image, rect });
    }

    bool finish() override { return finishInBackground().result(); }

    QFuture<bool> finishInBackground() override
    {
        if (m_pageOpen)
            endPage();
        m_pageOpen = false;
        QFuture<bool> closed = m_closed.future();
        {
            const std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_changed.notify_all();
        return closed;
    }

private:
    // The page goes to the pool to be drawn and then to the writer. Waits
    // only while too many pages are unwritten.
    void endPage()
    {
        // Ahead of other work on the pool (the next covers): a page waited for
        // before it began would be drawn by the waiting thread.
        QFuture<SurfacePointer> page =
            QtConcurrent::task([commands = std::move(m_commands), size = m_pageSize] { return drawPage(commands, size); })
                .withPriority(1)
                .spawn();
        m_commands = {};
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return qsizetype(m_pages.size()) < maximumAhead; });
        m_pages.push_back(std::move(page));
        lock.unlock();
        m_changed.notify_all();
    }

    // The writer's thread: each page as soon as it is drawn, in order, then
    // the end of the document once asked for.
    void write()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_finishing || !m_pages.empty(); });
            if (m_stopping)
                break;
            if (m_pages.empty()) {
                lock.unlock();
                cairo_surface_finish(m_surface);
                m_closed.addResult(!m_failed && cairo_status(m_cr) == CAIRO_STATUS_SUCCESS
                    && cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS);
                break;
            }
            QFuture<SurfacePointer> front = m_pages.front();
            lock.unlock();
            writePage(front.takeResult());
            lock.lock();
            m_pages.pop_front();
            lock.unlock();
            m_changed.notify_all();
        }
        m_closed.finish();
    }

    void writePage(SurfacePointer page)
    {
        if (!page) {
            m_failed = true;
            return;
        }
        cairo_set_source_surface(m_cr, page.get(), 0, 0);
        cairo_paint(m_cr);
        cairo_show_page(m_cr);
        // Letting go of a written page makes cairo copy it first, because the
        // document painted it: the pool does that.
        cairo_set_source_rgb(m_cr, 0, 0, 0);
        QThreadPool::globalInstance()->start([page = std::move(page)]() mutable { page.reset(); }, 1);
    }

    static constexpr qsizetype maximumMeasured = 4096;
    // Pages drawn or drawing but not yet written before the drawing thread
    // waits: enough to keep the pool busy, few enough to bound memory.
    static constexpr qsizetype maximumAhead = 32;

    PdfSink m_sink;
    QSizeF m_pageSize;
    cairo_surface_t *m_surface = nullptr;
    cairo_t *m_cr = nullptr;
    struct Remembered {
        PdfMeasuredText measured;
        int uses = 0; // layOut() calls still to come
    };
    QHash<QString, Remembered> m_measured;
    std::vector<PageCommand> m_commands; // of the open page
    bool m_pageOpen = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QFuture<SurfacePointer>> m_pages; // unwritten, in order; the first one is being written
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_failed = false; // the writer's
    QPromise<bool> m_closed;
    std::thread m_writer;
};

} // namespace

std::unique_ptr<PdfCanvas> makeCairoPdfCanvas(const PdfDocumentInfo &info, PdfSink sink)
{
    auto canvas = std::make_unique<CairoPdfCanvas>(std::move(sink), info.pageSize);
    if (!canvas->open(info))
        return nullptr;
    return canvas;
}

PdfMeasuredText measureCairoPdfText(const QString &text, double width, PdfFont font)
{
    PdfMeasuredText measured { text, width, font, {}, {} };
    if (text.isEmpty())
        return measured;
    PangoLayout *layout = threadLayout(text, width, font);
    const std::vector<LayoutLine> lines = layoutLines(layout);
    for (const LayoutLine &line : lines)
        measured.lineHeights.push_back(line.height);
    measured.glyphs = layoutGlyphs(lines);
    g_object_unref(layout);
    return measured;
}

} // namespace sleevebox
