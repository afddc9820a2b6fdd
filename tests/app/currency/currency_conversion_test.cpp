/*
 * Checks how exchange rates are downloaded, accepted, cached and used to show amounts in another
 * currency. Tests queue replies on a loopback server, have the Harness write settings and build a
 * service, then ask for a refresh and turn the event loop until it is idle. An accepted feed
 * replaces both the rates in memory and the cache file; a refused one leaves both alone and sets
 * an error. Clock and timers are moved by hand, so waits of hours and timeouts are tested without
 * real delay. A cache file has to be in place before the service is built, as it is read at
 * construction.
 */
#include "app/currency/currency_conversion.h"
#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "core/currency/exchange_rate_cache.h"
#include "core/currency/exchange_rate_feed.h"
#include "core/remote/manual_scheduler.h"
#include "platform/memory_secret_store.h"
#include "platform/wake_notifier.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString kFeedPath = u"/stats/eurofxref/eurofxref-daily.xml"_s;

QByteArray fixtureFeed()
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/currency/eurofxref-daily.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Builds the smallest feed the parser takes: one day with the given rates. The euro need not be
// listed, since the parsed table includes it.
QByteArray feed(const QByteArray &day, const QByteArray &cubes)
{
    return "<?xml version='1.0'?><E><Cube><Cube time='" + day + "'>" + cubes + "</Cube></Cube></E>";
}

Timestamp at(int year, int month, int day, int hour = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc()));
}

CannedReply xml(const QByteArray &body, int status = 200)
{
    CannedReply reply;
    reply.status = status;
    reply.body = body;
    reply.header("Content-Type", "text/xml");
    return reply;
}

// A service on a temporary support folder, in-memory settings and the
// loopback server, with time that moves only when the test says so.
struct Harness {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    // Ten in the morning on the day after the fixture's rates, so those rates are the latest and
    // not from the future.
    ManualClock clock { QDateTime(QDate(2024, 1, 6), QTime(10, 0), QTimeZone::utc()) };
    ManualScheduler scheduler { clock };
    FixtureServer server;
    std::unique_ptr<HttpTransport> session = CurrencyConversion::makeSession(clock, scheduler);
    ManualWakeNotifier wake;
    // Declared last so that it is destroyed first. It holds plain pointers to the settings,
    // session, clock and wake notifier above.
    std::unique_ptr<CurrencyConversion> service;

    Harness()
    {
        // Amounts and dates are compared as text such as "$100.00" and "Jan 5, 2024", which
        // depends on the default locale. The destructor puts the C locale in place for tests that
        // follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(server.start());
        // Points the service at the loopback server instead of its usual address.
        settings.setValue(ExchangeRateFeed::addressKey, server.baseUrl().toString());
    }
    ~Harness() { QLocale::setDefault(QLocale::c()); }

    QString cachePath() const { return dir.filePath(ExchangeRateCache::fileName()); }

    CurrencyConversion &start(bool enabled = true, const QString &currency = u"GBP"_s, bool services = true)
    {
        // The settings must be stored before the service is built, because it reads them in its
        // constructor.
        settings.setValue(CurrencyConversion::convertCurrencyKey, enabled);
        settings.setValue(CurrencyConversion::displayCurrencyKey, currency);
        CurrencyConversion::Options options;
        options.folder = dir.path();
        options.servicesEnabled = services;
        options.session = session.get();
        options.settings = &settings;
        options.clock = &clock;
        options.wake = &wake;
        // A second call replaces the service on the same folder and settings, which works as a
        // restart of the application.
        service = std::make_unique<CurrencyConversion>(options);
        return *service;
    }

    // Good rates of 2024-01-05 in the cache, downloaded the next morning.
    ExchangeRates cacheGoodRates()
    {
        // Fetched at 08:00, two hours before the harness clock. That is recent enough to hold back
        // an unforced refresh, so tests that start from this cache refresh with force.
        auto rates = ExchangeRates::parseECB(fixtureFeed(), at(2024, 1, 6, 8));
        EXPECT_TRUE(rates.ok());
        // The write returns an error if there is one, so an empty result means success.
        EXPECT_FALSE(ExchangeRateCache::write(cachePath(), *rates).has_value());
        return *rates;
    }

