/*
 * Keeps the display-currency choice and the exchange rates, and downloads fresh rates when they
 * are due. The timer, application activation, wake-up, turning conversion on and a caller's own
 * request all meet in refresh(), which decides whether to start. startDownload() then sends the
 * request, and finishDownload() parses the answer, compares dates, writes the cache and only then
 * publishes the rates. m_refreshID names the one download whose result still counts, so it is
 * cleared or replaced before an older download can report. Changes after construction are
 * announced through changed(), while the constructor fills the fields silently.
 */
#include "app/currency/currency_conversion.h"

#include "core/base/clock.h"
#include "core/base/settings_store.h"
#include "core/currency/exchange_rate_cache.h"
#include "core/currency/exchange_rate_feed.h"
#include "core/query/collection_summary.h"
#include "core/remote/network_http_transport.h"
#include "core/remote/scheduler.h"
#include "platform/wake_notifier.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>

namespace sleevebox {

const QString CurrencyConversion::convertCurrencyKey = QStringLiteral("zq8.sleevebox.convertCurrency");
const QString CurrencyConversion::displayCurrencyKey = QStringLiteral("zq8.sleevebox.displayCurrency");

namespace {

// Automatic triggers try at most once an hour; a day-old download is fresh.
constexpr double kAttemptSpacing = 3600;
constexpr double kFreshDownload = 86400;

} // namespace

std::unique_ptr<HttpTransport> CurrencyConversion::makeSession(const Clock &clock, Scheduler &scheduler)
{
    auto session = std::make_unique<NetworkHttpTransport>(clock, scheduler);
    // Anything larger is abandoned while it streams.
    session->setBodyLimit(ExchangeRates::maximumFeedBytes);
    return session;
}

CurrencyConversion::CurrencyConversion(const Options &options, QObject *parent)
    : QObject(parent)
    , m_cacheURL(QDir(options.folder).filePath(ExchangeRateCache::fileName()))
    , m_servicesEnabled(options.servicesEnabled)
    , m_session(options.session)
    , m_settings(options.settings)
    , m_clock(options.clock ? options.clock : &SystemClock::instance())
    , m_refreshCheckInterval(options.refreshCheckInterval)
    , m_wake(options.wake)
{
    Q_ASSERT(m_settings);
    QString candidate = options.defaultCurrency;
    if (m_servicesEnabled) {
        const QVariant stored = m_settings->value(convertCurrencyKey);
        // Only a stored value of real boolean type can turn conversion on; a text such as "true"
        // leaves it off.
        m_enabled = stored.typeId() == QMetaType::Bool && stored.toBool();
        const QVariant code = m_settings->value(displayCurrencyKey);
        if (code.isValid())
            candidate = code.toString();
        m_feedAddress = ExchangeRateFeed::address(*m_settings);
    } else {
        m_feedAddress = ExchangeRateFeed::defaultAddress();
    }
    // A stored or default code that currencyCode() refuses falls back to EUR, so a bad setting
    // does not stop construction.
    m_currency = CollectionSummary::currencyCode(candidate).value_or(QStringLiteral("EUR"));

    // With services off and no session passed in, m_session stays null. That holds because
    // refresh() returns early then and no tick is ever scheduled, so nothing reaches through the
    // pointer.
    if (!m_session && m_servicesEnabled) {
        m_ownSession = makeSession(SystemClock::instance(), TimerScheduler::instance());
        m_session = m_ownSession.get();
    }
    if (!m_wake && m_servicesEnabled) {
        m_ownWake = std::make_unique<LogindWakeNotifier>();
        m_wake = m_ownWake.get();
    }

    m_rates = ExchangeRateCache::read(m_cacheURL, Timestamp::now(*m_clock));
    configureAutomaticRefresh();
}

CurrencyConversion::~CurrencyConversion()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    if (m_tick)
        m_session->scheduler().cancel(*m_tick);
    // A late answer of the running download finds no current refresh.
    m_refreshID.reset();
    // The member is emptied before cancel() runs, so a callback made from inside the cancellation
    // sees no running task.
    if (const std::optional<Cancellation> running = std::exchange(m_refreshTask, std::nullopt))
        running->cancel();
}

