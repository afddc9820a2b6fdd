#pragma once

#include "core/base/result.h"
#include "core/currency/exchange_rates.h"
#include "core/remote/http_transport.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace sleevebox {

class SettingsStore;

// The bank's daily reference-rate file: where it is and how an answer becomes
// a table or the text the rate status shows.
namespace ExchangeRateFeed {

// The setting that points the feed at a mirror (or a test server).
extern const QString addressKey; // "zq8.sleevebox.exchangeRateFeedURL"
inline constexpr std::chrono::seconds requestTimeout { 15 }; // without data
inline constexpr std::chrono::seconds resourceTimeout { 30 }; // in total

// "https://www.ecb.europa.eu/", the bank's public web host.
QUrl defaultAddress();
// The setting when it holds an https address (http only on this computer's
// loopback, for a local mirror), else the default. Ends in "/".
QUrl address(const SettingsStore &settings);
// The address plus "stats/eurofxref/eurofxref-daily.xml".
QUrl fileUrl(const QUrl &address);
// A plain GET without extra headers.
HttpRequest request(const QUrl &address);

// The table from one answer read at `fetchedAt`, or the text to publish:
// "unavailable" for anything but HTTP 200 (a redirect to another origin
// included), "invalid" for a body over 262,144 bytes or a refused file, the
// transport's own words for other failures.
Result<ExchangeRates, QString> read(const HttpOutcome &outcome, Timestamp fetchedAt);

} // namespace ExchangeRateFeed

} // namespace sleevebox
