#include "app/browser/record_table_view.h"

#include "app/browser/collection_alphabet_index.h"
#include "app/browser/record_table_model.h"
#include "app/widgets/kept_paint.h"
#include "app/widgets/scroll_bar_paint_cache.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QGlyphRun>
#include <QTextLayout>

#include <cstring>
#include <memory>
#include <optional>

namespace sleevebox {

namespace {

// A cell's text laid out as the style lays it out, kept as glyphs for the
// next paint: a new list after a keystroke shows mostly texts already shown
// (artists, formats, locations), and laying out text is most of what a cell
// costs. A line too wide is elided as the style elides it.
class CellTextLayouts {
public:
    struct Text {
        QList<QGlyphRun> glyphs;
        QSize size;
    };

    // The glyphs of one line of text in `width`, elided by `elide` when it
    // is too wide; null for text of several lines, or too wide and not elided.
    const Text *layout(const QString &text, const QFont &font, int width, Qt::Alignment alignment,
        Qt::LayoutDirection direction, Qt::TextElideMode elide) const
    {
        const Key key { text, font, width, int(alignment), int(direction), int(elide) };
        if (const auto found = m_texts.constFind(key); found != m_texts.cend())
            return found->get();
        if (const auto found = m_older.constFind(key); found != m_older.cend())
            return m_texts.insert(key, *found)->get();
        // Bounded: a long session sees many texts. Those of the last while
        // are kept one round more, so a list shown again finds its texts.
        if (m_texts.size() >= 2048)
            m_older = std::exchange(m_texts, {});
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(direction);
        option.setAlignment(QStyle::visualAlignment(direction, alignment));
        const auto lineOf = [&](QTextLayout &layout) {
            // Its glyphs stay shaped past endLayout(), so glyphRuns() does
            // not shape the text a second time.
            layout.setCacheEnabled(true);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            if (line.isValid()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, 0));
            }
            const bool oneLine = !line.isValid() || !layout.createLine().isValid();
            layout.endLayout();
            return std::make_pair(line, oneLine);
        };
        QTextLayout layout(text, font);
        const auto [line, oneLine] = lineOf(layout);
        std::shared_ptr<Text> laidOut;
        if (oneLine && (!line.isValid() || line.naturalTextWidth() <= width)) {
            laidOut = std::make_shared<Text>(Text { layout.glyphRuns(), layout.boundingRect().size().toSize() });
        } else if (oneLine && elide != Qt::ElideNone && !text.contains(QChar(0x9c))) {
            // As the style: the line's text elided by the font's metrics, laid
            // out again, and placed by the height of the whole text's line.
            QTextLayout elided(QFontMetrics(font).elidedText(text, elide, width), font);
            if (lineOf(elided).second)
                laidOut = std::make_shared<Text>(Text { elided.glyphRuns(), layout.boundingRect().size().toSize() });
        }
        return m_texts.insert(key, std::move(laidOut))->get();
    }

private:
    struct Key {
        QString text;
        QFont font;
        int width;
        int alignment;
        int direction;
        int elide;
        bool operator==(const Key &other) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.text, key.font, key.width, key.alignment, key.direction, key.elide);
    }
    mutable QHash<Key, std::shared_ptr<const Text>> m_texts;
    mutable QHash<Key, std::shared_ptr<const Text>> m_older;
};

// The cells kept, with the pixels under them: 2 x 4 bytes a pixel.
constexpr qsizetype keptCellBytes = qsizetype(2560) * 1440 * 8;

