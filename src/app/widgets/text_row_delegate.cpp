#include "app/widgets/text_row_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype keptEntries = 2048;

bool wraps(const QStyleOptionViewItem &item)
{
    return item.features & QStyleOptionViewItem::WrapText;
}

// The pieces of one line of text as the style wraps it at word boundaries
// into `width`: a word wider than that stays whole (and is cut to fit).
QStringList wrapped(const QString &line, const QFont &font, int width)
{
    if (line.isEmpty())
        return { line };
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList pieces;
    layout.beginLayout();
    for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
        piece.setLineWidth(width);
        QString text = line.mid(piece.textStart(), piece.textLength());
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        pieces.append(text);
    }
    layout.endLayout();
    return pieces;
}

template <typename K, typename T> void keepBounded(QHash<K, T> &kept)
{
    if (kept.size() >= keptEntries)
        kept.clear();
}

// A text whose lines the bidirectional algorithm could order or mirror
// differently laid out alone than in one paragraph.
bool needsOneParagraph(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        if (c.unicode() < 0x0590)
            return false;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            return false;
        }
    });
}

// The item's text as the style lays it out: its line breaks as line separators.
QStringList linesOf(QString text)
{
    text.replace(u'\n', QChar::LineSeparator);
    return text.split(QChar::LineSeparator);
}

// Rows of one line and of more, wrapped or not, each have their own frame.
int frameKind(const QStyleOptionViewItem &item, const QStringList &lines)
{
    return (lines.size() > 1 ? 1 : 0) | (wraps(item) ? 2 : 0);
}

} // namespace

size_t qHash(const TextRowDelegate::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.font, key.text, key.width, key.height, key.elide, key.wrap);
}

TextRowDelegate::TextRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

const TextRowDelegate::Block &TextRowDelegate::block(const QStyleOptionViewItem &item, QSize area) const
{
    const int width = area.width();
    const Key key { item.font, item.text, width, wraps(item) ? area.height() : 0, int(item.textElideMode), wraps(item) };
    if (auto found = m_blocks.constFind(key); found != m_blocks.cend())
        return *found;
    keepBounded(m_blocks);
    const QFontMetrics metrics(item.font);
    Block made;
    made.lineHeight = metrics.height();
    int widest = 0;
    QStringList lines;
    for (const QString &line : linesOf(item.text))
        lines.append(wraps(item) ? wrapped(line, item.font, width) : QStringList { line });
    // Wrapped into more lines than the row holds: the last one that fits
    // ends in an ellipsis, as the style draws it.
    if (const qsizetype fit = std::max(1, area.height() / made.lineHeight); wraps(item) && lines.size() > fit) {
        lines.resize(fit);
        lines.back() += QChar(0x2026);
    }
    const auto prepare = [&](const QString &line) {
        QStaticText prepared(line);
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        prepared.prepare(QTransform(), item.font);
        return prepared;
    };
    // A line whose laid-out width (short of its last glyph's bearing, at most
    // the font's widest) leaves room is the line elision would keep: it is
    // laid out once, not measured first.
    const qreal bearing = -std::min(0, metrics.minRightBearing());
    for (const QString &line : std::as_const(lines)) {
        QStaticText prepared;
        if (!line.isEmpty() && !line.back().isSpace() && !line.contains(u'\t'))
            prepared = prepare(line);
        if (prepared.text().isEmpty() || prepared.size().width() + bearing > width)
            prepared = prepare(metrics.elidedText(line, item.textElideMode, width));
        widest = std::max(widest, int(std::ceil(prepared.size().width())));
        made.lines.append(prepared);
    }
    made.size = QSize(std::min(widest, width), made.lineHeight * int(made.lines.size()));
    return *m_blocks.insert(key, made);
}

void TextRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget *widget = item.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = item.text;
    item.text.clear();
    // Background, selection and focus as the style draws them.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    if (text.isEmpty())
        return;
    // The style's own text area and margin, which the text does not change:
    // asked without it, the style does not lay the text out.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(margin, 0, -margin, 0);
    if (area.width() <= 0)
        return;
    item.text = text;
    const Block &shown = block(item, area.size());
    const QRect placed = QStyle::alignedRect(item.direction, item.displayAlignment, shown.size, area);

    QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(item.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    // The cell, as the style clips: a glyph may reach out of the text area.
    painter->setClipRect(item.rect, Qt::IntersectClip);
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    int top = placed.top();
    for (const QStaticText &line : shown.lines) {
        const int left = item.direction == Qt::RightToLeft ? placed.right() + 1 - int(std::ceil(line.size().width()))
                                                          : placed.left();
        painter->drawStaticText(left, top, line);
        top += shown.lineHeight;
    }
    painter->restore();
}

QSizeF TextRowDelegate::lineSize(const QFont &font, const QString &line, int width) const
{
    const Key key { font, line, width };
    if (auto found = m_lines.constFind(key); found != m_lines.cend())
        return *found;
    keepBounded(m_lines);
    // As the style lays out an item's text: word wrap, into the text's width
    // or on a line as wide as a layout takes.
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    qreal widest = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine laid = layout.createLine(); laid.isValid(); laid = layout.createLine()) {
        laid.setLineWidth(width > 0 ? width : std::numeric_limits<int>::max() / 256);
        laid.setPosition(QPointF(0, height));
        height += laid.height();
        widest = std::max(widest, laid.naturalTextWidth());
    }
    layout.endLayout();
    return *m_lines.insert(key, QSizeF(widest, height));
}

std::optional<QSize> TextRowDelegate::sizeFromLines(const QStyleOptionViewItem &item) const
{
    // Text only and of one direction: its lines lie apart.
    if (item.features & ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate | QStyleOptionViewItem::WrapText)
        || item.text.isEmpty() || needsOneParagraph(item.text))
        return std::nullopt;
    const QStringList lines = linesOf(item.text);
    const auto frame = m_frames.constFind({ item.font, frameKind(item, lines) });
    if (frame == m_frames.cend())
        return std::nullopt;
    // Wrapped into the row's width short of the style's text margins.
    const QWidget *widget = item.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const int width = wraps(item) && item.rect.isValid()
        ? item.rect.width() - 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, &item, widget) + 1)
        : 0;
    if (wraps(item) && item.rect.isValid() && width <= 0)
        return std::nullopt;
    qreal widest = 0;
    qreal height = 0;
    for (const QString &line : lines) {
        const QSizeF size = lineSize(item.font, line, width);
        widest = std::max(widest, size.width());
        height += size.height();
    }
    return QSize(int(std::ceil(widest)), int(std::ceil(height))) + *frame;
}

QSize TextRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A text-only row's size follows its text and font (and, wrapped, the
    // row's width); the style measures it once.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const Key key { item.font, item.text, wraps(item) ? item.rect.width() : 0, 0, 0, wraps(item) };
    if (auto found = m_sizes.constFind(key); found != m_sizes.cend())
        return *found;
    keepBounded(m_sizes);
    if (const std::optional<QSize> size = sizeFromLines(item))
        return *m_sizes.insert(key, *size);
    const QSize measured = QStyledItemDelegate::sizeHint(option, index);
    // The first row of a font and of one line or more tells what the style
    // adds around its lines.
    if (const std::pair frame(item.font, frameKind(item, linesOf(item.text))); !m_frames.contains(frame)) {
        m_frames.insert(frame, QSize(0, 0));
        if (const std::optional<QSize> lines = sizeFromLines(item))
            m_frames.insert(frame, measured - *lines);
        else
            m_frames.remove(frame);
    }
    return *m_sizes.insert(key, measured);
}

} // namespace sleevebox
