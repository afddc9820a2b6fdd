/*
 * Drives the Cloud Sync pane of a real settings window and checks what it shows and which driver
 * calls its controls lead to, with fake drivers in place of the cloud. CloudSyncPane builds the
 * window, its model and the controller. A test then reports a status through the fake driver, the
 * controller passes it on, and the page is read back by object name. In the other direction a test
 * clicks a button or works a sheet and reads the calls the fake recorded. Work that ends later is
 * awaited with spinUntil, and layout has to be settled before positions or event counts are
 * compared.
 */
#include "app/cloudsync/cloud_sync_fake_driver.h"
#include "app/sync/cloud_synchronization.h"
#include "app/model/app_model_edits_support.h"
#include "app/sync/library_sync_support.h"
#include "app/sync/library_synchronization.h"
#include "app/settings/cloud_sync_settings_page.h"
#include "app/sync/cloud_backups_browser.h"
#include "app/sync/cloud_change_review.h"
#include "app/sync/cloud_sync_sheet_support.h"
#include "app/sync/sync_progress_view.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/stepped_busy_bar.h"
#include "cloud/cloud_server_settings.h"
#include "platform/wake_notifier.h"
#include "settings_fixture.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

using Phase = PhoneCloudSyncStatus::Phase;
using Stage = PhoneCloudProgress::Stage;

// Counts the layout passes asked for and the paints of every widget in one
// window, wherever the event is sent.
class WindowEvents : public QObject {
public:
    // The window is kept as a plain pointer for comparison, so it has to outlive this object. The
    // counters start at zero, so a new object marks the start of a new count.
    explicit WindowEvents(QWidget *window)
        : m_window(window)
    {
        // A filter on the application sees the events of all widgets in this thread, including
        // children made after this point. A filter on the window alone would miss what is sent to
        // its children.
        qApp->installEventFilter(this);
    }
    ~WindowEvents() override { qApp->removeEventFilter(this); }
    int layouts = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Objects that are not widgets pass through here too and give null. Widgets of other
        // top-level windows, such as an open sheet with a window of its own, are left out by the
        // comparison below.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        // Layout requests are posted, so they are counted on delivery and not when a widget asks
        // for them. A test must send the posted events before it reads the counters.
        if (event->type() == QEvent::LayoutRequest)
            ++layouts;
        else if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to its receiver. True would swallow it, and the window would
        // neither lay out nor paint while it is being watched.
        return false;
    }

private:
    QWidget *m_window;
};

// A fixed day in UTC, so the instant is the same whatever the time zone of the machine. The label
// texts made from it may still differ by zone.
Timestamp at(int hour, int minute)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(hour, minute), Qt::UTC));
}

// A syncing status that last finished at 11:00 and started at 12:00. Two calls with equal progress
// give equal values, because nothing here reads the clock.
PhoneCloudSyncStatus passAt(std::optional<PhoneCloudProgress> progress)
{
    PhoneCloudSyncStatus status(Phase::syncing, std::nullopt);
    status.lastAcknowledged = at(11, 0);
    status.progress = progress;
    status.startedAt = at(12, 0);
    status.lastProgressAt = at(12, 0);
    return status;
}

// ASSERT_TRUE returns from this helper only, so a failed open is reported while the calling test
// runs on. The helper has to return void for that macro to compile.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed when this object leaves the scope, which also flushes the bytes. A reader
    // started after the call therefore finds the whole content.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A review with a single conflict, in which the local and the remote value both differ from the
// baseline. The conflict id "location-1" is fixed, so tests can choose by it.
PhoneCloudReplica::ConflictReview pendingReview()
{
    PhoneCloudConflict conflict;
    conflict.id = u"location-1"_s;
    conflict.title = u"Miles Davis - Kind of Blue"_s;
    conflict.field = u"Location"_s;
    conflict.baseline = u"Shelf A"_s;
    conflict.local = u"Shelf B"_s;
    conflict.remote = u"Shelf C"_s;
    PhoneCloudReplica::ConflictReview review;
    // A fresh id on each call makes two results different reviews even though their conflicts read
    // the same. A test that means the same review has to keep one and pass it again.
    review.id = QUuid::createUuid();
    review.merge = std::make_shared<ListedReview>(QList<PhoneCloudConflict> { conflict });
    return review;
}

