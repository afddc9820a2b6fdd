#pragma once

#include "core/values/decimal.h"

#include <QLabel>

#include <optional>

namespace sleevebox {

class CurrencyConversion;

// One recorded amount as the display-currency service shows it, with its
// explanation as hover help. Stored amounts are never changed.
class DisplayCurrencyAmount final : public QLabel {
    Q_OBJECT
public:
    DisplayCurrencyAmount(CurrencyConversion &conversion, std::optional<Decimal> amount, QString currency,
        QString missingText, QWidget *parent = nullptr);

    void setAmount(const std::optional<Decimal> &amount, const QString &currency);
    void setMissingText(const QString &missingText);

    // Redraws from the service (called on every change it announces).
    void refreshView();

private:
    CurrencyConversion &m_conversion;
    std::optional<Decimal> m_amount;
    QString m_currency;
    QString m_missingText;
};

} // namespace sleevebox
