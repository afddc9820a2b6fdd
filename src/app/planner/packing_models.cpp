/*
 * Supplies the rows and the drawing for two lists: the boxes of a plan and the copies inside one
 * box. Each list model keeps its own copy of its plan or box and of the packed ids, and answers
 * the view through roles. The delegates read only those roles and the style option, so new state
 * reaches the screen through the models' reset and dataChanged signals. In the contents grid,
 * letter tiles are mixed in with the copies, so a grid row is not the same as an index into the
 * box's records.
 */
#include "app/planner/packing_models.h"

#include "app/widgets/banded_paint.h"
#include "app/widgets/symbol_icons.h"

#include <QApplication>
#include <algorithm>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A box without records counts as fully packed, because all_of is true for an empty range.
bool everyCopyPacked(const PackingBox &box, const QSet<QUuid> &packed)
{
    return std::all_of(box.records.cbegin(), box.records.cend(),
        [&packed](const RecordItem &record) { return packed.contains(record.id()); });
}

QColor packedGreen()
{
    return QColor(0x2e, 0xa0, 0x43);
}

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// --- Box rows ----------------------------------------------------------------

PackingBoxListModel::PackingBoxListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Resets the whole model, since both the number of rows and their content can change. The packed
// marks and the selection are left as they were; setState replaces those. Without a plan the list
// has no rows.
void PackingBoxListModel::setPlan(const std::optional<BoxPlan> &plan)
{
    beginResetModel();
    m_plan = plan;
    endResetModel();
}

void PackingBoxListModel::setState(const QSet<QUuid> &packed, const std::optional<qint64> &selected)
{
    m_packed = packed;
    m_selected = selected;
    // Only the two roles derived from this state are announced, so the view keeps its rows and
    // scroll position. The check is needed because an empty list has no last row: index(-1) would
    // be invalid.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { fullyPackedRole, selectedRole });
}

// Searches by id because a box's id need not match its row. Gives -1 when there is no plan or no
// box has the id, so callers must check before building an index.
int PackingBoxListModel::rowOf(qint64 boxID) const
{
    if (!m_plan)
        return -1;
    const QList<PackingBox> &boxes = m_plan->boxes();
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (boxes.at(i).id == boxID)
            return int(i);
    }
    return -1;
}

int PackingBoxListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent gets zero because rows of a flat list have no children. The || binds tighter
    // than ?:, so the plan is read only when there is one.
    return parent.isValid() || !m_plan ? 0 : int(m_plan->boxes().size());
}

QVariant PackingBoxListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_plan || index.row() >= m_plan->boxes().size())
        return {};
    const PackingBox &box = m_plan->boxes().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return box.name;
    case Qt::AccessibleTextRole:
        // The outer QString turns the joined text into a real string, as + may give a
        // QStringBuilder, which QVariant can't hold as text.
        return QString(box.name + u", "_s + QString::number(box.records.size()) + u" copies, "_s + box.artistRange());
    case boxIDRole:
        return box.id;
    // With 42 records and a capacity of 50 the caption starts "42 / 50 · ", followed by the box's
    // formats.
    case captionRole:
        return QString(QString::number(box.records.size()) + u" / "_s + QString::number(m_plan->options().capacity)
            + u" \u00B7 "_s + box.formats());
    case artistRangeRole:
        return box.artistRange();
    case fullyPackedRole:
        return everyCopyPacked(box, m_packed);
    case selectedRole:
        // Compares an optional with a plain id: with nothing selected it is false for any box.
        return m_selected == box.id;
    default:
        return {};
    }
}

// --- Contents grid -----------------------------------------------------------

