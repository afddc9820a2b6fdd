/*
 * Shows which records lack covers, years, conditions, locations or sort names, with a separate
 * page for duplicate groups. Changes to the records or the cover check ask a worker for a new
 * summary; its answer raises a version number and schedules a refresh. refresh() reads the worker,
 * the model and the undo state afresh and sets the widgets from them, so handlers change state and
 * then refresh instead of editing labels. The chosen rows live in m_selection as record ids,
 * copied to and from the table. A review leaves as a signal carrying the chosen records.
 */
#include "app/health/collection_health_view.h"

#include "app/health/duplicate_review.h"
#include "app/health/health_issue_table.h"
#include "app/health/health_summary_worker.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/scan/scan_session.h"
#include "app/model/undo_manager.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_row_delegate.h"
#include "core/covers/cover_link_check.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Row 5 of the category list is "Review duplicates".
constexpr size_t duplicatesRow = allHealthIssues.size();

// Maps a category to its place in the button and count arrays, with no issue meaning the
// duplicates row. This needs the enum values to run from 0 without gaps, below duplicatesRow,
// because refresh() also indexes the counts by the bare enum value.
size_t rowOf(const std::optional<HealthIssue> &issue)
{
    return issue ? size_t(*issue) : duplicatesRow;
}

// Serves two purposes: part of the object names, as in "health-category-years", and the noun in
// the empty table's text. Changing a word here changes both.
QString issueName(HealthIssue issue)
{
    switch (issue) {
    case HealthIssue::covers:
        return u"covers"_s;
    case HealthIssue::years:
        return u"years"_s;
    case HealthIssue::conditions:
        return u"conditions"_s;
    case HealthIssue::locations:
        return u"locations"_s;
    case HealthIssue::artistSortNames:
        return u"sort-names"_s;
    }
    return {};
}

// The category's noun in "No missing covers".
QString issueNoun(HealthIssue issue)
{
    return issue == HealthIssue::artistSortNames ? QObject::tr("sort names") : issueName(issue);
}

// The noun brings its own leading space: 1 with " record" gives "1 record", 0 with " group" gives
// "0 groups".
QString counted(qsizetype count, const QString &noun)
{
    return QString::number(count) + noun + (count == 1 ? QString() : u"s"_s);
}