// The Settings window of a model with services and a cloud server configured,
// its cloud sync controller over fake drivers. With `reserved` the support
// folder holds the mode file, so the controller starts by itself.
class CloudSyncPane {
public:
    // The folder files are written in the setup callback, so they lie in the support folder before
    // the window is used. An empty folderSyncState writes no state file at all, which stands for a
    // library without folder sync.
    explicit CloudSyncPane(bool reserved, const QByteArray &folderSyncState = {})
    {
        f.emplace(QLocale(QLocale::English, QLocale::UnitedStates), true, [&](ModelHarness &h) {
            h.settings.setValue(CloudServerSettings::uriKey.toString(), u"postgresql://127.0.0.1:5433/library"_s);
            h.cloudDrivers = drivers.factory();
            h.wake = &wake;
            if (reserved) {
                writeFile(h.folder() + CloudSynchronization::modeFileName, CloudSynchronization::modeFileContent());
            }
            if (!folderSyncState.isEmpty()) {
                writeFile(h.folder() + LibrarySynchronization::stateFileName, folderSyncState);
            }
        });
        if (reserved) {
            // The driver appears only once the controller has started, so the pointer is tested
            // before its starts are read. After this a reserved pane has a driver with at least
            // one start recorded.
            EXPECT_TRUE(spinUntil([&] { return drivers.driver && !drivers.driver->starts.isEmpty(); }));
        }
    }

    // Dereferences what the model returns, so it needs a model with a controller. The settings
    // value written in the constructor provides for that.
    CloudSynchronization &sync() { return *f->model().cloudSync(); }
    CloudSyncSettingsPage &page() { return *f->window->cloudSyncPage(); }
    // The driver, made for reading when the controller has not made it yet.
    FakeCloudDriver &driver()
    {
        // An unreserved controller has made no driver yet, and a test that wants to report a
        // status needs one. EXPECT is used because ASSERT cannot return from a function with a
        // result.
        if (!drivers.driver) {
            EXPECT_TRUE(sync().makeDriver(true));
        }
        return *drivers.driver;
    }
    QPushButton *button(const QString &name) { return page().findChild<QPushButton *>(name); }
    // Asks whether the widget would be visible if the page were, so it gives the right answer
    // while the window was never shown. The name must belong to a widget in the page, since the
    // result of the search is used directly.
    bool shown(const QString &name) { return page().findChild<QWidget *>(name)->isVisibleTo(&page()); }
    // The titles of the action row's buttons that are shown, in order.
    QStringList actionTitles()
    {
        QStringList titles;
        const auto *row = page().findChild<QWidget *>(u"cloudActions"_s);
        // The row holds the buttons of all states and hides those that do not apply, so hidden
        // ones are skipped below. Direct children only, so that a button nested deeper would not
        // count as an action.
        for (const QPushButton *each : row->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
            if (each->isVisibleTo(&page()))
                titles.append(each->text());
        }
        return titles;
    }
    // Looks at the row as a whole, because disabling a parent disables the buttons in it.
    bool actionsEnabled() { return page().findChild<QWidget *>(u"cloudActions"_s)->isEnabled(); }
    // The Settings window shown on the pane.
    SettingsWindow &shownOnThePane()
    {
        // The pane is chosen before the window is shown, so the first layout and paint already
        // belong to it.
        f->window->showPane(u"Cloud Sync"_s);
        f->window->show();
        return *f->window;
    }
    // Runs the pending layouts: a layout pass can ask for one of its parent.
    static void settle()
    {
        // Each round can deliver the request that the round before has posted one level further
        // up. The count is fixed, so a layout that never came to rest would not hang the test.
        for (int i = 0; i < 4; ++i) {
            layOut();
            QCoreApplication::sendPostedEvents();
        }
    }

    // The order of these members matters: members are destroyed in reverse, so the fixture goes
    // first, while the drivers and the notifier its model points to still exist. It is optional so
    // that the constructor body can build it after them.
    FakeCloudDrivers drivers;
    WakeNotifier wake;
    std::optional<SettingsFixture> f;
};