void CurrencyConversion::setEnabled(bool enabled)
{
    m_enabled = enabled;
    announce(Member::enabled);
    if (m_servicesEnabled) {
        m_settings->setValue(convertCurrencyKey, enabled);
        // The currency is stored along with the switch because the constructor prefers a stored
        // code to the default. The currency shown now therefore survives a restart even if the
        // user never picked one.
        if (enabled)
            m_settings->setValue(displayCurrencyKey, m_currency);
    }
    configureAutomaticRefresh();
    if (enabled)
        refresh(false);
}

void CurrencyConversion::setCurrency(const QString &currency)
{
    m_currency = currency;
    announce(Member::currency);
    if (m_servicesEnabled)
        m_settings->setValue(displayCurrencyKey, currency);
}

// Rebuilds the triggers from nothing: old connections and the old tick go first, so repeated calls
// never leave two timers or double subscriptions. It then either subscribes again or, when
// conversion or services are off, abandons a running download.
void CurrencyConversion::configureAutomaticRefresh()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    if (m_tick)
        m_session->scheduler().cancel(*std::exchange(m_tick, std::nullopt));

    if (m_servicesEnabled && m_enabled) {
        scheduleTick();
        // Queued, so a refresh never runs inside the notifier's own call.
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            m_subscriptions.append(connect(
                application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        refresh(false);
                },
                Qt::QueuedConnection));
        }
        if (m_wake) {
            m_subscriptions.append(
                connect(m_wake, &WakeNotifier::woke, this, [this] { refresh(false); }, Qt::QueuedConnection));
        }
        return;
    }

    // The state is cleared before the cancellation: the transport may report
    // the cancelled download at once, and that report must find no current
    // refresh to touch.
    const std::optional<Cancellation> running = std::exchange(m_refreshTask, std::nullopt);
    m_refreshID.reset();
    // Announced even when nothing was running, so listeners must accept a repeated false.
    setRefreshing(false);
    if (running) {
        // Turning conversion on again must not wait an hour for this attempt.
        m_lastAttempt.reset();
        running->cancel();
    }
}

// The scheduled call is used as a one-shot timer that arms its successor. The interval is in
// seconds, so the default 900 becomes 900,000 milliseconds.
void CurrencyConversion::scheduleTick()
{
    const auto interval = std::chrono::milliseconds(qint64(m_refreshCheckInterval * 1000));
    m_tick = m_session->scheduler().schedule(interval, [this] {
        m_tick.reset();
        // The next tick is armed before the refresh. If a listener turns conversion off during the
        // refresh, configureAutomaticRefresh() then finds that tick and cancels it; armed
        // afterwards, it would outlive the switch.
        scheduleTick();
        refresh(false);
    });
}

void CurrencyConversion::refresh(bool force)
{
    if (!m_servicesEnabled || !m_enabled || m_isRefreshing)
        return;
    const Timestamp now = Timestamp::now(*m_clock);
    if (!force) {
        // A clock set back (negative difference) holds nothing back.
        if (m_lastAttempt) {
            const double since = now.secondsSince(*m_lastAttempt);
            if (since >= 0 && since < kAttemptSpacing)
                return;
        }
        if (m_rates) {
            // Measured from the time of the download, not from the date the rates carry, so rates
            // dated some days back do not cause a download at each tick.
            const double since = now.secondsSince(m_rates->fetchedAt());
            if (since >= 0 && since < kFreshDownload)
                return;
        }
    }
    setRefreshing(true);
    // Noted at the start, so a failed attempt counts as well. With the default interval, after a
    // failure at 10:00 the ticks at 10:15, 10:30 and 10:45 do nothing; a forced refresh ignores
    // this.
    m_lastAttempt = now;
    // Numbers only grow, so the late report of an abandoned download cannot match a newer one.
    const quint64 id = ++m_lastRefreshID;
    m_refreshID = id;
    startDownload(id);
}

