#pragma once

#include "core/currency/currency_display.h"
#include "core/currency/exchange_rates.h"
#include "core/remote/cancellation.h"
#include "core/remote/http_transport.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace sleevebox {

class Clock;
class SettingsStore;
class WakeNotifier;

// The application's one display-currency service: whether amounts are shown
// converted and in which currency, the euro reference rates in memory and in
// the cache file, their refresh (by timer, on activation, on wake) and the
// display texts of recorded amounts. Main thread only. Stored amounts are
// never changed.
class CurrencyConversion : public QObject {
    Q_OBJECT
public:
    enum class Member { enabled, currency, rates, isRefreshing, error };
    Q_ENUM(Member)

    static const QString convertCurrencyKey; // "zq8.sleevebox.convertCurrency"
    static const QString displayCurrencyKey; // "zq8.sleevebox.displayCurrency"

    struct Options {
        QString folder; // where "ExchangeRates.json" lives
        bool servicesEnabled = true; // false: no download, no settings read or written
        HttpTransport *session = nullptr; // the service's own when none
        SettingsStore *settings = nullptr; // required
        const Clock *clock = nullptr; // the system clock when none
        double refreshCheckInterval = 900;
        QString defaultCurrency = QStringLiteral("EUR");
        WakeNotifier *wake = nullptr; // logind's when none (services on)
    };

    // Reads the settings and the cache; never downloads.
    explicit CurrencyConversion(const Options &options, QObject *parent = nullptr);
    ~CurrencyConversion() override;

    bool enabled() const { return m_enabled; }
    // Stores the choice (with services), reconfigures the automatic refresh,
    // and asks for an unforced refresh when turned on.
    void setEnabled(bool enabled);
    const QString &currency() const { return m_currency; }
    // Stored as given; the rates hold every currency, so nothing is fetched.
    void setCurrency(const QString &currency);
    const std::optional<ExchangeRates> &rates() const { return m_rates; }
    bool isRefreshing() const { return m_isRefreshing; }
    // The last failed refresh; cleared only by a successful one.
    const std::optional<QString> &error() const { return m_error; }
    const QString &cacheURL() const { return m_cacheURL; }
    const QUrl &feedAddress() const { return m_feedAddress; }
    bool servicesEnabled() const { return m_servicesEnabled; }

    // Starts a download unless services or conversion are off, one runs, or
    // (unforced) the last attempt is under an hour old or the rates were
    // downloaded less than a day ago.
    void refresh(bool force);

    // The service's clock; views decide "old rates" with it.
    Timestamp now() const;
    // Whether the rates are old now (false without rates).
    bool ratesAreOld() const;

    // The display helpers, at the current time.
    CurrencyDisplay display() const;
    std::optional<Decimal> amountInDisplayCurrency(const std::optional<Decimal> &amount, const QString &code) const;
    CurrencyDisplay::Text displayedAmount(const std::optional<Decimal> &amount, const QString &code) const;
    CurrencyDisplay::Summary recordedValueSummary(const CollectionInsights &insights) const;
    CurrencyDisplay::NetProceeds convertedNetProceeds(const QList<SoldRecord> &sales) const;

    // Whether the timer and the notifications are subscribed.
    bool isAutomaticRefreshOn() const { return m_tick.has_value(); }

    // The download session the service builds for itself: body cap 262,144
    // bytes, same-origin redirects only.
    static std::unique_ptr<HttpTransport> makeSession(const Clock &clock, class Scheduler &scheduler);

Q_SIGNALS:
    void changed(sleevebox::CurrencyConversion::Member member);

private:
    void configureAutomaticRefresh();
    void scheduleTick();
    void startDownload(quint64 id);
    void finishDownload(quint64 id, const Cancellation &cancel, HttpOutcome outcome, bool timedOut);
    void publishFailure(quint64 id, bool cancelled, const QString &text);
    void setRates(const ExchangeRates &rates);
    void setError(const std::optional<QString> &error);
    void setRefreshing(bool refreshing);
    void announce(Member member) { Q_EMIT changed(member); }

    bool m_enabled = false;
    QString m_currency;
    std::optional<ExchangeRates> m_rates;
    bool m_isRefreshing = false;
    std::optional<QString> m_error;
    QString m_cacheURL;
    bool m_servicesEnabled;
    std::unique_ptr<HttpTransport> m_ownSession;
    HttpTransport *m_session;
    SettingsStore *m_settings;
    const Clock *m_clock;
    double m_refreshCheckInterval;
    QUrl m_feedAddress;
    std::unique_ptr<WakeNotifier> m_ownWake;
    WakeNotifier *m_wake;
    QList<QMetaObject::Connection> m_subscriptions;
    std::optional<quint64> m_tick;
    std::optional<Cancellation> m_refreshTask;
    std::optional<quint64> m_refreshID;
    quint64 m_lastRefreshID = 0;
    std::optional<Timestamp> m_lastAttempt;
};

} // namespace sleevebox
