/*
 * Shows the marketplace value job as a sheet with two faces: a set-up page while there is no job,
 * and a workspace with progress, table and detail area once there is one. Data flows one way: the
 * runner, the app model and the undo manager signal a change, refresh() reads their state again
 * and fills the widgets, and clicks go back to them as requests. The table model holds a copy of
 * the entries and passes ticks on without applying them. The selected copy is remembered by id, so
 * it outlives a refill of the table. While values are being saved to the library, m_applying locks
 * the content and keeps the sheet open until the callback has dealt with the outcome.
 */
#include "app/reviews/bulk_value_view.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/model/undo_manager.h"
#include "app/reviews/bulk_value_review.h"
#include "app/reviews/review_sheet_parts.h"
#include "app/reviews/value_review_actions.h"
#include "app/widgets/collection_scope_field.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/named.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "core/currency/currency_format.h"
#include "core/remote/remote_endpoints.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// In seconds: 6 x 60 x 60 = 21600. The table and the detail area share this limit.
constexpr double staleAfter = 21600.0; // six hours

// Two different gaps get two texts: with no range at all the caller's `missing` is used, while a
// range without a best value reads "Not recorded". The amount is shown in the range's own
// currency; nothing is converted here.
QString valueText(const std::optional<PriceRange> &value, const QString &missing)
{
    if (!value)
        return missing;
    const auto best = value->bestValue();
    return best ? CurrencyFormat::amount(*best, value->currency) : QObject::tr("Not recorded");
}

// A saved entry keeps the snapshot it was looked up with; the copy now
// records the fetched value that was saved.
QString recordedText(const BulkValueEntry &entry)
{
    if (entry.status == BulkValueEntry::Status::applied && entry.preview)
        return valueText(entry.preview, QObject::tr("Not recorded"));
    // The record's value is a plain range, not an optional, so here "Not recorded" comes from a
    // range that has no best value.
    return valueText(entry.record.value(), QObject::tr("Not recorded"));
}

// An applied entry with a preview gets a sentence built from the saved price, whatever message it
// still carries. Other entries show their message, or the status name when that is empty, so the
// detail area has something to say for each status.
QString messageText(const BulkValueEntry &entry)
{
    if (entry.status == BulkValueEntry::Status::applied && entry.preview)
        return QObject::tr("Saved. Your recorded value is now ") + recordedText(entry) + u'.';
    return entry.message.isEmpty() ? BulkValueEntry::toString(entry.status) : entry.message;
}

// Times are turned into local time before they are formatted in the default locale's short form.
QString timeText(Timestamp time)
{
    return QLocale().toString(time.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

} // namespace

BulkValueTableModel::BulkValueTableModel(QObject *parent)
    : ReviewTableModel(parent)
{ }

// An entry without a preview is not stale. The time is a parameter rather than m_now because
// setEntries() has to judge the same entry at both the old and the new time.
bool BulkValueTableModel::stale(const BulkValueEntry &entry, Timestamp now) const
{
    return entry.preview && entry.preview->isStale(now, staleAfter);
}

void BulkValueTableModel::setEntries(
    const QList<BulkValueEntry> &entries, const std::optional<QUuid> &activeID, bool editable, Timestamp now)
{
    // The new inputs are stored before the entries are replaced, so a view that calls data() or
    // flags() during the replacement already gets the new answers. The old values are kept to work
    // out what to repaint.
    const std::optional<QUuid> wasActive = std::exchange(m_activeID, activeID);
    const bool wasEditable = std::exchange(m_editable, editable);
    const Timestamp then = std::exchange(m_now, now);
    // A true result ends the update here. The repaints below cover what depends on the active id,
    // the lock and the clock, which lie outside the entries and so would not show up as a
    // difference between them.
    if (replaceEntries(m_entries, entries, [](const BulkValueEntry &entry) { return entry.id(); }))
        return;
    // "Looking up" comes from m_activeID and not from the entry's status, so both the row that was
    // active and the one that now is must be repainted. When the lookup moves from row 3 to row 4,
    // the status cells of rows 3 and 4 are redrawn.
    if (wasActive != activeID) {
        QList<int> rows;
        for (const auto &id : { wasActive, activeID }) {
            if (id)
                rows.append(rowOf(*id));
        }
        rowsChanged(rows, statusColumn, statusColumn);
    }
    // The lock affects the tick column alone, through flags(). Without entries the last row would
    // be -1, which gives no valid index, hence the check for an empty list.
    if (wasEditable != editable && !m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, checkColumn), index(int(m_entries.size()) - 1, checkColumn));
    // Only rows whose verdict flips between the two times are repainted. For a price checked at
    // 09:00, going from 14:00 to 16:00 crosses the six hours and redraws the cell; going from
    // 10:00 to 11:00 does not.
    if (then != now) {
        QList<int> rows;
        for (qsizetype row = 0; row < m_entries.size(); ++row) {
            if (m_entries.at(row).preview && stale(m_entries.at(row), then) != stale(m_entries.at(row), now))
                rows.append(int(row));
        }
        rowsChanged(rows, fetchedColumn, fetchedColumn);
    }
}

