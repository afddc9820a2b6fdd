/*
 * Paints copies as cover tiles in a scrolling grid, split into groups with optional headers, and
 * turns mouse and keyboard input into selection, dragging and request signals. setGroups stores
 * the data and relayout derives the column count, tile size and one m_placed entry per group, all
 * in content coordinates. Painting, hit testing and scrolling read those results and shift them by
 * the scroll bar value, so a layout must follow a change of groups before they run. The selection
 * lives in the model's browse state, not here: input handlers change it there and repaint the
 * viewport, and paintTile reads it back.
 */
#include "app/browser/shelf_grid.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/record_drag_drop.h"
#include "app/browser/record_table_view.h"
#include "app/covers/cover_pixmaps.h"
#include "app/widgets/cover_view.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "core/library/record_loan.h"
#include "core/lookup/edition_display_title.h"
#include "core/lookup/release_country_preference.h"
#include "core/query/collection_search_match.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr int margin = 22;
constexpr int columnSpacing = 18;
constexpr int rowSpacing = 22;
constexpr int minimumTile = 150;
constexpr int maximumTile = 190;
constexpr int inner = 8;
constexpr int gap = 9;

} // namespace

ShelfGrid::ShelfGrid(AppModel &model, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_covers(new CoverPixmaps(model.coverCache(), 400, this))
{
    // A cover can finish loading after its tile was painted; the repaint then draws it. The
    // viewport is the receiver because tiles are painted there, not on the scroll area itself.
    connect(m_covers, &CoverPixmaps::loaded, viewport(), qOverload<>(&QWidget::update));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // An always visible bar keeps the viewport width independent of the content height. If it came
    // and went, setting the range in relayout could change the width the columns were just
    // computed from.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBarPaintCache::install(verticalScrollBar());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setBackgroundRole(QPalette::AlternateBase);
    // The background role only shows when the viewport fills itself, and paintEvent relies on that
    // fill: it draws no background of its own between the tiles.
    viewport()->setAutoFillBackground(true);
}

// Replaces the whole content. The layout has to be redone at once because m_placed is indexed in
// parallel with m_groups, and because showMatches changes the tile height. The scroll value is
// kept as far as the new range allows.
void ShelfGrid::setGroups(const QList<Group> &groups, bool showMatches)
{
    m_groups = groups;
    m_showMatches = showMatches;
    relayout();
    viewport()->update();
}

// Computes the column count, tile size, group positions and scroll range from the viewport width,
// the fonts and the groups. It must run again when one of these changes; it does not repaint by
// itself.
void ShelfGrid::relayout()
{
    // Remembered so that paintEvent can tell when the layout was made for another width.
    m_layoutWidth = viewport()->width();
    const QFontMetrics headline(headlineFont(font()));
    const QFontMetrics body(font());
    const QFontMetrics caption(captionFont(font()));
    const int available = std::max(minimumTile, viewport()->width() - 2 * margin);
    // The last column needs no spacing after it, so one spacing is added before dividing. A
    // viewport 800 wide leaves 756 available, and (756 + 18) / 168 gives 4 columns.
    m_columns = std::max(1, (available + columnSpacing) / (minimumTile + columnSpacing));
    // The spacing between columns is taken off before the rest is shared out: (756 - 54) / 4 =
    // 175. Tiles stop growing at maximumTile, so a wide single column leaves free room on the
    // right.
    m_tileWidth = std::min(maximumTile, (available - (m_columns - 1) * columnSpacing) / m_columns);
    const int cover = m_tileWidth - 2 * inner;
    // Three title lines are always reserved (and two match lines while
    // searching), so rows of tiles line up.
    m_tileHeight = inner + cover + gap + 3 * headline.lineSpacing() + 3 + body.height() + 3 + caption.height()
        + (m_showMatches ? gap + 2 * caption.lineSpacing() : 0) + inner;

    m_placed.clear();
    int y = 0;
    // The first group alone decides the style for the whole layout, so letter sections and plain
    // groups are not expected to be mixed.
    const bool letters = !m_groups.isEmpty() && m_groups.first().letterSection;
    // A single group without a title is a plain grid and gets no header space.
    const bool flat = m_groups.size() == 1 && m_groups.first().title.isEmpty();
    // Letter headers start flush with the top edge, where they are also pinned; other layouts
    // start below the margin.
    y = letters ? 0 : margin;
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const Group &group = m_groups[i];
        Placed placed;
        if (!flat) {
            if (i > 0)
                y += letters ? 18 : 28;
            placed.headerY = y;
            placed.headerHeight = letters ? inner + headline.height() + inner : headline.height();
            y += placed.headerHeight + (letters ? 0 : 12);
        }
        placed.gridY = y;
        // Rounds up so that a part-filled row counts: 9 records in 4 columns give (9 + 3) / 4 = 3
        // rows. An empty group gets 0 rows.
        placed.rows = int((group.records.size() + m_columns - 1) / m_columns);
        // Row spacing lies between rows only, so 3 rows have 2 gaps. The lower bound keeps an
        // empty group from pulling the next one up by a gap.
        y += placed.rows * m_tileHeight + std::max(0, placed.rows - 1) * rowSpacing;
        if (letters)
            y += 12;
        m_placed.append(placed);
    }
    m_contentHeight = y + margin;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content shorter than the viewport gives the range 0 to 0. Shrinking the range also pulls the
    // current scroll value back into it.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

// Returns content coordinates; callers that draw subtract the scroll value. The group must already
// have its m_placed entry. With 4 columns, index 6 is row 1, column 2.
QRect ShelfGrid::tileRectAt(qsizetype group, qsizetype index) const
{
    const int row = int(index / m_columns);
    const int column = int(index % m_columns);
    return QRect(margin + column * (m_tileWidth + columnSpacing),
        m_placed[group].gridY + row * (m_tileHeight + rowSpacing), m_tileWidth, m_tileHeight);
}

// A linear search through the groups, also in content coordinates. A copy listed in several groups
// is found at its first place, and one not shown gives a null rectangle, which callers test for.
QRect ShelfGrid::tileRect(const QUuid &recordID) const
{
    for (qsizetype group = 0; group < m_groups.size(); ++group) {
        const QList<RecordItem> &records = m_groups[group].records;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records[i].id() == recordID)
                return tileRectAt(group, i);
        }
    }
    return {};
}

