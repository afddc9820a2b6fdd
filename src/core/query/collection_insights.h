#pragma once

#include "core/model/media_format.h"
#include "core/model/record_item.h"
#include "core/values/decimal.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace sleevebox {

// One currency's totals of the collection statistics. A new entry starts at
// zero; every counted value raises exactly one of the four source counts.
struct InsightCurrency {
    QString currency; // code form
    Decimal paid; // purchase prices in this currency
    Decimal value; // recorded values in this currency
    qsizetype paidCount = 0;
    qsizetype valueCount = 0;
    qsizetype manualCount = 0;
    qsizetype recentDiscogsCount = 0;
    qsizetype storedDiscogsCount = 0;
    qsizetype unverifiedCount = 0;

    const QString &id() const { return currency; }

    friend bool operator==(const InsightCurrency &, const InsightCurrency &) = default;
};

// One named storage location and its copies.
struct InsightLocation {
    QString name;
    qsizetype count = 0;

    const QString &id() const { return name; }

    friend bool operator==(const InsightLocation &, const InsightLocation &) = default;
};

// The statistics of one set of copies, computed in one call and never stored:
// counts of copies, artists, formats and locations, per-currency paid and
// recorded-value totals with what was missing or not countable and where the
// values came from, and the newest copies. A pure function of the copies, the
// reference time and the current locale (for folding), so any thread may run it.
struct CollectionInsights {
    // A Discogs value checked at most this long before the reference time is recent.
    static constexpr double recentDiscogsSeconds = 21600;
    static constexpr qsizetype recentLimit = 6;

    qsizetype copyCount = 0;
    qsizetype artistCount = 0;
    std::map<MediaFormat, qsizetype> formatCounts; // only formats that occur
    QList<InsightLocation> locations; // most copies first, then by name
    qsizetype missingLocationCount = 0;
    QList<InsightCurrency> currencies; // ascending by code
    qsizetype missingPaidCount = 0;
    qsizetype invalidPaidCount = 0;
    qsizetype missingValueCount = 0;
    qsizetype invalidValueCount = 0;
    QList<RecordItem> recentRecords; // newest first, ties by id text

    CollectionInsights() = default;
    CollectionInsights(const QList<RecordItem> &records, Timestamp at);

    qsizetype paidCount() const;
    qsizetype valueCount() const;
    qsizetype formatCount(MediaFormat format) const;

    // Whether the statistics read the same of both copies (the fields the
    // constructor reads, amounts with the same digits): a copy changed only
    // elsewhere leaves every figure as it was.
    static bool countsAlike(const RecordItem &a, const RecordItem &b);

    // The one test of a known currency code for every amount of the statistics,
    // conversions and reports: the code form when it is a known code.
    static std::optional<QString> currencyCode(const QString &text);

    friend bool operator==(const CollectionInsights &, const CollectionInsights &) = default;
};

} // namespace sleevebox
