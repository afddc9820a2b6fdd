#pragma once

#include "core/currency/exchange_rates.h"
#include "core/values/decimal.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace sleevebox {

struct CollectionInsights;
struct SoldRecord;

// What the display-currency service shows for recorded amounts, as pure
// functions of its state at one moment: conversion on or off, the display
// currency, the rates and the time. Never changes a stored amount and never
// fails: unusable input gives the placeholder texts.
class CurrencyDisplay {
public:
    struct Text {
        QString text;
        QString help;
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Summary {
        QString title;
        QString value;
        QString help;
        friend bool operator==(const Summary &, const Summary &) = default;
    };
    struct NetProceeds {
        QString text;
        qsizetype excluded = 0;
        bool approximate = false;
        friend bool operator==(const NetProceeds &, const NetProceeds &) = default;
    };

    CurrencyDisplay(bool enabled, QString currency, std::optional<ExchangeRates> rates, Timestamp now,
        QLocale locale = QLocale());

    // The amount in the display currency, whether or not conversion is on.
    std::optional<Decimal> amountInDisplayCurrency(const std::optional<Decimal> &amount, const QString &code) const;
    // The text shown in place of a recorded amount, and its explanation.
    Text displayedAmount(const std::optional<Decimal> &amount, const QString &code) const;
    // The heading, figure and explanation of the collection's recorded value.
    Summary recordedValueSummary(const CollectionInsights &insights) const;
    // Net proceeds (price − fees) of the sales in the display currency.
    NetProceeds convertedNetProceeds(const QList<SoldRecord> &sales) const;

private:
    QString formatted(const Decimal &amount, const QString &code) const;
    // " ECB reference rates: <day>." and " Old rates." when they are old.
    QString rateSentence() const;

    bool m_enabled;
    QString m_currency;
    std::optional<ExchangeRates> m_rates;
    Timestamp m_now;
    QLocale m_locale;
};

} // namespace sleevebox
