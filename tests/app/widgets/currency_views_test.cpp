/*
 * Tests the widgets that show money in a chosen display currency, all fed by one
 * CurrencyConversion service. The harness gives that service a temporary folder with or without
 * stored rates, settings in memory, a clock moved by hand and a transport that never answers by
 * itself. Tests then change the service, the clock or the amounts and read the labels back by
 * object name. Most texts follow at once, while the selection summary works in the background and
 * has to be waited for.
 */
#include "app/currency/currency_conversion.h"
#include "app/currency/currency_settings.h"
#include "app/widgets/converted_amount_view.h"
#include "app/widgets/converted_totals_view.h"
#include "app/widgets/currency_rate_status.h"
#include "app/widgets/display_currency_amount.h"
#include "app/widgets/selection_value_summary.h"
#include "core/base/settings_store.h"
#include "core/currency/exchange_rate_cache.h"
#include "core/remote/manual_scheduler.h"
#include "platform/wake_notifier.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QDeadlineTimer>
#include <QMenu>
#include <QToolButton>

#include <QPointer>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Holds every request until the test answers it.
class HeldTransport final : public HttpTransport {
public:
    HeldTransport(ManualClock &clock, ManualScheduler &scheduler)
        : m_clock(clock)
        , m_scheduler(scheduler)
    { }
    // Keeps only the callback; the request and its cancellation are not looked at. A test answers
    // by taking the callback out of the list and calling it with a response or an error, so the
    // service handles the outcome inside that call.
    void send(const HttpRequest &, const Cancellation &, std::function<void(HttpOutcome)> done) override
    {
        pending.append(std::move(done));
    }
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() const override { return m_scheduler; }
    QList<std::function<void(HttpOutcome)>> pending;

private:
    ManualClock &m_clock;
    ManualScheduler &m_scheduler;
};

// A time on the full hour in UTC, so that the expected dates do not depend on the time zone of the
// machine.
Timestamp at(int year, int month, int day, int hour = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc()));
}

struct ViewHarness {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    ManualClock clock { QDateTime(QDate(2024, 1, 6), QTime(10, 0), QTimeZone::utc()) };
    ManualScheduler scheduler { clock };
    HeldTransport session { clock, scheduler };
    ManualWakeNotifier wake;
    // Declared last and so destroyed first, because its options point to the members above.
    std::unique_ptr<CurrencyConversion> service;

    // The default locale belongs to the whole process. The expected texts, such as $100.00 and Jan
    // 5, 2024, need the US form, and the destructor sets the C locale for whatever runs next.
    ViewHarness() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~ViewHarness() { QLocale::setDefault(QLocale::c()); }

    // The rates file and the settings are written before the service is made, so that it finds
    // them when it starts. The reference is good until the harness goes or start() is called
    // again, which replaces the service.
    CurrencyConversion &start(bool enabled, bool withRates)
    {
        if (withRates) {
            // Rates are units for one euro, so a dollar amount goes through the euro: 100 / 1.1 *
            // 0.85 = 77.27 pounds, the figure expected in several tests below.
            const auto rates = ExchangeRates::make(at(2024, 1, 5), at(2024, 1, 6, 8),
                { { u"EUR"_s, Decimal(1) }, { u"USD"_s, *Decimal::fromString(u"1.1") },
                    { u"GBP"_s, *Decimal::fromString(u"0.85") } });
            // The write gives back an error if there is one, so false means that the file was
            // written.
            EXPECT_FALSE(ExchangeRateCache::write(dir.filePath(ExchangeRateCache::fileName()), *rates));
        }
        settings.setValue(CurrencyConversion::convertCurrencyKey, enabled);
        settings.setValue(CurrencyConversion::displayCurrencyKey, u"GBP"_s);
        CurrencyConversion::Options options;
        options.folder = dir.path();
        options.session = &session;
        options.settings = &settings;
        options.clock = &clock;
        options.wake = &wake;
        service = std::make_unique<CurrencyConversion>(options);
        return *service;
    }
};

