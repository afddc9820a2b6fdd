#pragma once

#include "core/base/result.h"
#include "core/currency/exchange_rate_error.h"
#include "core/values/coding_error.h"
#include "core/values/decimal.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// One day's euro reference rates: units of each currency worth one euro. Only
// make() (and validated()) build a table that may be trusted; a decoded table
// is unchecked until it goes through validated().
class ExchangeRates {
public:
    using Rates = QMap<QString, Decimal>;
    using Checked = Result<ExchangeRates, ExchangeRateError>;

    // The feed is a few kilobytes; anything near this is not the bank's file.
    static constexpr qsizetype maximumFeedBytes = 262'144;
    static constexpr qsizetype maximumEntries = 200;
    // Rates older than four days (weekends and bank holidays) are marked old.
    static constexpr double staleAfterSeconds = 345'600;

    // `date`: 00:00 UTC of the reference day; `fetchedAt`: when it was
    // downloaded. Refuses (invalidRates) a day after the download or not after
    // 1999-01-01, a table without "EUR" = 1, fewer than 2 or more than 200
    // entries, a key that is not a known code in its normalised form, and a
    // rate that is NaN, not above 0 or not below 1,000,000,000.
    static Checked make(Timestamp date, Timestamp fetchedAt, Rates perEuro);
    Checked validated() const;

    Timestamp date() const { return m_date; }
    Timestamp fetchedAt() const { return m_fetchedAt; }
    const Rates &perEuro() const { return m_perEuro; }

    // amount ÷ rate(from) × rate(to), 38 significant digits, not rounded to a
    // minor unit. Nothing for NaN, unknown codes, missing rates, overflow or
    // underflow. Equal codes give the amount itself without a rate.
    std::optional<Decimal> convert(const Decimal &amount, const QString &from, const QString &to) const;

    // Old when the day lies after `now` or more than four days before it.
    bool isStale(Timestamp now) const;

    // Reads the bank's daily file; every refusal is invalidRates.
    static Checked parseECB(QByteArrayView bytes, Timestamp fetchedAt);

    // Keys "date", "fetchedAt" (seconds since 2001-01-01) and "perEuro".
    void encode(JsonWriter &writer) const;
    // All three keys required, numbers only; not validated.
    static ExchangeRates decode(const JsonObjectReader &reader);
    QByteArray toJson() const;
    static CodingResult<ExchangeRates> fromJson(const QByteArray &bytes);

    friend bool operator==(const ExchangeRates &, const ExchangeRates &) = default;

private:
    ExchangeRates() = default;

    Timestamp m_date;
    Timestamp m_fetchedAt;
    Rates m_perEuro;
};

} // namespace sleevebox
