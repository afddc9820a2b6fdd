/*
 * Supplies the copies of a box to an item view and draws each as a tile. The delegate reads the
 * record, title and mark through the model's roles. A click on the checkbox goes from
 * editorEvent() to setData(), which stores nothing and emits packedToggled(); the tile changes
 * once the owner passes the new marks to setContents(). Painting, size and click area are computed
 * from the same constants and caption font, so they have to change together.
 */
#include "app/boxes/box_contents_model.h"

#include "app/covers/cover_pixmaps.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

constexpr int coverHeight = 120;
constexpr int gap = 5;
constexpr int titleHeight = 36;

// A base of 10 pt gives 8.5 pt. The size hint, the painting and the click test all take their
// caption height from this font.
QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

} // namespace

void BoxContentsModel::setContents(const QList<RecordItem> &contents, const QSet<QUuid> &packed)
{
    // An edit elsewhere leaves the tiles as they are: no reset, no new layout of them all.
    const auto same = [&] {
        // The cheap comparisons come first. Records are then compared pair by pair, so the same
        // copies in another order still count as a change.
        if (contents.size() != m_contents.size() || packed != m_packed)
            return false;
        for (qsizetype i = 0; i < contents.size(); ++i) {
            // std::as_const picks the const operator[]; the other one would detach m_contents,
            // copying the list whenever it is still shared with the caller's.
            if (!contents[i].sharesDataWith(std::as_const(m_contents)[i]))
                return false;
        }
        return true;
    };
    if (same())
        return;
    // Views drop their selection and current item on a reset, one more reason to skip it when
    // nothing changed.
    beginResetModel();
    m_contents = contents;
    m_packed = packed;
    endResetModel();
}

int BoxContentsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, and an item reports none.
    return parent.isValid() ? 0 : int(m_contents.size());
}

QVariant BoxContentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_contents.size())
        return {};
    const RecordItem &record = m_contents.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString(QString::number(index.row() + 1) + u". "_s + record.title());
    case Qt::AccessibleTextRole:
        return QString(QString::number(index.row() + 1) + u". "_s + record.title() + u", "_s + record.artist());
    case Qt::CheckStateRole:
        return m_packed.contains(record.id()) ? Qt::Checked : Qt::Unchecked;
    case recordRole:
        return QVariant::fromValue(record);
    case positionRole:
        return index.row() + 1;
    default:
        return {};
    }
}

bool BoxContentsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= m_contents.size())
        return false;
    Q_EMIT packedToggled(m_contents.at(index.row()).id(), value.value<Qt::CheckState>() == Qt::Checked);
    // True means the request was passed on. m_packed is untouched and dataChanged is not emitted,
    // so the tile keeps its old mark for now.
    return true;
}

Qt::ItemFlags BoxContentsModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

BoxContentsDelegate::BoxContentsDelegate(CoverPixmaps &covers, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_covers(covers)
{ }

QSize BoxContentsDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics caption(captionFont(option.font));
    // With a caption height of 14 this is 120 + 5 + 36 + 5 + 14 + 5 + 14 + 4 = 203.
    return { tileWidth, coverHeight + gap + titleHeight + gap + caption.height() + gap + caption.height() + 4 };
}

QRect BoxContentsDelegate::checkRect(const QRect &rect, const QFontMetrics &caption)
{
    // With the tile's top at 0 and a caption height of 14, the strip starts at 185 and is 18 high,
    // ending at the 203 of sizeHint(). It spans the full width, so a click beside the label counts
    // as well.
    const int top = rect.top() + coverHeight + gap + titleHeight + gap + caption.height() + gap;
    return { rect.left(), top, rect.width(), caption.height() + 4 };
}

void BoxContentsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto record = index.data(BoxContentsModel::recordRole).value<RecordItem>();
    const QRect rect = option.rect;
    painter->save();
    m_covers.paint(*painter, QRect(rect.left(), rect.top(), rect.width(), coverHeight), record.id().toString(),
        CoverRequest::of(record), CoverFrameStyle { 30 }, option.palette);

    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect titleRect(rect.left(), rect.top() + coverHeight + gap, rect.width(), titleHeight);
    const QFontMetrics boldMetrics(bold);
    QString title = index.data(Qt::DisplayRole).toString();
    // Two lines at most: the second is elided.
    painter->setClipRect(titleRect);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
    // The artist line lies below the title's rectangle and would be cut away if the clip stayed
    // on.
    painter->setClipping(false);

    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a title from 125 to 160
    // puts the artist at 166, as checkRect() assumes.
    const QRect artistRect(rect.left(), titleRect.bottom() + 1 + gap, rect.width(), captionMetrics.height());
    painter->drawText(artistRect, Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(record.artist(), Qt::ElideRight, rect.width()));

    // Only a picture of a checkbox, not a widget, which is why editorEvent() has to test the
    // clicks itself.
    QStyleOptionButton box;
    box.rect = checkRect(rect, captionMetrics);
    box.text = tr("Packed");
    box.fontMetrics = captionMetrics;
    box.palette = option.palette;
    box.state = QStyle::State_Enabled
        | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                 : QStyle::State_Off);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_CheckBox, &box, painter, widget);
    painter->restore();
}

bool BoxContentsDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acting on the release alone gives one toggle for each click. The base class is not called,
    // since for a checkable item it would also toggle at the style's own check position.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton
        || !checkRect(option.rect, QFontMetrics(captionFont(option.font))).contains(mouse->position().toPoint()))
        return false;
    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // Asks for the opposite of the mark the model reports now.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace sleevebox
