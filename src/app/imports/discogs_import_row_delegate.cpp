/*
 * Lays out and paints the rows of the import list and turns input on them into signals. Painting,
 * row height, hit tests, the link's tooltip and the place of the picker editor go through
 * geometry(), so they agree as long as they get the same row, font and width. A click or key press
 * changes no data here: toggled() carries the entry's id and the wanted state, and the receiver
 * has to act on it. Picker editors come from the callbacks given to setPickers(); a closed one is
 * hidden and kept, up to a limit, for a later row.
 */
#include "app/imports/discogs_import_row_delegate.h"

#include "app/covers/cover_pixmaps.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr int padding = 4; // above and below a row
constexpr int edge = 6; // left and right of a row
constexpr int spacing = 12; // between the row's parts
constexpr int lineSpacing = 3; // between the lines of the text column
constexpr int coverSide = 48;
constexpr int linkSide = 16;
constexpr int failureLines = 3;

// The failure text's height at `width`, at most three lines.
int failureHeight(const QString &failure, const QFont &caption, int width)
{
    const QFontMetrics metrics(caption);
    // The rectangle is 10000 high so that only the width shapes the wrapping, and a width below 20
    // is measured as 20. With a line spacing of 15, text that wraps to a height of 75 is cut to
    // 45.
    const int wrapped = metrics.boundingRect(QRect(0, 0, std::max(width, 20), 10000), Qt::TextWordWrap, failure).height();
    return std::min(wrapped, metrics.lineSpacing() * failureLines);
}

// Heights of the text column's parts from top to bottom; 0 means the part is absent. paint() walks
// down the column on its own, so its order and fonts must stay the same as here.
struct TextLines {
    int title = 0;
    int artist = 0;
    int summary = 0;
    int failure = 0;
    int country = 0;
    int barcode = 0;
    int pickers = 0;

    int total() const
    {
        int height = 0;
        int count = 0;
        for (int line : { title, artist, summary, failure, country, barcode, pickers }) {
            if (line > 0) {
                height += line;
                ++count;
            }
        }
        // Gaps lie only between parts that are present: 20, 16 and 13 with the rest 0 give 49 + 2
        // * 3 = 55.
        return height + lineSpacing * std::max(0, count - 1);
    }
};

TextLines textLines(const DiscogsImportRowView &row, const QFont &font, int width)
{
    const QFont caption = captionFont(font);
    const int captionHeight = QFontMetrics(caption).height();
    TextLines lines;
    lines.title = QFontMetrics(headlineFont(font)).height();
    lines.artist = QFontMetrics(font).height();
    lines.summary = captionHeight;
    if (!row.failure.isEmpty())
        lines.failure = failureHeight(row.failure, caption, width);
    if (!row.country.isEmpty())
        lines.country = captionHeight;
    if (!row.barcode.isEmpty())
        lines.barcode = captionHeight;
    const int pickers = (row.barcodePicker ? 1 : 0) + (row.linkPicker ? 1 : 0);
    // Two pickers are stacked with a gap between them, 2 * 28 + 3 = 59; a single one takes 28.
    if (pickers > 0)
        lines.pickers = pickers * DiscogsImportRowDelegate::pickerHeight + (pickers - 1) * lineSpacing;
    return lines;
}

QColor warningColor()
{
    return QColor(0xd9, 0x73, 0x00);
}

} // namespace

