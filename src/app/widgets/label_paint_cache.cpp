#include "app/widgets/label_paint_cache.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace sleevebox {

namespace {

// Text drawn onto a transparent piece and copied over a background is the
// text drawn there whole, unless the platform draws text with subpixel
// antialiasing (only onto an opaque target): asked once, with the
// application's font.
bool keptTextDrawsAlike()
{
    static const bool alike = [] {
        const QString sample = QStringLiteral("Owned copies 1,234 / Ag");
        const QFont font = QApplication::font();
        const QSize size(240, 40);
        QImage direct(size, QImage::Format_RGB32);
        direct.fill(Qt::white);
        QImage piece(size, QImage::Format_ARGB32_Premultiplied);
        piece.fill(Qt::transparent);
        for (QImage *onto : { &direct, &piece }) {
            QPainter painter(onto);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(QPoint(), size), Qt::AlignLeft | Qt::AlignVCenter, sample);
        }
        QImage copied(size, QImage::Format_RGB32);
        copied.fill(Qt::white);
        {
            QPainter painter(&copied);
            painter.drawImage(0, 0, piece);
        }
        return copied == direct;
    }();
    return alike;
}

} // namespace

LabelPaintCache::LabelPaintCache(QLabel *label)
    : QObject(label)
    , m_label(label)
{
    label->installEventFilter(this);
}

void LabelPaintCache::install(QLabel *label)
{
    if (!label->findChild<LabelPaintCache *>(QString(), Qt::FindDirectChildrenOnly))
        new LabelPaintCache(label);
}

void LabelPaintCache::installUnder(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        install(label);
}

std::optional<LabelPaintCache::Look> LabelPaintCache::look() const
{
    const QLabel &label = *m_label;
    // QLabel's own paint of plain text without a frame only: a subclass may
    // read more than its text.
    if (label.metaObject() != &QLabel::staticMetaObject || label.text().isEmpty() || label.buddy()
        || !label.isEnabled() || label.frameWidth() != 0 || label.margin() != 0 || label.indent() > 0
        || label.contentsRect() != label.rect() || !(label.alignment() & Qt::AlignVCenter)
        || label.alignment() & (Qt::AlignHCenter | Qt::AlignJustify) || label.testAttribute(Qt::WA_StyleSheet) || label.graphicsEffect()
        || !label.pixmap().isNull() || !label.picture().isNull() || label.movie()
        || label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)
        || label.textFormat() == Qt::RichText || label.textFormat() == Qt::MarkdownText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text())) || !keptTextDrawsAlike())
        return std::nullopt;
    const QStyle *style = label.style();
    if (style->inherits("QStyleSheetStyle"))
        return std::nullopt;
    // Black text, of any opacity, comes out of the copy bit for bit; a
    // coloured one may not, one unit off here and there.
    const QPalette &palette = label.palette();
    const QColor ink = palette.color(label.foregroundRole());
    if (ink.red() != 0 || ink.green() != 0 || ink.blue() != 0)
        return std::nullopt;
    return Look { label.text(), label.size(), label.devicePixelRatioF(), label.font(), palette.cacheKey(),
        int(palette.currentColorGroup()), int(label.foregroundRole()), int(label.alignment()),
        int(label.layoutDirection()), label.wordWrap(), style };
}

void LabelPaintCache::draw(const Look &look)
{
    // As QLabel paints plain text: over the whole label, aligned for the
    // text's own direction, in its foreground colour.
    const QLabel &label = *m_label;
    const Qt::LayoutDirection direction = look.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int alignment = QStyle::visualAlignment(direction, label.alignment());
    const QRect area(QPoint(), look.size);
    const int flags = alignment | Qt::TextExpandTabs | (look.wordWrap ? Qt::TextWordWrap : 0)
        | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    QPixmap paint(look.size * look.ratio);
    paint.setDevicePixelRatio(look.ratio);
    paint.fill(Qt::transparent);
    {
        QPainter painter(&paint);
        painter.setLayoutDirection(label.layoutDirection());
        painter.setFont(label.font());
        painter.setPen(label.palette().color(label.foregroundRole()));
        label.style()->drawItemText(
            &painter, area, flags, label.palette(), label.isEnabled(), look.text, label.foregroundRole());
    }
    m_paint = paint;
}

bool LabelPaintCache::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_label || event->type() != QEvent::Paint)
        return false;
    std::optional<Look> now = look();
    if (!now) {
        m_look.reset();
        m_paint = QPixmap();
        return false;
    }
    if (now != m_look) {
        draw(*now);
        m_look = std::move(now);
    }
    QPainter painter(m_label);
    painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
    painter.drawPixmap(0, 0, m_paint);
    return true;
}

} // namespace sleevebox
