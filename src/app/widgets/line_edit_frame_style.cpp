#include "app/widgets/line_edit_frame_style.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace sleevebox {

bool isFusionStyle(const QStyle *style)
{
    while (const auto *proxy = qobject_cast<const QProxyStyle *>(style))
        style = proxy->baseStyle();
    return style && style->name().compare(u"fusion", Qt::CaseInsensitive) == 0;
}

QStyle::State activeAlike(const QStyleOption &option)
{
    if (option.state & QStyle::State_Active)
        return option.state;
    // Asked for every drawing: the last palette's answer is kept.
    thread_local qint64 lastPalette = 0;
    thread_local bool lastAlike = false;
    if (option.palette.cacheKey() != lastPalette) {
        lastPalette = option.palette.cacheKey();
        lastAlike = option.palette.isEqual(QPalette::Active, QPalette::Inactive);
    }
    return lastAlike ? option.state | QStyle::State_Active : option.state;
}

namespace {

// Draws with `option` in the state `activeAlike` gives, set on the caller's
// option for the drawing only (an option is the caller's own value, made for
// this drawing) and put back after it.
template <typename Draw> void drawActiveAlike(const QStyleOption *option, Draw draw)
{
    const QStyle::State state = option ? activeAlike(*option) : QStyle::State();
    if (!option || state == option->state) {
        draw();
        return;
    }
    auto *asked = const_cast<QStyleOption *>(option);
    const QStyle::State own = asked->state;
    asked->state = state;
    draw();
    asked->state = own;
}

// Enough for every field a window shows; past it they are drawn anew.
constexpr qsizetype keptPanels = 96;
// The pixels of the texts a window shows, kept with those under them, of
// widgets up to a wide label's or button's.
constexpr qsizetype keptTextBytes = 8 * 1024 * 1024;
constexpr qsizetype largestTextBytes = 256 * 1024;

bool opaqueFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

LineEditFrameStyle::LineEditFrameStyle(QStyle *base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
    , m_texts(keptTextBytes, keptPanels * 4, largestTextBytes)
{ }

void LineEditFrameStyle::installOnApplication()
{
    QStyle *current = QApplication::style();
    if (qobject_cast<QProxyStyle *>(current) || !isFusionStyle(current))
        return;
    QApplication::setStyle(new LineEditFrameStyle(QStyleFactory::create(current->name())));
}

const LineEditFrameStyle::Shape &LineEditFrameStyle::shapeOf(
    const Look &look, const QStyleOption &option, const QWidget *widget) const
{
    auto found = m_shapes.constFind(look);
    if (found != m_shapes.cend())
        return *found;
    // Drawn over white and over black: a pixel that comes out alike over
    // both is the style's own, one that differs is blended with what is under it.
    QImage onWhite(look.size, QImage::Format_ARGB32_Premultiplied);
    QImage onBlack(look.size, QImage::Format_ARGB32_Premultiplied);
    onWhite.fill(Qt::white);
    onBlack.fill(Qt::black);
    for (QImage *onto : { &onWhite, &onBlack }) {
        QPainter painter(onto);
        QProxyStyle::drawPrimitive(PE_PanelLineEdit, &option, &painter, widget);
    }
    Shape shape;
    shape.kept = true;
    for (int y = 0; y < look.size.height(); ++y) {
        const auto *white = reinterpret_cast<const quint32 *>(onWhite.constScanLine(y));
        const auto *black = reinterpret_cast<const quint32 *>(onBlack.constScanLine(y));
        for (int x = 0; x < look.size.width(); ++x) {
            if (white[x] != black[x])
                shape.blended.append(QPoint(x, y));
        }
    }
    // A panel that blends with much of what is under it gains nothing.
    if (shape.blended.size() > 64) {
        shape.kept = false;
        shape.blended.clear();
    }
    if (m_shapes.size() >= keptPanels)
        m_shapes.clear();
    return *m_shapes.insert(look, shape);
}

void LineEditFrameStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    drawActiveAlike(option, [&] { drawPanel(element, option, painter, widget); });
}

void LineEditFrameStyle::drawControl(
    ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    drawActiveAlike(option, [&] { QProxyStyle::drawControl(element, option, painter, widget); });
}

void LineEditFrameStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    drawActiveAlike(option, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
}

void LineEditFrameStyle::drawPanel(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    QPaintEngine *engine = painter->paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    const QImage *target = device && device->devType() == QInternal::Image ? static_cast<const QImage *>(device) : nullptr;
    // Whole device pixels of an opaque image, with nothing of the painter's
    // own (brush, opacity, blending) that the panel would draw with.
    const QTransform &transform = painter->deviceTransform();
    const bool plain = element == PE_PanelLineEdit && frame && target && opaqueFormat(target->format())
        && target->devicePixelRatio() == 1.0 && transform.type() <= QTransform::TxTranslate
        && transform.dx() == qRound(transform.dx()) && transform.dy() == qRound(transform.dy())
        && painter->brush().style() == Qt::NoBrush && painter->opacity() == 1.0
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver && !option->rect.isEmpty();
    if (!plain) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QStyleOptionFrame at = *frame;
    at.rect = QRect(QPoint(), option->rect.size());
    const Look look { at.rect.size(), quint32(option->state), option->palette.cacheKey(), frame->lineWidth,
        frame->midLineWidth, int(option->direction) };
    const Shape &shape = shapeOf(look, at, widget);
    const QPoint origin = transform.map(option->rect.topLeft());
    Drawn drawn { look, {} };
    drawn.under.reserve(shape.blended.size());
    bool readable = shape.kept;
    for (const QPoint &pixel : shape.blended) {
        const QPoint on = origin + pixel;
        if (!target->rect().contains(on)) {
            readable = false;
            break;
        }
        const quint32 under = reinterpret_cast<const quint32 *>(target->constScanLine(on.y()))[on.x()];
        if (target->format() == QImage::Format_ARGB32_Premultiplied && qAlpha(under) != 255) {
            readable = false;
            break;
        }
        drawn.under.append(under | 0xff000000u);
    }
    if (!readable) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    auto found = m_panels.constFind(drawn);
    if (found == m_panels.cend()) {
        // The style draws over the pixels it blends with as they are under
        // the field; every pixel comes out opaque or untouched, or the panel
        // is left to the style.
        QImage panel(look.size, QImage::Format_ARGB32_Premultiplied);
        panel.fill(Qt::transparent);
        for (qsizetype index = 0; index < shape.blended.size(); ++index) {
            const QPoint &pixel = shape.blended.at(index);
            reinterpret_cast<quint32 *>(panel.scanLine(pixel.y()))[pixel.x()] = drawn.under.at(index);
        }
        {
            QPainter onto(&panel);
            QProxyStyle::drawPrimitive(element, &at, &onto, widget);
        }
        for (int y = 0; y < panel.height() && !panel.isNull(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(panel.constScanLine(y));
            for (int x = 0; x < panel.width(); ++x) {
                const int alpha = qAlpha(line[x]);
                if (alpha != 0 && alpha != 255) {
                    panel = QImage();
                    break;
                }
            }
        }
        if (m_panels.size() >= keptPanels)
            m_panels.clear();
        found = m_panels.insert(drawn, panel);
    }
    if (found->isNull())
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    else
        painter->drawImage(option->rect.topLeft(), *found);
}

void LineEditFrameStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
    bool enabled, const QString &text, QPalette::ColorRole textRole) const
{
    // An empty text draws nothing worth keeping.
    if (text.isEmpty()) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    // A window not yet activated draws its texts in the inactive group: where
    // that group has the active one's colours, the texts it kept are the very
    // pixels the active window draws, so its first activation redraws none.
    QPalette::ColorGroup group = palette.currentColorGroup();
    if (group == QPalette::Inactive && palette.isEqual(QPalette::Active, QPalette::Inactive))
        group = QPalette::Active;
    const Text look { rect, flags, palette.cacheKey(), int(group), enabled, text, int(textRole) };
    m_texts.paint(painter, look, [&] { QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole); });
}

} // namespace sleevebox
