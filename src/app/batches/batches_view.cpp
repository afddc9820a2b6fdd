/*
 * Shows the open or the archived batches in a list beside the contents of the selected one. The
 * selected batch id lives in the model's batch actions, not in the list widget: a click writes it
 * there, and the change signal leads back to refresh(), which redraws list and detail from the
 * model. The view itself holds the choice between open and archived and the copy selection of each
 * batch. keepSelectionValid() has to run before refresh() when the batches change, because
 * refresh() merely displays the selection it finds.
 */
#include "app/batches/batches_view.h"

#include "app/batches/batch_actions.h"
#include "app/batches/batch_contents_view.h"
#include "app/batches/batch_editor.h"
#include "app/model/app_model.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_row_delegate.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Gives the two lines of a row, such as "Spring crate" above "Sale / 12 copies", where the number
// counts active entries only. refresh() also compares this text with the row to see whether the
// list is out of date.
QString rowText(const CollectionBatch &batch)
{
    const QString kind = batch.kind == CollectionBatchKind::sale ? QObject::tr("Sale") : QObject::tr("Acquisition");
    return batch.details.name + u'\n' + kind + u" / "_s + QString::number(batch.activeEntries().size())
        + QObject::tr(" copies");
}

} // namespace

CollectionBatchesView::CollectionBatchesView(
    AppModel &model, std::function<void(const QUuid &)> openRecord, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"batches-view"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"square.stack.3d.up").pixmap(22, 22));
    auto *title = new QLabel(tr("Batches"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    m_new = new QPushButton(symbolIcon(u"plus"), tr("New Batch"), this);
    m_new->setObjectName(u"new-batch"_s);
    m_new->setAccessibleName(tr("New Batch"));
    header->addWidget(m_new);
    stack->addLayout(header);
    stack->addWidget(horizontalDivider(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto *column = new QWidget(split);
    column->setMinimumWidth(180);
    column->setMaximumWidth(220);
    auto *columnStack = new QVBoxLayout(column);
    columnStack->setContentsMargins(0, 10, 0, 0);
    columnStack->setSpacing(8);
    auto *segments = new QHBoxLayout;
    segments->setContentsMargins(10, 0, 10, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default, so one of the two buttons is checked at a time.
    auto *group = new QButtonGroup(this);
    m_open = new QPushButton(tr("Open"), column);
    m_open->setObjectName(u"batches-open"_s);
    m_archivedButton = new QPushButton(tr("Archived"), column);
    m_archivedButton->setObjectName(u"batches-archived"_s);
    for (QPushButton *button : { m_open, m_archivedButton }) {
        button->setCheckable(true);
        group->addButton(button);
        segments->addWidget(button);
    }
    m_open->setChecked(true);
    columnStack->addLayout(segments);
    m_list = new QListWidget(column);
    m_list->setObjectName(u"batch-list"_s);
    m_list->setAccessibleName(tr("Batches"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setWordWrap(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows drawn from text laid out once: the page is repainted whole each time it comes forward.
    m_list->setItemDelegate(new TextRowDelegate(m_list));
    ScrollBarPaintCache::install(m_list->verticalScrollBar());
    columnStack->addWidget(m_list, 1);
    m_empty = new QLabel(column);
    m_empty->setObjectName(u"batches-empty"_s);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setContentsMargins(8, 8, 8, 8);
    columnStack->addWidget(m_empty);

    m_detail = new QStackedWidget(split);
    m_detail->setMinimumWidth(480);
    m_placeholder = new EmptyStatePanel(m_detail);
    m_placeholder->present(u"square.stack.3d.up"_s, tr("Select a batch"));
    m_contents = new BatchContentsView(m_model, std::move(openRecord), m_detail);
    m_detail->addWidget(m_placeholder);
    m_detail->addWidget(m_contents);
    split->addWidget(column);
    split->addWidget(m_detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({ 210, 900 });
    stack->addWidget(split, 1);

    connect(m_new, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(m_open, &QPushButton::clicked, this, [this] { setArchived(false); });
    connect(m_archivedButton, &QPushButton::clicked, this, [this] { setArchived(true); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // refresh() clears and selects rows itself. Without this check those steps would be taken
        // for clicks and write an empty or passing selection to the model.
        if (m_refreshing)
            return;
        const QList<QListWidgetItem *> items = m_list->selectedItems();
        m_model.batchActions().setSelectedBatchID(
            items.isEmpty() ? std::nullopt : std::optional(items.first()->data(Qt::UserRole).toUuid()));
    });
    // Remembers the copy selection under the batch's id; refresh() hands it back when that batch
    // is shown again.
    connect(m_contents, &BatchContentsView::selectionChanged, this, [this](const QSet<QUuid> &selection) {
        if (const std::optional<CollectionBatch> batch = selected())
            m_selections.insert(batch->id, selection);
    });
    connect(m_contents, &BatchContentsView::editRequested, this, [this] {
        if (const std::optional<CollectionBatch> batch = selected())
            openEditor(*batch);
    });
    // Every saved change publishes the batches again: a page kept behind
    // another workspace draws once it is shown.
    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [this, shown](AppModel::Member member) {
        if (member == AppModel::Member::batches) {
            // Runs at once even if the page is hidden, as the selected id is shared through the
            // model; only the drawing waits until the page is shown.
            keepSelectionValid();
            shown->request();
        } else if (member == AppModel::Member::isPreparingRecordChange) {
            // The whole page is locked while a record change is being prepared.
            setEnabled(!m_model.isPreparingRecordChange());
        }
    });
    connect(&m_model.batchActions(), &BatchActions::changed, shown, [shown] { shown->request(); });
    // Settles on a batch first, so the first drawing already shows it.
    keepSelectionValid();
    refresh();
}

// Keeps the model's order, which is also the order of the rows and decides which batch counts as
// first.
QList<CollectionBatch> CollectionBatchesView::visible() const
{
    QList<CollectionBatch> result;
    for (const CollectionBatch &batch : m_model.batches()) {
        if (batch.isArchived() == m_archived)
            result.append(batch);
    }
    return result;
}

// A selected id that belongs to the other list, or to no batch at all, counts as no selection, so
// the detail side shows the placeholder.
std::optional<CollectionBatch> CollectionBatchesView::selected() const
{
    const std::optional<QUuid> &id = m_model.batchActions().selectedBatchID();
    if (!id)
        return std::nullopt;
    for (const CollectionBatch &batch : m_model.batches()) {
        if (batch.id == *id && batch.isArchived() == m_archived)
            return batch;
    }
    return std::nullopt;
}

void CollectionBatchesView::setArchived(bool archived)
{
    // Asking for the list already shown leaves the selection alone and just redraws, which also
    // sets the two buttons right.
    if (m_archived == archived) {
        refresh();
        return;
    }
    m_archived = archived;
    const QList<CollectionBatch> shown = visible();
    // Recorded here so that the next batches change with the same ids does not make
    // keepSelectionValid() choose again.
    m_visibleIDs.clear();
    for (const CollectionBatch &batch : shown)
        m_visibleIDs.append(batch.id);
    // The old selection belongs to the list being left, so the first batch of the new one takes
    // over, or none if it is empty.
    m_model.batchActions().setSelectedBatchID(shown.isEmpty() ? std::nullopt : std::optional(shown.first().id));
    refresh();
}

// Moves the selection to the first batch when the selected one has left the list. With A, B and C
// shown and B selected, archiving B leaves A and C, and A becomes selected.
void CollectionBatchesView::keepSelectionValid()
{
    const QList<CollectionBatch> shown = visible();
    QList<QUuid> ids;
    for (const CollectionBatch &batch : shown)
        ids.append(batch.id);
    // An unchanged list leaves the selection as it is, even if nothing is selected. The flag
    // forces the first check through: an empty list would otherwise equal the initial empty
    // m_visibleIDs, and a selection left in the model would stay.
    if (ids == m_visibleIDs && m_checkedOnce)
        return;
    m_checkedOnce = true;
    m_visibleIDs = ids;
    const std::optional<QUuid> &current = m_model.batchActions().selectedBatchID();
    if (current && ids.contains(*current))
        return;
    m_model.batchActions().setSelectedBatchID(ids.isEmpty() ? std::nullopt : std::optional(ids.first()));
}

void CollectionBatchesView::refresh()
{
    m_refreshing = true;
    const QList<CollectionBatch> shown = visible();
    const std::optional<CollectionBatch> current = selected();
    m_open->setChecked(!m_archived);
    m_archivedButton->setChecked(m_archived);
    // Rows are rebuilt only when their texts change, so a selection change
    // costs no list work.
    bool same = m_list->count() == shown.size();
    // Stops at the first row whose id or text differs. A renamed batch, a changed count and a new
    // order all lead to a rebuild.
    for (int i = 0; same && i < shown.size(); ++i) {
        const QListWidgetItem *item = m_list->item(i);
        same = item->data(Qt::UserRole).toUuid() == shown[i].id && item->text() == rowText(shown[i]);
    }
    if (!same) {
        m_list->clear();
        for (const CollectionBatch &batch : shown) {
            // Passing the list as parent also appends the item, so the rows follow the order of
            // `shown`.
            auto *item = new QListWidgetItem(rowText(batch), m_list);
            item->setData(Qt::UserRole, batch.id);
            item->setToolTip(batch.details.name);
        }
    }
    // Done after a rebuild as well as without one, since clear() drops the selection. Without a
    // current batch every row ends up unselected.
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        item->setSelected(current && item->data(Qt::UserRole).toUuid() == current->id);
    }
    m_empty->setText(m_archived ? tr("No archived batches") : tr("No open batches"));
    m_empty->setVisible(shown.isEmpty());
    if (current) {
        // A batch whose copies were never selected gets an empty set from value().
        m_contents->setBatch(*current, m_selections.value(current->id));
        m_detail->setCurrentWidget(m_contents);
    } else {
        m_detail->setCurrentWidget(m_placeholder);
    }
    m_refreshing = false;
}

void CollectionBatchesView::openEditor(const std::optional<CollectionBatch> &batch)
{
    // Closes an editor that is still open before another one is made.
    if (m_editor)
        m_editor->close();
    auto *editor = new BatchEditor(m_model, batch, this);
    // The dialog deletes itself once closed, so nothing here has to free it.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &BatchEditor::saved, this, &CollectionBatchesView::saved);
    m_editor = editor;
    // Returns at once; the result comes later through the saved signal.
    editor->open();
}

// Switches to the list that holds the saved batch. An id not found among the model's batches is
// treated as open.
void CollectionBatchesView::saved(const QUuid &id)
{
    bool archived = false;
    for (const CollectionBatch &batch : m_model.batches()) {
        if (batch.id == id)
            archived = batch.isArchived();
    }
    // The saved batch stays selected, also when its list is shown anew.
    setArchived(archived);
    // Has to follow setArchived(), which selects the first batch of the list when it switches and
    // would override this choice.
    m_model.batchActions().setSelectedBatchID(id);
}

} // namespace sleevebox