void CurrencyConversion::startDownload(quint64 id)
{
    const Cancellation cancel;
    // Set before send(), because an answer delivered during that call would clear it and must not
    // be overwritten afterwards. The copies of the token have to share one state for a
    // cancellation here to reach the transport.
    m_refreshTask = cancel;
    // The request's own time-out counts silence; this one the whole download.
    auto timedOut = std::make_shared<bool>(false);
    Scheduler &scheduler = m_session->scheduler();
    const quint64 deadline = scheduler.schedule(ExchangeRateFeed::resourceTimeout, [cancel, timedOut] {
        *timedOut = true;
        // The flag is raised before the cancellation, since the transport may report at once and
        // finishDownload() must already see a time-out.
        cancel.cancel();
    });
    // The answer can arrive after this object is gone. The deadline is then still removed, through
    // the scheduler reference, which therefore has to outlive the request.
    QPointer<CurrencyConversion> self(this);
    m_session->send(ExchangeRateFeed::request(m_feedAddress), cancel,
        [self, id, cancel, timedOut, deadline, &scheduler](HttpOutcome outcome) {
            scheduler.cancel(deadline);
            if (self)
                self->finishDownload(id, cancel, std::move(outcome), *timedOut);
        });
}

void CurrencyConversion::finishDownload(quint64 id, const Cancellation &cancel, HttpOutcome outcome, bool timedOut)
{
    // A time-out also cancels the token, so the token alone cannot tell the two apart. Passing the
    // deadline gives false here and the error is shown; turning conversion off gives true and the
    // download ends silently.
    const bool cancelled = cancel.isCancelled() && !timedOut;
    if (timedOut)
        outcome = HttpLoadingError { HttpLoadingError::Code::timedOut, QStringLiteral("The request timed out.") };
    auto finish = [this, id] {
        // If download 3 was abandoned and 4 is running, the report of 3 must not mark 4 as
        // finished.
        if (m_refreshID == id) {
            setRefreshing(false);
            m_refreshTask.reset();
        }
    };

    auto table = ExchangeRateFeed::read(outcome, Timestamp::now(*m_clock));
    if (!table) {
        publishFailure(id, cancelled, table.error());
        finish();
        return;
    }
    // A table that parsed well is still dropped when conversion was turned off or another download
    // took over meanwhile.
    if (cancelled || !m_enabled || m_refreshID != id) {
        finish();
        return;
    }
    // Older rates never replace newer ones; the same day does.
    if (m_rates && table->date() < m_rates->date()) {
        // With rates of 5 May held, a table dated 4 May ends here, and both memory and cache file
        // keep the rates of 5 May.
        publishFailure(id, false, errorDescription(ExchangeRateError::invalidRates));
        finish();
        return;
    }
    // Only rates that reached the cache are used.
    if (const auto failure = ExchangeRateCache::write(m_cacheURL, *table)) {
        // The rates in memory stay as they were, so the application does not show rates that a
        // restart would lose.
        publishFailure(id, false, *failure);
        finish();
        return;
    }
    setRates(*table);
    setError(std::nullopt);
    finish();
}

void CurrencyConversion::publishFailure(quint64 id, bool cancelled, const QString &text)
{
    if (!cancelled && m_refreshID == id)
        setError(text);
}

void CurrencyConversion::setRates(const ExchangeRates &rates)
{
    m_rates = rates;
    announce(Member::rates);
}

void CurrencyConversion::setError(const std::optional<QString> &error)
{
    m_error = error;
    announce(Member::error);
}

void CurrencyConversion::setRefreshing(bool refreshing)
{
    m_isRefreshing = refreshing;
    announce(Member::isRefreshing);
}

Timestamp CurrencyConversion::now() const
{
    return Timestamp::now(*m_clock);
}

bool CurrencyConversion::ratesAreOld() const
{
    return m_rates && m_rates->isStale(now());
}

// Builds a new snapshot from the current choice, rates and time at each call. The helpers below go
// through it, so a result kept by a caller does not follow later changes.
CurrencyDisplay CurrencyConversion::display() const
{
    return CurrencyDisplay(m_enabled, m_currency, m_rates, Timestamp::now(*m_clock));
}

std::optional<Decimal> CurrencyConversion::amountInDisplayCurrency(
    const std::optional<Decimal> &amount, const QString &code) const
{
    return display().amountInDisplayCurrency(amount, code);
}

CurrencyDisplay::Text CurrencyConversion::displayedAmount(const std::optional<Decimal> &amount, const QString &code) const
{
    return display().displayedAmount(amount, code);
}

CurrencyDisplay::Summary CurrencyConversion::recordedValueSummary(const CollectionInsights &insights) const
{
    return display().recordedValueSummary(insights);
}

CurrencyDisplay::NetProceeds CurrencyConversion::convertedNetProceeds(const QList<SoldRecord> &sales) const
{
    return display().convertedNetProceeds(sales);
}

} // namespace sleevebox