// A plain fixture has no controller, and then both the page and its title must be missing. With a
// controller the pane has to stand directly after Services.
TEST(CloudSyncSettings, ThePaneFollowsServicesOnlyWithAController)
{
    SettingsFixture without;
    EXPECT_FALSE(without.model().cloudSync());
    EXPECT_EQ(without.window->cloudSyncPage(), nullptr);
    EXPECT_FALSE(without.window->paneTitles().contains(u"Cloud Sync"_s));

    CloudSyncPane with(false);
    ASSERT_NE(with.f->window->cloudSyncPage(), nullptr);
    const QStringList titles = with.f->window->paneTitles();
    // Were both titles missing, this would compare -1 with 0 and fail, so the check also proves
    // that Cloud Sync is listed.
    EXPECT_EQ(titles.indexOf(u"Cloud Sync"_s), titles.indexOf(u"Services"_s) + 1);
    EXPECT_NE(with.page().findChild<QWidget *>(u"section-Cloud Sync (Beta)"_s), nullptr);
}

// Each row gives the reservation, phase and busy flag to bring about, then the buttons and status
// text expected. For example, a reserved controller in attention that is busy still offers Resume
// and Disconnect, but with the row disabled.
TEST(CloudSyncSettings, TheActionRowFollowsTheControllersState)
{
    const QStringList connect { u"Connect Cloud Sync"_s };
    const QStringList resume { u"Resume Cloud Sync"_s, u"Disconnect"_s };
    const QStringList running { u"Sync Now"_s, u"Pause"_s };
    const QStringList reservedRunning { u"Sync Now"_s, u"Pause"_s, u"Disconnect"_s };
    // The buttons depend on the reservation and the phase, and being busy changes none of them.
    // Disconnect appears just in the reserved rows, and Connect just in the unreserved ones that
    // are not running.
    const struct {
        bool reserved;
        Phase phase;
        bool busy;
        QStringList buttons;
        QString status;
    } cases[] = {
        { false, Phase::disconnected, false, connect, u"Not connected"_s },
        { false, Phase::paused, false, connect, u"Paused"_s },
        { false, Phase::attention, false, connect, u"Needs attention"_s },
        { true, Phase::disconnected, false, resume, u"Not connected"_s },
        { true, Phase::paused, false, resume, u"Paused"_s },
        { true, Phase::attention, false, resume, u"Needs attention"_s },
        { true, Phase::syncing, false, reservedRunning, u"Syncing"_s },
        { true, Phase::current, false, reservedRunning, u"Up to date"_s },
        { true, Phase::pending, false, reservedRunning, u"Changes pending"_s },
        { false, Phase::syncing, false, running, u"Syncing"_s },
        { false, Phase::current, false, running, u"Up to date"_s },
        { false, Phase::pending, false, running, u"Changes pending"_s },
        { true, Phase::current, true, reservedRunning, u"Up to date"_s },
        { true, Phase::syncing, true, reservedRunning, u"Syncing"_s },
        { true, Phase::attention, true, resume, u"Needs attention"_s },
        { false, Phase::disconnected, true, connect, u"Not connected"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.status.toStdString() << " reserved " << c.reserved << " busy " << c.busy);
        // A new pane for each row, so no phase or held resolve carries over from the row before.
        CloudSyncPane pane(c.reserved);
        FakeCloudDriver &driver = pane.driver();
        if (c.busy && c.reserved) {
            // A resolve that the driver has not answered keeps the controller busy.
            driver.holdResolves = true;
            pane.sync().resolve(pendingReview(), {}, [](bool) {});
        } else if (c.busy) {
            // A switch from folder sync is busy before it reserves anything.
            pane.sync().connect(true);
        }
        // A disconnected row reports nothing and so checks the state the controller has before its
        // driver says anything.
        if (c.phase != Phase::disconnected)
            driver.report(c.phase);
        // Makes sure the row's state was really reached. Without this, the checks below could pass
        // or fail for a state other than the one in the table.
        ASSERT_EQ(pane.sync().busy(), c.busy);
        ASSERT_EQ(pane.sync().reserved(), c.reserved);

        EXPECT_EQ(pane.actionTitles(), c.buttons);
        EXPECT_EQ(pane.actionsEnabled(), !c.busy);
        EXPECT_EQ(pane.page().findChild<QLabel *>(u"cloudStatus"_s)->text(), c.status);
        // The preparing line stands for work without a phase of its own. Of the two busy reserved
        // rows in the current and syncing phases, the first shows it and the second does not, as
        // the status already reads Syncing.
        EXPECT_EQ(pane.shown(u"cloudPreparing"_s), c.busy && c.phase != Phase::syncing);
        EXPECT_TRUE(pane.shown(u"cloudBrowseBackups"_s));
        EXPECT_TRUE(pane.button(u"cloudBrowseBackups"_s)->isEnabled());
        EXPECT_FALSE(pane.shown(u"cloudLastSynced"_s));
        EXPECT_FALSE(pane.shown(u"cloudNextRetry"_s));
        EXPECT_FALSE(pane.shown(u"cloudMessage"_s));
        EXPECT_FALSE(pane.shown(u"cloudShowMigrationBackup"_s));
        // Only the busy reserved rows hold a resolve. It has to be answered here, or the wait
        // below would never see the controller idle.
        if (driver.heldResolve) {
            driver.heldResolve->addResult(false);
            driver.heldResolve->finish();
        }
        // The switch begun in the unreserved busy rows ends by itself. Waiting for it keeps the
        // pane alive until no work is left running.
        EXPECT_TRUE(spinUntil([&] { return !pane.sync().busy(); }));
    }
}