// An absent label and a hidden one both give an empty string. Only the label's own hidden state
// counts, so this also works while the parent has never been shown.
QString labelText(QWidget &parent, const QString &name)
{
    auto *label = parent.findChild<QLabel *>(name);
    return label && !label->isHidden() ? label->text() : QString();
}

} // namespace

TEST(DisplayCurrencyAmount, ShowsTheServiceTextWithItsHelp)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(true, true);
    // Without an amount the widget shows the text the caller passed for that case, and the help
    // says why.
    DisplayCurrencyAmount missing(service, std::nullopt, u"USD"_s, u"Not set"_s);
    EXPECT_EQ(missing.text(), u"Not set"_s);
    EXPECT_EQ(missing.toolTip(), u"No recorded amount."_s);
    EXPECT_EQ(missing.accessibleName(), u"Not set. No recorded amount."_s);

    DisplayCurrencyAmount amount(service, Decimal(100), u"USD"_s, u"-"_s);
    EXPECT_EQ(amount.text(), u"≈ £77.27"_s);
    EXPECT_EQ(amount.toolTip(),
        u"Original: $100.00 (USD). ECB reference rates: Jan 5, 2024. Original amount unchanged."_s);
    EXPECT_EQ(amount.accessibleName(), amount.text() + u". "_s + amount.toolTip());

    // It follows the service: another display currency, then conversion off.
    service.setCurrency(u"USD"_s);
    // The amount is recorded in dollars, so with dollars as display currency nothing is converted
    // and the sign for an approximate figure goes.
    EXPECT_EQ(amount.text(), u"$100.00"_s);
    // Back to pounds first: otherwise the plain dollar text would show whether or not switching
    // conversion off had any effect.
    service.setCurrency(u"GBP"_s);
    service.setEnabled(false);
    EXPECT_EQ(amount.text(), u"$100.00"_s);
    EXPECT_EQ(amount.toolTip(), u"Recorded amount: $100.00 (USD)."_s);

    amount.setAmount(Decimal::nan(), u"USD"_s);
    EXPECT_EQ(amount.text(), u"Unavailable"_s);
    // An unknown code is reported as an invalid currency, unlike a known one without a rate, such
    // as SEK in the ConvertedAmountView test.
    amount.setAmount(Decimal(1), u"XYZ"_s);
    EXPECT_EQ(amount.toolTip(), u"Invalid recorded currency. Original amount unchanged."_s);
}

TEST(CurrencyRateStatus, RatesTheirAgeRefreshingAndTheLastError)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(true, true);
    CurrencyRateStatus status(service);
    EXPECT_TRUE(status.findChild<QWidget *>(u"updatingRates"_s)->isHidden());
    EXPECT_EQ(labelText(status, u"rateStatusLine"_s), u"ECB reference rates: Jan 5, 2024"_s);
    EXPECT_EQ(labelText(status, u"rateStatusError"_s), QString());

    // Exactly four days is not old; a second more is.
    h.clock.setNow(QDateTime(QDate(2024, 1, 9), QTime(0, 0), QTimeZone::utc()));
    // Moving the manual clock does not redraw anything by itself, so the view is told to read the
    // age again.
    status.refreshView();
    EXPECT_EQ(labelText(status, u"rateStatusLine"_s), u"ECB reference rates: Jan 5, 2024"_s);
    h.clock.setNow(QDateTime(QDate(2024, 1, 9), QTime(0, 0, 1), QTimeZone::utc()));
    status.refreshView();
    EXPECT_EQ(labelText(status, u"rateStatusLine"_s), u"ECB reference rates: Jan 5, 2024 - old rates"_s);

    service.refresh(true);
    EXPECT_FALSE(status.findChild<QWidget *>(u"updatingRates"_s)->isHidden());
    EXPECT_EQ(labelText(status, u"updatingRatesText"_s), u"Updating rates..."_s);
    // Stops the test here if nothing was sent, since taking a callback from an empty list is not
    // allowed.
    ASSERT_EQ(h.session.pending.size(), 1);
    // The server error ends the refresh within this call, so the checks below need no event loop.
    // The rates loaded earlier stay in use.
    h.session.pending.takeFirst()(HttpResponse { 500, {}, {} });
    EXPECT_TRUE(status.findChild<QWidget *>(u"updatingRates"_s)->isHidden());
    EXPECT_EQ(labelText(status, u"rateStatusError"_s), u"Exchange rates are unavailable. Previous rates were kept."_s);

    // A second harness with its own empty folder, for the case in which no rates were ever stored.
    ViewHarness empty;
    CurrencyRateStatus none(empty.start(true, false));
    EXPECT_EQ(labelText(none, u"rateStatusLine"_s), u"No exchange rates downloaded"_s);
}