std::optional<int> ShelfGrid::revealOffset(const QUuid &recordID) const
{
    const QRect rect = tileRect(recordID);
    if (rect.isNull())
        return std::nullopt;
    // Centres the tile: a tile centre at 1000 in a viewport 600 high gives 700. Only the lower end
    // is limited here; the scroll bar's own range limits the upper end when the value is set.
    return std::max(0, rect.center().y() - viewport()->height() / 2);
}

// A letter section is identified by the id of its first record, so an empty section cannot be
// reached and an unknown id leaves the view where it is.
void ShelfGrid::scrollToSection(const QUuid &sectionID)
{
    for (qsizetype group = 0; group < m_groups.size(); ++group) {
        if (m_groups[group].letterSection && !m_groups[group].records.isEmpty()
            && m_groups[group].records.first().id() == sectionID) {
            verticalScrollBar()->setValue(m_placed[group].headerY);
            return;
        }
    }
}

// Finds the group by height, then works out row and column by division instead of testing each
// tile. Headers, margins, the gaps between tiles and the empty end of a last row all give no
// record.
std::optional<QUuid> ShelfGrid::recordAt(const QPoint &viewportPoint) const
{
    const QPoint point = viewportPoint + QPoint(0, verticalScrollBar()->value());
    for (qsizetype group = 0; group < m_groups.size(); ++group) {
        const Placed &placed = m_placed[group];
        // This includes the spacing after the last row, so the range is a whole number of row
        // steps. It still ends before the next header, which starts at least 28 pixels below the
        // last row.
        const int bottom = placed.gridY + placed.rows * (m_tileHeight + rowSpacing);
        if (point.y() < placed.gridY || point.y() >= bottom)
            continue;
        const int row = (point.y() - placed.gridY) / (m_tileHeight + rowSpacing);
        const int column = (point.x() - margin) / (m_tileWidth + columnSpacing);
        // Integer division rounds towards zero, so a point just inside the left margin would
        // otherwise count as column 0. Past the last column, the index would run on into the next
        // row.
        if (point.x() < margin || column >= m_columns)
            return std::nullopt;
        const qsizetype index = qsizetype(row) * m_columns + column;
        // The division assigns the spacing to the tile before it, so the exact rectangle has the
        // last word.
        if (index >= m_groups[group].records.size() || !tileRectAt(group, index).contains(point))
            return std::nullopt;
        return m_groups[group].records[index].id();
    }
    return std::nullopt;
}

void ShelfGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ShelfGrid::paintEvent(QPaintEvent *)
{
    // A page shown after a resize it missed lays out again before drawing.
    if (viewport()->width() != m_layoutWidth)
        relayout();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    // Read only after a possible relayout, which may have moved the scroll value into a new range.
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const bool letters = !m_groups.isEmpty() && m_groups.first().letterSection;
    // Groups are visited from top to bottom, so the last one whose header is at or above the top
    // edge remains. Its header is drawn after the loop in order to cover the tiles scrolling
    // beneath it.
    std::optional<qsizetype> pinned;
    for (qsizetype group = 0; group < m_groups.size(); ++group) {
        const Placed &placed = m_placed[group];
        const int end = placed.gridY + placed.rows * (m_tileHeight + rowSpacing);
        if (end < top || placed.headerY > bottom)
            continue;
        if (letters && placed.headerY <= top)
            pinned = group;
        if (!m_groups[group].title.isEmpty()) {
            paintHeader(
                painter, m_groups[group], QRect(0, placed.headerY - top, viewport()->width(), placed.headerHeight));
        }
        // Only rows touching the viewport are drawn. With a row step of 322 and the group starting
        // 700 above the top edge, drawing starts at row 2. The limits keep both ends within the
        // group's rows when it starts or ends inside the view.
        const int firstRow = std::max(0, (top - placed.gridY) / (m_tileHeight + rowSpacing));
        const int lastRow = std::min(placed.rows - 1, (bottom - placed.gridY) / (m_tileHeight + rowSpacing));
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < m_columns; ++column) {
                const qsizetype index = qsizetype(row) * m_columns + column;
                if (index >= m_groups[group].records.size())
                    break;
                paintTile(painter, m_groups[group].records[index], tileRectAt(group, index).translated(0, -top));
            }
        }
    }
    // The header of the section under the top edge stays pinned there.
    if (pinned)
        paintHeader(painter, m_groups[*pinned], QRect(0, 0, viewport()->width(), m_placed[*pinned].headerHeight));
}

