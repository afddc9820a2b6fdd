/*
 * Shows the state of cloud sync and offers the actions that fit it. Clicks go to the
 * CloudSynchronization controller, whose changed signal leads to refresh; that compares a snapshot
 * with the last one drawn and updates the widgets only when they differ. Connecting asks for
 * confirmation first. The change review and the backups browser are separate windows, made on
 * demand and tracked by guarded pointers, and refresh also keeps an open review supplied. Their
 * callbacks hold a guarded pointer to the controller, since they may run after it is gone.
 */
#include "app/settings/cloud_sync_settings_page.h"

#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/settings/settings_rows.h"
#include "app/sync/cloud_backups_browser.h"
#include "app/sync/cloud_change_review.h"
#include "app/sync/cloud_synchronization.h"
#include "app/sync/library_synchronization.h"
#include "app/sync/sync_progress_view.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/stepped_busy_bar.h"
#include "app/widgets/symbol_icons.h"
#include "platform/file_revealer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

using Phase = PhoneCloudSyncStatus::Phase;

// Auto-default is switched off so that Return inside a dialog does not press one of these buttons
// by accident.
QPushButton *button(const QString &title, const QString &symbol, const QString &id, QWidget *parent)
{
    auto *made = named(new QPushButton(symbolIcon(symbol), title, parent), id, title);
    made->setAutoDefault(false);
    return made;
}

// A labelled value in a row of its own, so that the whole row can be hidden.
QWidget *labelledRow(QBoxLayout *column, const QString &label, QLabel *&value, const QString &id, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label goes back through the reference for later text changes, while the returned row is
    // what gets hidden or shown.
    value = named(plainLabel(QString(), row), id, label);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsRows::addLabelledRow(layout, label, value);
    column->addWidget(row);
    return row;
}

// The time alone in the locale's standard (medium) style: with seconds, no zone.
QString timeText(Timestamp moment)
{
    // Formats with the user's locale and in local time, whatever zone the moment was stored in.
    const QLocale locale;
    // The long format differs from the standard one only by its zone ("t").
    QString format = locale.timeFormat(QLocale::LongFormat);
    // A format such as "HH:mm:ss t" becomes "HH:mm:ss " here, and the trim below removes the space
    // that is left.
    format.remove(u't');
    return locale.toString(moment.toDateTime().toLocalTime().time(), format.trimmed());
}

} // namespace