// Section header rows: the letter in bold and the count in the secondary
// colour, drawn in the row's first visible column; the other cells stay blank.
// A copy's cell of one line of plain text is drawn as the style draws it, with
// its text laid out once for many paints.
class RecordTableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(RecordTableModel::SectionHeaderRole).toBool()) {
            QStyleOptionViewItem cell = option;
            // A cell's own text colour goes into its palette; handed one that
            // has it already, the style option copies no palette per cell.
            const QVariant foreground = index.data(Qt::ForegroundRole);
            if (foreground.canConvert<QBrush>())
                cell.palette = withText(option.palette, qvariant_cast<QBrush>(foreground));
            initStyleOption(&cell, index);
            const QWidget *widget = cell.widget;
            QStyle *style = widget ? widget->style() : QApplication::style();
            if (!paintPlainCell(painter, cell, *style))
                style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
            return;
        }
        painter->fillRect(option.rect, option.palette.window());
        const auto *view = qobject_cast<const QTableView *>(option.widget);
        if (!view || view->horizontalHeader()->visualIndex(index.column()) != firstVisibleColumn(*view))
            return;
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        const QString letter = index.data(RecordTableModel::SectionLetterRole).toString();
        QRect area = option.rect.adjusted(8, 0, 0, 0);
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, letter);
        area.setLeft(area.left() + QFontMetrics(bold).horizontalAdvance(letter) + 8);
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            CollectionAlphabetIndex::countText(index.data(RecordTableModel::SectionCountRole).toInt()));
    }

    // The style's own drawing of a cell without icon, check box, focus frame
    // or wrapping with one line of text; false, with nothing drawn, for any other.
    bool paintPlainCell(QPainter *painter, const QStyleOptionViewItem &cell, const QStyle &style) const
    {
        constexpr auto others = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
            | QStyleOptionViewItem::WrapText;
        if ((cell.features & others) || (cell.state & (QStyle::State_HasFocus | QStyle::State_Editing)))
            return false;
        const int margin = style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
        const CellTextLayouts::Text *text = cell.text.isEmpty()
            ? nullptr
            : m_layouts.layout(
                cell.text, cell.font, textRect.width(), cell.displayAlignment, cell.direction, cell.textElideMode);
        if (!cell.text.isEmpty() && !text)
            return false;
        const auto groupOf = [&](bool enabled) {
            if (!enabled)
                return QPalette::Disabled;
            return cell.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
        };
        const QPalette::ColorGroup group = groupOf(cell.state & QStyle::State_Enabled);
        // The style picks the panel's colours by the widget's own enabled state.
        const bool widgetEnabled = cell.widget ? cell.widget->isEnabled() : bool(cell.state & QStyle::State_Enabled);
        const QPalette::ColorGroup panelGroup = groupOf(widgetEnabled);
        const QColor pen
            = cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        const CellLook look { cell.text, cell.font, cell.rect, int(cell.state), int(cell.features),
            int(cell.displayAlignment), int(cell.direction), int(cell.textElideMode), cell.showDecorationSelected,
            widgetEnabled,
            cell.backgroundBrush, cell.palette.brush(panelGroup, QPalette::Highlight),
            cell.palette.brush(group, QPalette::Highlight), pen, margin, &style };
        const auto draw = [&] {
            style.drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
            if (!text)
                return;
            painter->setPen(pen);
            const QRect placed
                = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment, text->size, textRect);
            for (const QGlyphRun &run : text->glyphs)
                painter->drawGlyphRun(QPointF(textRect.x(), placed.top()), run);
        };
        // A cell is kept from its second paint on: the lists a search shows
        // one after the other are mostly new cells, and keeping those would
        // cost copies for nothing.
        const size_t seen = qHash(look, 0);
        const bool lately = m_seen.contains(seen);
        const bool seenBefore = lately || m_seenBefore.contains(seen);
        if (!lately) {
            // Bounded, the cells of the last while kept one round more.
            if (m_seen.size() >= seenCells)
                m_seenBefore = std::exchange(m_seen, {});
            m_seen.insert(seen);
        }
        if (seenBefore) {
            m_kept.paintClipped(painter, cell.rect, look, draw);
            return true;
        }
        ++m_firstSights;
        painter->save();
        painter->setClipRect(cell.rect);
        draw();
        painter->restore();
        return true;
    }

    // How many plain cells were drawn for the first time, not kept.
    qint64 firstSights() const { return m_firstSights; }