void ShelfGrid::paintHeader(QPainter &painter, const Group &group, const QRect &rect) const
{
    // A letter header can be drawn over tiles when pinned, so it needs an opaque background.
    if (group.letterSection)
        painter.fillRect(rect, palette().window());
    const QFont headline = headlineFont(font());
    painter.setFont(headline);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect text = rect.adjusted(margin, 0, -margin, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, group.title);
    // The count is drawn in another font, so its start is measured with the title's font, plus 8
    // pixels of distance.
    const int advance = QFontMetrics(headline).horizontalAdvance(group.title) + 8;
    painter.setFont(captionFont(font()));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QString count = group.letterSection
        ? QString::number(group.count) + u' ' + (group.count == 1 ? u"copy"_s : u"copies"_s)
        : QString::number(group.count);
    painter.drawText(text.adjusted(advance, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, count);
}

// Draws one tile in viewport coordinates. The heights used from top to bottom must add up to the
// m_tileHeight that relayout computed with the same fonts; a line added here needs its room
// reserved there too.
void ShelfGrid::paintTile(QPainter &painter, const RecordItem &record, const QRect &rect) const
{
    const bool selected = m_model.browse().selectedRecordIDs().contains(record.id());
    const QColor accent = palette().color(QPalette::Highlight);
    QPainterPath card;
    // The half-pixel inset keeps the thin outline on pixel centres and inside the tile.
    card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    QColor fill = accent;
    fill.setAlphaF(0.14f);
    painter.fillPath(card, selected ? QBrush(fill) : palette().base());
    painter.setPen(selected ? QPen(accent, 2) : QPen(palette().color(QPalette::Mid), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);

    const int side = rect.width() - 2 * inner;
    const QRect coverRect(rect.left() + inner, rect.top() + inner, side, side);
    m_covers->paint(painter, coverRect, record.id().toString(QUuid::WithoutBraces),
        CoverRequest::of(record, m_model.servicesEnabled()), { std::min(58, side / 2), 6, 0.35 }, palette());
    if (const auto loan = m_model.activeLoan(record.id())) {
        const QRect badge(coverRect.right() - 6 - 28, coverRect.top() + 6, 28, 28);
        painter.setBrush(palette().window());
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(badge);
        symbolIcon(u"arrow.up.forward.circle").paint(&painter, badge.adjusted(4, 4, -4, -4));
    }

    const QFont headline = headlineFont(font());
    const QFont caption = captionFont(font());
    const QFontMetrics headlineMetrics(headline);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1.
    int y = coverRect.bottom() + 1 + gap;
    const int width = rect.width() - 2 * inner;
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(headline);
    const QRect titleRect(rect.left() + inner, y, width, 3 * headlineMetrics.lineSpacing());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, editionDisplayTitle(record));
    // Moves on by the full three lines even for a one-line title, so the artist lines of a row
    // stay level.
    y += titleRect.height() + 3;

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    painter.setFont(font());
    painter.setPen(secondary);
    QString artist = ArtistNamePreference::effectiveArtistName(record);
    if (artist.isEmpty())
        artist = tr("Unknown artist");
    painter.drawText(QRect(rect.left() + inner, y, width, fontMetrics().height()), Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(artist, Qt::ElideRight, width));
    y += fontMetrics().height() + 3;

    painter.setFont(caption);
    const QFontMetrics captionMetrics(caption);
    int x = rect.left() + inner;
    QStringList parts { toString(record.format()) };
    const QString country = ReleaseCountryPreference::shortName(record.country());
    QStringList rest;
    if (!country.isEmpty())
        rest.append(u"· "_s + country);
    if (!record.location().isEmpty())
        rest.append(u"· "_s + record.location());
    // The format is drawn apart from the country and location because the storage icon may come
    // between them. x moves along after each piece, and the remaining text is shortened to the
    // width left.
    painter.drawText(QPoint(x, y + captionMetrics.ascent()), parts.first());
    x += captionMetrics.horizontalAdvance(parts.first()) + 6;
    if (record.storageStatus() == RecordStorageStatus::inStorage) {
        const int icon = captionMetrics.height();
        symbolIcon(u"archivebox").paint(&painter, QRect(x, y, icon, icon));
        x += icon + 6;
    }
    painter.drawText(QRect(x, y, rect.left() + inner + width - x, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(rest.join(u' '), Qt::ElideRight, rect.left() + inner + width - x));
    y += captionMetrics.height();

    // Only the first match is shown, in the two lines relayout reserved. A copy without matches
    // leaves that space blank, so its tile keeps the common height.
    if (m_showMatches) {
        const QList<CollectionSearchMatch> matches = m_model.browse().searchMatches(record.id());
        if (!matches.isEmpty()) {
            y += gap;
            painter.drawText(QRect(rect.left() + inner, y, width, 2 * captionMetrics.lineSpacing()),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, matches.first().summary());
        }
    }
}

// A press only notes the tile and the point; selecting waits for the release. This way, starting a
// drag does not change the selection first.
void ShelfGrid::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_pressed.reset();
    m_dragging = false;
    if (event->button() == Qt::LeftButton) {
        m_pressed = recordAt(event->position().toPoint());
        m_pressPoint = event->position().toPoint();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void ShelfGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Small movements with the button held still count as a click. A drag starts once the
    // horizontal and vertical distances together reach the platform's limit, and only if the press
    // hit a tile.
    if (!m_pressed || m_dragging || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // Set before exec, which does not return until the drag has ended, so that further moves
    // cannot start a second drag.
    m_dragging = true;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(makeRecordDragMimeData(recordDragPayload(m_model, *m_pressed, true)));
    drag->exec(Qt::CopyAction);
    m_pressed.reset();
}

void ShelfGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts only when press and release hit the same copy. After a drag m_pressed is
    // empty, so a late release selects nothing.
    if (event->button() == Qt::LeftButton && m_pressed && !m_dragging
        && recordAt(event->position().toPoint()) == m_pressed) {
        m_model.browse().selectShelfRecord(*m_pressed, event->modifiers().testFlag(Qt::ShiftModifier),
            event->modifiers().testFlag(Qt::ControlModifier));
        viewport()->update();
    }
    m_pressed.reset();
    m_dragging = false;
}

// Does not set m_pressed, so the release that follows a double-click does not select the tile
// again. With a modifier held nothing opens, which leaves quick Shift and Ctrl clicks to the
// selection.
void ShelfGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
        return;
    if (const auto id = recordAt(event->position().toPoint()))
        Q_EMIT openRequested(*id);
}

void ShelfGrid::keyPressEvent(QKeyEvent *event)
{
    if (handleRecordListKey(
            *event, [this] { Q_EMIT quickViewRequested(); }, [this] { Q_EMIT openSelectionRequested(); },
            [this] { Q_EMIT deleteSelectionRequested(); }))
        return;
    // Arrow keys can carry the keypad modifier, which must not make them look like a modified key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool moves = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up
        || event->key() == Qt::Key_Down || event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    if (moves && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        // As a click on the tile: Shift extends the range from the anchor.
        if (const auto target = neighbour(event->key())) {
            m_model.browse().selectShelfRecord(*target, modifiers == Qt::ShiftModifier, false);
            scrollToTile(*target);
            viewport()->update();
        }
        // Accepted even when there is no tile to move to, so these keys do not scroll the area
        // instead. With other modifiers, such as Ctrl, they do reach the base class.
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Returns the copy a movement key leads to from the primary selected one. At an edge it returns
// the current copy; it is empty only when no tiles exist or the key is not a movement key.
std::optional<QUuid> ShelfGrid::neighbour(int key) const
{
    // Tiles in shown order, group by group; rows never run across groups.
    struct Place {
        qsizetype group;
        qsizetype index;
    };
    std::vector<Place> places;
    for (qsizetype group = 0; group < m_groups.size(); ++group) {
        for (qsizetype index = 0; index < m_groups[group].records.size(); ++index)
            places.push_back({ group, index });
    }
    if (places.empty())
        return std::nullopt;
    const auto idAt = [this](const Place &place) { return m_groups[place.group].records[place.index].id(); };
    const std::optional<QUuid> primary = m_model.browse().shownSelectedRecordID();
    std::optional<size_t> at;
    for (size_t k = 0; primary && k < places.size() && !at; ++k) {
        if (idAt(places[k]) == *primary)
            at = k;
    }
    // Without a shown primary copy any move starts at the first tile.
    if (!at || key == Qt::Key_Home)
        return idAt(places.front());
    if (key == Qt::Key_End)
        return idAt(places.back());
    const Place here = places[*at];
    const qsizetype size = m_groups[here.group].records.size();
    const qsizetype column = here.index % m_columns;
    switch (key) {
    case Qt::Key_Left:
        // Left and Right follow the flat list, so they cross from one group to the next and pass
        // over empty groups.
        return *at > 0 ? idAt(places[*at - 1]) : idAt(here);
    case Qt::Key_Right:
        return *at + 1 < places.size() ? idAt(places[*at + 1]) : idAt(here);
    case Qt::Key_Up: {
        if (here.index >= m_columns)
            return idAt({ here.group, here.index - m_columns });
        // The last row of the group above, in the same column where it has one.
        const qsizetype above = here.group > 0 ? m_groups[here.group - 1].records.size() : 0;
        // Unlike Left and Right, Up and Down look only at the adjacent group and stay put when it
        // is empty.
        if (above == 0)
            return idAt(here);
        // With 4 columns and 6 records above, the last row is 5 / 4 = 1. From column 0 this leads
        // to index 4; from column 3 it would be 7, which is limited to the last tile, 5.
        const qsizetype lastRow = (above - 1) / m_columns;
        return idAt({ here.group - 1, std::min(above - 1, lastRow * m_columns + column) });
    }
    case Qt::Key_Down: {
        // With 4 columns and 10 records, index 5 goes to 9. Index 7 would go to 11, but row 2
        // exists below it, so the next check picks the last tile, 9. From row 2 the move goes on
        // to the next group.
        if (here.index + m_columns < size)
            return idAt({ here.group, here.index + m_columns });
        // A shorter last row below: its last tile.
        if (here.index / m_columns < (size - 1) / m_columns)
            return idAt({ here.group, size - 1 });
        const qsizetype below = here.group + 1 < m_groups.size() ? m_groups[here.group + 1].records.size() : 0;
        if (below == 0)
            return idAt(here);
        return idAt({ here.group + 1, std::min(below - 1, column) });
    }
    default:
        return std::nullopt;
    }
}

// Scrolls just far enough to show the tile, with half a row spacing to spare, and not at all when
// it is already in view.
void ShelfGrid::scrollToTile(const QUuid &recordID)
{
    const QRect rect = tileRect(recordID);
    if (rect.isNull())
        return;
    // A pinned letter header covers the top of the view.
    const bool letters = !m_groups.isEmpty() && m_groups.first().letterSection;
    const int covered = letters && !m_placed.isEmpty() ? m_placed.first().headerHeight : 0;
    QScrollBar *bar = verticalScrollBar();
    // With a tile top at 900, a header 40 high and the view at 880, the tile is partly covered, as
    // 860 is less than 880. The view moves to 849, leaving 11 pixels between header and tile.
    if (rect.top() - covered < bar->value())
        bar->setValue(rect.top() - covered - rowSpacing / 2);
    else if (rect.bottom() > bar->value() + viewport()->height())
        bar->setValue(rect.bottom() - viewport()->height() + rowSpacing / 2);
}

// Right-clicks beside the tiles ask for no menu. The position is passed on in global coordinates,
// so the receiver need not know this widget's scroll state.
void ShelfGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const auto id = recordAt(event->pos());
    if (!id)
        return;
    // A right-click on a selected tile acts on the whole selection.
    Q_EMIT contextMenuRequested(recordDragPayload(m_model, *id, true).recordIDs, event->globalPos());
}

} // namespace sleevebox
