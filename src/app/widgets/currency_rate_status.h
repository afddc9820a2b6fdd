#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace sleevebox {

class CurrencyConversion;

// The state of the reference rates in a small block: refreshing, which rates
// are loaded and whether they are old, and the last refresh error.
class CurrencyRateStatus final : public QWidget {
    Q_OBJECT
public:
    explicit CurrencyRateStatus(CurrencyConversion &conversion, QWidget *parent = nullptr);

    // Redraws from the service (called on every change it announces).
    void refreshView();

private:
    CurrencyConversion &m_conversion;
    QWidget *m_updating;
    QProgressBar *m_progress;
    QLabel *m_rates;
    QLabel *m_error;
};

} // namespace sleevebox
