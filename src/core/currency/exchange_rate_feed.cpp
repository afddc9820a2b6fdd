#include "core/currency/exchange_rate_feed.h"

#include "core/base/settings_store.h"
#include "core/remote/remote_endpoints.h"

#include <QHostAddress>

namespace sleevebox::ExchangeRateFeed {

const QString addressKey = QStringLiteral("zq8.sleevebox.exchangeRateFeedURL");

namespace {

bool isLoopback(const QUrl &url)
{
    if (url.host() == u"localhost")
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

} // namespace

QUrl defaultAddress()
{
    return QUrl(QStringLiteral("https://www.ecb.europa.eu/"));
}

QUrl address(const SettingsStore &settings)
{
    const QVariant value = settings.value(addressKey);
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QUrl)
        return defaultAddress();
    QUrl url(value.toString(), QUrl::StrictMode);
    // The rates travel in clear only between processes of this computer.
    const bool secure = url.scheme() == u"https" || (url.scheme() == u"http" && isLoopback(url));
    if (!url.isValid() || url.host().isEmpty() || !secure || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return defaultAddress();
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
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
    if (const auto *failure = std::get_if<HttpLoadingError>(&outcome)) {
        switch (failure->code) {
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
