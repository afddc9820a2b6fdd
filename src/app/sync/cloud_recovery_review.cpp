/*
 * Shows the copies a recovery point has and the library lacks, and runs the restore or the backup
 * export the user picks. The fields m_selected, m_busy, m_error and m_exported hold the state;
 * methods change them and then call refresh(), which brings the widgets in line. Both long actions
 * are bracketed by begin() and finish(): in between, m_busy blocks a second action and keeps the
 * sheet open. The preview and the missing list are fixed at construction, so the sheet does not
 * follow later edits; the recovery itself checks for those.
 */
#include "app/sync/cloud_recovery_review.h"

#include "app/backup/backup_actions.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/sync/cloud_recovery_actions.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/two_line_delegate.h"
#include "core/backup/verified_backup_write.h"
#include "core/base/main_thread.h"
#include "core/model/artist_name_preference.h"
#include "core/phone/phone_library.h"
#include "core/query/record_sort_comparator.h"
#include "core/store/library_store.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

using InspectorWidgets::divider;

// m_missing is computed from the members, not from the `preview` parameter, which has been moved
// from by then. This relies on m_preview being declared before m_missing. A confirmer passed in is
// not owned and must outlive the sheet; without one, m_ownConfirmer keeps the message box version
// alive.
CloudRecoveryReview::CloudRecoveryReview(
    AppModel &model, CloudRecoveryPreview preview, QWidget *parent, Confirmer *confirmer)
    : QDialog(parent)
    , m_model(model)
    , m_preview(std::move(preview))
    , m_missing(missingCopies(m_preview.backup, m_preview.expected))
    , m_ownConfirmer(confirmer ? nullptr : std::make_unique<MessageBoxConfirmer>(this))
    , m_confirmer(confirmer ? confirmer : m_ownConfirmer.get())
    , m_savePanel([&model](const FilePanels::Request &request) { return model.filePanels().save(request); })
{
    setObjectName(u"cloudRecoveryReview"_s);
    setWindowTitle(tr("Recover Copies"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 540);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    QLabel *title = plainLabel(tr("Recover Copies"), this);
    title->setFont(headlineFont(title->font()));
    header->addWidget(title);
    header->addStretch(1);
    m_cancel = named(new QPushButton(tr("Cancel"), this), u"recoveryCancel"_s, tr("Cancel"));
    // Buttons in a dialog are auto-default and would take over Enter when focused. Switching that
    // off here and on the others leaves Enter to Restore Selected.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &CloudRecoveryReview::reject);
    header->addWidget(m_cancel);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    auto *summary = new QVBoxLayout;
    summary->setContentsMargins(16, 12, 16, 12);
    summary->setSpacing(8);
    m_count = named(plainLabel(QString(), this), u"recoveryCount"_s, QString());
    summary->addWidget(m_count);
    if (const qsizetype unavailable = m_preview.backup.unavailableCoverCount(); unavailable > 0) {
        QLabel *covers = named(plainLabel(tr("%1 covers not available offline").arg(unavailable), this),
            u"unavailableCovers"_s, QString());
        InspectorWidgets::makeSecondary(covers);
        summary->addWidget(covers);
    }
    m_errorLine = named(failureLine(this), u"recoveryError"_s, QString());
    summary->addWidget(m_errorLine);
    m_exportedLine = withSymbol(u"checkmark.circle"_s, plainLabel(tr("Backup file saved and verified"), this), this);
    named(m_exportedLine, u"backupSaved"_s, tr("Backup file saved and verified"));
    m_exportedLine->hide();
    summary->addWidget(m_exportedLine);
    m_selection = named(new QPushButton(tr("Select All"), this), u"selectionToggle"_s, tr("Select All"));
    m_selection->setAutoDefault(false);
    connect(m_selection, &QPushButton::clicked, this, &CloudRecoveryReview::toggleSelection);
    summary->addWidget(m_selection, 0, Qt::AlignLeft);
    stack->addLayout(summary);

    m_list = named(new QListWidget(this), u"missingCopies"_s, tr("Missing copies"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    // The ticks are the selection here, kept in m_selected; Qt's row highlighting would be a
    // second, unrelated one.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    TwoLineDelegate::Style rowStyle;
    rowStyle.headlineTitle = true;
    m_list->setItemDelegate(new TwoLineDelegate(rowStyle, m_list));
    stack->addWidget(m_list, 1);
    stack->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    m_save = named(new QPushButton(symbolIcon(u"square.and.arrow.down"), tr("Save Backup File"), this),
        u"saveBackupFile"_s, tr("Save Backup File"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &CloudRecoveryReview::exportBackup);
    footer->addWidget(m_save);
    footer->addStretch(1);
    m_progress = named(smallBusyIndicator(this), u"recoveryProgress"_s, tr("Working"));
    footer->addWidget(m_progress);
    // For a library that cannot take a whole import the button is not created. m_restoreWhole then
    // stays null, which restore() and refresh() both test.
    if (PhoneLibrary::canImportBackup(m_preview.expected)) {
        m_restoreWhole = named(new QPushButton(tr("Restore Complete Collection"), this), u"restoreCompleteCollection"_s,
            tr("Restore Complete Collection"));
        m_restoreWhole->setAutoDefault(false);
        connect(m_restoreWhole, &QPushButton::clicked, this, [this] { restore(true); });
        footer->addWidget(m_restoreWhole);
    }
    m_restoreSelected
        = named(new QPushButton(tr("Restore Selected"), this), u"restoreSelected"_s, tr("Restore Selected"));
    m_restoreSelected->setDefault(true);
    connect(m_restoreSelected, &QPushButton::clicked, this, [this] { restore(false); });
    footer->addWidget(m_restoreSelected);
    stack->addLayout(footer);

    fillList();
    // Connected after the rows are filled, so just the user's ticks arrive here. Program changes
    // to the ticks are made with the list's signals blocked.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        setChecked(item->data(Qt::UserRole).toUuid(), item->checkState() == Qt::Checked);
    });
    refresh();
}

CloudRecoveryReview::~CloudRecoveryReview() = default;

// Collects the ids of owned and sold copies first, then keeps the point's records whose id is in
// neither group. With A owned, B sold and a point holding A, B and C, the result is C alone.
QList<RecordItem> CloudRecoveryReview::missingCopies(const CollectionBackup &backup, const LibraryDocument &expected)
{
    QSet<QUuid> known;
    for (const RecordItem &record : expected.records())
        known.insert(record.id());
    // A sold copy counts as known; otherwise restoring it would bring back a record the user has
    // already sold.
    for (const SoldRecord &sale : expected.sales())
        known.insert(sale.record.id());
    QList<RecordItem> missing;
    for (const RecordItem &record : backup.document().records()) {
        if (!known.contains(record.id()))
            missing.append(record);
    }
    // Stable, so records that compare equal stay in the order of the backup.
    std::stable_sort(missing.begin(), missing.end(),
        RecordSortComparator(CollectionSort::artist, RecordSortComparator::Order::forward));
    return missing;
}

QString CloudRecoveryReview::detailLine(const RecordItem &record)
{
    QStringList parts;
    // With artist X, format Y and an empty location the line is "X · Y", with no separator left at
    // the end.
    for (const QString &part :
        { ArtistNamePreference::effectiveArtistName(record), toString(record.format()), record.location() }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u" \u00B7 "_s);
}

void CloudRecoveryReview::fillList()
{
    const QSignalBlocker blocker(m_list);
    for (const RecordItem &record : m_missing) {
        auto *item = new QListWidgetItem(record.title(), m_list);
        // The id ties a row to m_selected; itemChanged and the loops that set ticks look rows up
        // by it, not by title, which may repeat.
        item->setData(Qt::UserRole, record.id());
        item->setData(TwoLineDelegate::detailRole, detailLine(record));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Serves both a tick by the user, where the row already shows the new state, and a call from code,
// where the row has to be brought in line.
void CloudRecoveryReview::setChecked(const QUuid &id, bool checked)
{
    // True when the set has to change: ticking an id not yet in it, or clearing one that is.
    // Repeating the current state ends here without a refresh.
    const bool changed = checked ? !m_selected.contains(id) : m_selected.contains(id);
    if (!changed)
        return;
    if (checked)
        m_selected.insert(id);
    else
        m_selected.remove(id);
    // setCheckState() emits itemChanged, which is connected to this method; the blocker keeps the
    // update from calling back into it.
    const QSignalBlocker blocker(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (item->data(Qt::UserRole).toUuid() == id)
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    refresh();
}

void CloudRecoveryReview::toggleSelection()
{
    if (m_busy)
        return;
    // With 3 missing copies and 2 selected the sizes differ, so all 3 become selected; pressed
    // again, 3 equals 3 and the set is emptied.
    if (m_selected.size() == m_missing.size()) {
        m_selected.clear();
    } else {
        m_selected.clear();
        for (const RecordItem &record : m_missing)
            m_selected.insert(record.id());
    }
    // Without the blocker each changed row would go through setChecked() and trigger its own scan
    // of the list and refresh.
    const QSignalBlocker blocker(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        item->setCheckState(m_selected.contains(item->data(Qt::UserRole).toUuid()) ? Qt::Checked : Qt::Unchecked);
    }
    refresh();
}

// Derives texts, visibility and enabled states from the fields alone, so it can be called at any
// time after construction. A method that changes one of those fields must call it, or the sheet
// shows old state.
void CloudRecoveryReview::refresh()
{
    m_count->setText(tr("%1 missing copies; %2 selected").arg(m_missing.size()).arg(m_selected.size()));
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    m_exportedLine->setVisible(m_exported);
    const QString selection = m_selected.size() == m_missing.size() ? tr("Deselect All") : tr("Select All");
    m_selection->setText(selection);
    m_selection->setAccessibleName(selection);
    m_selection->setEnabled(!m_busy && !m_missing.isEmpty());
    m_progress->setVisible(m_busy);
    for (QWidget *control : { static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_list),
             static_cast<QWidget *>(m_save), static_cast<QWidget *>(m_restoreWhole) }) {
        // m_restoreWhole is null when the library could not take a whole import.
        if (control)
            control->setEnabled(!m_busy);
    }
    // Kept out of the loop above because it also needs at least one ticked copy.
    m_restoreSelected->setEnabled(!m_busy && !m_selected.isEmpty());
}

void CloudRecoveryReview::restore(bool whole)
{
    // Restoring the whole point needs no ticks but does need its button to exist, which stands for
    // the library having been empty when the point was opened.
    if (m_busy || (!whole && m_selected.isEmpty()) || (whole && !m_restoreWhole))
        return;
    Confirmer::Request request;
    request.text = whole ? tr("Restore the complete collection into this empty library?")
                         : tr("Restore %1 missing copies?").arg(m_selected.size());
    request.informativeText = tr("Existing copies and sold records will not be replaced. A local backup is made "
                                 "first. Restored changes reach your other computers while Cloud Sync is on "
                                 "(Settings, Cloud Sync).");
    request.confirmLabel = tr("Restore");
    request.cancelLabel = tr("Cancel");
    // The question may run its own event loop, during which another action can start, so m_busy is
    // tested again after the answer.
    if (!m_confirmer->confirm(request) || m_busy)
        return;
    begin();
    // The recovery answers later; the guarded pointer turns that answer into a no-op if the sheet
    // has been destroyed.
    QPointer<CloudRecoveryReview> self(this);
    m_model.cloudRecovery().recoverCloudCopies(
        m_preview.backup, m_selected, m_preview.expected, whole, [self](const std::optional<QString> &failure) {
            if (!self)
                return;
            // Must come before accept(): it clears m_busy and emits actionFinished while the sheet
            // is still open. After a failure the sheet stays open with the text shown.
            self->finish(failure);
            // A restored point closes its sheet; the browser keeps its list.
            if (!failure)
                self->accept();
        });
}

void CloudRecoveryReview::exportBackup()
{
    if (m_busy)
        return;
    const CollectionBackupFormat archive = CollectionBackupFormat::archive;
    FilePanels::Request request;
    request.kind = FilePanels::Kind::backup;
    request.title = tr("Save Backup File");
    request.filter = tr("Sleevebox backup (*.%1)").arg(fileExtension(archive));
    request.suggestedName = u"Sleevebox-Recovery."_s + fileExtension(archive);
    request.defaultSuffix = fileExtension(archive);
    const std::optional<QString> chosen = m_savePanel(request);
    if (!chosen)
        return;
    // The reader of the read-back, and of a later restore, goes by the extension.
    const QString path = withFileExtension(*chosen, archive);
    // Checked before begin(), so a refused path never makes the sheet busy and actionFinished is
    // not emitted; the error line is updated directly instead.
    if (const auto refused = VerifiedBackupWrite::refusal(path, m_model.store().fileURL(), m_model.supportFolder())) {
        m_error = BackupActions::refusalMessage(*refused);
        refresh();
        return;
    }
    begin();
    // Taken once, so the clean-up of stale files and the backup itself use the same moment.
    const Timestamp at = Timestamp::now(m_model.clock());
    // Writing and reading back would freeze the window, so both run on a pool thread. The backup
    // and path are copied into the task; the clock is held by reference and must outlive it.
    QFuture<std::optional<QString>> written = QtConcurrent::run(
        [backup = m_preview.backup, path, at, &clock = m_model.clock()]() -> std::optional<QString> {
            VerifiedBackupWrite::removeStaleFiles(QFileInfo(path).absolutePath(), at);
            const auto receipt = VerifiedBackupWrite::write(backup, path, CollectionBackupFormat::archive, at, {},
                clock, nullptr, VerifiedBackupWrite::ReadBack::identical);
            if (!receipt)
                return receipt.error().message();
            return std::nullopt;
        });
    // Both handlers end in finish(). A path that skipped it would leave m_busy set, and the sheet
    // would then refuse to close.
    deliverToMainThread(
        written, this,
        [this](const std::optional<QString> &failure) {
            // Set before finish(), whose refresh() shows the saved line. It is not cleared again,
            // so the line stays visible even if a later export fails.
            if (!failure)
                m_exported = true;
            finish(failure);
        },
        [this](const QString &message) { finish(message); });
}

// Clears the previous error as well, so an old failure is not shown beside the running indicator.
void CloudRecoveryReview::begin()
{
    m_busy = true;
    m_error.reset();
    refresh();
}

void CloudRecoveryReview::finish(const std::optional<QString> &failure)
{
    m_busy = false;
    m_error = failure;
    refresh();
    // Emitted last, so a listener already sees isBusy() false and the new error().
    Q_EMIT actionFinished();
}

// Cancel and Escape both arrive here, so this one test covers them while an action runs.
void CloudRecoveryReview::reject()
{
    if (!m_busy)
        QDialog::reject();
}

// Closing the window arrives as an event of its own, so the busy test is needed here too; ignoring
// the event keeps the window open.
void CloudRecoveryReview::closeEvent(QCloseEvent *event)
{
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace sleevebox
