/*
 * Builds the request for the daily rate file and turns its outcome into a rate table or a text for
 * the user. The base address comes from the settings or the default, and the file's path is joined
 * to it. The answer is checked for transport failure, status and size, in that order, before it is
 * parsed. Nothing here sends the request or keeps state between calls.
 */
#include "core/currency/exchange_rate_feed.h"

#include "core/base/settings_store.h"
#include "core/remote/remote_endpoints.h"

namespace sleevebox::ExchangeRateFeed {

const QString addressKey = QStringLiteral("zq8.sleevebox.exchangeRateFeedURL");

QUrl defaultAddress()
{
    return QUrl(QStringLiteral("https://www.ecb.europa.eu/"));
}

QUrl address(const SettingsStore &settings)
{
    // The rates travel in clear only between processes of this computer.
    return RemoteEndpoints::baseAddress(settings.value(addressKey)).value_or(defaultAddress());
}

QUrl fileUrl(const QUrl &address)
{
    return RemoteEndpoints::join(address, QStringLiteral("stats/eurofxref/eurofxref-daily.xml"));
}

HttpRequest request(const QUrl &address)
{
    return HttpRequest { fileUrl(address), requestTimeout, {} };
}

Result<ExchangeRates, QString> read(const HttpOutcome &outcome, Timestamp fetchedAt)
{
    // Every branch of this switch returns, so the code below runs only when the outcome holds no
    // loading error.
    if (const auto *failure = std::get_if<HttpLoadingError>(&outcome)) {
        switch (failure->code) {
        // Gives the same text as the body size check below, so an oversized answer reads the same
        // whichever check catches it.
        case HttpLoadingError::Code::responseTooLarge:
            return errorDescription(ExchangeRateError::invalidRates);
        case HttpLoadingError::Code::redirectRefused:
            return errorDescription(ExchangeRateError::unavailable);
        default:
            return failure->message;
        }
    }
    const HttpResponse &response = std::get<HttpResponse>(outcome);
    // The transport follows redirects only within the origin it was given,
    // so the final address has the configured scheme and host.
    if (response.status != 200)
        return errorDescription(ExchangeRateError::unavailable);
    if (response.body.size() > ExchangeRates::maximumFeedBytes)
        return errorDescription(ExchangeRateError::invalidRates);
    auto rates = ExchangeRates::parseECB(response.body, fetchedAt);
    if (!rates)
        return errorDescription(rates.error());
    return std::move(rates).value();
}

} // namespace sleevebox::ExchangeRateFeed
