#pragma once

#include "core/currency/exchange_rates.h"

#include <QString>

#include <optional>

namespace sleevebox {

// The rate cache "ExchangeRates.json" in the support folder: the last accepted
// download, read once at start-up.
namespace ExchangeRateCache {

QString fileName();

// The cached table when the file is a plain file of at most 262,144 bytes that
// decodes, passes validation and was not fetched after `now`; otherwise
// nothing, without a message (an unusable cache just means no rates yet).
std::optional<ExchangeRates> read(const QString &path, Timestamp now);

// Creates the folder with its parents and replaces the file atomically. The
// file system's description on failure.
std::optional<QString> write(const QString &path, const ExchangeRates &rates);

} // namespace ExchangeRateCache

} // namespace sleevebox