TEST(ConvertedAmountView, ALineOnlyForAnotherCurrencyWhileConverting)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(true, true);
    ConvertedAmountView view(service, Decimal(100), u"USD"_s);
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.text(), u"Approx. £77.27"_s);

    // Fifteen days after the date of the rates: the amount is still converted, but marked as old.
    h.clock.setNow(QDateTime(QDate(2024, 1, 20), QTime(0, 0), QTimeZone::utc()));
    view.refreshView();
    EXPECT_EQ(view.text(), u"Approx. £77.27 (old rate)"_s);

    // No line is needed for an amount already in the display currency or for a missing one. A
    // currency without a rate does get a line, which says so.
    view.setAmount(Decimal(5), u"GBP"_s);
    EXPECT_TRUE(view.isHidden());
    view.setAmount(std::nullopt, u"USD"_s);
    EXPECT_TRUE(view.isHidden());
    view.setAmount(Decimal(5), u"SEK"_s);
    EXPECT_EQ(view.text(), u"No SEK / GBP rate"_s);
    service.setEnabled(false);
    EXPECT_TRUE(view.isHidden());
}

TEST(CurrencySettings, TheToggleTheMenuAndTheRefreshButton)
{
    ViewHarness h;
    // Rates are stored but conversion is off, so the controls are hidden because of the toggle and
    // not for want of rates.
    CurrencyConversion &service = h.start(false, true);
    CurrencySettings settings(service);
    auto *convert = settings.findChild<QCheckBox *>(u"convertAmounts"_s);
    auto *menu = settings.findChild<QComboBox *>(u"displayCurrency"_s);
    auto *refresh = settings.findChild<QToolButton *>(u"refreshExchangeRates"_s);
    ASSERT_TRUE(convert && menu && refresh);
    EXPECT_EQ(convert->text(), u"Convert amounts for display"_s);
    // The settings widget itself is never shown, so visibility is asked relative to it: would this
    // child be seen if the parent were?
    EXPECT_TRUE(menu->isHidden() || !menu->isVisibleTo(&settings)) << "only the toggle while off";
    EXPECT_FALSE(settings.findChild<CurrencyRateStatus *>()->isVisibleTo(&settings));

    convert->click();
    EXPECT_TRUE(service.enabled());
    EXPECT_TRUE(menu->isVisibleTo(&settings));
    EXPECT_EQ(menu->currentText(), u"GBP"_s);
    EXPECT_EQ(menu->width(), 240);
    EXPECT_EQ(refresh->accessibleName(), u"Refresh exchange rates"_s);
    EXPECT_TRUE(refresh->isEnabled());

    // Qt emits this signal only when a user picks an entry, not when code sets the current text,
    // so the test emits it itself.
    menu->textActivated(u"SEK"_s);
    EXPECT_EQ(service.currency(), u"SEK"_s);

    refresh->click();
    EXPECT_TRUE(service.isRefreshing());
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_EQ(h.session.pending.size(), 1);
    // A failed refresh has to enable the button again, or the user could not retry; the
    // transport's own message becomes the service's error.
    h.session.pending.takeFirst()(HttpLoadingError { HttpLoadingError::Code::cannotFindHost, u"Host not found"_s });
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(service.error(), u"Host not found"_s);
}

