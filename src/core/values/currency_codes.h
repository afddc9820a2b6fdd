#pragma once

#include <QStringList>
#include <QStringView>

namespace sleevebox::CurrencyCodes {

// The common, current ISO 4217 codes, frozen in the source so that validation
// does not change with the machine's ICU. Upper case, ascending.
const QStringList &common();

// Exact, case-sensitive membership ("EUR" yes, "eur" no).
bool isCommon(QStringView code);

} // namespace sleevebox::CurrencyCodes