// The view and the cover cache are held by reference, so both must outlive the delegate's use.
DiscogsImportRowDelegate::DiscogsImportRowDelegate(QAbstractItemView &view, CoverPixmaps &covers, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_view(view)
    , m_covers(covers)
    , m_linkIcon(symbolIcon(u"arrow.up.right.square"))
{ }

// Until this is called both callbacks are empty and createEditor() opens nothing.
void DiscogsImportRowDelegate::setPickers(PickerFactory make, PickerUpdate update)
{
    m_makePickers = std::move(make);
    m_updatePickers = std::move(update);
}

// Null for an invalid index and for any other model, a proxy included, so each caller tests the
// result before it asks for a row.
const DiscogsImportListModel *DiscogsImportRowDelegate::listModel(const QModelIndex &index) const
{
    return qobject_cast<const DiscogsImportListModel *>(index.model());
}

// Works inwards from both sides: link and status take their room from the right, check box and
// cover from the left, and the text gets what remains. An absent link or status takes no room. In
// a row 600 wide at x 0, `right` starts at 599 - 6 = 593, the link covers 578 to 593, and the next
// part ends at 566. QRect::right() is the last pixel inside, hence the + 1 terms.
DiscogsImportRowDelegate::Geometry DiscogsImportRowDelegate::geometry(
    const QRect &rect, const DiscogsImportRowView &row, const QFont &font) const
{
    Geometry g;
    const QStyle *style = m_view.style();
    const int checkSide = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &m_view);
    int right = rect.right() - edge;
    if (row.source) {
        g.link = QRect(right - linkSide + 1, rect.center().y() - linkSide / 2, linkSide, linkSide);
        right = g.link.left() - spacing;
    }
    if (!row.status.isEmpty()) {
        const int width = QFontMetrics(font).horizontalAdvance(row.status) + 2;
        g.status = QRect(right - width + 1, rect.top(), width, rect.height());
        right = g.status.left() - spacing;
    }
    g.check = QRect(rect.left() + edge, rect.center().y() - checkSide / 2, checkSide, checkSide);
    g.cover = QRect(g.check.right() + 1 + spacing, rect.center().y() - coverSide / 2, coverSide, coverSide);
    const int textLeft = g.cover.right() + 1 + spacing;
    // Never below 40, so wrapping and eliding still get a usable positive width in a very narrow
    // list.
    const int width = std::max(40, right - textLeft + 1);
    const TextLines lines = textLines(row, font, width);
    const int textHeight = lines.total();
    g.text = QRect(textLeft, rect.center().y() - textHeight / 2, width, textHeight);
    // The pickers are the last part of the column, so they are placed up from its bottom edge.
    if (lines.pickers > 0)
        g.pickers = QRect(textLeft, g.text.bottom() + 1 - lines.pickers, width, lines.pickers);
    return g;
}

// The text's height depends on the width but not on the rectangle's height, so coverSide serves as
// a neutral value there. Text 55 high gives 55 + 8 = 63; text 40 high gives way to the cover, 48 +
// 8 = 56.
int DiscogsImportRowDelegate::rowHeight(const DiscogsImportRowView &row, const QFont &font, int width) const
{
    const Geometry g = geometry(QRect(0, 0, width, coverSide), row, font);
    return std::max(coverSide, g.text.height()) + 2 * padding;
}

QSize DiscogsImportRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DiscogsImportListModel *model = listModel(index);
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    // option.rect need not be the row's rectangle when a size is asked for, so the width comes
    // from the viewport. A failure text wraps differently at another width, which makes the hint
    // valid for the current width only.
    const int width = m_view.viewport()->width();
    return { width, rowHeight(model->rowView(index.row()), option.font, width) };
}

void DiscogsImportRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DiscogsImportListModel *model = listModel(index);
    if (!model)
        return;
    const DiscogsImportRowView row = model->rowView(index.row());
    const Geometry g = geometry(option.rect, row, option.font);
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    QPalette palette = option.palette;
    if (!enabled)
        palette.setCurrentColorGroup(QPalette::Disabled);

    painter->save();
    QStyleOptionViewItem check = option;
    check.rect = g.check;
    // Cleared first so that the row's selection, hover and focus do not carry over to the box. It
    // looks enabled only when the list is enabled and the row is selectable.
    check.state = QStyle::State_None;
    if (enabled && row.selectable)
        check.state |= QStyle::State_Enabled;
    check.state |= row.checked ? QStyle::State_On : QStyle::State_Off;
    m_view.style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, &m_view);

    CoverFrameStyle frame;
    frame.placeholderSize = 20;
    frame.backdropOpacity = 0.15;
    m_covers.paint(*painter, g.cover, row.id.toString(QUuid::WithoutBraces), row.cover, frame, palette);

    const QFont caption = captionFont(option.font);
    const QColor text = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    int y = g.text.top();
    // Each call moves `y` down by the line's height plus the gap, the same steps that total()
    // added up. Text too long for the column is elided, so these lines never wrap.
    auto line = [&](const QString &value, const QFont &font, const QColor &color) {
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(g.text.left(), y, g.text.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(value, Qt::ElideRight, g.text.width()));
        y += metrics.height() + lineSpacing;
    };
    line(row.title, headlineFont(option.font), text);
    line(row.artist, option.font, secondary);
    line(row.summary, caption, text);
    if (!row.failure.isEmpty()) {
        // Measured at the column's final width, the one textLines() used, so the reserved and the
        // drawn height match. drawText() clips at this rectangle, which keeps a longer message off
        // the lines below.
        const int height = failureHeight(row.failure, caption, g.text.width());
        painter->setFont(caption);
        painter->setPen(QColor(Qt::red));
        painter->drawText(QRect(g.text.left(), y, g.text.width(), height), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            row.failure);
        y += height + lineSpacing;
    }
    if (!row.country.isEmpty())
        line(row.country, caption, text);
    if (!row.barcode.isEmpty())
        line(row.barcode, caption, text);

    if (!row.status.isEmpty()) {
        painter->setFont(option.font);
        painter->setPen(row.statusWarning ? warningColor() : secondary);
        painter->drawText(g.status, Qt::AlignRight | Qt::AlignVCenter, row.status);
    }
    if (row.source)
        m_linkIcon.paint(painter, g.link, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);

    QColor rule = palette.color(QPalette::Mid);
    rule.setAlphaF(0.35);
    painter->setPen(rule);
    // The rule starts at the text column, not under the check box and cover, and sits on the row's
    // last pixel line.
    painter->drawLine(option.rect.bottomLeft() + QPoint(g.text.left() - option.rect.left(), 0), option.rect.bottomRight());
    painter->restore();
}