namespace {

// Collects every label of that name, hidden ones included, unlike labelText(), which takes one and
// skips it when hidden.
QStringList texts(QWidget &widget, const QString &name)
{
    QStringList found;
    for (QLabel *label : widget.findChildren<QLabel *>(name))
        found.append(label->text());
    return found;
}

// The totals are fixed at 10 paid and 20 of value, so the two figures cannot be mixed up
// unnoticed; only the counts vary.
InsightCurrency valued(const QString &code, qsizetype paidCount, qsizetype valueCount)
{
    return { code, Decimal(10), Decimal(20), paidCount, valueCount };
}

// Figures of one currency only.
CollectionInsights onlyIn(const QString &code, qsizetype paidCount, qsizetype valueCount)
{
    CollectionInsights insights;
    insights.currencies = { valued(code, paidCount, valueCount) };
    return insights;
}

} // namespace

TEST(ConvertedTotalsView, HeadingsFiguresAndCounts)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(true, true);

    // The only currency is also the display currency, so the totals are exact: they are called
    // recorded and come without a rate status.
    ConvertedTotalsView full(service, onlyIn(u"GBP"_s, 1, 2), false);
    EXPECT_EQ(texts(full, u"totalsHeading"_s), QStringList { u"Recorded totals in GBP"_s });
    EXPECT_EQ(texts(full, u"totalLabel"_s), (QStringList { u"Paid"_s, u"Recorded value"_s }));
    EXPECT_EQ(texts(full, u"totalFigure"_s), (QStringList { u"£10.00"_s, u"£20.00"_s }));
    EXPECT_EQ(texts(full, u"totalCount"_s), (QStringList { u"1 copy"_s, u"2 copies"_s }));
    EXPECT_EQ(full.findChild<CurrencyRateStatus *>(), nullptr);
    EXPECT_NE(full.findChild<QLabel *>(u"europeanCentralBankLink"_s), nullptr);

    // One foreign currency without a rate: approximate, with the rate status.
    CollectionInsights foreign;
    foreign.currencies = { valued(u"SEK"_s, 0, 2) };
    // No amount is invalid, so the two excluded copies can only come from the missing SEK rate.
    foreign.invalidValueCount = 0;
    full.setInsights(foreign);
    EXPECT_EQ(texts(full, u"totalsHeading"_s), QStringList { u"Approximate totals in GBP"_s });
    EXPECT_EQ(texts(full, u"totalFigure"_s), (QStringList { u"Not available"_s, u"Not available"_s }));
    EXPECT_EQ(texts(full, u"totalCount"_s),
        (QStringList { u"0 copies"_s, u"0 copies; 2 excluded (no usable rate or amount)"_s }));
    EXPECT_NE(full.findChild<CurrencyRateStatus *>(), nullptr);

    ConvertedTotalsView compact(service, {}, true);
    EXPECT_EQ(texts(compact, u"totalLabel"_s), (QStringList { u"Value"_s, u"Paid"_s }));
    EXPECT_EQ(texts(compact, u"totalFigure"_s), (QStringList { u"Not set"_s, u"Not set"_s }));
    compact.setInsights(foreign);
    EXPECT_EQ(texts(compact, u"totalLabel"_s), (QStringList { u"Partial value"_s, u"Paid"_s }));
    // The two empty figures differ in cause: two copies have a value that cannot be converted,
    // while no copy has a paid price at all.
    EXPECT_EQ(texts(compact, u"totalFigure"_s), (QStringList { u"Unavailable"_s, u"Not set"_s }));
    EXPECT_EQ(texts(compact, u"totalExcluded"_s), QStringList { u"2 excluded (no usable rate or amount)"_s });

    // Both views listen to the service and drop their totals without being given new figures.
    service.setEnabled(false);
    EXPECT_TRUE(texts(compact, u"totalsHeading"_s).isEmpty());
    EXPECT_TRUE(texts(full, u"totalFigure"_s).isEmpty());
}