// Fixed-pitch digits at the label's own size, so that a changing number of the same length keeps
// its width.
QLabel *healthDigits(QWidget *parent)
{
    QLabel *label = plainLabel(QString(), parent);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(label->font().pointSizeF());
    label->setFont(digits);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame *healthDivider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

CollectionHealthView::CollectionHealthView(
    AppModel &model, std::optional<HealthIssue> issue, bool embedded, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_embedded(embedded)
    , m_issue(issue)
    , m_worker(new HealthSummaryWorker(this))
    , m_coverCheck(new CoverLinkCheck(model.coverCache(), this))
{
    setObjectName(u"collection-health"_s);
    setMinimumSize(760, 560);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(u"checkmark.seal"_s).pixmap(24, 24));
    header->addWidget(symbol);
    QLabel *title = named(plainLabel(tr("Collection Health"), this), u"health-title"_s, QString());
    QFont title2 = title->font();
    title2.setPointSizeF(title2.pointSizeF() * 1.5);
    title2.setBold(true);
    title->setFont(title2);
    header->addWidget(title);
    header->addStretch(1);
    m_recordCount = named(healthDigits(this), u"health-record-count"_s, QString());
    header->addWidget(m_recordCount);
    page->addLayout(header);
    page->addWidget(healthDivider(QFrame::HLine, this));

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    auto *categories = new QWidget(this);
    categories->setObjectName(u"health-categories"_s);
    categories->setFixedWidth(205);
    auto *list = new QVBoxLayout(categories);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(6);
    for (const HealthIssue each : allHealthIssues)
        list->addWidget(categoryRow(each, HealthIssues::rawValue(each), u"health-category-"_s + issueName(each)));
    list->addSpacing(2);
    list->addWidget(healthDivider(QFrame::HLine, categories));
    list->addSpacing(2);
    list->addWidget(categoryRow(std::nullopt, tr("Review duplicates"), u"health-category-duplicates"_s));
    list->addStretch(1);
    middle->addWidget(categories, 0);
    middle->addWidget(healthDivider(QFrame::VLine, this));
    m_content = new QStackedWidget(this);
    // Must be the first page added: refresh() returns to it by index 0, while the duplicates page
    // is added later, when first needed.
    m_content->addWidget(issueRecords());
    middle->addWidget(m_content, 1);
    page->addLayout(middle, 1);
    page->addWidget(healthDivider(QFrame::HLine, this));
    page->addWidget(footer());

    m_shownRefresh = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        // The refresh doesn't wait for the new summary, because the total record count is read
        // from the model directly. The summary brings a second refresh when it arrives.
        if (member == AppModel::Member::records) {
            requestSummary();
            scheduleRefresh();
        }
    });
    connect(&m_model.undoManager(), &UndoManager::changed, this, &CollectionHealthView::scheduleRefresh);
    // A running lookup disables the metadata previews, so its start and end must both reach the
    // button.
    connect(&m_model.scan(), &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::isLookingUp)
            scheduleRefresh();
    });
    connect(m_worker, &HealthSummaryWorker::summaryChanged, this, [this] {
        // Marks the table's rows as out of date; refreshRows() compares this number with the one
        // it last filled from.
        ++m_summaryVersion;
        scheduleRefresh();
    });
    // Every answer of the check moves the progress line and may move the
    // "Missing covers" count.
    connect(m_coverCheck, &CoverLinkCheck::changed, this, [this] {
        requestSummary();
        scheduleRefresh();
    });
    // Fills the labels before the page is first shown. Until a summary exists the category counts
    // read 0.
    refresh();
}

CollectionHealthView::~CollectionHealthView() = default;

