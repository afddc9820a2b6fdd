/*
 * Feeds sync statuses to a progress view and reads back what its labels and bar show. The fixture
 * puts the view in a shown window and gives it a manual clock, so elapsed and stalled time move
 * when a test advances the clock. A status goes in through setStatus, and an event filter counts
 * paints to tell when a new value is drawn.
 */
#include "app/sync/sync_progress_view.h"
#include "app/widgets/stepped_busy_bar.h"
#include "support/manual_clock.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace sleevebox {
namespace {

using Stage = PhoneCloudProgress::Stage;
using Phase = PhoneCloudSyncStatus::Phase;

class SyncProgressViewTest : public ::testing::Test {
protected:
    SyncProgressViewTest()
        : view(clock, &window)
    {
        // A child widget is visible only while its window is, so without show() the visibility
        // checks would fail whatever the view did.
        window.resize(400, 200);
        window.show();
    }

    PhoneCloudSyncStatus syncing(std::optional<PhoneCloudProgress> progress)
    {
        // Both times are the clock's present time, so a status starts with 0s elapsed and no
        // stall.
        PhoneCloudSyncStatus status(Phase::syncing, std::nullopt);
        status.progress = progress;
        status.startedAt = Timestamp::now(clock);
        status.lastProgressAt = Timestamp::now(clock);
        return status;
    }

    // The view is handed the clock and the window, so both come before it; destruction in reverse
    // ends the view first.
    test::ManualClock clock;
    QWidget window;
    SyncProgressView view;
};

TEST_F(SyncProgressViewTest, EveryStageShowsItsTitleBarAndCount)
{
    struct Case {
        std::optional<PhoneCloudProgress> progress;
        QString title;
        bool determinate;
        std::optional<QString> detail;
    };
    const QList<Case> cases = {
        { std::nullopt, u"Connecting to the cloud"_s, false, std::nullopt },
        { PhoneCloudProgress(Stage::checkingAccount), PhoneCloudProgress::title(Stage::checkingAccount), false,
            std::nullopt },
        { PhoneCloudProgress(Stage::checkingChanges), PhoneCloudProgress::title(Stage::checkingChanges), false,
            std::nullopt },
        { PhoneCloudProgress(Stage::preparing), PhoneCloudProgress::title(Stage::preparing), false, std::nullopt },
        { PhoneCloudProgress(Stage::downloading, 3, 4), PhoneCloudProgress::title(Stage::downloading), true,
            PhoneCloudProgress(Stage::downloading, 3, 4).detail() },
        { PhoneCloudProgress(Stage::applying), PhoneCloudProgress::title(Stage::applying), false, std::nullopt },
        { PhoneCloudProgress(Stage::uploading, 0, 0), PhoneCloudProgress::title(Stage::uploading), false,
            PhoneCloudProgress(Stage::uploading, 0, 0).detail() },
        { PhoneCloudProgress(Stage::savingRecovery), PhoneCloudProgress::title(Stage::savingRecovery), false,
            std::nullopt },
        { PhoneCloudProgress(Stage::confirming), PhoneCloudProgress::title(Stage::confirming), false, std::nullopt },
    };
    // One view takes the cases in turn, so a case also checks that the last one left nothing
    // behind: the count from downloading has to go when applying follows.
    for (const Case &c : cases) {
        view.setStatus(syncing(c.progress));
        const std::string name = c.title.toStdString();
        EXPECT_TRUE(view.isVisible()) << name;
        EXPECT_EQ(view.titleLabel()->text(), c.title);
        // Uploading 0 of 0 has a count but no fraction, so its detail shows while the maximum
        // stays at zero.
        EXPECT_EQ(view.bar()->maximum() > 0, c.determinate) << name;
        EXPECT_EQ(view.detailLabel()->isVisible(), c.detail.has_value()) << name;
        if (c.detail) {
            EXPECT_EQ(view.detailLabel()->text(), *c.detail);
        }
        EXPECT_EQ(view.elapsedLabel()->text(), u"Elapsed: 0s"_s);
    }
    view.setStatus(syncing(PhoneCloudProgress(Stage::downloading, 3, 4)));
    // The bar counts in thousandths: 3 of 4 is 750.
    EXPECT_EQ(view.bar()->value(), 750);
    EXPECT_EQ(view.bar()->accessibleDescription(), view.detailLabel()->text());
}

// Counts the paints a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Adds 1 for a paint and 0 otherwise; returning false lets the widget still get the event.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(SyncProgressViewTest, AMovedBarIsDrawnWithTheWindowsNextPaint)
{
    view.setStatus(syncing(PhoneCloudProgress(Stage::uploading, 1, 4)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Deliver what showing the window left queued, so that a leftover repaint isn't counted below.
    QCoreApplication::sendPostedEvents();
    const PaintCount count(view.bar());
    // Not painted at once, on its own, inside the report.
    view.setStatus(syncing(PhoneCloudProgress(Stage::uploading, 3, 4)));
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(view.bar()->value(), 750);
    EXPECT_TRUE(QTest::qWaitFor([&] { return count.paints > 0; }));
}

TEST_F(SyncProgressViewTest, OtherPhasesDrawNothing)
{
    for (Phase phase : { Phase::disconnected, Phase::current, Phase::pending, Phase::paused, Phase::attention }) {
        // Progress stays filled in, so the phase alone has to hide the view.
        PhoneCloudSyncStatus status = syncing(PhoneCloudProgress(Stage::uploading, 1, 2));
        status.phase = phase;
        view.setStatus(status);
        EXPECT_FALSE(view.isVisible());
    }
}

TEST_F(SyncProgressViewTest, AStallShowsFromThirtySeconds)
{
    PhoneCloudSyncStatus status = syncing(PhoneCloudProgress(Stage::uploading, 1, 2));
    view.setStatus(status);
    // 29.9s is short of the limit; the next 100ms makes exactly 30s, which already counts as a
    // stall.
    clock.advance(29900ms);
    view.refreshTiming();
    EXPECT_FALSE(view.stallLabel()->isVisible());
    clock.advance(100ms);
    view.refreshTiming();
    EXPECT_TRUE(view.stallLabel()->isVisible());
    EXPECT_EQ(view.stallLabel()->text(), u"No new progress for 30s"_s);
    EXPECT_EQ(view.elapsedLabel()->text(), u"Elapsed: 30s"_s);

    status.startedAt.reset();
    view.setStatus(status);
    // Without a start time the stall line goes too, though the last progress is still 30s old.
    EXPECT_FALSE(view.elapsedLabel()->isVisible());
    EXPECT_FALSE(view.stallLabel()->isVisible());

    // A start in the future (the clock was set back) reads 0s.
    status.startedAt = Timestamp(Timestamp::now(clock).secondsSinceReferenceDate() + 90);
    view.setStatus(status);
    EXPECT_EQ(view.elapsedLabel()->text(), u"Elapsed: 0s"_s);
}

TEST(SyncProgressViewDuration, CountsWholeSecondsAndMinutes)
{
    // Fractions are cut, not rounded, and minutes don't turn into hours: 3725 is 62 * 60 + 5, so
    // 62m 5s.
    const QList<std::pair<double, QString>> cases = { { -5, u"0s"_s }, { 0.4, u"0s"_s }, { 59, u"59s"_s },
        { 60, u"1m 0s"_s }, { 61.9, u"1m 1s"_s }, { 3725, u"62m 5s"_s } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(SyncProgressView::duration(seconds), text) << seconds;
}

} // namespace
} // namespace sleevebox