private:
    // `palette` with `text` as its text in every group, as the style option
    // makes it, kept for the cells that follow.
    const QPalette &withText(const QPalette &palette, const QBrush &text) const
    {
        if (!m_textFrom.isCopyOf(palette) || m_text != text) {
            m_textFrom = palette;
            m_text = text;
            m_withText = palette;
            m_withText.setBrush(QPalette::Text, text);
        }
        m_withText.setCurrentColorGroup(palette.currentColorGroup());
        return m_withText;
    }

    mutable QPalette m_textFrom;
    mutable QBrush m_text;
    mutable QPalette m_withText;

    // All a plain cell's drawing reads besides the painter.
    struct CellLook {
        QString text;
        QFont font;
        QRect rect;
        int state = 0;
        int features = 0;
        int alignment = 0;
        int direction = 0;
        int elide = 0;
        bool showDecorationSelected = false;
        bool widgetEnabled = false;
        QBrush background;
        QBrush panelHighlight;
        QBrush highlight;
        QColor pen;
        int margin = 0;
        const QStyle *style = nullptr;
        bool operator==(const CellLook &) const = default;
        friend size_t qHash(const CellLook &look, size_t seed) noexcept
        {
            return qHashMulti(seed, look.text, look.rect.x(), look.rect.y(), look.rect.width(), look.state);
        }
    };

    CellTextLayouts m_layouts;
    mutable qint64 m_firstSights = 0;
    // A screen of cells, a table of 2560 by 1440 pixels, with the pixels
    // under them: a page shown again copies them back.
    mutable KeptPaints<CellLook> m_kept { keptCellBytes, 2048, 64 * 1024 };
    // The cells painted before (their looks' hashes), bounded: the last
    // while's and the while before's.
    mutable QSet<size_t> m_seen;
    mutable QSet<size_t> m_seenBefore;
    static constexpr qsizetype seenCells = 8192;

    static int firstVisibleColumn(const QTableView &view)
    {
        const QHeaderView *header = view.horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                return visual;
        }
        return 0;
    }
};

// What the events of the list's area can change besides these: only those
// shown, hidden, painted or laid out leave what its cells show as it was.
bool leavesCellsAsShown(QEvent::Type type)
{
    switch (type) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Show:
    case QEvent::ShowToParent:
    case QEvent::Hide:
    case QEvent::HideToParent:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved:
    case QEvent::MetaCall:
    case QEvent::Timer:
    case QEvent::DeferredDelete:
    // The window's activation is in the look.
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        return true;
    default:
        return false;
    }
}

} // namespace

// The whole list as its last paint made it, with all that paint read besides
// the model, the selection, the headers and the scroll bars, whose changes
// the view counts.
struct RecordTableView::KeptList {
    struct Look {
        quint64 changes = 0;
        PaintSpot spot;
        QBrush ground;
        QPalette palette;
        QPalette portPalette;
        QPalette appPalette;
        QFont font;
        const QStyle *style = nullptr;
        const QAbstractItemModel *model = nullptr;
        QPersistentModelIndex root;
        QPersistentModelIndex current;
        // Per visual column its logical index, place and width (0 when hidden).
        QList<int> columns;
        QList<int> view;
        bool operator==(const Look &) const = default;
    };

    static Look lookOf(const RecordTableView &view, const PaintSpot &spot)
    {
        const QWidget *port = view.viewport();
        const QHeaderView *header = view.horizontalHeader();
        const QHeaderView *rows = view.verticalHeader();
        Look look { view.m_listChanges, spot, port->palette().brush(port->backgroundRole()), view.palette(),
            port->palette(), QApplication::palette(), view.font(), view.style(), view.model(), view.rootIndex(),
            view.currentIndex(), {}, {} };
        look.columns.reserve(header->count() * 3);
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            look.columns << logical << header->sectionViewportPosition(logical)
                         << (header->isSectionHidden(logical) ? 0 : header->sectionSize(logical));
        }
        // An inactive window whose colours are an active one's is drawn as an active one.
        const bool drawnActive = view.isActiveWindow() || view.palette().isEqual(QPalette::Active, QPalette::Inactive);
        look.view = { drawnActive, view.hasFocus(), view.isEnabled(), port->isEnabled(), int(view.state()),
            view.showGrid(), int(view.gridStyle()), view.alternatingRowColors(), view.wordWrap(),
            int(view.textElideMode()), int(view.layoutDirection()), view.iconSize().width(),
            view.iconSize().height(), rows->defaultSectionSize(), rows->offset(), rows->length(), rows->count(),
            header->offset(), header->length(), port->width(), port->height(),
            view.model() ? view.model()->rowCount(view.rootIndex()) : 0,
            view.model() ? view.model()->columnCount(view.rootIndex()) : 0 };
        return look;
    }

    Look look;
    std::unique_ptr<uchar[]> pixels;
    qsizetype bytes = 0;
};