    // A missing file reads as empty bytes.
    QByteArray cacheBytes() const
    {
        QFile file(cachePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool waitUntilIdle()
    {
        return processEventsUntil([this] { return !service->isRefreshing(); });
    }
};

} // namespace

TEST(CurrencyConversion, AGoodFeedConvertsExactly)
{
    Harness h;
    h.server.addReply(kFeedPath, xml(fixtureFeed()));
    CurrencyConversion &service = h.start();
    EXPECT_EQ(h.server.requestCount(), 0) << "start-up never downloads";

    service.refresh(false);
    // The flag is set before refresh returns, so waiting for idle straight afterwards cannot end
    // too early.
    EXPECT_TRUE(service.isRefreshing());
    ASSERT_TRUE(h.waitUntilIdle());

    ASSERT_EQ(h.server.requestCount(), 1);
    const RecordedRequest request = h.server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, kFeedPath);
    ASSERT_TRUE(service.rates().has_value());
    EXPECT_EQ(service.error(), std::nullopt);
    EXPECT_EQ(service.rates()->perEuro().size(), 31);
    // The manual clock stands still during the download, so the time can be compared exactly.
    EXPECT_EQ(service.rates()->fetchedAt(), Timestamp::now(h.clock));
    EXPECT_EQ(h.cacheBytes(), service.rates()->toJson()) << "accepted rates are cached";

    // 100 ÷ 1.0921 × 0.86145, every one of the 38 digits.
    EXPECT_EQ(service.amountInDisplayCurrency(Decimal(100), u"usd"_s)->toString(),
        u"78.880139181393645270579617251167475505"_s);
    // The shown text is rounded to cents and marked as approximate, while amountInDisplayCurrency
    // above keeps the full precision.
    const auto shown = service.displayedAmount(Decimal(100), u"USD"_s);
    EXPECT_EQ(shown.text, u"≈ £78.88"_s);
    EXPECT_EQ(shown.help,
        u"Original: $100.00 (USD). ECB reference rates: Jan 5, 2024. Original amount unchanged."_s);
}

TEST(CurrencyConversion, ARepeatingQuotientKeepsAllThirtyEightDigits)
{
    Harness h;
    h.server.addReply(kFeedPath, xml(feed("2024-01-05", "<Cube currency='USD' rate='3'/>")));
    CurrencyConversion &service = h.start(true, u"EUR"_s);
    service.refresh(true);
    ASSERT_TRUE(h.waitUntilIdle());
    ASSERT_TRUE(service.rates().has_value());
    EXPECT_EQ(service.amountInDisplayCurrency(Decimal(1), u"USD"_s)->toString(),
        u"0.33333333333333333333333333333333333333"_s);
    // Compares the digits apart from the decimal point: 0.333... with 38 decimals has the same
    // mantissa as the whole number made of 38 threes.
    EXPECT_EQ(service.amountInDisplayCurrency(Decimal(1), u"USD"_s)->mantissa(),
        Decimal::fromString(u"33333333333333333333333333333333333333")->mantissa());
}