// The table is flat, so a valid parent has no columns. The 6 has to match the number of values in
// Column.
int BulkValueTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 6; }

QVariant BulkValueTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const BulkValueEntry &entry = m_entries.at(index.row());
    // The id is answered for whichever column is asked, so a caller can identify the copy from any
    // cell of its row.
    if (role == Qt::UserRole)
        return entry.id();
    const bool ready = entry.status == BulkValueEntry::Status::ready;
    switch (index.column()) {
    // An entry that is still marked selected but is no longer ready shows an empty box, in line
    // with ready() on the runner, which also asks for both.
    case checkColumn:
        if (role == Qt::CheckStateRole)
            return ready && entry.selected ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return QString(tr("Save value for ") + entry.record.title());
        return {};
    case recordColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return QString(entry.record.title() + u"\n"_s + entry.record.artist());
        return {};
    case formatColumn:
        return role == Qt::DisplayRole ? QVariant(toString(entry.record.format())) : QVariant();
    // The entry being looked up shows "Looking up" in place of its stored status. With no active
    // id the comparison is false for each row, since an empty optional never equals an id.
    case statusColumn:
        if (role == Qt::DisplayRole)
            return m_activeID == entry.id() ? tr("Looking up") : BulkValueEntry::toString(entry.status);
        if (role == Qt::ToolTipRole && !entry.message.isEmpty())
            return messageText(entry);
        return {};
    case recordedColumn:
        return role == Qt::DisplayRole ? QVariant(recordedText(entry)) : QVariant();
    case fetchedColumn:
        if (role == Qt::DisplayRole) {
            // The warning goes on a second line, which the fixed row height leaves room for. It is
            // judged at m_now, the time of the last setEntries(), so it does not change between
            // refreshes.
            QString fetched = valueText(entry.preview, tr("Not available"));
            if (stale(entry, m_now))
                fetched += u"\n"_s + tr("Older than six hours");
            return fetched;
        }
        return {};
    default:
        return {};
    }
}

QVariant BulkValueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case recordColumn:
        return tr("Record");
    case formatColumn:
        return tr("Format");
    case statusColumn:
        return tr("Status");
    case recordedColumn:
        return tr("Recorded (original)");
    case fetchedColumn:
        return tr("Fetched (original)");
    default:
        return QString();
    }
}

// Outside the tick column a cell is enabled and selectable. A tick cell is enabled only when its
// entry is ready and the job is unlocked; otherwise the box stays visible but cannot be changed.
Qt::ItemFlags BulkValueTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return Qt::NoItemFlags;
    if (index.column() != checkColumn)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const bool ready = m_entries.at(index.row()).status == BulkValueEntry::Status::ready;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | (ready && m_editable ? Qt::ItemIsEnabled : Qt::NoItemFlags);
}

bool BulkValueTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The flags are tested again because setData() can be called without going through a view.
    // This also covers the row: flags() reports nothing enabled for a row past the end, so the
    // lookup below stays in range.
    if (role != Qt::CheckStateRole || index.column() != checkColumn || !(flags(index) & Qt::ItemIsEnabled))
        return false;
    Q_EMIT tickRequested(m_entries.at(index.row()).id(), value.toInt() == Qt::Checked);
    // False is the truthful answer, as the model has changed nothing yet. The new state arrives
    // through setEntries() once the runner has taken the request.
    return false;
}