CloudSyncSettingsPage::CloudSyncSettingsPage(
    AppModel &model, CloudSynchronization &sync, FileRevealer &revealer, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_sync(sync)
    , m_revealer(revealer)
{
    setObjectName(u"settings-cloudSync"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Cloud Sync (Beta)"), this);

    // The returned row is not kept, because the status is shown at all times; the two rows after
    // it can be hidden.
    labelledRow(section, tr("Status"), m_status, u"cloudStatus"_s, this);
    m_lastSyncedRow = labelledRow(section, tr("Last synced"), m_lastSynced, u"cloudLastSynced"_s, this);
    m_nextRetryRow = labelledRow(section, tr("Next retry"), m_nextRetry, u"cloudNextRetry"_s, this);
    m_message = named(plainLabel(QString(), this), u"cloudMessage"_s, QString());
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    InspectorWidgets::makeSecondary(m_message);
    section->addWidget(m_message);

    // The four buttons share one container, so refresh can disable them together.
    m_actions = named(new QWidget(this), u"cloudActions"_s, tr("Cloud sync actions"));
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    m_syncNow = button(tr("Sync Now"), u"arrow.triangle.2.circlepath"_s, u"cloudSyncNow"_s, m_actions);
    m_pause = button(tr("Pause"), u"pause"_s, u"cloudPause"_s, m_actions);
    m_connect = button(tr("Connect Cloud Sync"), u"icloud"_s, u"cloudConnect"_s, m_actions);
    m_disconnect = button(tr("Disconnect"), u"icloud.slash"_s, u"cloudDisconnect"_s, m_actions);
    for (QPushButton *each : { m_syncNow, m_pause, m_connect, m_disconnect })
        actions->addWidget(each, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    section->addWidget(m_actions);
    connect(m_syncNow, &QPushButton::clicked, this, [this] { m_sync.refresh(true); });
    // Pause and Disconnect use the same controller call and differ only in the flag: false for a
    // pause, true for a disconnect.
    connect(m_pause, &QPushButton::clicked, this, [this] { m_sync.pause(false); });
    connect(m_disconnect, &QPushButton::clicked, this, [this] { m_sync.pause(true); });
    connect(m_connect, &QPushButton::clicked, this, &CloudSyncSettingsPage::connectSync);

    m_reviewButton
        = button(tr("Review Conflicting Changes"), u"arrow.triangle.branch"_s, u"cloudReviewChanges"_s, this);
    section->addWidget(m_reviewButton, 0, Qt::AlignLeft);
    connect(m_reviewButton, &QPushButton::clicked, this, &CloudSyncSettingsPage::openChangeReview);

    auto *browse = button(tr("Browse Cloud Backups"), u"clock.arrow.circlepath"_s, u"cloudBrowseBackups"_s, this);
    section->addWidget(browse, 0, Qt::AlignLeft);
    connect(browse, &QPushButton::clicked, this, &CloudSyncSettingsPage::openBackupsBrowser);

    m_showBackup = button(tr("Show Pre-migration Backup"), u"archivebox"_s, u"cloudShowMigrationBackup"_s, this);
    section->addWidget(m_showBackup, 0, Qt::AlignLeft);
    connect(m_showBackup, &QPushButton::clicked, this, [this] {
        // The path is read at the moment of the click, so it is the controller's current one.
        if (const std::optional<QString> &backup = m_sync.migrationBackup())
            m_revealer.reveal(*backup);
    });

    SettingsRows::addCaption(section,
        tr("Beta: optional sync with your phone and other computers using the same cloud account. Private notes, "
           "prices, photos, sales and loans are included. Keep separate backups."),
        this);

    // Below the section, in the page's free room: a pass that starts or ends
    // neither moves nor repaints anything in the box.
    m_progress = named(new SyncProgressView(model.clock(), this), u"cloudProgress"_s, tr("Cloud sync progress"));
    page->addWidget(m_progress);

    m_preparing = named(new QWidget(this), u"cloudPreparing"_s, tr("Preparing cloud sync"));
    auto *preparing = new QHBoxLayout(m_preparing);
    preparing->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new SteppedBusyBar(m_preparing);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    preparing->addWidget(spinner);
    preparing->addWidget(plainLabel(tr("Preparing cloud sync"), m_preparing));
    preparing->addStretch(1);
    page->addWidget(m_preparing);
    page->addStretch(1);

    connect(&m_sync, &CloudSynchronization::changed, this, &CloudSyncSettingsPage::refresh);
    // Draws the first state, as the signal reports only later changes.
    refresh();
}

// Null when no review sheet is open: the sheet deletes itself on closing, and the guarded pointer
// follows. The same holds for backupsBrowser.
CloudChangeReview *CloudSyncSettingsPage::changeReview() const
{
    return m_review;
}

CloudBackupsBrowser *CloudSyncSettingsPage::backupsBrowser() const
{
    return m_browser;
}

// Brings the whole page in line with the controller and may be called at any time, as often as
// wanted. Whatever affects a widget here has to be part of the Shown snapshot, or a change to it
// alone would be taken for a repeat and not drawn.
void CloudSyncSettingsPage::refresh()
{
    const PhoneCloudSyncStatus &status = m_sync.status();
    const bool busy = m_sync.busy();
    const bool reserved = m_sync.reserved();
    // Of the review only the id is compared, and of the migration backup only whether there is
    // one.
    Shown shown { status, busy, reserved,
        m_sync.review() ? std::optional<QUuid>(m_sync.review()->id) : std::nullopt,
        m_sync.migrationBackup().has_value() };
    // The controller publishes a status and its review one after the other,
    // and passes repeat them: only a change is drawn.
    if (m_shown == shown) {
        // An open sheet is fed even without a visible change, since the snapshot would miss a
        // review that changed under the same id.
        feedReview();
        return;
    }
    m_shown = std::move(shown);
    // These three phases offer Sync Now and Pause; any other phase offers the connect button
    // instead.
    const bool running
        = status.phase == Phase::syncing || status.phase == Phase::current || status.phase == Phase::pending;

    m_status->setText(status.label());
    m_lastSyncedRow->setVisible(status.lastAcknowledged.has_value());
    // The text is set only when there is a value; otherwise the row is hidden and its old text
    // does not matter.
    if (status.lastAcknowledged)
        m_lastSynced->setText(InspectorWidgets::dateText(*status.lastAcknowledged, true));
    m_nextRetryRow->setVisible(status.nextRetry.has_value());
    if (status.nextRetry)
        m_nextRetry->setText(timeText(*status.nextRetry));
    m_message->setVisible(status.message.has_value());
    m_message->setText(status.message.value_or(QString()));

    m_syncNow->setVisible(running);
    m_pause->setVisible(running);
    m_connect->setVisible(!running);
    // A reserved sync outside the running phases shows Resume Cloud Sync next to Disconnect. If it
    // is not reserved, Connect Cloud Sync stands alone.
    const QString connectTitle = reserved ? tr("Resume Cloud Sync") : tr("Connect Cloud Sync");
    m_connect->setText(connectTitle);
    // The accessible name was fixed when the button was made, so it has to change along with the
    // title.
    m_connect->setAccessibleName(connectTitle);
    m_disconnect->setVisible(reserved);
    m_actions->setEnabled(!busy);

    m_reviewButton->setVisible(m_sync.review().has_value());
    m_reviewButton->setEnabled(!busy);
    m_progress->setStatus(status);
    // Covers busy times outside the syncing phase, such as the work before a pass starts. During
    // syncing this row stays hidden.
    m_preparing->setVisible(busy && status.phase != Phase::syncing);
    m_showBackup->setVisible(m_sync.migrationBackup().has_value());
    feedReview();
}

// Passes on the review, the status message and the busy state, in that order, and does nothing
// when no sheet is open. The review may be unset, which the sheet is told as well.
void CloudSyncSettingsPage::feedReview()
{
    // The sheet builds again only for another review or message.
    if (m_review) {
        m_review->setReview(m_sync.review());
        m_review->setStatusMessage(m_sync.status().message);
        m_review->setControllerBusy(m_sync.busy());
    }
}

// Prefers the confirmer that was set on the page. Otherwise it makes a message box one and stores
// it in the caller's pointer, so the returned reference is valid only as long as that pointer
// lives.
Confirmer &CloudSyncSettingsPage::confirmer(std::unique_ptr<Confirmer> &fallback)
{
    if (m_confirmer)
        return *m_confirmer;
    fallback = std::make_unique<MessageBoxConfirmer>(window());
    return *fallback;
}

// Nothing is started unless the user agrees. An existing state file of the folder sync selects the
// wording for a switch, with its backup promise; without the file the plain connect text is used.
void CloudSyncSettingsPage::connectSync()
{
    // Only the file's presence counts: a damaged one still asks for the switch.
    const bool migratingFolder = QFileInfo::exists(m_sync.folder() + LibrarySynchronization::stateFileName);
    Confirmer::Request request;
    request.text = tr("Sync this collection with the cloud?");
    if (migratingFolder) {
        request.informativeText
            = tr("A complete backup will be saved and verified before folder sync is disconnected. Its history will "
                 "be preserved. Switch each other computer separately; offline edits remain on that device until it "
                 "switches and syncs. Your private collection will be uploaded to your cloud account.");
        request.confirmLabel = tr("Back Up and Switch to Cloud Sync");
    } else {
        request.informativeText
            = tr("Your private collection will be uploaded to your cloud account and combined with changes from your "
                 "other devices. Conflicting changes require review. This does not delete existing cloud history.");
        request.confirmLabel = tr("Connect and Sync");
    }
    request.cancelLabel = tr("Cancel");
    // Declared out here so that a confirmer made on the spot outlives the question.
    std::unique_ptr<Confirmer> fallback;
    // The controller gets the same flag that chose the text, so it carries out what the user
    // agreed to even if the file has changed since.
    if (confirmer(fallback).confirm(request))
        m_sync.connect(migratingFolder);
}

void CloudSyncSettingsPage::openChangeReview()
{
    // A sheet that still exists is opened again instead of adding a second one.
    if (m_review)
        return m_review->open();
    // The sheet belongs to the window, not to this page, so its callbacks must not capture the
    // page or a bare reference to the controller.
    QPointer<CloudSynchronization> sync(&m_sync);
    auto apply = [sync](const CloudChangeReview::Review &review, const PhoneCloudChoices &choices) {
        // QPromise cannot be copied. Sharing it keeps it alive until the controller answers, which
        // may be long after this function has returned.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> answer = promise->future();
        // With the controller gone, the future is finished at once with false, so the sheet is not
        // left waiting.
        if (!sync) {
            promise->addResult(false);
            promise->finish();
            return answer;
        }
        // The controller takes each pick as its raw text.
        PhoneCloudReviewChoices raw;
        for (auto each = choices.cbegin(); each != choices.cend(); ++each)
            raw.insert(each.key(), toString(each.value()));
        // The future stays open until the callback delivers whether the choices were applied.
        sync->resolve(review, raw, [promise](bool applied) {
            promise->addResult(applied);
            promise->finish();
        });
        return answer;
    };
    auto refreshReview = [sync] {
        if (sync)
            sync->refresh(true);
    };
    m_review = new CloudChangeReview(apply, refreshReview, window());
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    // Has to follow the assignment to m_review and comes before open, so the sheet appears with
    // its content already in place.
    feedReview();
    m_review->open();
}

void CloudSyncSettingsPage::openBackupsBrowser()
{
    if (m_browser)
        return m_browser->open();
    QPointer<CloudSynchronization> sync(&m_sync);
    // Gives the browser its reader or a reason for refusal. Each way out yields a future of the
    // same type, so a missing controller, a failed driver and a refused authorization reach the
    // browser alike.
    auto authorize = [sync]() -> QFuture<PgRecoveryResult<CloudBackupsBrowser::Reader>> {
        using Answer = PgRecoveryResult<CloudBackupsBrowser::Reader>;
        if (!sync)
            return QtFuture::makeReadyFuture(Answer(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::notEnabled))));
        // Reading backups needs no selected sync mode.
        const Result<CloudSyncDriver *, QString> driver = sync->makeDriver(true);
        if (!driver) {
            // The driver reports its failure as plain text, which is wrapped as a transport error
            // of kind other to fit the refusal type.
            return QtFuture::makeReadyFuture(Answer(PgRecoveryRefusal(PhoneCloudFailure(
                PhoneCloudTransportError { PhoneCloudTransportError::Kind::other, driver.error(), std::nullopt }))));
        }
        // The continuation captures nothing, so it does not matter whether the page still exists
        // when the authorization ends.
        return (*driver)->authorizeRecovery().then(
            [](const PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> &recovery) -> Answer {
                if (!recovery)
                    return recovery.error();
                return CloudBackupsBrowser::Reader::of(*recovery);
            });
    };
    // Hands over the page's own confirmer as it is, set or not; the message box fallback is not
    // used here.
    m_browser = new CloudBackupsBrowser(m_model, authorize, window(), m_confirmer);
    m_browser->setAttribute(Qt::WA_DeleteOnClose);
    m_browser->open();
}

} // namespace sleevebox