// The same figures again (a page shown again, a minute's recount) keep the
// built totals; new figures build them anew.
TEST(ConvertedTotalsView, TheSameFiguresKeepTheBuiltTotals)
{
    ViewHarness h;
    ConvertedTotalsView view(h.start(true, true), onlyIn(u"GBP"_s, 1, 2), false);
    // A QPointer becomes null when its label is deleted, which tells a rebuilt view from one that
    // was kept even if the texts are the same.
    const QPointer<QLabel> heading = view.findChild<QLabel *>(u"totalsHeading"_s);
    ASSERT_TRUE(heading);
    view.setInsights(onlyIn(u"GBP"_s, 1, 2));
    EXPECT_TRUE(heading) << "kept";
    // One changed count is enough for a rebuild, though the amounts are the same.
    view.setInsights(onlyIn(u"GBP"_s, 3, 2));
    EXPECT_FALSE(heading) << "built anew";
    EXPECT_EQ(texts(view, u"totalCount"_s), (QStringList { u"3 copies"_s, u"2 copies"_s }));
}

TEST(ConvertedTotalsView, AsksForAnUnforcedRefreshEachTimeItIsShown)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(true, false);
    ConvertedTotalsView view(service, {}, false);
    // Making the view sends nothing; the request comes only after it is shown and the event loop
    // has run.
    EXPECT_TRUE(h.session.pending.isEmpty());
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return !h.session.pending.isEmpty(); }));
    EXPECT_TRUE(service.isRefreshing());
}

namespace {

// Builds a copy whose ID ends in the number padded to twelve digits, so that 1 gives an ID ending
// in 000000000001. The change runs last and can override any field set here.
RecordItem selectedCopy(int n, const std::function<void(RecordItem &)> &change)
{
    RecordItem record;
    record.setId(QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))));
    record.setTitle(u"Title "_s + QString::number(n));
    record.setArtist(u"Artist"_s);
    change(record);
    return record;
}

// An estimate with a median only. The text has to be a readable decimal, since the result is used
// without a check.
PriceRange discogsValue(const QString &currency, const char16_t *median)
{
    PriceRange value;
    value.currency = currency;
    value.median = *Decimal::fromString(QStringView(median));
    value.source = LookupSource::discogs;
    return value;
}

// Selects all the given records and waits until the summary has counted them in the background.
// After 20 seconds it gives up without a failure of its own, and the caller's checks then fail on
// the old contents.
void showSelection(SelectionValueSummary &summary, const QList<RecordItem> &records)
{
    QSet<QUuid> ids;
    for (const RecordItem &record : records)
        ids.insert(record.id());
    summary.setSelection(records, ids);
    QDeadlineTimer deadline(20000);
    while (!summary.isUpToDate() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass, for events that the finished count has posted.
    QCoreApplication::processEvents();
}

// Texts the user would see if the widget were on screen: labels inside a folded section are left
// out.
QStringList shownTexts(QWidget &widget)
{
    QStringList found;
    for (QLabel *label : widget.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&widget))
            found.append(label->text());
    }
    return found;
}

} // namespace

TEST(SelectionValueSummary, WithoutAmountsOrConversionListsNothingAndCountsTheCopies)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(false, false);
    SelectionValueSummary summary(service, h.clock);
    summary.show();
    showSelection(summary, { selectedCopy(1, [](RecordItem &) {}), selectedCopy(2, [](RecordItem &) {}) });
    const QStringList texts = shownTexts(summary);
    EXPECT_TRUE(texts.contains(u"No recorded amounts"_s));
    EXPECT_TRUE(texts.contains(u"Without value: 2 \u00B7 Without paid price: 2"_s));
    EXPECT_TRUE(texts.contains(u"Recorded estimates \u00B7 original currencies"_s));
    // These parts are not created at all when there is nothing to report, rather than created and
    // hidden.
    EXPECT_EQ(summary.findChild<QLabel *>(u"selection-excluded"_s), nullptr);
    EXPECT_EQ(summary.findChild<QToolButton *>(u"discogs-sources"_s), nullptr);
}

