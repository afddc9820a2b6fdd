#pragma once

#include "core/values/decimal.h"
#include "core/values/timestamp.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace sleevebox::CurrencyFormat {

// The amount in the locale's currency style for `code` ("$1,234.57",
// "1.234,57 kr."), rounded half to even to the currency's minor unit. The
// digits go to ICU as text, never through a double.
QString amount(const Decimal &value, const QString &code, const QLocale &locale = QLocale());

// Plain grouped decimal with exactly `fractionDigits` digits after the
// separator, rounded half to even, in the ICU locale `localeId` ("en_GB":
// 1,234.50; "da_DK": 1.234,50). Nothing when the formatter fails.
std::optional<QString> fixed(const Decimal &value, const char *localeId, int fractionDigits);

// The reference day in the locale's abbreviated date style without time
// ("Jan 5, 2024"). Formatted in UTC: the day named in the feed, wherever the
// user lives.
QString day(Timestamp date, const QLocale &locale = QLocale());

} // namespace sleevebox::CurrencyFormat
