#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QToolButton;

namespace sleevebox {

class CurrencyConversion;
class CurrencyRateStatus;

// The currency section of the settings window: turn conversion on, choose
// the display currency, refresh the rates.
class CurrencySettings final : public QWidget {
    Q_OBJECT
public:
    explicit CurrencySettings(CurrencyConversion &conversion, QWidget *parent = nullptr);

    void refreshView();

private:
    CurrencyConversion &m_conversion;
    QCheckBox *m_convert;
    QWidget *m_details;
    QComboBox *m_currency;
    CurrencyRateStatus *m_status;
    QToolButton *m_refresh;
};

} // namespace sleevebox