TEST(CurrencyConversion, RefusedDownloadsKeepTheLastGoodRatesAndSaySo)
{
    const QString invalid = u"The exchange-rate response was invalid. Previous rates were kept."_s;
    const QString unavailable = u"Exchange rates are unavailable. Previous rates were kept."_s;
    QByteArray oversized = fixtureFeed();
    // Pads the feed to one byte over 256 KiB (262,144). Spaces after the root element leave it
    // well-formed XML, so size is the sole ground for refusal.
    oversized.append(QByteArray(262'145 - oversized.size(), ' '));
    CannedReply truncated = xml(fixtureFeed());
    // The connection closes in the middle of the body, so the failure arises in the transport and
    // not in the parser.
    truncated.closeAfterBodyBytes = 700;

    const struct {
        const char *name;
        CannedReply reply;
        std::optional<QString> message; // none: the transport's own words
    } cases[] = {
        { "damaged", xml(QByteArray(fixtureFeed()).replace("rate='1.0921'", "rate='1,0921'")), invalid },
        { "not XML", xml("<html><body>Maintenance</body></html"), invalid },
        { "oversized", xml(oversized), invalid },
        { "older than the rates in use", xml(feed("2024-01-04", "<Cube currency='USD' rate='1.2'/>")), invalid },
        { "server error", xml(QByteArray(), 500), unavailable },
        { "not modified", xml(QByteArray(), 304), unavailable },
        { "truncated", truncated, std::nullopt },
    };
    for (const auto &c : cases) {
        // A fresh harness for each case keeps an error or an attempt from one case out of the
        // next.
        Harness h;
        const ExchangeRates good = h.cacheGoodRates();
        const QByteArray cached = h.cacheBytes();
        h.server.addReply(kFeedPath, c.reply);
        CurrencyConversion &service = h.start();
        // Shows that the cache was loaded, without which the later check for kept rates would
        // prove nothing.
        ASSERT_EQ(service.rates(), good) << c.name;

        // Forced, because the cached rates are two hours old and would hold an ordinary refresh
        // back.
        service.refresh(true);
        ASSERT_TRUE(h.waitUntilIdle()) << c.name;
        EXPECT_EQ(h.server.requestCount(), 1) << c.name;
        EXPECT_EQ(service.rates(), good) << c.name;
        // Comparing bytes shows that a refused reply does not even rewrite the cache with the same
        // rates.
        EXPECT_EQ(h.cacheBytes(), cached) << c.name;
        ASSERT_TRUE(service.error().has_value()) << c.name;
        if (c.message) {
            EXPECT_EQ(*service.error(), *c.message) << c.name;
        } else {
            EXPECT_FALSE(service.error()->isEmpty()) << c.name;
        }
        // Still converted with the kept rates.
        EXPECT_EQ(service.displayedAmount(Decimal(100), u"USD"_s).text, u"≈ £78.88"_s) << c.name;
    }
}

TEST(CurrencyConversion, ARedirectToAnotherHostIsRefused)
{
    Harness h;
    FixtureServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    // The other server would answer with a good feed, so following the redirect would show both in
    // its request count and in the rates.
    elsewhere.addReply(kFeedPath, xml(fixtureFeed()));
    h.server.addReply(kFeedPath, CannedReply::withStatus(302).header("Location", elsewhere.url(kFeedPath).toEncoded()));
    CurrencyConversion &service = h.start();
    service.refresh(true);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(service.rates(), std::nullopt);
    EXPECT_EQ(service.error(), u"Exchange rates are unavailable. Previous rates were kept."_s);
}

TEST(CurrencyConversion, TheSameDayReplacesTheTableAndClearsTheError)
{
    Harness h;
    h.cacheGoodRates();
    h.server.addReply(kFeedPath, xml(QByteArray(), 500));
    // Dated the same day as the cached rates. Feeds are refused when older, not when equal, so a
    // correction on the same day gets through.
    h.server.addReply(kFeedPath, xml(feed("2024-01-05", "<Cube currency='USD' rate='2'/>")));
    CurrencyConversion &service = h.start();
    service.refresh(true);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_TRUE(service.error().has_value());

    // Moves the time on so that the new download time differs from that of the failed attempt.
    h.clock.advance(1min);
    service.refresh(true);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(service.error(), std::nullopt);
    // The dollar and the euro. The other currencies of the cached table are gone, so the new table
    // replaces it and is not merged into it.
    EXPECT_EQ(service.rates()->perEuro().size(), 2);
    EXPECT_EQ(service.rates()->fetchedAt(), Timestamp::now(h.clock));
}

TEST(CurrencyConversion, WithoutRatesAmountsStayUnconvertedWithThePlaceholder)
{
    Harness h;
    h.server.addReply(kFeedPath, xml(QByteArray(), 404));
    CurrencyConversion &service = h.start(true, u"EUR"_s);
    service.refresh(false);
    ASSERT_TRUE(h.waitUntilIdle());
    ASSERT_EQ(service.rates(), std::nullopt);

    // A foreign amount without a rate shows the placeholder, and the help text keeps the recorded
    // amount readable.
    const auto foreign = service.displayedAmount(Decimal::fromString(u"12.5"), u"usd"_s);
    EXPECT_EQ(foreign.text, u"Unavailable"_s);
    EXPECT_EQ(foreign.help, u"No usable USD / EUR rate. Original: $12.50."_s);
    // An amount already in the display currency needs no rate, so it is shown even though the
    // download failed.
    const auto own = service.displayedAmount(Decimal::fromString(u"12.5"), u"EUR"_s);
    EXPECT_EQ(own.text, u"€12.50"_s);
    EXPECT_EQ(own.help, u"Recorded amount: €12.50 (EUR)."_s);
    EXPECT_EQ(service.amountInDisplayCurrency(Decimal(3), u"USD"_s), std::nullopt);
    // Codes are trimmed and put in upper case before comparison, so " eur" counts as the display
    // currency and the amount comes back unchanged.
    EXPECT_EQ(service.amountInDisplayCurrency(Decimal(3), u" eur"_s), Decimal(3));

    // Conversion off: the recorded amount as it is, under its normalised code.
    service.setEnabled(false);
    const auto off = service.displayedAmount(Decimal::fromString(u"12.5"), u"usd"_s);
    EXPECT_EQ(off.text, u"$12.50"_s);
    EXPECT_EQ(off.help, u"Recorded amount: $12.50 (USD)."_s);
}

TEST(CurrencyConversion, ADisabledServiceNeverFetches)
{
    {
        // Services off: no settings read or written, no timer, no download;
        // a valid cache still loads.
        Harness h;
        const ExchangeRates good = h.cacheGoodRates();
        h.server.addReply(kFeedPath, xml(fixtureFeed()));
        CurrencyConversion &service = h.start(true, u"GBP"_s, false);
        // The stored settings say on and GBP, but a service without its services falls back to off
        // and EUR.
        EXPECT_FALSE(service.enabled());
        EXPECT_EQ(service.currency(), u"EUR"_s);
        EXPECT_EQ(service.rates(), good);
        service.setEnabled(true);
        EXPECT_EQ(h.settings.value(CurrencyConversion::convertCurrencyKey), QVariant(true)) << "left as it was";
        // The telling check: the service itself holds EUR, so writing its state back would have
        // replaced GBP.
        EXPECT_EQ(h.settings.value(CurrencyConversion::displayCurrencyKey), QVariant(u"GBP"_s));
        service.refresh(true);
        EXPECT_FALSE(service.isAutomaticRefreshOn());
        h.wake.wake();
        h.scheduler.advance(24h);
        // The condition is never met, so this simply turns the event loop for 50 milliseconds and
        // gives a stray request time to reach the server.
        processEventsUntil([] { return false; }, 50);
        EXPECT_EQ(h.server.requestCount(), 0);
    }
    {
        // Conversion off: nothing is fetched, forced or not.
        Harness h;
        h.server.addReply(kFeedPath, xml(fixtureFeed()));
        CurrencyConversion &service = h.start(false);
        service.refresh(true);
        h.wake.wake();
        h.scheduler.advance(24h);
        processEventsUntil([] { return false; }, 50);
        EXPECT_FALSE(service.isRefreshing());
        EXPECT_EQ(h.server.requestCount(), 0);
    }
}

TEST(CurrencyConversion, UnforcedRefreshesWaitAnHourAfterAnAttemptAndADayAfterADownload)
{
    Harness h;
    // Served in this order; the last one keeps being served.
    h.server.addReply(kFeedPath, xml(QByteArray(), 503));
    h.server.addReply(kFeedPath, xml(feed("2024-01-05", "<Cube currency='USD' rate='2'/>")));
    CurrencyConversion &service = h.start();
    service.refresh(false);
    ASSERT_TRUE(h.waitUntilIdle());
    ASSERT_EQ(h.server.requestCount(), 1);

    // The first attempt failed at 10:00. At 10:59 an unforced refresh is still held back; at 11:00
    // the hour is over and it runs.
    h.clock.advance(59min);
    service.refresh(false);
    EXPECT_FALSE(service.isRefreshing());
    h.clock.advance(1min);
    service.refresh(false);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.server.requestCount(), 2);
    ASSERT_TRUE(service.rates().has_value());

    // Rates downloaded less than a day ago hold unforced refreshes back.
    h.clock.advance(2h);
    service.refresh(false);
    EXPECT_FALSE(service.isRefreshing());
    // At 13:00 the last attempt is two hours old, so it is the age of the rates that held back the
    // unforced refresh. Force passes over it.
    service.refresh(true);
    EXPECT_TRUE(service.isRefreshing());
    service.refresh(true); // not while one runs
    ASSERT_TRUE(h.waitUntilIdle());
    // Three and not four: the second forced call found a download running and was ignored.
    EXPECT_EQ(h.server.requestCount(), 3);

    // A clock set back holds nothing back.
    h.clock.setNow(h.clock.now().addDays(-3));
    service.refresh(false);
    EXPECT_TRUE(service.isRefreshing());
    ASSERT_TRUE(h.waitUntilIdle());
}

TEST(CurrencyConversion, TimerWakeAndActivationAskForUnforcedRefreshes)
{
    Harness h;
    h.server.addReply(kFeedPath, xml(QByteArray(), 503));
    CurrencyConversion &service = h.start();
    EXPECT_TRUE(service.isAutomaticRefreshOn());
    // The timer fires every 15 minutes: nothing happens at 899 seconds, and a refresh starts at
    // 900.
    h.scheduler.advance(899s);
    EXPECT_FALSE(service.isRefreshing());
    h.scheduler.advance(1s);
    EXPECT_TRUE(service.isRefreshing());
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.server.requestCount(), 1);

    // The attempt above failed, so an hour has to pass before the wake can lead to an unforced
    // refresh.
    h.clock.advance(1h);
    h.wake.wake();
    ASSERT_TRUE(processEventsUntil([&] { return h.server.requestCount() == 2; }));
    ASSERT_TRUE(h.waitUntilIdle());

    // Becoming the active application.
    h.clock.advance(1h);
    // Emits the signal by hand, as a test cannot rely on a window system to change the state. The
    // hour has passed already, so the missing request shows that going inactive is ignored.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(h.server.requestCount(), 2);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(processEventsUntil([&] { return h.server.requestCount() == 3; }));
    ASSERT_TRUE(h.waitUntilIdle());

    service.setEnabled(false);
    EXPECT_FALSE(service.isAutomaticRefreshOn());
}

