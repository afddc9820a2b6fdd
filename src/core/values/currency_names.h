#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace sleevebox::CurrencyNames {

// The locale's long name of a three-letter code ("Danish Krone"), from ICU;
// nothing when the text is no such code or the locale has no name for it.
std::optional<QString> localizedName(const QString &code, const QLocale &locale = QLocale());

} // namespace sleevebox::CurrencyNames
