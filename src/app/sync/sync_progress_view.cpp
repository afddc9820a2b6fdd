/*
 * Shows a sync status as a title, a bar, a detail line and two timing lines, and hides itself
 * unless the phase is syncing. setStatus takes each report and redraws what depends on it;
 * refreshTiming redraws only what depends on the clock, called both by setStatus and by a
 * one-second timer. Both work from m_status, so a pass that sends no reports still shows its time
 * running and, in the end, its stall.
 */
#include "app/sync/sync_progress_view.h"

#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/stepped_busy_bar.h"
#include "core/base/clock.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sleevebox {

SyncProgressView::SyncProgressView(const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
{
    setObjectName(u"syncProgress"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_title = named(plainLabel(QString(), this), u"syncStage"_s);
    m_bar = named(new SteppedBusyBar(this), u"syncBar"_s);
    m_bar->setTextVisible(false);
    m_detail = named(plainLabel(QString(), this), u"syncDetail"_s);
    column->addWidget(m_title);
    column->addWidget(m_bar);
    column->addWidget(m_detail);
    auto *timing = new QVBoxLayout;
    timing->setSpacing(4);
    m_elapsed = named(plainLabel(QString(), this), u"syncElapsed"_s);
    m_stall = named(plainLabel(QString(), this), u"syncStalled"_s);
    for (QLabel *line : { m_elapsed, m_stall }) {
        line->setForegroundRole(QPalette::PlaceholderText);
        QFont font = line->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        line->setFont(font);
        timing->addWidget(line);
    }
    column->addLayout(timing);
    // The Maximum policy keeps the view from growing beyond its size hint when the page has height
    // to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &SyncProgressView::refreshTiming);
    // m_shown is still false, so this first call gets past the equality check and the default
    // status sets the visibility.
    setStatus(m_status);
}

QString SyncProgressView::duration(double seconds)
{
    // Infinite, NaN and negative values become 0 before the cast, which is undefined for values an
    // integer cannot hold. So a clock set back shows "0s", 59.9 shows "59s" and 125.7 becomes 125,
    // shown as "2m 5s".
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::trunc(seconds)) : 0;
    if (whole < 60)
        return QString::number(whole) + u's';
    return QString::number(whole / 60) + u"m "_s + QString::number(whole % 60) + u's';
}

void SyncProgressView::setStatus(const PhoneCloudSyncStatus &status)
{
    // An equal status changes nothing on screen; the timer keeps the timing lines current without
    // it.
    if (m_shown && status == m_status)
        return;
    m_shown = true;
    m_status = status;
    const bool syncing = status.phase == PhoneCloudSyncStatus::Phase::syncing;
    setVisible(syncing);
    if (!syncing) {
        m_tick.stop();
        return;
    }
    const std::optional<PhoneCloudProgress> &progress = status.progress;
    // A pass that has reported no progress yet is titled as if it were at the account check.
    const QString title = progress ? PhoneCloudProgress::title(progress->stage()) : PhoneCloudProgress::title(PhoneCloudProgress::Stage::checkingAccount);
    // In place: a count going up must not lay out the page again.
    setTextInPlace(m_title, title);
    m_bar->setAccessibleName(title);
    const std::optional<QString> detail = progress ? progress->detail() : std::nullopt;
    // A total of 0 takes the busy branch too, since no share of it can be shown.
    if (progress && progress->total() && *progress->total() > 0) {
        m_bar->setRange(0, 1000);
        // The bar counts in thousandths whatever the total is: a fraction of 0.2504 gives 250.4,
        // rounded to 250.
        m_bar->setValueInNextPaint(int(std::lround(progress->fraction().value_or(0) * 1000)));
        m_bar->setAccessibleDescription(detail.value_or(QString()));
    } else {
        m_bar->setRange(0, 0); // busy
        m_bar->setAccessibleDescription(QString());
    }
    m_detail->setVisible(detail.has_value());
    setTextInPlace(m_detail, detail.value_or(QString()));
    // Drawn now rather than at the next tick, which may be a second away.
    refreshTiming();
    // A running tick keeps its beat: restarted on every report it would never
    // fire while reports come faster than it.
    if (status.startedAt) {
        if (!m_tick.isActive())
            m_tick.start();
    } else
        m_tick.stop();
}

void SyncProgressView::refreshTiming()
{
    // Read once, so that both lines are worked out for the same moment.
    const double now = Timestamp::now(m_clock).secondsSinceReferenceDate();
    const bool timed = m_status.phase == PhoneCloudSyncStatus::Phase::syncing && m_status.startedAt;
    m_elapsed->setVisible(timed);
    // With the last progress at 100 s, the line is hidden at 129.9 and appears at 130 as "30s".
    // Without a last progress time there is no stall to measure.
    const bool stalled = timed && m_status.lastProgressAt
        && now - m_status.lastProgressAt->secondsSinceReferenceDate() >= stallSeconds;
    m_stall->setVisible(stalled);
    if (timed)
        setTextInPlace(m_elapsed, tr("Elapsed: %1").arg(duration(now - m_status.startedAt->secondsSinceReferenceDate())));
    if (stalled)
        setTextInPlace(m_stall,
            tr("No new progress for %1").arg(duration(now - m_status.lastProgressAt->secondsSinceReferenceDate())));
}

} // namespace sleevebox