TEST(CurrencyConversion, TurningConversionOffDuringADownloadDropsItsResult)
{
    Harness h;
    CannedReply held = xml(fixtureFeed());
    // The server keeps this reply back until told, which leaves the download open while conversion
    // is switched off. The second reply serves the refresh after it is switched on again.
    held.hold = true;
    h.server.addReply(kFeedPath, held);
    h.server.addReply(kFeedPath, xml(fixtureFeed()));
    CurrencyConversion &service = h.start();
    service.refresh(false);
    // Waits until the request has reached the server, so the switch-off really falls within a
    // download.
    ASSERT_TRUE(processEventsUntil([&] { return h.server.heldCount() == 1; }));

    service.setEnabled(false);
    EXPECT_FALSE(service.isRefreshing());
    h.server.releaseHeld();
    // Gives the released reply time to arrive, so that a late result would show up in the rates,
    // the error or the cache file.
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(service.rates(), std::nullopt);
    EXPECT_EQ(service.error(), std::nullopt);
    EXPECT_FALSE(QFile::exists(h.cachePath()));

    service.setEnabled(true);
    // The clock has not moved since the dropped attempt, so counting it would hold this refresh
    // back for an hour. Switching on asks for the refresh by itself.
    EXPECT_TRUE(service.isRefreshing()) << "not held back by the dropped attempt";
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_TRUE(service.rates().has_value());
}

