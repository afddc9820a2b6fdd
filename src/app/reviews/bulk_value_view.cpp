#include "app/reviews/bulk_value_view.h"

#include "app/browser/collection_scope_field.h"
#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "app/model/bulk_value_review.h"
#include "app/model/undo_manager.h"
#include "app/model/value_review_actions.h"
#include "app/widgets/named.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "core/currency/currency_format.h"
#include "core/remote/remote_endpoints.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr double staleAfter = 21600.0; // six hours

QString valueText(const std::optional<PriceRange> &value, const QString &missing)
{
    if (!value)
        return missing;
    const auto best = value->bestValue();
    return best ? CurrencyFormat::amount(*best, value->currency) : QObject::tr("Not recorded");
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString timeText(Timestamp time)
{
    return QLocale().toString(time.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

enum Column { checkColumn, recordColumn, formatColumn, statusColumn, recordedColumn, fetchedColumn };

} // namespace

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

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *icon = new QLabel(m_content);
    icon->setPixmap(symbolIcon(u"arrow.clockwise").pixmap(22, 22));
    auto *title = new QLabel(tr("Update Values"), m_content);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    auto *doneButton = named(new QPushButton(tr("Done"), m_content), u"bulk-values-done"_s, tr("Done"));
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(doneButton);
    stack->addLayout(header);
    stack->addWidget(divider(m_content));

    m_faces = new QStackedWidget(m_content);
    stack->addWidget(m_faces, 1);

    // Set-up face.
    auto *setup = new QWidget(m_faces);
    auto *setupStack = new QVBoxLayout(setup);
    setupStack->setContentsMargins(24, 24, 24, 24);
    setupStack->setSpacing(20);
    m_scopeField = new CollectionScopeField(model, setup);
    m_scopeField->setMaximumWidth(520);
    m_scopeField->setScope(initialScope);
    connect(m_scopeField, &CollectionScopeField::scopeChanged, this, &BulkValueView::refresh);
    setupStack->addWidget(m_scopeField);
    auto *protectedNote = new QHBoxLayout;
    auto *lock = new QLabel(setup);
    lock->setPixmap(symbolIcon(u"lock").pixmap(16, 16));
    protectedNote->addWidget(lock);
    protectedNote->addWidget(new QLabel(tr("Manually recorded values are protected"), setup));
    protectedNote->addStretch(1);
    setupStack->addLayout(protectedNote);
    m_prepare = named(new QPushButton(symbolIcon(u"list.bullet.clipboard"), tr("Prepare Value Review"), setup),
                      u"bulk-values-prepare"_s, tr("Prepare Value Review"));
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
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        if (m_review.running())
            m_review.pause();
        else
            ValueReviewActions::of(m_model).startBulkValueReview();
    });
    progressRow->addWidget(m_fetch);
    m_retryUnavailable
        = named(new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Retry Unavailable"), workspace),
                u"bulk-values-retry"_s, tr("Retry Unavailable"));
    connect(m_retryUnavailable, &QPushButton::clicked, this, [this] { m_review.retryUnavailable(); });
    progressRow->addWidget(m_retryUnavailable);
    workStack->addLayout(progressRow);

    m_rows = new QStandardItemModel(0, 6, this);
    m_rows->setHorizontalHeaderLabels(
        {QString(), tr("Record"), tr("Format"), tr("Status"), tr("Recorded (original)"), tr("Fetched (original)")});
    m_table = named(new QTableView(workspace), u"bulk-values-table"_s);
    m_table->setModel(m_rows);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setMinimumHeight(190);
    m_table->setColumnWidth(checkColumn, 30);
    m_table->setColumnWidth(recordColumn, 270);
    m_table->setColumnWidth(formatColumn, 75);
    m_table->setColumnWidth(statusColumn, 160);
    m_table->setColumnWidth(recordedColumn, 140);
    m_table->horizontalHeader()->setStretchLastSection(true);
    workStack->addWidget(m_table, 1);
    connect(m_rows, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        if (m_fillingTable || item->column() != checkColumn)
            return;
        const QUuid id = item->data(Qt::UserRole).toUuid();
        const bool enabled = item->checkState() == Qt::Checked;
        QPointer<BulkValueView> self(this);
        // The tick shows the job's state: it changes only when the runner takes it.
        QMetaObject::invokeMethod(this, [self, id, enabled] {
            if (!self)
                return;
            self->m_review.select(id, enabled);
            self->refresh();
        }, Qt::QueuedConnection);
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (m_fillingTable || !current.isValid())
                    return;
                m_selectedID = m_rows->item(current.row(), checkColumn)->data(Qt::UserRole).toUuid();
                refreshDetail();
            });
    workStack->addWidget(divider(workspace));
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

    // Message strip.
    m_strip = new QWidget(m_content);
    auto *strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(16, 16, 16, 16);
    auto *warning = new QLabel(m_strip);
    warning->setPixmap(symbolIcon(u"exclamationmark.triangle").pixmap(16, 16));
    strip->addWidget(warning, 0, Qt::AlignTop);
    m_stripText = named(new QLabel(m_strip), u"bulk-values-message"_s, QString());
    m_stripText->setWordWrap(true);
    m_stripText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stripText->setStyleSheet(u"color: #c0392b;"_s);
    strip->addWidget(m_stripText, 1);
    m_retrySave = named(new QPushButton(tr("Retry Save"), m_strip), u"bulk-values-retry-save"_s, tr("Retry Save"));
    connect(m_retrySave, &QPushButton::clicked, this, [this] { m_review.retryCheckpoint(); });
    strip->addWidget(m_retrySave, 0, Qt::AlignTop);
    stack->addWidget(m_strip);
    stack->addWidget(divider(m_content));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(14);
    m_undo = named(new QPushButton(symbolIcon(u"arrow.uturn.backward"), QString(), m_content),
                   u"bulk-values-undo"_s, tr("Undo collection change"));
    connect(m_undo, &QPushButton::clicked, this, [this] { m_model.prepareHistoryChange(false); });
    footer->addWidget(m_undo);
    m_newReview = named(new QPushButton(tr("New Review"), m_content), u"bulk-values-new"_s, tr("New Review"));
    connect(m_newReview, &QPushButton::clicked, this, [this] {
        auto *ask = new QMessageBox(QMessageBox::Warning, tr("Discard this saved value review?"),
                                    tr("Fetched prices will be removed from this review. Your collection and saved "
                                       "values are kept."),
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
    });
    footer->addWidget(m_newReview);
    footer->addStretch(1);
    m_count = named(new QLabel(m_content), u"bulk-values-count"_s, QString());
    footer->addWidget(m_count);
    m_save = named(new QPushButton(tr("Save Selected Values"), m_content), u"bulk-values-save"_s,
                   tr("Save Selected Values"));
    markProminent(m_save);
    connect(m_save, &QPushButton::clicked, this, &BulkValueView::saveSelected);
    footer->addWidget(m_save);
    stack->addLayout(footer);

    m_overlay = new SaveOverlay(tr("Saving values"), true, this);
    m_overlay->setObjectName(u"bulk-values-overlay"_s);
    connect(m_overlay, &SaveOverlay::cancelRequested, this, [this] {
        if (m_model.isPreparingRecordChange())
            m_model.cancelRecordChange();
    });
    m_overlay->present(false);

    connect(&m_review, &BulkValueReview::changed, this, &BulkValueView::refresh);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    connect(&m_model.undoManager(), &UndoManager::changed, this, &BulkValueView::refresh);

    m_review.restore();
    m_shownJobID = m_review.job() ? std::optional<QUuid>(m_review.job()->id) : std::nullopt;
    selectFirstEntry();
    refresh();
}