// Widgets and connections are all made before restore() is called, because a change signal from
// the runner leads to refresh(), which uses both faces, the strip, the footer and the overlay. The
// sheet holds the runner by reference and does not own it, so the job outlives the sheet.
BulkValueView::BulkValueView(AppModel &model, CollectionReportScope initialScope, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_review(ValueReviewActions::of(model).review())
{
    setObjectName(u"bulk-value-view"_s);
    setWindowTitle(tr("Update Values"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(940, 640);
    setMaximumSize(1400, 1100);
    resize(1060, 760);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    QPushButton *doneButton = addReviewHeader(stack, m_content, tr("Update Values"), u"arrow.clockwise",
        u"bulk-values-done"_s);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);

    // refresh() picks a face by number, 0 for set-up and 1 for the workspace, so the two have to
    // be added in that order.
    m_faces = new QStackedWidget(m_content);
    stack->addWidget(m_faces, 1);

    // Set-up face.
    auto *setup = new QWidget(m_faces);
    auto *setupStack = new QVBoxLayout(setup);
    setupStack->setContentsMargins(24, 24, 24, 24);
    setupStack->setSpacing(20);
    m_scopeField = new CollectionScopeField(model, setup);
    m_scopeField->setMaximumWidth(520);
    // The scope is set before the signal is connected. A change signal at this point would run
    // refresh() while the table and footer are still null.
    m_scopeField->setScope(initialScope);
    connect(m_scopeField, &CollectionScopeField::scopeChanged, this, &BulkValueView::refresh);
    setupStack->addWidget(m_scopeField);
    auto *protectedNote = new QHBoxLayout;
    auto *lock = new QLabel(setup);
    lock->setPixmap(symbolIcon(u"lock").pixmap(16, 16));
    protectedNote->addWidget(lock);
    auto *protectedText = new QLabel(tr("Manually recorded values are protected"), setup);
    protectedText->setForegroundRole(QPalette::PlaceholderText);
    protectedNote->addWidget(protectedText);
    protectedNote->addStretch(1);
    setupStack->addLayout(protectedNote);
    m_prepare = named(new QPushButton(symbolIcon(u"list.bullet.clipboard"), tr("Prepare Value Review"), setup),
        u"bulk-values-prepare"_s, tr("Prepare Value Review"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed elsewhere
    // in the sheet could then click this one.
    m_prepare->setAutoDefault(false);
    connect(m_prepare, &QPushButton::clicked, this, &BulkValueView::prepareReview);
    setupStack->addWidget(m_prepare, 0, Qt::AlignLeft);
    setupStack->addStretch(1);
    m_faces->addWidget(setup);

    // Workspace face.
    auto *workspace = new QWidget(m_faces);
    auto *workStack = new QVBoxLayout(workspace);
    workStack->setContentsMargins(0, 0, 0, 0);
    workStack->setSpacing(0);
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(16, 16, 16, 16);
    progressRow->setSpacing(16);
    auto *progressStack = new QVBoxLayout;
    progressStack->setSpacing(8);
    m_scopeTitle = new QLabel(workspace);
    m_scopeTitle->setWordWrap(true);
    QFont headline = m_scopeTitle->font();
    headline.setBold(true);
    m_scopeTitle->setFont(headline);
    m_progress = named(new QProgressBar(workspace), u"bulk-values-progress"_s);
    m_progress->setTextVisible(false);
    progressStack->addWidget(m_scopeTitle);
    progressStack->addWidget(m_progress);
    progressRow->addLayout(progressStack, 1);
    m_progressText = named(new QLabel(workspace), u"bulk-values-progress-text"_s, QString());
    progressRow->addWidget(m_progressText);
    m_fetch = named(new QPushButton(workspace), u"bulk-values-fetch"_s, QString());
    m_fetch->setAutoDefault(false);
    // One button both starts and pauses. The choice is made from the runner's state at the moment
    // of the click, not from the label.
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        if (m_review.running())
            m_review.pause();
        else
            ValueReviewActions::of(m_model).startBulkValueReview();
    });
    progressRow->addWidget(m_fetch);
    m_retryUnavailable = named(new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Retry Unavailable"), workspace),
        u"bulk-values-retry"_s, tr("Retry Unavailable"));
    m_retryUnavailable->setAutoDefault(false);
    connect(m_retryUnavailable, &QPushButton::clicked, this, [this] { m_review.retryUnavailable(); });
    progressRow->addWidget(m_retryUnavailable);
    workStack->addLayout(progressRow);

    m_rows = new BulkValueTableModel(this);
    m_table = named(new QTableView(workspace), u"bulk-values-table"_s);
    m_table->setModel(m_rows);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // This stops text editors from opening. Ticks still work, because the delegate handles clicks
    // on a check box without regard to the edit triggers.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Two lines a row, fixed: measuring 10,000 rows' contents would not fit in a frame.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room for two lines of text plus 10 pixels: a line spacing of 16 gives 2 x 16 + 10 = 42.
    m_table->verticalHeader()->setDefaultSectionSize(2 * m_table->fontMetrics().lineSpacing() + 10);
    m_table->setMinimumHeight(190);
    m_table->setColumnWidth(BulkValueTableModel::checkColumn, 30);
    m_table->setColumnWidth(BulkValueTableModel::recordColumn, 270);
    m_table->setColumnWidth(BulkValueTableModel::formatColumn, 75);
    m_table->setColumnWidth(BulkValueTableModel::statusColumn, 160);
    m_table->setColumnWidth(BulkValueTableModel::recordedColumn, 140);
    // The fetched column is the last one and is given no width above; it takes whatever space is
    // left.
    m_table->horizontalHeader()->setStretchLastSection(true);
    workStack->addWidget(m_table, 1);
    // The signal is sent from inside setData(), while the view is still handling the click.
    // Queuing the request lets that call finish before the job changes and the table is refilled.
    connect(m_rows, &BulkValueTableModel::tickRequested, this, [this](const QUuid &id, bool enabled) {
        QPointer<BulkValueView> self(this);
        // The tick shows the job's state: it changes only when the runner takes it.
        QMetaObject::invokeMethod(
            this,
            [self, id, enabled] {
                if (!self)
                    return;
                self->m_review.select(id, enabled);
                self->refresh();
            },
            Qt::QueuedConnection);
    });
    // The selection model comes into being with setModel(), so this connection must follow it.
    // Setting another model later would bring a new selection model and leave this connection
    // behind.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            // Moves made by refreshTable() are ignored: they follow m_selectedID and must not
            // write back to it.
            if (m_fillingTable || !current.isValid())
                return;
            m_selectedID = m_rows->idAt(current.row());
            refreshDetail();
        });
    workStack->addWidget(horizontalDivider(workspace));
    m_detail = new QWidget(workspace);
    m_detail->setMinimumHeight(125);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(16, 16, 16, 16);
    m_detailLayout->setSpacing(10);
    workStack->addWidget(m_detail);
    auto *note = new QLabel(tr("Data provided by Discogs. Sleevebox is not affiliated with Discogs. Recorded prices "
                               "are not a professional appraisal."),
        workspace);
    note->setWordWrap(true);
    note->setContentsMargins(16, 0, 16, 12);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    note->setForegroundRole(QPalette::PlaceholderText);
    workStack->addWidget(note);
    m_faces->addWidget(workspace);

    m_strip = new ReviewMessageStrip(u"bulk-values-message"_s, u"bulk-values-retry-save"_s, m_content);
    // This retries writing the job's own file. A failed save to the library is retried with the
    // footer's save button instead.
    connect(m_strip, &ReviewMessageStrip::retrySaveRequested, this, [this] { m_review.retryCheckpoint(); });
    stack->addWidget(m_strip);
    stack->addWidget(horizontalDivider(m_content));

    m_footer = new ReviewFooter(tr("Save Selected Values"),
        { u"bulk-values-undo"_s, u"bulk-values-new"_s, u"bulk-values-count"_s, u"bulk-values-save"_s }, m_content);
    connect(m_footer, &ReviewFooter::undoRequested, this, [this] { m_model.prepareHistoryChange(false); });
    connect(m_footer, &ReviewFooter::newReviewRequested, this, &BulkValueView::confirmDiscard);
    connect(m_footer, &ReviewFooter::applyRequested, this, &BulkValueView::saveSelected);
    stack->addWidget(m_footer);

    // The overlay is a child of the sheet and not of m_content, so its cancel button stays usable
    // while refresh() has the content disabled.
    m_overlay = new SaveOverlay(tr("Saving values"), true, this);
    m_overlay->setObjectName(u"bulk-values-overlay"_s);
    // Cancelling has an effect only while the model is still preparing the change. After that the
    // request is dropped and the save runs to its outcome.
    connect(m_overlay, &SaveOverlay::cancelRequested, this, [this] {
        if (m_model.isPreparingRecordChange())
            m_model.cancelRecordChange();
    });
    m_overlay->present(false);

    connect(&m_review, &BulkValueReview::changed, this, &BulkValueView::refresh);
    // The model reports changes of many kinds. Just these two lead to a refresh, which goes
    // through the whole job and so is kept for changes that matter here.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    connect(&m_model.undoManager(), &UndoManager::changed, this, &BulkValueView::refresh);

    m_review.restore();
    // Recording the job's id here keeps the first refresh() from taking it for a new job. If the
    // stored job arrives later, refresh() sees the id change and selects its first copy then.
    m_shownJobID = m_review.job() ? std::optional<QUuid>(m_review.job()->id) : std::nullopt;
    selectFirstEntry();
    refresh();
}

