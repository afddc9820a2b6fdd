#pragma once

#include "core/query/collection_insights.h"
#include "core/values/decimal.h"

#include <QWidget>

class QVBoxLayout;

namespace sleevebox {

class CurrencyConversion;

// The collection's paid and recorded-value totals in the display currency,
// full (insights dashboard) or compact (a selection's value summary). Shows
// nothing while conversion is off.
class ConvertedTotalsView final : public QWidget {
    Q_OBJECT
public:
    ConvertedTotalsView(
        CurrencyConversion &conversion, CollectionInsights insights, bool compact, QWidget *parent = nullptr);

    void setInsights(const CollectionInsights &insights);
    void refreshView();

    // One total as a compact row: label and figure, and an orange line when
    // copies were excluded.
    static QWidget *compactTotal(const QString &title, const Decimal &amount, qsizetype count, qsizetype excluded,
        const QString &currency);
    // One total as a block: title, figure and the count line.
    static QWidget *total(const QString &title, const Decimal &amount, qsizetype count, qsizetype excluded,
        const QString &currency);

protected:
    void showEvent(QShowEvent *event) override;

private:
    CurrencyConversion &m_conversion;
    CollectionInsights m_insights;
    bool m_compact;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout;
};

} // namespace sleevebox
