/*
 * Lays out, draws and handles input for the rows of an online list. geometry() is the common
 * source of every rectangle: paint() draws into them, sizeHint() takes the row height from them,
 * and editorEvent() and helpEvent() test the pointer against them, so a change of layout belongs
 * there. A press is kept in m_pressed and m_pressedIndex for paint() to show. Activations leave as
 * signals; nothing here changes the model.
 */
#include "app/workspace/entity_online_row_delegate.h"

#include "app/covers/cover_pixmaps.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The measures the rows had as widgets.
constexpr int rowTop = 12; // above the row's line
constexpr int ruleGap = 12; // between the line and the rule
// Height reserved for the rule, which is drawn as a single line through its middle.
constexpr int ruleHeight = 3;
constexpr int rightInset = 16; // clear of the scroll bar
constexpr int onlineCoverSide = 56;
constexpr int coverGap = 12;
constexpr int textSpacing = 4; // between the summary's lines
constexpr int factsWidth = 210;
constexpr int factsGap = 16; // between the summary and the facts
constexpr int factsSpacing = 6; // between the facts' lines

QColor ownedColor()
{
    return QColor(0x2e, 0x7d, 0x32);
}

} // namespace

EntityOnlineRowDelegate::EntityOnlineRowDelegate(QAbstractItemView &view, CoverPixmaps &covers, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_view(view)
    , m_covers(covers)
    , m_wantlistIcon(symbolIcon(u"heart.badge.plus"_s))
{ }

// Null when the index belongs to another kind of model, a proxy included; the callers check for
// that before they read a row.
const EntityOnlineListModel *EntityOnlineRowDelegate::listModel(const QModelIndex &index) const
{
    return qobject_cast<const EntityOnlineListModel *>(index.model());
}

// The text, icon and icon size must match what paint() puts in its button option, or the label may
// not fit the rectangle measured here.
QSize EntityOnlineRowDelegate::buttonSize(const EntityOnlineRow &row, const QFont &font) const
{
    // As a push button sizes itself around its text and icon.
    const QFontMetrics metrics(font);
    QStyleOptionButton option;
    option.initFrom(&m_view);
    option.text = row.marker;
    QSize content(metrics.horizontalAdvance(row.marker), metrics.height());
    // Only rows that are not masters carry the icon. With a text 60 wide and an icon of 16, the
    // content becomes 60 + 16 + 4 = 80 wide.
    if (!row.master) {
        option.icon = m_wantlistIcon;
        const int icon = m_view.style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, &m_view);
        option.iconSize = QSize(icon, icon);
        content.rwidth() += icon + 4;
        content.setHeight(std::max(content.height(), icon));
    }
    return m_view.style()->sizeFromContents(QStyle::CT_PushButton, &option, content, &m_view);
}