TEST(SelectionValueSummary, ConversionFoldsTheOriginalAmountsAndInvalidAmountsShowInOrange)
{
    ViewHarness h;
    CurrencyConversion &service = h.start(true, true);
    SelectionValueSummary summary(service, h.clock);
    summary.show();
    // Three copies carry Discogs estimates, 10 and 5 euros and 7 dollars. The fourth has no value
    // and a negative paid price, which is the one invalid amount.
    const QList<RecordItem> records = {
        selectedCopy(1,
            [](RecordItem &r) {
                r.setValue(discogsValue(u"EUR"_s, u"10"));
                r.setDiscogsReleaseID(123);
                // Points away from the release on purpose: the menu entry has to be built from the
                // release ID and not from this address.
                r.setSourceURL(QUrl(u"https://example.com/elsewhere"_s));
            }),
        selectedCopy(2, [](RecordItem &r) { r.setValue(discogsValue(u"EUR"_s, u"5")); }),
        selectedCopy(3, [](RecordItem &r) { r.setValue(discogsValue(u"USD"_s, u"7")); }),
        selectedCopy(4,
            [](RecordItem &r) {
                r.setPurchasePrice(Decimal(-1));
                r.setPurchaseCurrency(u"EUR"_s);
            }),
    };
    showSelection(summary, records);
    EXPECT_NE(summary.findChild<ConvertedTotalsView *>(), nullptr);
    QWidget *original = summary.findChild<QWidget *>(u"selection-original-amounts"_s);
    ASSERT_NE(original, nullptr);
    // The amounts per currency exist already but are folded away while the converted totals are
    // shown.
    EXPECT_FALSE(original->isVisibleTo(&summary));
    QStringList texts = shownTexts(summary);
    EXPECT_TRUE(texts.contains(u"Recorded estimates \u00B7 display currency"_s));
    EXPECT_TRUE(texts.contains(u"3 stored Discogs estimates \u00B7 not current"_s));
    EXPECT_TRUE(texts.contains(u"Sleevebox is not affiliated with Discogs."_s));
    auto *excluded = summary.findChild<QLabel *>(u"selection-excluded"_s);
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(excluded->text(), u"Excluded invalid amounts: 0 values, 1 paid prices"_s);
    EXPECT_EQ(excluded->palette().color(QPalette::WindowText), QColor(0xE6, 0x7E, 0x22));

    auto *sources = summary.findChild<QToolButton *>(u"discogs-sources"_s);
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->accessibleName(), u"Discogs sources for selected records"_s);
    Q_EMIT sources->menu()->aboutToShow(); // the items are made when it opens
    const QList<QAction *> items = sources->menu()->actions();
    // Only the first of the three estimates has a release ID, so there is one entry.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->data().toUrl(), QUrl(u"https://www.discogs.com/release/123"_s));

    // Conversion off: the amounts per original currency show directly.
    service.setEnabled(false);
    // Widgets given to deleteLater() are not removed by processEvents() here, so their deletion is
    // sent by hand; otherwise the old totals could still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    texts = shownTexts(summary);
    EXPECT_EQ(summary.findChild<ConvertedTotalsView *>(), nullptr);
    EXPECT_TRUE(texts.contains(u"Recorded estimates \u00B7 original currencies"_s));
    QStringList amounts;
    for (QLabel *label : summary.findChildren<QLabel *>(u"selection-amount"_s))
        amounts.append(label->text());
    // Each currency lists its value and then its paid price. The euro values add up to 10 + 5 =
    // 15, and the invalid paid price of -1 leaves that figure unset.
    EXPECT_EQ(amounts, (QStringList { u"\u20AC15.00"_s, u"Not set"_s, u"$7.00"_s, u"Not set"_s }));
}