TEST(CurrencyConversion, FifteenSilentSecondsTimeOut)
{
    Harness h;
    CannedReply held = xml(fixtureFeed());
    // Sends the first 100 bytes and then falls silent, so the limit is tested on a reply that has
    // begun.
    held.holdAfterBodyBytes = 100;
    h.server.addReply(kFeedPath, held);
    CurrencyConversion &service = h.start();
    service.refresh(false);
    ASSERT_TRUE(processEventsUntil([&] { return h.server.heldCount() == 1; }));
    // Fourteen seconds are not enough; the fifteenth ends the request.
    h.scheduler.advance(14s);
    EXPECT_TRUE(service.isRefreshing());
    h.scheduler.advance(1s);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(service.error(), u"The request timed out."_s);
    EXPECT_EQ(service.rates(), std::nullopt);
}

namespace {

// Never answers; a cancellation ends the request the way the real one does.
class EndlessTransport final : public HttpTransport {
public:
    EndlessTransport(ManualClock &clock, ManualScheduler &scheduler)
        : m_clock(clock)
        , m_scheduler(scheduler)
    { }
    void send(const HttpRequest &, const Cancellation &cancel, std::function<void(HttpOutcome)> done) override
    {
        // The callback is kept for a cancellation and is otherwise not called, so a request can
        // end only when the service cancels it.
        cancel.onCancel([done] {
            done(HttpLoadingError { HttpLoadingError::Code::cancelled, u"The request was cancelled."_s });
        });
    }
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() const override { return m_scheduler; }

private:
    ManualClock &m_clock;
    ManualScheduler &m_scheduler;
};

} // namespace