TEST(CloudSyncSettings, TheButtonsCallTheController)
{
    CloudSyncPane pane(true);
    FakeCloudDriver &driver = pane.driver();
    driver.report(Phase::current);
    pane.button(u"cloudSyncNow"_s)->click();
    EXPECT_EQ(driver.passes, QList<bool> { true });
    // The pass has to end before Pause is clicked, so that the pause meets a controller at rest in
    // a known phase.
    ASSERT_TRUE(spinUntil([&] { return pane.sync().status().phase == Phase::current; }));

    pane.button(u"cloudPause"_s)->click();
    EXPECT_EQ(driver.pauses, 1);
    EXPECT_EQ(pane.actionTitles(), (QStringList { u"Resume Cloud Sync"_s, u"Disconnect"_s }));

    // Disconnect asks nothing and clears the reservation.
    pane.button(u"cloudDisconnect"_s)->click();
    EXPECT_TRUE(pane.f->confirmer.asked.isEmpty());
    // One pause came from the Pause button and the second from Disconnect, which pauses the driver
    // even though it was paused already.
    EXPECT_EQ(driver.pauses, 2);
    EXPECT_FALSE(pane.sync().reserved());
    EXPECT_FALSE(QFile::exists(pane.f->h.folder() + CloudSynchronization::modeFileName));
    EXPECT_EQ(pane.actionTitles(), QStringList { u"Connect Cloud Sync"_s });
}

TEST(CloudSyncSettings, ConnectingAsksFirstAndCancelCallsNothing)
{
    CloudSyncPane pane(false);
    pane.f->confirmer.answer = false;
    pane.button(u"cloudConnect"_s)->click();
    // The size is asserted before first() is called, because first() on an empty list is not
    // allowed.
    ASSERT_EQ(pane.f->confirmer.asked.size(), 1);
    const Confirmer::Request asked = pane.f->confirmer.asked.first();
    EXPECT_EQ(asked.text, u"Sync this collection with the cloud?"_s);
    EXPECT_EQ(asked.confirmLabel, u"Connect and Sync"_s);
    EXPECT_EQ(asked.cancelLabel, u"Cancel"_s);
    EXPECT_TRUE(asked.informativeText.contains(u"uploaded to your cloud account"_s));
    // A refused confirmation must leave no trace: not even a driver is made, and nothing is
    // reserved.
    EXPECT_EQ(pane.drivers.made, 0);
    EXPECT_FALSE(pane.sync().reserved());

    pane.f->confirmer.answer = true;
    // The same button is used again, which also shows that cancelling left it usable. Reservation
    // and start are checked without waiting, so both must have happened within the click.
    pane.button(u"cloudConnect"_s)->click();
    EXPECT_TRUE(pane.sync().reserved());
    ASSERT_NE(pane.drivers.driver, nullptr);
    EXPECT_EQ(pane.drivers.driver->starts, QList<bool> { true });
}