BulkValueView::~BulkValueView() = default;

BulkValueView *BulkValueView::present(AppModel &model, CollectionReportScope scope, QWidget *parent)
{
    auto *sheet = new BulkValueView(model, scope, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void BulkValueView::done(int result)
{
    // Closing never interrupts a save; it pauses fetching, whose progress stays in the file.
    if (m_applying)
        return;
    m_review.pause();
    QDialog::done(result);
}

void BulkValueView::selectFirstEntry()
{
    const auto &job = m_review.job();
    m_selectedID = job && !job->entries.isEmpty() ? std::optional<QUuid>(job->entries.first().id()) : std::nullopt;
}

void BulkValueView::prepareReview()
{
    const CollectionReportScope scope = m_scopeField->scope();
    m_review.prepare(m_model.browse().reportRecords(scope), m_model.browse().reportScopeDescription(scope));
}

void BulkValueView::saveSelected()
{
    const QList<BulkValueEntry> entries = m_review.ready();
    if (entries.isEmpty() || m_applying)
        return;
    m_applying = true;
    refresh();
    QSet<QUuid> ids;
    for (const BulkValueEntry &entry : entries)
        ids.insert(entry.id());
    QPointer<BulkValueView> self(this);
    ValueReviewActions::of(m_model).applyBulkValues(entries, [self, ids](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (outcome.saved) {
            self->m_applyError.reset();
            self->m_review.markApplied(ids);
        } else {
            self->m_applyError = outcome.failureMessage(tr("Changes were not saved. You can retry this review."));
            // Shown here in place of the main window's alert.
            if (outcome.failure)
                self->m_model.clearAlert(*outcome.failure);
        }
        self->m_applying = false;
        self->refresh();
    });
}

void BulkValueView::refresh()
{
    const auto &job = m_review.job();
    const std::optional<QUuid> jobID = job ? std::optional<QUuid>(job->id) : std::nullopt;
    if (jobID != m_shownJobID) {
        m_shownJobID = jobID;
        selectFirstEntry();
    }
    const bool busy = m_review.running() || m_review.saving();
    const bool hasError = m_review.error().has_value();
    m_faces->setCurrentIndex(job ? 1 : 0);
    m_prepare->setEnabled(m_review.loaded() && !busy && !hasError
                          && m_model.browse().reportCount(m_scopeField->scope()) > 0);
    if (job) {
        const int total = int(job->entries.size());
        const int completed = m_review.completed();
        m_scopeTitle->setText(job->scope);
        m_progress->setMaximum(std::max(total, 1));
        m_progress->setValue(completed);
        m_progress->setAccessibleName(QString::number(completed) + u" of "_s + QString::number(total)
                                      + u" copies processed"_s);
        m_progressText->setText(QString::number(completed) + u" / "_s + QString::number(total));
        if (m_review.running()) {
            m_fetch->setText(tr("Pause"));
            m_fetch->setIcon(symbolIcon(u"pause.fill"));
            m_fetch->setEnabled(true);
        } else {
            m_fetch->setText(m_review.anyAttempted() ? tr("Resume") : tr("Fetch Values"));
            m_fetch->setIcon(symbolIcon(u"play.fill"));
            m_fetch->setEnabled(m_review.pending() > 0 && !busy && !hasError);
        }
        m_fetch->setAccessibleName(m_fetch->text());
        m_retryUnavailable->setVisible(m_review.canRetry());
        m_retryUnavailable->setEnabled(!busy && !hasError);
        refreshTable();
    }
    refreshDetail();

    const std::optional<QString> message = hasError ? m_review.error() : m_applyError;
    m_strip->setVisible(message.has_value());
    m_stripText->setText(message.value_or(QString()));
    m_retrySave->setVisible(hasError && job.has_value());
    m_retrySave->setEnabled(!busy);

    m_undo->setToolTip(u"Undo "_s + m_model.undoManager().undoActionName());
    m_undo->setEnabled(m_model.undoManager().canUndo() && !busy);
    m_newReview->setVisible(job.has_value() || hasError);
    m_newReview->setEnabled(!busy);
    const QList<BulkValueEntry> ready = m_review.ready();
    m_count->setText(QString::number(ready.size()) + u" selected"_s);
    m_save->setEnabled(!ready.isEmpty() && !busy && !hasError);
    m_content->setEnabled(!m_applying);
    m_overlay->present(m_applying);
}

void BulkValueView::refreshTable()
{
    const auto &job = m_review.job();
    m_fillingTable = true;
    const int count = job ? int(job->entries.size()) : 0;
    if (m_rows->rowCount() != count)
        m_rows->setRowCount(count);
    const bool busy = m_review.running() || m_review.saving();
    const bool hasError = m_review.error().has_value();
    const Timestamp now = Timestamp::now(m_model.clock());
    int selectedRow = -1;
    for (int row = 0; row < count; ++row) {
        const BulkValueEntry &entry = job->entries[row];
        const bool ready = entry.status == BulkValueEntry::Status::ready;
        auto *check = new QStandardItem;
        check->setCheckable(true);
        check->setCheckState(ready && entry.selected ? Qt::Checked : Qt::Unchecked);
        check->setEnabled(ready && !busy && !hasError);
        check->setData(entry.id(), Qt::UserRole);
        check->setData(QString(tr("Save value for ") + entry.record.title()), Qt::AccessibleTextRole);
        m_rows->setItem(row, checkColumn, check);
        auto *record = new QStandardItem(entry.record.title() + u"\n"_s + entry.record.artist());
        record->setToolTip(entry.record.title() + u"\n"_s + entry.record.artist());
        m_rows->setItem(row, recordColumn, record);
        m_rows->setItem(row, formatColumn, new QStandardItem(toString(entry.record.format())));
        auto *status = new QStandardItem(m_review.activeID() == entry.id() ? tr("Looking up")
                                                                             : BulkValueEntry::toString(entry.status));
        status->setToolTip(entry.message);
        m_rows->setItem(row, statusColumn, status);
        m_rows->setItem(row, recordedColumn, new QStandardItem(valueText(entry.record.value(), tr("Not recorded"))));
        QString fetched = valueText(entry.preview, tr("Not available"));
        if (entry.preview && entry.preview->isStale(now, staleAfter))
            fetched += u"\n"_s + tr("Older than six hours");
        m_rows->setItem(row, fetchedColumn, new QStandardItem(fetched));
        if (m_selectedID == entry.id())
            selectedRow = row;
    }
    m_table->resizeRowsToContents();
    if (selectedRow >= 0)
        m_table->selectRow(selectedRow);
    m_fillingTable = false;
}

void BulkValueView::refreshDetail()
{
    while (QLayoutItem *item = m_detailLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *layout = item->layout()) {
            while (QLayoutItem *inner = layout->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    const auto &job = m_review.job();
    const BulkValueEntry *shown = nullptr;
    if (job && m_selectedID) {
        for (const BulkValueEntry &entry : job->entries) {
            if (entry.id() == *m_selectedID) {
                shown = &entry;
                break;
            }
        }
    }
    if (!shown) {
        auto *none = named(new QLabel(tr("Select a record"), m_detail), u"bulk-values-detail"_s, QString());
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_detailLayout->addWidget(none, 1);
        return;
    }
    auto *titleRow = new QHBoxLayout;
    auto *heading = named(new QLabel(shown->record.artist() + u" - "_s + shown->record.title(), m_detail),
                          u"bulk-values-detail"_s, QString());
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    heading->setWordWrap(true);
    titleRow->addWidget(heading, 1);
    const QUrl site = RemoteEndpoints::fromSettings(m_model.settings()).discogsWebsite;
    if (const auto url = shown->sourceURL(site)) {
        if (QLabel *link = sourceLink(url, tr("View Discogs release"), m_detail))
            titleRow->addWidget(link, 0, Qt::AlignTop);
    }
    m_detailLayout->addLayout(titleRow);
    auto *message = new QLabel(shown->message.isEmpty() ? BulkValueEntry::toString(shown->status) : shown->message,
                               m_detail);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detailLayout->addWidget(message);
    QStringList facts {u"Currency: "_s + shown->record.value().currency};
    const Timestamp now = Timestamp::now(m_model.clock());
    if (shown->preview && shown->preview->checkedAt) {
        facts.append(u"Price checked: "_s + timeText(*shown->preview->checkedAt));
        if (shown->preview->isStale(now, staleAfter))
            facts.append(tr("Older than six hours"));
    } else if (shown->attemptedAt) {
        facts.append(u"Attempted: "_s + timeText(*shown->attemptedAt));
    }
    auto *factsLabel = new QLabel(facts.join(u"      "_s), m_detail);
    factsLabel->setForegroundRole(QPalette::PlaceholderText);
    m_detailLayout->addWidget(factsLabel);
    m_detailLayout->addStretch(1);
}

} // namespace sleevebox