// Uses only the left, right and top of the rectangle, never its height, which is why sizeHint()
// can pass one that is 1 high to find out how tall the row must be.
EntityOnlineRowDelegate::Geometry EntityOnlineRowDelegate::geometry(
    const QRect &rect, const EntityOnlineRow &row, const QFont &font) const
{
    Geometry g;
    const int top = rect.top() + rowTop;
    // QRect::right() is the last pixel inside, hence the +1 terms. For a row 760 wide starting at
    // 0, right is 759 - 16 = 743 and factsLeft 534; the text starts at 56 + 12 = 68 and is 534 -
    // 16 - 68 = 450 wide.
    const int right = rect.right() - rightInset;
    const int factsLeft = right - factsWidth + 1;
    g.cover = QRect(rect.left(), top, onlineCoverSide, onlineCoverSide);
    const int textLeft = g.cover.right() + 1 + coverGap;
    // The minimum keeps the width positive in a very narrow view, where the text would otherwise
    // get a zero or negative width.
    const int textWidth = std::max(20, factsLeft - factsGap - textLeft);
    const QFont bold = headlineFont(font);
    // The title wraps, so its height depends on the width. The huge height only gives the wrapping
    // enough room.
    const int titleHeight = QFontMetrics(bold)
                                .boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, row.summary.value(0))
                                .height();
    // An empty title still takes one line, so the artist and facts below it keep their distance.
    g.title = QRect(textLeft, top, textWidth, std::max(titleHeight, QFontMetrics(bold).height()));
    g.artist = QRect(textLeft, g.title.bottom() + 1 + textSpacing, textWidth, QFontMetrics(font).height());
    g.facts = QRect(textLeft, g.artist.bottom() + 1 + textSpacing, textWidth, QFontMetrics(captionFont(font)).height());

    const int line = QFontMetrics(font).height();
    const int captionLine = QFontMetrics(captionFont(font)).height();
    int y = top;
    // Stacks the right column: each call places a right-aligned box at y and moves y below it. The
    // calls therefore have to run from top to bottom, and a row without a role simply moves the
    // marker and link up.
    auto place = [&](int width, int height) {
        const QRect placed(right - width + 1, y, width, height);
        y += height + factsSpacing;
        return placed;
    };
    g.year = place(factsWidth, line);
    if (!row.role.isEmpty())
        g.role = place(factsWidth, captionLine);
    if (row.hasButton()) {
        const QSize button = buttonSize(row, font);
        g.marker = place(std::min(button.width(), factsWidth), button.height());
    } else {
        g.marker = place(std::min(QFontMetrics(font).horizontalAdvance(row.marker) + 2, factsWidth), line);
    }
    if (row.link) {
        const QFont small = captionFont(font);
        g.link = place(std::min(QFontMetrics(small).horizontalAdvance(row.linkTitle) + 2, factsWidth), captionLine + 4);
    }
    const int bottom = std::max({ g.cover.bottom(), g.facts.bottom(), y - factsSpacing - 1 });
    // If the cover is lowest, bottom is 67 and the rule lies at 67 + 1 + 12 + 1 = 81.
    g.rule = bottom + 1 + ruleGap + ruleHeight / 2;
    return g;
}

QSize EntityOnlineRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const EntityOnlineListModel *model = listModel(index);
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = m_view.viewport()->width();
    // The kept heights hold for one width and one font, since both change how titles wrap; a
    // change of either discards them all.
    if (width != m_heightsWidth || option.font != m_heightsFont) {
        m_heights.clear();
        m_heightsWidth = width;
        m_heightsFont = option.font;
    }
    const EntityOnlineRow &row = model->row(index.row());
    // A mark may turn the button into a status line, of another height.
    const QString key = row.id + (row.hasButton() ? u'b' : u's');
    auto known = m_heights.constFind(key);
    if (known == m_heights.constEnd()) {
        const Geometry g = geometry(QRect(0, 0, width, 1), row, option.font);
        // Adds the part of the rule's band from its middle down: a rule at 81 gives 81 + 3 - 1 =
        // 83, so the row's last pixel is 82.
        known = m_heights.insert(key, g.rule + ruleHeight - ruleHeight / 2);
    }
    return { width, *known };
}

void EntityOnlineRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const EntityOnlineListModel *model = listModel(index);
    if (!model)
        return;
    const EntityOnlineRow &row = model->row(index.row());
    const Geometry g = geometry(option.rect, row, option.font);
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    QPalette palette = option.palette;
    if (!enabled)
        palette.setCurrentColorGroup(QPalette::Disabled);
    const QColor text = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);

    painter->save();
    m_covers.paint(*painter, g.cover, row.id, row.cover, { 24, 4, 0 }, palette);

    // Draws one line of text, cut with an ellipsis if too wide. The title does not go through it,
    // because it wraps instead.
    auto line = [&](const QRect &rect, const QString &value, const QFont &font, const QColor &color, int flags) {
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, flags, QFontMetrics(font).elidedText(value, Qt::ElideRight, rect.width()));
    };
    painter->setFont(headlineFont(option.font));
    painter->setPen(text);
    painter->drawText(g.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.summary.value(0));
    line(g.artist, row.summary.value(1), option.font, secondary, Qt::AlignLeft | Qt::AlignVCenter);
    line(g.facts, row.summary.value(2), captionFont(option.font), secondary, Qt::AlignLeft | Qt::AlignVCenter);

    line(g.year, row.year, option.font, text, Qt::AlignRight | Qt::AlignVCenter);
    if (!row.role.isEmpty())
        line(g.role, row.role, captionFont(option.font), secondary, Qt::AlignRight | Qt::AlignVCenter);
    if (row.hasButton()) {
        QStyleOptionButton button;
        button.initFrom(&m_view);
        button.rect = g.marker;
        button.text = row.marker;
        button.palette = palette;
        // Replaces the state that initFrom() took from the view. That state describes the whole
        // list, so its focus or hover would otherwise appear on the button of each row.
        button.state = QStyle::State_Raised;
        if (enabled && !row.busy)
            button.state |= QStyle::State_Enabled;
        // The keyboard's current row shows where Space acts.
        if (option.state.testFlag(QStyle::State_HasFocus))
            button.state |= QStyle::State_HasFocus;
        // Both part and index must match, so only the pressed row's button looks pushed in.
        if (m_pressed == Part::marker && m_pressedIndex == index)
            button.state |= QStyle::State_Sunken;
        if (!row.master) {
            button.icon = m_wantlistIcon;
            const int icon = m_view.style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, &m_view);
            button.iconSize = QSize(icon, icon);
        }
        // The style draws the label in the painter's font.
        painter->setFont(option.font);
        m_view.style()->drawControl(QStyle::CE_PushButton, &button, painter, &m_view);
    } else {
        // Owned reads green, as the name search shows it.
        line(g.marker, row.marker, option.font, row.mark == ReleaseMarks::Mark::owned ? ownedColor() : text,
            Qt::AlignRight | Qt::AlignVCenter);
    }
    if (row.link)
        line(g.link, row.linkTitle, captionFont(option.font), palette.color(QPalette::Link),
            Qt::AlignRight | Qt::AlignVCenter);

    QColor rule = palette.color(QPalette::Mid);
    painter->setPen(rule);
    painter->drawLine(option.rect.left(), g.rule, option.rect.right() - rightInset, g.rule);
    painter->restore();
}

// Returning true tells the view that the event is used up. The row and its rectangles are worked
// out again for each event, so the hit test follows the current layout.
bool EntityOnlineRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const EntityOnlineListModel *list = listModel(index);
    if (!list)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const EntityOnlineRow &row = list->row(index.row());
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Select)
            return false;
        // A busy row or one without a button ignores the key, but it is still consumed, so Space
        // does not go on to the view's own handling.
        if (row.hasButton() && !row.busy)
            Q_EMIT markerActivated(row.id);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Geometry g = geometry(option.rect, row, option.font);
        const QPoint at = mouse->position().toPoint();
        Part part = Part::none;
        // A busy button does not count as a target, just as paint() draws it disabled.
        if (row.hasButton() && !row.busy && g.marker.contains(at))
            part = Part::marker;
        else if (row.link && g.link.contains(at))
            part = Part::link;
        // Presses only record the part and repaint the row. A double click is handled like a
        // press, so the second click of a quick pair is not lost.
        if (event->type() != QEvent::MouseButtonRelease) {
            m_pressed = part;
            m_pressedIndex = index;
            m_view.viewport()->update(option.rect);
            return part != Part::none;
        }
        // Cleared before any signal goes out, so the button is already drawn raised if a receiver
        // repaints the list.
        m_pressed = Part::none;
        m_pressedIndex = QPersistentModelIndex();
        m_view.viewport()->update(option.rect);
        if (part == Part::none)
            return false;
        if (part == Part::marker)
            Q_EMIT markerActivated(row.id);
        else
            Q_EMIT linkActivated(*row.link);
        return true;
    }
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

bool EntityOnlineRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const EntityOnlineListModel *list = listModel(index);
    if (list && event->type() == QEvent::ToolTip) {
        const EntityOnlineRow &row = list->row(index.row());
        // Only the link's own rectangle shows the address; elsewhere on the row the base class
        // decides about the tooltip.
        if (row.link && geometry(option.rect, row, option.font).link.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), row.link->toString(), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace sleevebox