TEST(CloudSyncSettings, AFolderSyncStateAsksForTheSwitchAndPassesIt)
{
    // Only the file's presence counts, not its content.
    CloudSyncPane pane(false, "not a state");
    // The state file changes the question asked: its confirm label speaks of a backup and a
    // switch, where the plain connect says "Connect and Sync".
    pane.button(u"cloudConnect"_s)->click();
    ASSERT_EQ(pane.f->confirmer.asked.size(), 1);
    EXPECT_EQ(pane.f->confirmer.asked.first().confirmLabel, u"Back Up and Switch to Cloud Sync"_s);
    EXPECT_TRUE(pane.f->confirmer.asked.first().informativeText.startsWith(u"A complete backup will be saved"_s));
    // The switch runs (a plain connect would be refused at once, never busy).
    EXPECT_TRUE(pane.sync().busy());
    EXPECT_TRUE(pane.shown(u"cloudPreparing"_s));
    // With this content the switch does not reach a running sync. It ends in attention, and the
    // reason appears in the message line.
    ASSERT_TRUE(spinUntil([&] { return !pane.sync().busy(); }));
    EXPECT_EQ(pane.sync().status().phase, Phase::attention);
    EXPECT_TRUE(pane.shown(u"cloudMessage"_s));
}

// Follows a switch through to its end: a saved library and a valid folder state go in, and a
// reserved controller with a backup file comes out. The button must then hand that same path to
// the revealer.
TEST(CloudSyncSettings, AFinishedSwitchShowsItsBackupInTheFileViewer)
{
    QTemporaryDir shared;
    CloudSyncPane pane(false);
    // The switch verifies a saved library.
    ASSERT_TRUE(seed(pane.f->h, { makeRecord(1, u"Kind of Blue"_s) })) << alertMessage(pane.f->model()).toStdString();
    // Written after the pane was built, so the click itself has to find the file. The state names
    // a temporary folder that lives as long as the test.
    writeFile(pane.f->h.folder() + LibrarySynchronization::stateFileName, stateFor(shared.path()));
    EXPECT_FALSE(pane.shown(u"cloudShowMigrationBackup"_s));
    pane.button(u"cloudConnect"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !pane.sync().busy(); }));
    // The controller's message is printed on failure, since it is the only hint at which step of
    // the switch was refused.
    ASSERT_TRUE(pane.sync().reserved()) << pane.sync().status().message.value_or(QString()).toStdString();
    const std::optional<QString> backup = pane.sync().migrationBackup();
    ASSERT_TRUE(backup);
    EXPECT_TRUE(QFile::exists(*backup));
    ASSERT_TRUE(pane.shown(u"cloudShowMigrationBackup"_s));
    pane.button(u"cloudShowMigrationBackup"_s)->click();
    EXPECT_EQ(pane.f->revealer.revealed, QStringList { *backup });
}