QWidget *CollectionHealthView::categoryRow(
    const std::optional<HealthIssue> &issue, const QString &title, const QString &name)
{
    auto *row = named(new QPushButton(this), name, title);
    row->setFlat(true);
    row->setCheckable(true);
    row->setFixedHeight(36);
    // The checked row is tinted with the highlight colour at an alpha of 46 out of 255, about 18
    // percent, so the labels on it stay readable.
    row->setStyleSheet(u"QPushButton { border: none; border-radius: 5px; text-align: left; }"
                       "QPushButton:checked { background-color: rgba(%1, %2, %3, 46); }"_s
                           .arg(palette().color(QPalette::Highlight).red())
                           .arg(palette().color(QPalette::Highlight).green())
                           .arg(palette().color(QPalette::Highlight).blue()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    // The title is a label inside the button, not the button's own text, which leaves room for a
    // count at the far end.
    layout->addWidget(plainLabel(title, row));
    layout->addStretch(1);
    QLabel *count = named(healthDigits(row), name + u"-count"_s, QString());
    layout->addWidget(count);
    // Stored under the index that refresh() walks when it checks the current row and sets the
    // counts.
    m_categoryButtons[rowOf(issue)] = row;
    m_categoryCounts[rowOf(issue)] = count;
    connect(row, &QPushButton::clicked, this, [this, issue] { setIssue(issue); });
    return row;
}

QWidget *CollectionHealthView::issueRecords()
{
    auto *records = new QWidget(this);
    records->setObjectName(u"health-issue-records"_s);
    auto *stack = new QVBoxLayout(records);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto *heading = new QHBoxLayout;
    m_issueTitle = named(plainLabel(QString(), records), u"health-issue-title"_s, QString());
    QFont headline = m_issueTitle->font();
    headline.setBold(true);
    m_issueTitle->setFont(headline);
    heading->addWidget(m_issueTitle);
    heading->addStretch(1);
    m_selectAll = named(new QPushButton(tr("Select All"), records), u"health-select-all"_s, tr("Select All"));
    m_clear = named(new QPushButton(tr("Clear"), records), u"health-clear"_s, tr("Clear"));
    heading->addWidget(m_selectAll);
    heading->addWidget(m_clear);
    stack->addLayout(heading);

    auto *tableCell = new QGridLayout;
    m_rows = new HealthIssueTable(this);
    m_table = named(new QTableView(records), u"health-table"_s, tr("Records"));
    m_table->setModel(m_rows);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    m_table->setWordWrap(true);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setContextMenuPolicy(Qt::NoContextMenu);
    m_table->verticalHeader()->hide();
    // The page is repainted whole each time it comes forward: rows drawn from
    // text laid out once, the bars from their last paint.
    m_table->setItemDelegate(new TextRowDelegate(m_table));
    // Its smaller font laid out once would sit a pixel lower than the style
    // draws it.
    m_table->setItemDelegateForColumn(HealthIssueTable::missingColumn, new QStyledItemDelegate(m_table));
    ScrollBarPaintCache::install(m_table->verticalScrollBar());
    ScrollBarPaintCache::install(m_table->horizontalScrollBar());
    // Room for two wrapped lines plus 6 pixels: a line spacing of 17 gives rows 40 high.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().lineSpacing() * 2 + 6);
    QHeaderView *columns = m_table->horizontalHeader();
    // Artist and title share the width left over by the other three, which start at 65 + 90 + 150
    // = 305 pixels. Format stays at 65; the user can drag location and missing, but not below the
    // minimum of 65.
    columns->setSectionResizeMode(HealthIssueTable::artistColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(HealthIssueTable::titleColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(HealthIssueTable::formatColumn, QHeaderView::Fixed);
    columns->setSectionResizeMode(HealthIssueTable::locationColumn, QHeaderView::Interactive);
    columns->setSectionResizeMode(HealthIssueTable::missingColumn, QHeaderView::Interactive);
    columns->setMinimumSectionSize(65);
    columns->resizeSection(HealthIssueTable::formatColumn, 65);
    columns->resizeSection(HealthIssueTable::locationColumn, 90);
    columns->resizeSection(HealthIssueTable::missingColumn, 150);
    tableCell->addWidget(m_table, 0, 0);
    m_noRows = new EmptyStatePanel(records);
    m_noRows->setObjectName(u"health-no-rows"_s);
    // The panel shares the table's grid cell and lies over it, so mouse events must pass through
    // to the table.
    m_noRows->setAttribute(Qt::WA_TransparentForMouseEvents);
    tableCell->addWidget(m_noRows, 0, 0, Qt::AlignCenter);
    stack->addLayout(tableCell, 1);

    auto *actions = new QHBoxLayout;
    m_primary = named(new QPushButton(records), u"health-primary"_s, QString());
    markProminent(m_primary);
    actions->addWidget(m_primary);
    actions->addStretch(1);
    m_openInCollection = named(
        new QPushButton(tr("Open in Collection"), records), u"health-open-in-collection"_s, tr("Open in Collection"));
    actions->addWidget(m_openInCollection);
    stack->addLayout(actions);

    m_coverRow = new QWidget(records);
    m_coverRow->setObjectName(u"health-cover-check"_s);
    auto *coverRow = new QHBoxLayout(m_coverRow);
    coverRow->setContentsMargins(0, 0, 0, 0);
    m_checkCovers = named(new QPushButton(m_coverRow), u"health-check-covers"_s, QString());
    coverRow->addWidget(m_checkCovers);
    m_checking = new QProgressBar(m_coverRow);
    m_checking->setObjectName(u"health-checking"_s);
    // An empty range makes the bar a busy indicator, as it shows only that a check is running and
    // not how far it has come.
    m_checking->setRange(0, 0);
    m_checking->setTextVisible(false);
    m_checking->setFixedSize(48, 8);
    coverRow->addWidget(m_checking);
    m_checkStatus = named(plainLabel(QString(), m_coverRow), u"health-check-status"_s, QString());
    QFont caption = m_checkStatus->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_checkStatus->setFont(caption);
    m_checkStatus->setForegroundRole(QPalette::PlaceholderText);
    coverRow->addWidget(m_checkStatus, 1);
    stack->addWidget(m_coverRow);

    // Chooses what the table holds now, by id. Records that enter the category later are not added
    // to the selection.
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        for (int row = 0; row < m_rows->rowCount(); ++row)
            m_selection.insert(m_rows->record(row).id());
        // The table's own signal is ignored while the selection is applied, so the refresh has to
        // be called here.
        applySelectionToTable();
        refresh();
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        applySelectionToTable();
        refresh();
    });
    // Connected after setModel(), because the view gets a new selection model with each model it
    // is given. A later setModel() would need this connection made again.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CollectionHealthView::takeSelectionFromTable);
    connect(m_primary, &QPushButton::clicked, this, &CollectionHealthView::requestReview);
    // Acts on exactly one record, the same condition that enables the button.
    connect(m_openInCollection, &QPushButton::clicked, this, [this] {
        const QList<RecordItem> chosen = selected();
        if (chosen.size() == 1)
            m_model.browse().openRecordInCollection(chosen.constFirst().id());
    });
    connect(m_checkCovers, &QPushButton::clicked, this, &CollectionHealthView::toggleCoverCheck);
    return records;
}

QWidget *CollectionHealthView::footer()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"health-footer"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 16);
    m_undo
        = named(new QPushButton(symbolIcon(u"arrow.uturn.backward"_s), tr("Undo"), bar), u"health-undo"_s, tr("Undo"));
    m_redo = named(new QPushButton(symbolIcon(u"arrow.uturn.forward"_s), QString(), bar), u"health-redo"_s, tr("Redo"));
    m_redo->setToolTip(tr("Redo"));
    row->addWidget(m_undo);
    row->addWidget(m_redo);
    row->addStretch(1);
    m_countLine = named(healthDigits(bar), u"health-count-line"_s, QString());
    row->addWidget(m_countLine);
    // The flag picks the direction: false asks for undo, true for redo.
    connect(m_undo, &QPushButton::clicked, this, [this] { m_model.prepareHistoryChange(false); });
    connect(m_redo, &QPushButton::clicked, this, [this] { m_model.prepareHistoryChange(true); });
    return bar;
}

