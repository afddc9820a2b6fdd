/*
 * Loads and saves the exchange-rate table as one JSON file. Reading goes from size-limited bytes
 * to a decoded table to a validated one, and a failure at any step gives nothing. Writing reports
 * its failures as text but does not validate the table it is given.
 */
#include "core/currency/exchange_rate_cache.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"

#include <QDir>
#include <QFileInfo>

namespace sleevebox::ExchangeRateCache {

QString fileName()
{
    return QStringLiteral("ExchangeRates.json");
}

std::optional<ExchangeRates> read(const QString &path, Timestamp now)
{
    const auto bytes = BoundedFile::read(path, ExchangeRates::maximumFeedBytes);
    if (!bytes)
        return std::nullopt;
    const auto decoded = ExchangeRates::fromJson(*bytes);
    if (!decoded)
        return std::nullopt;
    auto checked = decoded->validated();
    // Validation compares the table's two times only with each other, so the comparison with the
    // present is made here.
    if (!checked || checked->fetchedAt() > now)
        return std::nullopt;
    return std::move(checked).value();
}

std::optional<QString> write(const QString &path, const ExchangeRates &rates)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder));
    if (const auto failure = AtomicFile::write(path, rates.toJson()))
        return failure->message();
    return std::nullopt;
}

} // namespace sleevebox::ExchangeRateCache
