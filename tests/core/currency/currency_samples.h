/*
 * Builds the decimals, UTC times, rate tables and feed bytes that the currency tests share, with
 * test checks inside some of the helpers.
 */
#pragma once

#include "core/currency/exchange_rates.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace sleevebox::test {

inline Decimal dec(const char *text)
{
    // Unwraps the parsed value directly, so the text must be a valid decimal number.
    return *Decimal::fromString(QString::fromLatin1(text));
}

inline Timestamp utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

// A valid table for 2024-01-05, fetched that afternoon.
inline ExchangeRates sampleRates(ExchangeRates::Rates extra = {}, Timestamp date = utc(2024, 1, 5),
    Timestamp fetchedAt = utc(2024, 1, 5, 16))
{
    ExchangeRates::Rates rates { { QStringLiteral("EUR"), Decimal(1) }, { QStringLiteral("USD"), dec("1.1") },
        { QStringLiteral("GBP"), dec("0.85") }, { QStringLiteral("DKK"), dec("7.4582") } };
    // An extra entry whose code is already listed replaces that rate. The table and both times
    // must pass make(), since its result is unwrapped below.
    rates.insert(extra);
    auto made = ExchangeRates::make(date, fetchedAt, rates);
    EXPECT_TRUE(made.ok());
    return *made;
}

inline QByteArray feedFixture()
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/currency/eurofxref-daily.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A minimal feed with the given children of the dated element.
inline QByteArray feed(const QByteArray &cubes, const QByteArray &time = "2024-01-05")
{
    // Both arguments go in unescaped, so a test can pass malformed content on purpose.
    return "<?xml version=\"1.0\"?><E><Cube><Cube time='" + time + "'>" + cubes + "</Cube></Cube></E>";
}

} // namespace sleevebox::test