TEST(CurrencyConversion, ADownloadEndsAfterThirtySecondsInAll)
{
    Harness h;
    // The harness session gives up after 15 silent seconds. This transport has no such limit, so
    // what ends the download at 30 seconds is the service's own limit.
    EndlessTransport endless(h.clock, h.scheduler);
    h.settings.setValue(CurrencyConversion::convertCurrencyKey, true);
    CurrencyConversion::Options options;
    options.folder = h.dir.path();
    options.session = &endless;
    options.settings = &h.settings;
    options.clock = &h.clock;
    options.wake = &h.wake;
    CurrencyConversion service(options);
    service.refresh(false);
    h.scheduler.advance(29s);
    EXPECT_TRUE(service.isRefreshing());
    h.scheduler.advance(1s);
    EXPECT_FALSE(service.isRefreshing());
    // The transport reports a cancellation, but the user is told of the timeout that caused it.
    EXPECT_EQ(service.error(), u"The request timed out."_s);
}

TEST(CurrencyConversion, AnUnwritableCacheKeepsTheRatesAndShowsTheFileError)
{
    Harness h;
    const ExchangeRates good = h.cacheGoodRates();
    // A valid feed, newer than the cached rates, so the file error is the one thing that can stop
    // it.
    h.server.addReply(kFeedPath, xml(feed("2024-01-06", "<Cube currency='USD' rate='2'/>")));
    CurrencyConversion &service = h.start();
    // A folder where the cache file should be: the atomic rename fails.
    ASSERT_TRUE(QFile::remove(h.cachePath()));
    ASSERT_TRUE(QDir().mkdir(h.cachePath()));
    service.refresh(true);
    ASSERT_TRUE(h.waitUntilIdle());
    // New rates that cannot be written are not taken into use either, so memory does not run ahead
    // of the file.
    EXPECT_EQ(service.rates(), good);
    ASSERT_TRUE(service.error().has_value());
    EXPECT_TRUE(service.error()->contains(u"ExchangeRates.json"_s)) << qPrintable(*service.error());
}