void CollectionHealthView::setIssue(const std::optional<HealthIssue> &issue)
{
    // A click on the current category has already unchecked its button, since the buttons are
    // checkable; refresh() checks it again. The selection is kept in this case.
    if (issue == m_issue) {
        refresh();
        return;
    }
    m_issue = issue;
    // One record can lack both a cover and a year, so ids kept from the old category could turn up
    // as chosen in the new one.
    m_selection.clear();
    refresh();
}

// Walks the table's rows, so the result follows their order and leaves out ids that are no longer
// listed. With three ids chosen and one record since gone from the category, two come back. The
// duplicates page has no selection and gives an empty list.
QList<RecordItem> CollectionHealthView::selected() const
{
    QList<RecordItem> chosen;
    if (!m_issue || m_selection.isEmpty())
        return chosen;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        if (m_selection.contains(m_rows->record(row).id()))
            chosen.append(m_rows->record(row));
    }
    return chosen;
}

// True when what is shown matches the present state: the worker has caught up, its summary was
// made from the model's current list and the current missing covers, and no refresh is waiting.
// isSharedWith() compares storage and not contents, so it costs the same for a large collection,
// and an equal list held separately counts as different.
bool CollectionHealthView::isUpToDate() const
{
    const std::optional<HealthSummary> &shown = m_worker->summary();
    return m_worker->isCurrent() && shown && shown->records.isSharedWith(m_model.records())
        && shown->missingCovers == m_coverCheck->missingCovers() && !m_refreshScheduled;
}

void CollectionHealthView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Makes up for requests that were skipped while the page was hidden. The widget already counts
    // as visible when this event arrives, so the request goes through.
    requestSummary();
}

void CollectionHealthView::requestSummary()
{
    // A hidden page computes nothing; it asks again when shown.
    if (isVisible())
        m_worker->request(m_model.records(), m_coverCheck->missingCovers());
}

