#include "app/browser/record_table_view.h"

#include "app/browser/collection_alphabet_index.h"
#include "app/browser/record_table_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace sleevebox {

namespace {

// Section header rows: the letter in bold and the count in the secondary
// colour, drawn in the row's first visible column; the other cells stay blank.
class RecordTableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(RecordTableModel::SectionHeaderRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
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

private:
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

} // namespace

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
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    // No stretching: every width change the header reports is then the user's.
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
}

void RecordTableView::setRecordModel(RecordTableModel *model)
{
    m_model = model;
    setModel(model);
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
