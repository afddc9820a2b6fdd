#pragma once

#include "core/values/decimal.h"

#include <QList>
#include <QString>

namespace sleevebox {

// One currency's totals of the collection statistics.
struct InsightCurrency {
    QString currency; // normalised code
    Decimal paid; // purchase prices in this currency
    Decimal value; // recorded values in this currency
    qsizetype paidCount = 0;
    qsizetype valueCount = 0;

    friend bool operator==(const InsightCurrency &, const InsightCurrency &) = default;
};

// The parts of the collection statistics that the value totals read: one
// entry per recorded currency, and the copies whose amount fits no total.
struct CollectionInsights {
    QList<InsightCurrency> currencies;
    qsizetype invalidPaidCount = 0;
    qsizetype invalidValueCount = 0;

    friend bool operator==(const CollectionInsights &, const CollectionInsights &) = default;
};

} // namespace sleevebox