TEST(CloudSyncSettings, TheChangeReviewHandsRawChoicesToTheController)
{
    CloudSyncPane pane(true);
    FakeCloudDriver &driver = pane.driver();
    // No review has been reported yet, so the button must be hidden. This makes its appearance
    // below the effect of the report.
    EXPECT_FALSE(pane.shown(u"cloudReviewChanges"_s));
    driver.report(Phase::attention, pendingReview(), u"Conflicting changes - review required"_s);
    ASSERT_TRUE(pane.shown(u"cloudReviewChanges"_s));
    EXPECT_EQ(pane.page().findChild<QLabel *>(u"cloudMessage"_s)->text(), u"Conflicting changes - review required"_s);

    pane.button(u"cloudReviewChanges"_s)->click();
    CloudChangeReview *review = pane.page().changeReview();
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->conflicts().size(), 1);
    review->choose(u"location-1"_s, PhoneCloudChoice::local);
    // Has to be set before the choices are applied. Otherwise the fake could answer at once and
    // the busy state checked below would never be seen.
    driver.holdResolves = true;
    review->applyChoices();
    ASSERT_EQ(driver.resolvedChoices.size(), 1);
    // The choice made as an enum value reaches the driver as the text "local", keyed by the
    // conflict's id.
    EXPECT_EQ(driver.resolvedChoices.first(), (PhoneCloudReviewChoices { { u"location-1"_s, u"local"_s } }));
    // Busy: the review button stays but is disabled, the browser is not.
    EXPECT_TRUE(pane.shown(u"cloudReviewChanges"_s));
    EXPECT_FALSE(pane.button(u"cloudReviewChanges"_s)->isEnabled());
    EXPECT_TRUE(pane.button(u"cloudBrowseBackups"_s)->isEnabled());
    // Answers the held resolve with success. No new status follows, so the controller still has
    // the review and its button becomes usable again.
    driver.heldResolve->addResult(true);
    driver.heldResolve->finish();
    ASSERT_TRUE(spinUntil([&] { return !pane.sync().busy(); }));
    EXPECT_TRUE(pane.button(u"cloudReviewChanges"_s)->isEnabled());
}

TEST(CloudSyncSettings, TheBackupsBrowserAuthorisesThroughTheDriverWithoutAMode)
{
    CloudSyncPane pane(false);
    pane.button(u"cloudBrowseBackups"_s)->click();
    CloudBackupsBrowser *browser = pane.page().backupsBrowser();
    ASSERT_NE(browser, nullptr);
    // Opening the browser reads nothing by itself. The question belongs to this call, and the
    // driver is authorised after it is accepted.
    browser->read();
    ASSERT_EQ(pane.f->confirmer.asked.size(), 1);
    EXPECT_EQ(pane.f->confirmer.asked.first().text, u"Read backups from your cloud account?"_s);
    ASSERT_TRUE(spinUntil([&] { return !browser->isBusy(); }));
    ASSERT_NE(pane.drivers.driver, nullptr);
    EXPECT_EQ(pane.drivers.driver->authorizations, 1);
    // The fake's refusal has to arrive as the browser's own text for it. The expected text comes
    // from the same function, so a change of wording does not break the test.
    EXPECT_EQ(browser->error(),
        CloudBackupsBrowser::refusalText(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::notEnabled))));
    // Reading made no sync mode.
    EXPECT_FALSE(pane.sync().reserved());
}

TEST(CloudSyncSettings, DatesAndRetryShowOnlyWhenSet)
{
    CloudSyncPane pane(true);
    FakeCloudDriver &driver = pane.driver();
    PhoneCloudSyncStatus status(Phase::pending, std::nullopt);
    status.lastAcknowledged = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    status.nextRetry = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 5, 30), Qt::UTC));
    // The signal is emitted directly because a whole status is needed here, with dates that the
    // shorter report calls in these tests do not pass.
    Q_EMIT driver.changed(status, std::nullopt);
    EXPECT_TRUE(pane.shown(u"cloudLastSynced"_s));
    EXPECT_TRUE(pane.shown(u"cloudNextRetry"_s));
    const QString retry = pane.page().findChild<QLabel *>(u"cloudNextRetry"_s)->text();
    // The retry is due at 12:05:30, and the seconds stay 30 in any zone with a whole-minute
    // offset. That lets the check avoid the hour, which depends on the machine.
    EXPECT_TRUE(retry.contains(u":30"_s)) << retry.toStdString(); // with seconds
    EXPECT_FALSE(retry.contains(u"2026"_s)); // no date
    EXPECT_TRUE(pane.page().findChild<QLabel *>(u"cloudLastSynced"_s)->text().contains(u"2026"_s));
}

