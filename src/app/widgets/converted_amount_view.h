#pragma once

#include "core/values/decimal.h"

#include <QLabel>

#include <optional>

namespace sleevebox {

class CurrencyConversion;

// The caption under a recorded amount with its approximate value in the
// display currency; hidden while conversion is off, without an amount, or
// when the amount is already in the display currency.
class ConvertedAmountView final : public QLabel {
    Q_OBJECT
public:
    ConvertedAmountView(CurrencyConversion &conversion, std::optional<Decimal> amount, QString currency,
        QWidget *parent = nullptr);

    void setAmount(const std::optional<Decimal> &amount, const QString &currency);
    void refreshView();

private:
    CurrencyConversion &m_conversion;
    std::optional<Decimal> m_amount;
    QString m_currency;
};

} // namespace sleevebox