PackingGridModel::PackingGridModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Rebuilds the tiles from the box, putting a letter tile in front of each record whose index has a
// section letter. With three records and letters A at 0 and B at 2, the tiles are A, 0, 1, B, 2.
// Tiles hold indexes into m_box's records, so both must change together inside the reset.
void PackingGridModel::setBox(const std::optional<PackingBox> &box, CollectionSort sort)
{
    beginResetModel();
    m_box = box;
    m_tiles.clear();
    if (m_box) {
        const QMap<qsizetype, QString> letters = m_box->sectionLetters(sort);
        m_tiles.reserve(m_box->records.size() + letters.size());
        for (qsizetype i = 0; i < m_box->records.size(); ++i) {
            // Letters are keyed by record index, not by row. The -1 marks a tile that stands for
            // no record.
            if (const auto letter = letters.constFind(i); letter != letters.cend())
                m_tiles.append(Tile { *letter, -1 });
            m_tiles.append(Tile { QString(), i });
        }
    }
    endResetModel();
}

void PackingGridModel::setPacked(const QSet<QUuid> &packed)
{
    m_packed = packed;
    // The accessible description is announced too, because its text is derived from the same mark.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { packedRole, Qt::AccessibleDescriptionRole });
}

int PackingGridModel::rowOf(const QUuid &recordID) const
{
    for (qsizetype row = 0; row < m_tiles.size(); ++row) {
        const qsizetype record = m_tiles.at(row).record;
        // The test for a letter tile comes first, since -1 can't index the records. A tile with a
        // record index exists only while m_box holds a value, so m_box needs no check of its own.
        if (record >= 0 && m_box->records.at(record).id() == recordID)
            return int(row);
    }
    return -1;
}

int PackingGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant PackingGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tiles.size())
        return {};
    const Tile &tile = m_tiles.at(index.row());
    // Letter tiles answer just these two roles. They have no id, position or packed state, so
    // other roles give an invalid QVariant, which reads as false or an empty string.
    if (tile.record < 0) {
        switch (role) {
        case sectionRole:
            return tile.letter;
        case Qt::AccessibleTextRole:
            return QString(u"Section "_s + tile.letter);
        default:
            return {};
        }
    }
    const RecordItem &record = m_box->records.at(tile.record);
    const bool packed = m_packed.contains(record.id());
    // Counts copies from 1 and skips letter tiles. In the tiles A, 0, 1, B, 2 the last one is row
    // 4 but position 3.
    const qsizetype position = tile.record + 1;
    switch (role) {
    case recordIDRole:
        return record.id();
    case sectionRole:
        // An empty section is how the tile delegate tells a copy from a letter tile, so this must
        // stay empty.
        return QString();
    case positionRole:
        return position;
    case titleRole:
    case Qt::DisplayRole:
        return record.title().isEmpty() ? u"Untitled"_s : record.title();
    case artistRole:
        return record.artist().isEmpty() ? u"Unknown artist"_s : record.artist();
    case packedRole:
        return packed;
    case Qt::ToolTipRole:
        return QString(record.artist() + u" - "_s + record.title() + u'\n' + record.barcodeNormalized() + u'\n'
            + record.location() + u"\nCopy "_s + record.id().toString(QUuid::WithoutBraces).toUpper());
    case Qt::AccessibleTextRole:
        // The first eight hex digits of the id tell apart copies that share artist and title.
        return QString(u"Position "_s + QString::number(position) + u", "_s + record.artist() + u", "_s
            + record.title() + u", copy "_s + record.id().toString(QUuid::WithoutBraces).toUpper().left(8));
    case Qt::AccessibleDescriptionRole:
        return packed ? u"Packed"_s : u"Not packed"_s;
    default:
        return {};
    }
}

// --- Painting ----------------------------------------------------------------

QSize PackingBoxDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int line = option.fontMetrics.height();
    // Must match the layout in paint: 12 of padding, two name lines, a gap of 9, one caption line,
    // a gap of 9, 30 for the artist range and 12 of padding. A line height of 16 gives 120.
    return { 200, 12 + line * 2 + 9 + line + 9 + 30 + 12 };
}

void PackingBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses the same painter for other items, so pens, fonts and brushes set here are
    // undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(option.rect).adjusted(1, 1, -1, -1);
    const bool selected = index.data(PackingBoxListModel::selectedRole).toBool();
    const QColor accent = option.palette.color(QPalette::Highlight);
    QColor fill = option.palette.color(QPalette::Base);
    QColor border = option.palette.color(QPalette::Text);
    border.setAlphaF(0.12);
    qreal width = 1;
    if (selected) {
        fill = accent;
        fill.setAlphaF(0.12);
        border = accent;
        width = 2;
    }
    // One pixel wider than the row on each side, leaving room for antialiased edges.
    const QRect outline = option.rect.adjusted(-1, -1, 1, 1);
    paintInBands(painter, outline, [&] { painter->fillPath(rounded(frame, 6), fill); });
    painter->setPen(QPen(border, width));
    // A pen is centred on its path, so the path moves in by half the pen's width. Both the 1 pixel
    // and the 2 pixel border then stay inside the frame.
    paintInBands(painter, outline,
        [&] { painter->drawPath(rounded(frame.adjusted(width / 2, width / 2, -width / 2, -width / 2), 6)); });

    const QRect inner = option.rect.adjusted(12, 12, -12, -12);
    QFont headline = option.font;
    headline.setBold(true);
    painter->setFont(headline);
    painter->setPen(option.palette.color(QPalette::Text));
    const bool packed = index.data(PackingBoxListModel::fullyPackedRole).toBool();
    // Keeps the name clear of the 18 pixel check circle, with a small gap between them.
    const int checkWidth = packed ? 22 : 0;
    const int line = option.fontMetrics.height();
    // Two lines are reserved even for a short name, so the caption and artist range sit at the
    // same height in each row.
    QRect nameRect(inner.left(), inner.top(), inner.width() - checkWidth, line * 2);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data().toString());
    if (packed) {
        const QRect check(inner.right() - 18, inner.top(), 18, 18);
        painter->setBrush(packedGreen());
        painter->setPen(Qt::NoPen);
        painter->drawEllipse(check);
        painter->setPen(QPen(Qt::white, 2));
        painter->drawPolyline(QPolygonF({ QPointF(check.left() + 4.5, check.center().y() + 0.5),
            QPointF(check.left() + 8, check.bottom() - 4.5), QPointF(check.right() - 4, check.top() + 5) }));
    }
    QColor secondary = option.palette.color(QPalette::Text);
    secondary.setAlphaF(0.6);
    painter->setFont(option.font);
    painter->setPen(secondary);
    const int captionTop = nameRect.bottom() + 9;
    painter->drawText(QRect(inner.left(), captionTop, inner.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
        index.data(PackingBoxListModel::captionRole).toString());
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    painter->setFont(caption);
    painter->drawText(QRect(inner.left(), captionTop + line + 9, inner.width(), 30),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(PackingBoxListModel::artistRangeRole).toString());
    painter->restore();
}

QSize PackingTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return tileSize();
}

void PackingTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect.adjusted(4, 4, -4, -4);
    // The side comes from the cell's width alone, and the cell's remaining height holds the text.
    // A tile 200 wide gives a cell of 192 and a square of 176.
    const QRect square(cell.left() + 8, cell.top() + 8, cell.width() - 16, cell.width() - 16);
    QColor text = option.palette.color(QPalette::Text);
    const QString letter = index.data(PackingGridModel::sectionRole).toString();
    if (!letter.isEmpty()) {
        const QRect outline = square.adjusted(-1, -1, 1, 1);
        paintInBands(
            painter, outline, [&] { painter->fillPath(rounded(square, 6), option.palette.color(QPalette::Base)); });
        QColor border = text;
        border.setAlphaF(0.2);
        painter->setPen(QPen(border, 1));
        paintInBands(
            painter, outline, [&] { painter->drawPath(rounded(QRectF(square).adjusted(0.5, 0.5, -0.5, -0.5), 6)); });
        QFont big = option.font;
        big.setPixelSize(72);
        big.setWeight(QFont::DemiBold);
        painter->setFont(big);
        painter->setPen(text);
        painter->drawText(square, Qt::AlignCenter, letter);
        // This early exit needs its own restore to balance the save above.
        painter->restore();
        return;
    }

    const bool packed = index.data(PackingGridModel::packedRole).toBool();
    const QRect outline = cell.adjusted(-1, -1, 1, 1);
    paintInBands(painter, outline, [&] { painter->fillPath(rounded(cell, 6), option.palette.color(QPalette::Base)); });
    QColor border = text;
    border.setAlphaF(0.12);
    // Packing changes the border's colour but not its width, so the tile's content doesn't shift
    // when a copy is marked.
    painter->setPen(QPen(packed ? packedGreen() : border, 1));
    paintInBands(painter, outline, [&] { painter->drawPath(rounded(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 6)); });

    // The cover's place: the format symbol until covers are drawn here.
    QColor well = text;
    well.setAlphaF(0.06);
    paintInBands(painter, square, [&] { painter->fillRect(square, well); });
    symbolIcon(u"opticaldisc").paint(painter, square.adjusted(40, 40, -40, -40));

    QFont badgeFont = option.font;
    badgeFont.setBold(true);
    painter->setFont(badgeFont);
    const QString position = QLocale().toString(index.data(PackingGridModel::positionRole).toLongLong());
    const QFontMetrics badgeMetrics(badgeFont);
    // The badge grows with the number: the text gets 6 pixels at each side and 4 above and below.
    // It is measured with the bold font it is drawn in.
    const QRect badge(square.left() + 5, square.top() + 5, badgeMetrics.horizontalAdvance(position) + 12,
        badgeMetrics.height() + 8);
    painter->fillPath(rounded(badge, 4), option.palette.color(QPalette::Window));
    painter->setPen(text);
    painter->drawText(badge, Qt::AlignCenter, position);

    // A 30 pixel disc in the square's lower right corner. The dot inside it is 22 pixels, leaving
    // a 4 pixel rim of window colour around either state.
    const QRect mark(square.right() - 5 - 30, square.bottom() - 5 - 30, 30, 30);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(QPalette::Window));
    painter->drawEllipse(mark);
    const QRect dot = mark.adjusted(4, 4, -4, -4);
    if (packed) {
        painter->setBrush(packedGreen());
        painter->drawEllipse(dot);
        painter->setPen(QPen(Qt::white, 2.2));
        painter->drawPolyline(QPolygonF({ QPointF(dot.left() + 5.5, dot.center().y() + 0.5),
            QPointF(dot.left() + 9.5, dot.bottom() - 6), QPointF(dot.right() - 5, dot.top() + 6) }));
    } else {
        // The brush still holds the disc's window colour from above; clearing it leaves just an
        // open ring for a copy not yet packed.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(text, 1.5));
        painter->drawEllipse(dot);
    }

    const int textTop = square.bottom() + 6;
    QFont title = option.font;
    title.setWeight(QFont::DemiBold);
    painter->setFont(title);
    painter->setPen(text);
    painter->drawText(QRect(square.left(), textTop, square.width(), 34), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        index.data(PackingGridModel::titleRole).toString());
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    painter->setFont(caption);
    QColor secondary = text;
    secondary.setAlphaF(0.6);
    painter->setPen(secondary);
    // The title has 34 pixels and the artist starts 36 below the title's top, so both keep their
    // places whether the title wraps or not. The artist's area ends 66 below textTop, which
    // tileSize must leave room for.
    painter->drawText(QRect(square.left(), textTop + 36, square.width(), 30),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(PackingGridModel::artistRole).toString());
    painter->restore();
}

} // namespace sleevebox