// Gathers changes into one refresh per turn of the event loop. An edit that changes both the
// records and the undo history calls this twice, but only the first call starts a timer.
void CollectionHealthView::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the request, so a change made during the refresh can schedule another
        // one.
        m_refreshScheduled = false;
        m_shownRefresh->request();
    });
}

void CollectionHealthView::refresh()
{
    const qsizetype total = m_model.records().size();
    m_recordCount->setText(counted(total, tr(" record")));
    const std::optional<HealthSummary> &shown = m_worker->summary();
    // No summary yet is shown as 0, the same as a category with nothing missing.
    for (const HealthIssue each : allHealthIssues)
        m_categoryCounts[size_t(each)]->setText(QString::number(shown ? shown->summary.count(each) : 0));
    const qsizetype groups = shown ? shown->summary.duplicateGroups.size() : 0;
    m_categoryCounts[duplicatesRow]->setText(QString::number(groups));
    for (size_t row = 0; row < m_categoryButtons.size(); ++row)
        m_categoryButtons[row]->setChecked(row == rowOf(m_issue));

    if (!m_issue) {
        // Made on the first visit and kept, so going back to the duplicates finds the same widget
        // and its state.
        if (!m_duplicates) {
            m_duplicates = new DuplicateReview(m_model, m_content);
            m_content->addWidget(m_duplicates);
        }
        // Without a summary the review keeps the groups it has instead of being handed an empty
        // list.
        if (shown)
            m_duplicates->setGroups(shown->summary.duplicateGroups);
        m_content->setCurrentWidget(m_duplicates);
        m_countLine->setText(counted(groups, tr(" group")) + tr(" to review"));
    } else {
        m_content->setCurrentIndex(0);
        refreshRows();
    }

    // Read only after refreshRows(), because selected() goes through the table's rows; earlier, it
    // would count against the old ones.
    const QList<RecordItem> chosen = selected();
    if (m_issue)
        m_countLine->setText(QString::number(chosen.size()) + tr(" selected"));
    // On the duplicates page, covers stands in so that the hidden issue page still gets valid
    // texts. Lines where the difference matters test m_issue as well.
    const HealthIssue issue = m_issue.value_or(HealthIssue::covers);
    m_issueTitle->setText(m_issue ? HealthIssues::rawValue(issue) : QString());
    m_noRows->present(u"checkmark.circle"_s, tr("No missing ") + issueNoun(issue));
    m_noRows->setVisible(m_rows->rowCount() == 0);
    m_selectAll->setEnabled(m_rows->rowCount() > 0);
    m_clear->setEnabled(!m_selection.isEmpty());

    // These two are filled in by hand; the other three categories go through a preview, and both
    // the button and the review request split along this line.
    const bool details = issue == HealthIssue::conditions || issue == HealthIssue::locations;
    const QString primary = details             ? tr("Set Missing Details")
        : issue == HealthIssue::artistSortNames ? tr("Preview Sort Names")
                                                : tr("Preview Metadata");
    // A new icon lays the button out and draws it again, even the same icon.
    if (m_primary->text() != primary || m_primary->icon().isNull()) {
        m_primary->setText(primary);
        m_primary->setAccessibleName(primary);
        m_primary->setIcon(symbolIcon(details ? u"square.and.pencil"_s : u"magnifyingglass"_s));
    }
    // A review never carries a half-built map of missing covers.
    m_primary->setEnabled(
        !chosen.isEmpty() && (details || (!m_model.scan().isLookingUp() && !m_coverCheck->isChecking())));
    m_openInCollection->setEnabled(chosen.size() == 1);

    m_coverRow->setVisible(issue == HealthIssue::covers && m_issue);
    const QString check = m_coverCheck->isChecking() ? tr("Stop Checking") : tr("Check Cover Links");
    m_checkCovers->setText(check);
    m_checkCovers->setAccessibleName(check);
    m_checking->setVisible(m_coverCheck->isChecking());
    m_checkStatus->setText(m_coverCheck->status());

    UndoManager &history = m_model.undoManager();
    m_undo->setEnabled(history.canUndo());
    m_undo->setToolTip(history.undoActionName());
    m_redo->setEnabled(history.canRedo());
}