RecordTableView::RecordTableView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new RecordTableDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the list for the next pane, as in any form; the arrows move
    // within it.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ScrollBarPaintCache::install(verticalScrollBar());
    ScrollBarPaintCache::install(horizontalScrollBar());
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    // No stretching: every width change the header reports is then the user's.
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto forget = [this] { forgetKeptList(); };
    for (QHeaderView *header : { horizontalHeader(), verticalHeader() }) {
        connect(header, &QHeaderView::sectionResized, this, forget);
        connect(header, &QHeaderView::sectionMoved, this, forget);
        connect(header, &QHeaderView::sectionCountChanged, this, forget);
    }
    for (QScrollBar *bar : { verticalScrollBar(), horizontalScrollBar() }) {
        connect(bar, &QScrollBar::valueChanged, this, forget);
        connect(bar, &QScrollBar::rangeChanged, this, forget);
    }
    viewport()->installEventFilter(this);
}

RecordTableView::~RecordTableView() = default;

void RecordTableView::setRecordModel(RecordTableModel *model)
{
    m_model = model;
    setModel(model);
}

namespace {

// Drops the last `watches`, then makes each of `signals` of `sender` call `forget`.
template <typename Sender, typename Forget, typename... Signals>
void watchAnew(QList<QMetaObject::Connection> &watches, const Sender *sender, const QObject *context,
    const Forget &forget, Signals... signals)
{
    for (const QMetaObject::Connection &watch : std::as_const(watches))
        QObject::disconnect(watch);
    watches.clear();
    if (sender)
        (watches.append(QObject::connect(sender, signals, context, forget)), ...);
}

} // namespace

void RecordTableView::setModel(QAbstractItemModel *model)
{
    forgetKeptList();
    watchAnew(m_modelWatch, model, this, [this] { forgetKeptList(); }, &QAbstractItemModel::dataChanged,
        &QAbstractItemModel::headerDataChanged, &QAbstractItemModel::layoutChanged, &QAbstractItemModel::modelReset,
        &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsMoved,
        &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved, &QAbstractItemModel::columnsMoved);
    QTableView::setModel(model);
}

void RecordTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    forgetKeptList();
    watchAnew(m_selectionWatch, selectionModel, this, [this] { forgetKeptList(); },
        &QItemSelectionModel::selectionChanged, &QItemSelectionModel::currentChanged,
        &QItemSelectionModel::modelChanged);
    QTableView::setSelectionModel(selectionModel);
}