TEST(CurrencyConversion, StartUpReadsItsSettingsAndOnlyAUsableCache)
{
    {
        Harness h;
        // Stored codes are trimmed and put in upper case. A code that is not supported, such as
        // XYZ, gives way to the euro.
        EXPECT_EQ(h.start(false, u" gbp\n"_s).currency(), u"GBP"_s);
        EXPECT_EQ(h.start(false, u"XYZ"_s).currency(), u"EUR"_s);
        // Without stored settings, as at a first start, conversion is off and the currency comes
        // from the options.
        h.settings.remove(CurrencyConversion::convertCurrencyKey);
        h.settings.remove(CurrencyConversion::displayCurrencyKey);
        CurrencyConversion::Options options;
        options.folder = h.dir.path();
        options.session = h.session.get();
        options.settings = &h.settings;
        options.clock = &h.clock;
        options.wake = &h.wake;
        options.defaultCurrency = u"dkk"_s;
        CurrencyConversion fresh(options);
        EXPECT_FALSE(fresh.enabled());
        EXPECT_EQ(fresh.currency(), u"DKK"_s);
        fresh.setEnabled(true);
        EXPECT_EQ(h.settings.value(CurrencyConversion::convertCurrencyKey), QVariant(true));
        // Switching on stores the currency too, so a default taken from the options becomes a
        // stored choice.
        EXPECT_EQ(h.settings.value(CurrencyConversion::displayCurrencyKey), QVariant(u"DKK"_s));
        fresh.setCurrency(u"SEK"_s);
        EXPECT_EQ(h.settings.value(CurrencyConversion::displayCurrencyKey), QVariant(u"SEK"_s));
    }

    const Timestamp now = at(2024, 1, 6, 10);
    // The clock stands at 10:00:00 and these rates claim 10:00:01, the smallest step into the
    // future tried here.
    auto future = ExchangeRates::make(at(2024, 1, 5), now.addingSeconds(1),
        { { u"EUR"_s, Decimal(1) }, { u"USD"_s, Decimal(2) } });
    QByteArray padded = ExchangeRates::parseECB(fixtureFeed(), now)->toJson();
    // Trailing spaces keep the JSON valid, so the file is refused for its size alone, one byte
    // over 262,144.
    padded.append(QByteArray(262'145 - padded.size(), ' '));
    const struct {
        const char *name;
        QByteArray bytes;
    } ignored[] = {
        { "fetched a second in the future", future->toJson() },
        { "262,145 bytes", padded },
        { "only the euro", R"({"date":726192000,"fetchedAt":726220800,"perEuro":{"EUR":1}})" },
        { "not JSON", "rates" },
    };
    for (const auto &c : ignored) {
        Harness h;
        QFile file(h.cachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(h.start().rates(), std::nullopt) << c.name;
        // An unusable cache is passed over in silence: the user sees no error for a file that the
        // next download replaces.
        EXPECT_EQ(h.service->error(), std::nullopt) << c.name;
    }
    Harness h;
    // Takes away one padding space, which brings the same content down to exactly the limit.
    padded.chop(1);
    QFile file(h.cachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(padded);
    file.close();
    EXPECT_TRUE(h.start().rates().has_value()) << "262,144 bytes are read";
}

TEST(CurrencyConversion, TheAppModelMakesOneServiceAndAsksForAnUnforcedRefresh)
{
    Harness h;
    h.server.addReply(kFeedPath, xml(fixtureFeed()));
    h.settings.setValue(CurrencyConversion::convertCurrencyKey, true);
    h.settings.setValue(CurrencyConversion::displayCurrencyKey, u"usd"_s);
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    AppModel::Options options;
    options.servicesEnabled = true;
    options.settings = &h.settings;
    options.batchDefaults = &batchDefaults;
    options.secrets = &secrets;
    options.clock = &h.clock;
    // Passed with a trailing slash, while the cache path checked below has a single separator.
    options.supportFolder = h.dir.path() + u'/';
    options.currencySession = h.session.get();
    // Declared after the stores and the folder it points to, so the model is destroyed before
    // them.
    AppModel model(options);

    CurrencyConversion &service = model.currencyConversion();
    EXPECT_TRUE(service.enabled());
    EXPECT_EQ(service.currency(), u"USD"_s);
    EXPECT_EQ(service.cacheURL(), h.dir.filePath(u"ExchangeRates.json"_s));
    // No test code asked for this refresh; the model did. With no cached rates and no earlier
    // attempt, nothing holds it back.
    EXPECT_TRUE(service.isRefreshing());
    ASSERT_TRUE(processEventsUntil([&] { return !service.isRefreshing(); }));
    EXPECT_EQ(h.server.requestCount(), 1);
    EXPECT_TRUE(service.rates().has_value());
    EXPECT_TRUE(QFile::exists(h.dir.filePath(u"ExchangeRates.json"_s)));
}
