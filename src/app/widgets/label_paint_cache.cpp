/*
 * Paints plain text labels in QLabel's place, from outside, as an event filter that is also the
 * label's child. At each paint event `look` either describes everything the drawing depends on or
 * gives nothing, and then QLabel paints itself. With a look, KeptPaints copies the last paint back
 * or calls `draw`. A property that `draw` starts to read must therefore join Look or be refused in
 * `look`.
 */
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

// Every label's last paint, up to a large label's.
constexpr qsizetype keptLabelBytes = 4 * 1024 * 1024;

} // namespace

// One drawing is kept, over an area of at most 2 MiB, such as 1024 by 512 pixels. The budget is
// twice that, to hold the pixels under it and those it made.
LabelPaintCache::LabelPaintCache(QLabel *label)
    : QObject(label)
    , m_label(label)
    , m_kept(keptLabelBytes, 1, keptLabelBytes / 2)
{
    label->installEventFilter(this);
}

void LabelPaintCache::install(QLabel *label)
{
    // The cache found as a direct child marks a label already served, so installing twice adds no
    // second filter.
    if (!label->findChild<LabelPaintCache *>(QString(), Qt::FindDirectChildrenOnly))
        new LabelPaintCache(label);
}

void LabelPaintCache::installUnder(QWidget *root)
{
    // Reaches the labels that exist now, at any depth, but neither `root` itself nor labels added
    // later.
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
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text())))
        return std::nullopt;
    const QStyle *style = label.style();
    if (style->inherits("QStyleSheetStyle"))
        return std::nullopt;
    const QPalette &palette = label.palette();
    return Look { label.text(), label.size(), label.devicePixelRatioF(), label.font(), palette.cacheKey(),
        int(palette.currentColorGroup()), int(label.foregroundRole()), int(label.alignment()),
        int(label.layoutDirection()), label.wordWrap(), style };
}

void LabelPaintCache::draw(QPainter &painter, const Look &look) const
{
    // As QLabel paints plain text: over the whole label, aligned for the
    // text's own direction, in its foreground colour.
    const QLabel &label = *m_label;
    // A label aligned left whose text runs right to left is drawn at the right, as
    // `visualAlignment` swaps the sides.
    const Qt::LayoutDirection direction = look.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int alignment = QStyle::visualAlignment(direction, label.alignment());
    const QRect area(QPoint(), look.size);
    const int flags = alignment | Qt::TextExpandTabs | (look.wordWrap ? Qt::TextWordWrap : 0)
        | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    painter.setLayoutDirection(label.layoutDirection());
    label.style()->drawItemText(
        &painter, area, flags, label.palette(), label.isEnabled(), look.text, label.foregroundRole());
}

bool LabelPaintCache::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_label || event->type() != QEvent::Paint)
        return false;
    std::optional<Look> now = look();
    if (!now)
        return false;
    // Opened only once the look is accepted: on the way out above, QLabel needs to open its own
    // painter on the label.
    QPainter painter(m_label);
    m_kept.paint(&painter, *now, [&] { draw(painter, *now); });
    // Ends the event here, or QLabel would draw its text a second time over this one.
    return true;
}

} // namespace sleevebox