void RecordTableView::paintEvent(QPaintEvent *event)
{
    // A page shown again repaints its whole list, most often as it was left:
    // the last paint of all of it is copied back while nothing it shows has
    // changed. Only over the ground Qt has just filled the whole list with,
    // so what is copied is what drawing the cells there makes.
    QWidget *port = viewport();
    const QBrush ground = port->palette().brush(port->backgroundRole());
    std::optional<KeptList::Look> look;
    if (port->autoFillBackground() && !port->testAttribute(Qt::WA_OpaquePaintEvent)
        && !port->testAttribute(Qt::WA_NoSystemBackground) && ground.style() == Qt::SolidPattern && ground.isOpaque()
        && event->region() == QRegion(port->rect())) {
        QPainter painter(port);
        const auto spot = PaintSpot::of(&painter);
        if (spot && spot->whole() && spot->bytes() == qsizetype(port->width()) * port->height() * 4) {
            look = KeptList::lookOf(*this, *spot);
            if (m_keptList && m_keptList->look == *look) {
                spot->copy(m_keptList->pixels.get());
                return;
            }
        }
    }
    const auto *cells = dynamic_cast<const RecordTableDelegate *>(itemDelegate());
    const qint64 firstSights = cells ? cells->firstSights() : 0;
    QTableView::paintEvent(event);
    // Only a list whose cells are kept too: a list shown once (a search's)
    // costs no copy, and one shown again later among others finds its cells.
    if (!look || (cells && cells->firstSights() != firstSights))
        return;
    QPainter painter(port);
    const auto spot = PaintSpot::of(&painter);
    // Kept only when the paint changed nothing it read (a layout it ran).
    if (!spot || !(*spot == look->spot) || !(KeptList::lookOf(*this, *spot) == *look))
        return;
    if (!m_keptList)
        m_keptList = std::make_unique<KeptList>();
    if (m_keptList->bytes != spot->bytes()) {
        m_keptList->pixels.reset();
        m_keptList->pixels.reset(new uchar[size_t(spot->bytes())]);
        m_keptList->bytes = spot->bytes();
    }
    spot->pixelsInto(m_keptList->pixels.get());
    m_keptList->look = std::move(*look);
}

void RecordTableView::makeRoomForKeptList()
{
    // Made, and its pages touched, as the list goes behind another page: the
    // paint that shows it again only copies into memory in use.
    const qsizetype bytes = qsizetype(viewport()->width()) * viewport()->height() * 4;
    if (bytes <= 0 || (m_keptList && m_keptList->bytes == bytes))
        return;
    if (!m_keptList)
        m_keptList = std::make_unique<KeptList>();
    m_keptList->look = {};
    m_keptList->pixels.reset();
    m_keptList->pixels.reset(new uchar[size_t(bytes)]);
    std::memset(m_keptList->pixels.get(), 0, size_t(bytes));
    m_keptList->bytes = bytes;
}

void RecordTableView::changeEvent(QEvent *event)
{
    if (event->type() != QEvent::ActivationChange)
        forgetKeptList();
    QTableView::changeEvent(event);
}

bool RecordTableView::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer over the list, a drag, a wheel, a resize: the cells may show another state.
    if (watched == viewport() && !leavesCellsAsShown(event->type()))
        forgetKeptList();
    if (watched == viewport() && event->type() == QEvent::Hide)
        makeRoomForKeptList();
    return QTableView::eventFilter(watched, event);
}

std::optional<int> RecordTableView::revealOffset(const QUuid &recordID)
{
    if (!m_model)
        return std::nullopt;
    int row = m_model->rowOf(recordID);
    if (row < 0)
        return std::nullopt;
    if (row > 0 && m_model->isSectionHeader(row - 1))
        --row;
    doItemsLayout();
    return rowViewportPosition(row) + verticalScrollBar()->value();
}

void RecordTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier || !m_model)
        return;
    // Header rows and the empty space below the last row open nothing.
    if (const auto id = m_model->recordIDAt(rowAt(event->position().toPoint().y())))
        Q_EMIT openRequested(*id);
}

void RecordTableView::keyPressEvent(QKeyEvent *event)
{
    if (handleRecordListKey(
            *event, [this] { Q_EMIT quickViewRequested(); }, [this] { Q_EMIT openSelectionRequested(); },
            [this] { Q_EMIT deleteSelectionRequested(); }))
        return;
    // Ctrl+Tab leaves it too, as it leaves a control that keeps Tab.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && (event->modifiers() & Qt::ControlModifier)) {
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    QTableView::keyPressEvent(event);
}

bool handleRecordListKey(QKeyEvent &event, const std::function<void()> &quickView, const std::function<void()> &open,
    const std::function<void()> &remove)
{
    // The keypad's Enter carries the keypad modifier.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    const std::function<void()> *action = nullptr;
    switch (event.key()) {
    case Qt::Key_Space:
        action = &quickView;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        action = &open;
        break;
    case Qt::Key_Delete:
        action = &remove;
        break;
    default:
        return false;
    }
    // Held down, a key asks once.
    if (!event.isAutoRepeat())
        (*action)();
    event.accept();
    return true;
}

} // namespace sleevebox