BulkValueView::~BulkValueView() = default;

// open() returns at once and the sheet deletes itself on closing, so a caller that keeps the
// pointer needs a guarded one.
BulkValueView *BulkValueView::present(AppModel &model, CollectionReportScope scope, QWidget *parent)
{
    auto *sheet = new BulkValueView(model, scope, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// The Done button, Escape and the window's close button all end up here, so this one check is
// enough to hold the sheet open during a save.
void BulkValueView::done(int result)
{
    // Closing never interrupts a save; it pauses fetching, whose progress stays in the file.
    if (m_applying)
        return;
    m_review.pause();
    QDialog::done(result);
}

void BulkValueView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The overlay is in no layout and has to be placed by hand. The resize() in the constructor
    // sends its event only when the sheet is shown, by which time the overlay exists.
    m_overlay->place();
}

// Sets the id alone, or clears it when there is no job or no entry. The table and the detail area
// catch up at the next refresh().
void BulkValueView::selectFirstEntry()
{
    const auto &job = m_review.job();
    m_selectedID = job && !job->entries.isEmpty() ? std::optional<QUuid>(job->entries.first().id()) : std::nullopt;
}

void BulkValueView::prepareReview()
{
    // The scope is read once, so the records and the description stored with the job describe the
    // same choice.
    const CollectionReportScope scope = m_scopeField->scope();
    m_review.prepare(m_model.browse().reportRecords(scope), m_model.browse().reportScopeDescription(scope));
}

void BulkValueView::saveSelected()
{
    // This list is a snapshot. The ids marked later are taken from it, so what is marked as saved
    // is exactly what was sent, whatever becomes of the job's selection meanwhile.
    const QList<BulkValueEntry> entries = m_review.ready();
    if (entries.isEmpty() || m_applying)
        return;
    // Set before the save starts, so a second request returns early and the callback finds the
    // flag raised even if it runs straight away.
    m_applying = true;
    refresh();
    QSet<QUuid> ids;
    for (const BulkValueEntry &entry : entries)
        ids.insert(entry.id());
    QPointer<BulkValueView> self(this);
    ValueReviewActions::of(m_model).applyBulkValues(entries, [self, ids](const ChangeOutcome &outcome) {
        // The outcome may come after the sheet has been destroyed, for instance together with its
        // parent, so nothing of it is touched before this check.
        if (!self)
            return;
        if (outcome.saved) {
            self->m_applyError.reset();
            self->m_review.markApplied(ids);
        } else {
            // The entries are left as they are, so those still ready can be sent again. The
            // message stays until a later save succeeds or the review is discarded.
            self->m_applyError = outcome.failureMessage(tr("Changes were not saved. You can retry this review."));
            // Shown here in place of the main window's alert.
            if (outcome.failure)
                self->m_model.clearAlert(*outcome.failure);
        }
        // Unlocked only after the job has been told the outcome, so saved entries cannot be sent a
        // second time in between.
        self->m_applying = false;
        self->refresh();
    });
}

// The question is opened without blocking, so the work is done in the button's handler and Cancel
// needs none. After a discard there is no job, and refresh() goes back to the set-up face.
void BulkValueView::confirmDiscard()
{
    auto *ask = new QMessageBox(QMessageBox::Warning, tr("Discard this saved value review?"),
        tr("Fetched prices will be removed from this review. Your collection and saved values are kept."),
        QMessageBox::Cancel, this);
    ask->setObjectName(u"bulk-values-discard-dialog"_s);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    QPushButton *discard = ask->addButton(tr("Discard Review"), QMessageBox::DestructiveRole);
    discard->setObjectName(u"bulk-values-discard"_s);
    connect(discard, &QPushButton::clicked, this, [this] {
        m_review.discard();
        m_selectedID.reset();
        m_applyError.reset();
        refresh();
    });
    ask->open();
}

// Works everything out afresh from the runner and the model and keeps no running totals, so it can
// be called at any time and any number of times.
void BulkValueView::refresh()
{
    const auto &job = m_review.job();
    const std::optional<QUuid> jobID = job ? std::optional<QUuid>(job->id) : std::nullopt;
    // A different job, or none, makes the old selection meaningless, so the first copy is chosen.
    // Within the same job the user's selection is kept.
    if (jobID != m_shownJobID) {
        m_shownJobID = jobID;
        selectFirstEntry();
    }
    const bool busy = m_review.running() || m_review.saving();
    const bool hasError = m_review.error().has_value();
    m_faces->setCurrentIndex(job ? 1 : 0);
    // Preparing waits until the stored job has been read and needs at least one copy in the scope.
    // The count comes last, so it is skipped when an earlier condition already fails.
    m_prepare->setEnabled(
        m_review.loaded() && !busy && !hasError && m_model.browse().reportCount(m_scopeField->scope()) > 0);
    if (job) {
        const int total = int(job->entries.size());
        const int completed = m_review.completed();
        m_scopeTitle->setText(job->scope);
        // A progress bar whose range is 0 to 0 shows an endless busy animation, so a job without
        // entries gets a maximum of 1 and stands at 0. With 37 of 120 done, the bar is at 37 and
        // the text reads "37 / 120".
        m_progress->setMaximum(std::max(total, 1));
        m_progress->setValue(completed);
        m_progress->setAccessibleName(
            QString::number(completed) + u" of "_s + QString::number(total) + u" copies processed"_s);
        m_progressText->setText(QString::number(completed) + u" / "_s + QString::number(total));
        if (m_review.running()) {
            m_fetch->setText(tr("Pause"));
            m_fetch->setIcon(symbolIcon(u"pause.fill"));
            // Pause stays available although `busy` is true during a run; it is the way to stop
            // one.
            m_fetch->setEnabled(true);
        } else {
            m_fetch->setText(m_review.anyAttempted() ? tr("Resume") : tr("Fetch Values"));
            m_fetch->setIcon(symbolIcon(u"play.fill"));
            m_fetch->setEnabled(m_review.pending() > 0 && !busy && !hasError);
        }
        m_fetch->setAccessibleName(m_fetch->text());
        m_retryUnavailable->setVisible(m_review.canRetry());
        m_retryUnavailable->setEnabled(!busy && !hasError);
    }
    refreshTable();
    refreshDetail();

    // Two separate failures go to the strip: the runner's own error and the last failed save to
    // the library.
    m_strip->setState(m_review.error(), m_applyError, job.has_value(), busy);
    const qsizetype ready = m_review.ready().size();
    m_footer->setState(m_model.undoManager(), busy, job.has_value() || hasError,
        QString::number(ready) + u" selected"_s, ready > 0 && !hasError, m_applying);
    m_content->setEnabled(!m_applying);
    m_overlay->present(m_applying);
}

void BulkValueView::refreshTable()
{
    const auto &job = m_review.job();
    // Ticks are locked while lookups run, while the runner is saving and while it has an error.
    const bool editable = !m_review.running() && !m_review.saving() && !m_review.error();
    // Refilling the table or moving its selection can change the current row. The flag stays up
    // until both are done, so the row handler does not overwrite m_selectedID.
    m_fillingTable = true;
    m_rows->setEntries(
        job ? job->entries : QList<BulkValueEntry>(), m_review.activeID(), editable, Timestamp::now(m_model.clock()));
    // The table's selection follows the sheet's.
    const QModelIndex current = m_table->selectionModel()->currentIndex();
    // Being current is not enough: a row can be current without being selected, so both are
    // checked. When they already match, the selection is left alone.
    const bool shown = current.isValid() && m_selectedID && m_rows->idAt(current.row()) == *m_selectedID
        && m_table->selectionModel()->isRowSelected(current.row());
    if (!shown) {
        // An id that is no longer in the table gives a row below 0, and the selection is then
        // cleared rather than moved to some other copy.
        const int row = m_selectedID ? m_rows->rowOf(*m_selectedID) : -1;
        if (row >= 0)
            m_table->selectionModel()->setCurrentIndex(
                m_rows->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            m_table->selectionModel()->clear();
    }
    m_fillingTable = false;
}

// Collects everything the area depends on into one value and rebuilds the widgets only if that
// value differs. Refreshes come often during a run, and rebuilding each time would lose text the
// user has marked in the message.
void BulkValueView::refreshDetail()
{
    const auto &job = m_review.job();
    const Timestamp now = Timestamp::now(m_model.clock());
    ShownDetail detail;
    const auto found = job && m_selectedID
        ? std::find_if(job->entries.cbegin(), job->entries.cend(),
              [this](const BulkValueEntry &entry) { return entry.id() == *m_selectedID; })
        : QList<BulkValueEntry>::const_iterator();
    if (job && m_selectedID && found != job->entries.cend()) {
        detail.entry = *found;
        // Staleness and the site are part of the compared value, so passing the six hours or
        // changing the site setting rebuilds the area even though the entry itself is the same.
        detail.stale = detail.entry->preview && detail.entry->preview->isStale(now, staleAfter);
        detail.site = RemoteEndpoints::fromSettings(m_model.settings()).discogsWebsite;
    }
    // Before the first call m_shownDetail is empty, which differs even from a detail without an
    // entry, so the "Select a record" label is built too.
    if (m_shownDetail == detail)
        return;
    m_shownDetail = detail;

    // takeAt() hands over the item but not its widget, so both are disposed of. Widgets go through
    // deleteLater() because one of them may still be handling an event.
    while (QLayoutItem *item = m_detailLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        // The title row is a nested layout whose labels belong to m_detail, so deleting the layout
        // alone would leave them on screen. The loop goes one level down; a deeper layout would
        // need more.
        if (QLayout *layout = item->layout()) {
            while (QLayoutItem *inner = layout->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    if (!detail.entry) {
        auto *none = named(new QLabel(tr("Select a record"), m_detail), u"bulk-values-detail"_s, QString());
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_detailLayout->addWidget(none, 1);
        return;
    }
    const BulkValueEntry &shown = *detail.entry;
    auto *titleRow = new QHBoxLayout;
    auto *heading = named(new QLabel(shown.record.artist() + u" - "_s + shown.record.title(), m_detail),
        u"bulk-values-detail"_s, QString());
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    heading->setWordWrap(true);
    titleRow->addWidget(heading, 1);
    // Both the address and the link label can be absent, in which case the heading has the row to
    // itself.
    if (const auto url = shown.sourceURL(detail.site)) {
        if (QLabel *link = sourceLink(url, tr("View Discogs release"), m_detail))
            titleRow->addWidget(link, 0, Qt::AlignTop);
    }
    m_detailLayout->addLayout(titleRow);
    auto *message = named(new QLabel(messageText(shown), m_detail), u"bulk-values-detail-message"_s, QString());
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detailLayout->addWidget(message);
    QStringList facts { u"Currency: "_s + shown.record.value().currency };
    // The time of the price check takes precedence, and the time of the attempt is shown when
    // there is no such check. An entry with neither shows its currency alone.
    if (shown.preview && shown.preview->checkedAt) {
        facts.append(u"Price checked: "_s + timeText(*shown.preview->checkedAt));
        if (detail.stale)
            facts.append(tr("Older than six hours"));
    } else if (shown.attemptedAt) {
        facts.append(u"Attempted: "_s + timeText(*shown.attemptedAt));
    }
    auto *factsLabel = new QLabel(facts.join(u"      "_s), m_detail);
    factsLabel->setForegroundRole(QPalette::PlaceholderText);
    m_detailLayout->addWidget(factsLabel);
    m_detailLayout->addStretch(1);
}

} // namespace sleevebox