// True means the event is used up. Presses on the check box or link are swallowed without effect,
// and so is a release on the box of a row that is not selectable; the rest returns false and stays
// with the caller.
bool DiscogsImportRowDelegate::mouseEvent(
    QMouseEvent *event, const QModelIndex &index, const QRect &rect, const QFont &font)
{
    const DiscogsImportListModel *list = listModel(index);
    if (!list || event->button() != Qt::LeftButton)
        return false;
    const DiscogsImportRowView row = list->rowView(index.row());
    const Geometry g = geometry(rect, row, font);
    const QPoint at = event->position().toPoint();
    // The areas that react are larger than what is drawn: 4 pixels on each side of the box and 2
    // around the link, so the 16 pixel link reacts over 20.
    const bool onCheck = g.check.adjusted(-4, -4, 4, 4).contains(at);
    const bool onLink = row.source && g.link.adjusted(-2, -2, 2, 2).contains(at);
    if (!onCheck && !onLink)
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        if (onCheck && row.selectable)
            Q_EMIT toggled(row.id, !row.checked);
        else if (onLink)
            Q_EMIT linkActivated(*row.source);
    }
    return true;
}

// Handles the keyboard only; other events go to the base class. Space is reported as handled even
// on a row that cannot be selected, while other keys return false.
bool DiscogsImportRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const DiscogsImportListModel *list = listModel(index);
    if (!list || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Select)
        return false;
    const DiscogsImportRowView row = list->rowView(index.row());
    if (row.selectable)
        Q_EMIT toggled(row.id, !row.checked);
    return true;
}

bool DiscogsImportRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const DiscogsImportListModel *list = listModel(index);
    if (list && event->type() == QEvent::ToolTip) {
        const DiscogsImportRowView row = list->rowView(index.row());
        // Uses the link's exact rectangle, without the margin that mouseEvent() adds.
        if (row.source && geometry(option.rect, row, option.font).link.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), tr("View on Discogs"), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Returning null means the row gets no editor. A reused widget may still show its former row until
// setEditorData() brings it up to date.
QWidget *DiscogsImportRowDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const DiscogsImportListModel *list = listModel(index);
    if (!list || !m_makePickers || !list->rowView(index.row()).hasPickers())
        return nullptr;
    while (!m_spare.isEmpty()) {
        QPointer<QWidget> spare = m_spare.takeLast();
        // The QPointer is null if the widget was deleted meanwhile, and a widget under another
        // parent would not appear in this viewport.
        if (spare && spare->parentWidget() == parent)
            return spare;
    }
    return m_makePickers(parent);
}

// Replaces the base class's deletion: up to 32 editors are hidden and kept. Beyond that
// deleteLater() is used, because the editor may still be handling the event that closed it.
void DiscogsImportRowDelegate::destroyEditor(QWidget *editor, const QModelIndex &) const
{
    constexpr qsizetype keep = 32;
    if (m_spare.size() < keep) {
        editor->hide();
        m_spare.append(editor);
    } else {
        editor->deleteLater();
    }
}

void DiscogsImportRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (m_updatePickers)
        m_updatePickers(editor, index.row());
}

// The base class would copy the editor's user property into the model; the empty body prevents
// that.
void DiscogsImportRowDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // The pickers write their choice to the review themselves.
}

void DiscogsImportRowDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DiscogsImportListModel *list = listModel(index);
    if (!list)
        return;
    // Only the pickers' part of the row is covered, so the painted parts stay visible around the
    // editor.
    editor->setGeometry(geometry(option.rect, list->rowView(index.row()), option.font).pickers);
}

} // namespace sleevebox