// A pass as the pane shows it: each stage's title and count while it runs,
// then the final status and date with the progress gone, with the box and
// its controls where they were; a status published again draws nothing and
// lays out nothing.
TEST(CloudSyncSettings, APassShowsItsStagesThenItsEndAndARepeatDrawsNothing)
{
    // The window is really shown here, unlike in most tests above, because positions and paints
    // mean nothing for a hidden one.
    CloudSyncPane pane(true);
    FakeCloudDriver &driver = pane.driver();
    SettingsWindow &window = pane.shownOnThePane();
    auto label = [&](const QString &name) { return pane.page().findChild<QLabel *>(name); };
    auto *bar = pane.page().findChild<SteppedBusyBar *>(u"syncBar"_s);
    ASSERT_NE(bar, nullptr);
    // Where the box and the controls in it stand: a pass moves none of them.
    const auto settle = &CloudSyncPane::settle;
    // Settles first, so that the positions are those after the last layout and not halfway through
    // one.
    const auto places = [&] {
        settle();
        QList<QPoint> at;
        for (const QString &name : { u"cloudStatus"_s, u"cloudActions"_s, u"cloudBrowseBackups"_s }) {
            const QWidget *control = pane.page().findChild<QWidget *>(name);
            // The right edge: the status stands right-aligned, as wide as its text.
            at.append(control->mapTo(&pane.page(), control->rect().topRight()));
        }
        // The bottom right corner of the box catches a change of its height, which the controls
        // inside might not show.
        const QWidget *box = pane.page().findChild<QWidget *>(u"section-Cloud Sync (Beta)"_s);
        at.append(box->geometry().bottomRight());
        return at;
    };
    // The baseline already has a last synced date, so that line takes its space before the pass
    // begins and is not what could move the box.
    PhoneCloudSyncStatus before(Phase::current, std::nullopt);
    before.lastAcknowledged = at(11, 0);
    Q_EMIT driver.changed(before, std::nullopt);
    const QList<QPoint> placed = places();

    PhoneCloudSyncStatus done(Phase::current, std::nullopt);
    done.lastAcknowledged = at(12, 1);
    // A stage without a count shows its title over a stepping bar. Uploading 1 of 2 has a detail
    // text and a bar that does not step, and the final row has no progress at all.
    const struct {
        PhoneCloudSyncStatus status;
        QString text;
        std::optional<QString> stage; // the progress shown, with its title
        std::optional<QString> detail;
        bool stepping;
    } steps[] = {
        { passAt(PhoneCloudProgress(Stage::checkingChanges)), u"Syncing"_s,
            PhoneCloudProgress::title(Stage::checkingChanges), std::nullopt, true },
        { passAt(PhoneCloudProgress(Stage::uploading, 1, 2)), u"Syncing"_s,
            PhoneCloudProgress::title(Stage::uploading), PhoneCloudProgress(Stage::uploading, 1, 2).detail(), false },
        { passAt(PhoneCloudProgress(Stage::confirming)), u"Syncing"_s, PhoneCloudProgress::title(Stage::confirming),
            std::nullopt, true },
        { done, u"Up to date"_s, std::nullopt, std::nullopt, false },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text.toStdString() + " " + step.stage.value_or(QString()).toStdString());
        // The grab that follows paints the whole window, so the labels are read after a complete
        // drawing of this step.
        Q_EMIT driver.changed(step.status, std::nullopt);
        (void)window.grab();
        EXPECT_EQ(label(u"cloudStatus"_s)->text(), step.text);
        EXPECT_EQ(pane.shown(u"cloudProgress"_s), step.stage.has_value());
        if (step.stage)
            EXPECT_EQ(label(u"syncStage"_s)->text(), *step.stage);
        EXPECT_EQ(label(u"syncDetail"_s)->isVisibleTo(&pane.page()), step.detail.has_value());
        if (step.detail)
            EXPECT_EQ(label(u"syncDetail"_s)->text(), *step.detail);
        EXPECT_EQ(bar->isStepping(), step.stepping);
        EXPECT_EQ(places(), placed);
        EXPECT_TRUE(pane.shown(u"cloudLastSynced"_s));
        // During the pass the date stays at 11:00 from passAt, and the last step moves it to
        // 12:01. The text must follow the status and not the start of the pass.
        EXPECT_EQ(label(u"cloudLastSynced"_s)->text(),
            InspectorWidgets::dateText(*step.status.lastAcknowledged, true));

        // The controller repeats what it published (a status and then its
        // review, or the same again on the next pass).
        settle();
        // Made only after settling, so that layouts still owed to the first showing of this status
        // are not counted against the repeats.
        const WindowEvents events(&window);
        for (int i = 0; i < 3; ++i)
            Q_EMIT driver.changed(step.status, std::nullopt);
        // Delivers whatever the three repeats may have posted. Without it the counters would be
        // zero simply because nothing had been sent yet.
        layOut();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(events.layouts, 0);
        EXPECT_EQ(events.paints, 0);
    }
}

