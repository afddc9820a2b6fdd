#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace sleevebox::CurrencyCodes {

// The common, current ISO 4217 codes, frozen in the source so that validation
// does not change with the machine's ICU. Upper case, ascending.
const QStringList &common();

// Exact, case-sensitive membership ("EUR" yes, "eur" no).
bool isCommon(QStringView code);

// The locale's long name of a three-letter code ("Danish Krone"), from ICU;
// nothing when the text is no such code or the locale has no name for it.
std::optional<QString> localizedName(const QString &code, const QLocale &locale = QLocale());

} // namespace sleevebox::CurrencyCodes
