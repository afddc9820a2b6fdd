#pragma once

#include "core/library/sold_record.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace sleevebox {

class CurrencyConversion;

// The summary under the sold list: how many sales are shown and what they
// brought in after fees, as one converted total or one amount per currency.
// Redrawn when the sales or the conversion service change; changes nothing.
class SalesNetProceeds : public QWidget {
    Q_OBJECT

public:
    SalesNetProceeds(CurrencyConversion &conversion, QWidget *parent = nullptr);

    void setSales(const QList<SoldRecord> &sales);
    void refreshView();

private:
    CurrencyConversion &m_conversion;
    QList<SoldRecord> m_sales;
    QVBoxLayout *m_stack = nullptr;
};

} // namespace sleevebox