// Needs an issue to be set, as it dereferences m_issue; refresh() calls it only in that branch.
void CollectionHealthView::refreshRows()
{
    const std::optional<HealthSummary> &shown = m_worker->summary();
    // Refills only for a new summary or another category. Progress of the cover check, undo
    // changes and clicks on rows refresh the page often, and the table can keep its rows through
    // those.
    if (!shown || (m_rowsVersion == m_summaryVersion && m_rowsIssue == m_issue))
        return;
    m_rowsVersion = m_summaryVersion;
    m_rowsIssue = m_issue;
    // The records come from the summary and not from the model, which may have moved on; the rows
    // were worked out against this very list.
    m_rows->setRows(*m_issue, shown->records, shown->summary.rows(*m_issue));
    // The ids outlive the refill, so records that are still listed are selected again at their new
    // positions.
    applySelectionToTable();
}

void CollectionHealthView::applySelectionToTable()
{
    // Runs of selected rows become one range each, so "Select All" over a
    // large category is one range rather than one per row.
    QItemSelection ranges;
    // Ranges span every column, because selectedRows() reports only rows that are selected across
    // their full width.
    const int last = m_rows->columnCount() - 1;
    int runStart = -1;
    // Nothing chosen: no row's copy is read (tens of thousands after an edit).
    for (int row = 0; !m_selection.isEmpty() && row <= m_rows->rowCount(); ++row) {
        // The bounds test comes first, so the extra step never reads a record that isn't there.
        const bool chosen = row < m_rows->rowCount() && m_selection.contains(m_rows->record(row).id());
        if (chosen && runStart < 0)
            runStart = row;
        if (!chosen && runStart >= 0) {
            ranges.select(m_rows->index(runStart, 0), m_rows->index(row - 1, last));
            runStart = -1;
        }
    }
    // Selecting sends selectionChanged, which would write the table's selection back into
    // m_selection; the flag makes takeSelectionFromTable() skip it.
    m_applyingSelection = true;
    // Replaces the old selection as a whole, so empty ranges clear the table.
    m_table->selectionModel()->select(ranges, QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

void CollectionHealthView::takeSelectionFromTable()
{
    if (m_applyingSelection)
        return;
    // Rebuilt from the table alone, so ids whose records have left the category drop out with the
    // user's next click.
    m_selection.clear();
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        m_selection.insert(m_rows->record(index.row()).id());
    // Scheduled, not run at once: dragging over many rows sends a string of changes that can share
    // one refresh.
    scheduleRefresh();
}

// Packs the chosen records into a request under a fresh id and hands it to whoever listens to the
// signal; nothing is changed here.
void CollectionHealthView::requestReview()
{
    const QList<RecordItem> chosen = selected();
    if (chosen.isEmpty() || !m_issue)
        return;
    const bool details = *m_issue == HealthIssue::conditions || *m_issue == HealthIssue::locations;
    HealthReviewRequest request;
    request.id = QUuid::createUuid();
    request.records = chosen;
    request.metadata = !details;
    // The cover results matter only to a metadata review, so for conditions and locations the
    // field keeps its default.
    if (!details)
        request.missingCovers = m_coverCheck->missingCovers();
    // Narrows a metadata review to sort names; covers and years leave it false.
    request.sortNamesOnly = *m_issue == HealthIssue::artistSortNames;
    Q_EMIT reviewRequested(request);
}

// One button serves both directions, and its text in refresh() follows the same isChecking() test.
// A new check starts from the model's records as they are now, not from the summary's.
void CollectionHealthView::toggleCoverCheck()
{
    if (m_coverCheck->isChecking())
        m_coverCheck->stop();
    else
        m_coverCheck->start(m_model.records());
}

} // namespace sleevebox