TEST(CloudSyncSettings, APassLaysThePaneOutWithoutMeasuringItsCaptionAgain)
{
    CloudSyncPane pane(true);
    FakeCloudDriver &driver = pane.driver();
    SettingsWindow &window = pane.shownOnThePane();
    const auto settle = &CloudSyncPane::settle;
    // The label counts how often it measures its text, which makes needless work visible to a
    // test.
    auto *caption = pane.page().findChild<MeasuredLabel *>();
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->text().startsWith(u"Beta: "_s));
    PhoneCloudSyncStatus done(Phase::current, std::nullopt);
    done.lastAcknowledged = at(11, 0);
    Q_EMIT driver.changed(done, std::nullopt);
    settle();
    // Taken after the first settled layout, so the measuring that the first showing needs is
    // already included.
    const int measured = caption->measurements();
    // Each step shows or hides a part, or sets another status text.
    for (const PhoneCloudSyncStatus &status : { passAt(PhoneCloudProgress(Stage::checkingChanges)),
             passAt(PhoneCloudProgress(Stage::uploading, 1, 2)), done }) {
        const WindowEvents events(&window);
        Q_EMIT driver.changed(status, std::nullopt);
        settle();
        // Proves that the step really caused layout passes. If none had run, an unchanged
        // measurement count would say nothing.
        EXPECT_GT(events.layouts, 0);
    }
    // Changes the date alone, to cover the case where a label gets another text while no part
    // appears or goes.
    done.lastAcknowledged = at(12, 1);
    Q_EMIT driver.changed(done, std::nullopt);
    settle();
    EXPECT_EQ(caption->measurements(), measured);
}

// The controller hands its pending review on with every status of a pass:
// the open sheet keeps its blocks, with the picks made in them.
TEST(CloudSyncSettings, AnOpenReviewKeepsItsBlocksThroughAPass)
{
    CloudSyncPane pane(true);
    FakeCloudDriver &driver = pane.driver();
    // Kept in one object, so that the reports below carry the same id and the sheet can tell that
    // it is the same review.
    const PhoneCloudReplica::ConflictReview review = pendingReview();
    driver.report(Phase::attention, review, u"Conflicting changes - review required"_s);
    pane.button(u"cloudReviewChanges"_s)->click();
    CloudChangeReview *sheet = pane.page().changeReview();
    ASSERT_NE(sheet, nullptr);
    // A QPointer turns null when its widget is deleted, which shows whether the sheet built its
    // blocks anew.
    const QPointer<QComboBox> picker = sheet->findChild<QComboBox *>();
    ASSERT_FALSE(picker.isNull());
    sheet->choose(u"location-1"_s, PhoneCloudChoice::local);

    // The same review comes with two phases in turn, as during a pass. Neither the change of phase
    // nor the message may cost the user the pick made above.
    driver.report(Phase::syncing, review);
    driver.report(Phase::attention, review, u"Conflicting changes - review required"_s);
    EXPECT_FALSE(picker.isNull());
    EXPECT_EQ(sheet->choices().value(u"location-1"_s), PhoneCloudChoice::local);

    // Another review builds the sheet again, without the picks.
    driver.report(Phase::attention, pendingReview(), u"Conflicting changes - review required"_s);
    // The test runs no event loop of its own between the report and this check, so the old blocks
    // have to be gone by the time the report returns.
    EXPECT_TRUE(picker.isNull());
    EXPECT_TRUE(sheet->choices().isEmpty());
}

} // namespace
