/*
 * Shows what the listed sales brought in, rebuilding its labels from scratch on each change.
 * setSales stores the sales and refreshView turns them into either one converted total or one
 * amount per currency, depending on whether conversion is enabled. A change in the conversion
 * service runs the same rebuild with the stored sales.
 */
#include "app/sales/sales_net_proceeds.h"

#include "app/currency/currency_conversion.h"
#include "app/widgets/currency_rate_status.h"
#include "app/widgets/display_currency_amount.h"
#include "app/widgets/sales_ui.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

SalesNetProceeds::SalesNetProceeds(CurrencyConversion &conversion, QWidget *parent)
    : QWidget(parent)
    , m_conversion(conversion)
{
    setObjectName(u"sales-net-proceeds"_s);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(6);
    // The fixed vertical policy holds the summary at its content's height and leaves spare room to
    // the list above.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_conversion, &CurrencyConversion::changed, this, [this](CurrencyConversion::Member member) {
        // The start or end of a rate refresh alone changes no amount. Skipping it avoids a rebuild
        // that would drop text selected in the total.
        if (member != CurrencyConversion::Member::isRefreshing)
            refreshView();
    });
}

void SalesNetProceeds::setSales(const QList<SoldRecord> &sales)
{
    m_sales = sales;
    refreshView();
}

void SalesNetProceeds::refreshView()
{
    // takeAt hands over the layout item but not its widget, which stays a child of this view, so
    // both are deleted here. Otherwise old labels would remain visible under the new ones.
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qsizetype count = m_sales.size();
    m_stack->addWidget(named(SalesUi::secondary(u"Net proceeds \u00B7 %1 shown %2"_s.arg(count).arg(
                                                    count == 1 ? tr("sale") : tr("sales")),
                                 this),
        u"net-proceeds-count"_s));
    if (m_conversion.enabled()) {
        const QString code = m_conversion.currency();
        const auto proceeds = m_conversion.convertedNetProceeds(m_sales);
        // A total that leaves sales out is headed as partial: with one of three sales excluded and
        // EUR as currency it reads "Partial total (EUR)", followed by a line counting 1 excluded.
        const QString heading = proceeds.excluded == 0 ? tr("Total (%1)").arg(code) : tr("Partial total (%1)").arg(code);
        m_stack->addWidget(named(SalesUi::secondary(heading, this), u"net-proceeds-heading"_s));
        QLabel *total = named(SalesUi::label(proceeds.text, this), u"net-proceeds-total"_s);
        total->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        total->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_stack->addWidget(total);
        if (proceeds.excluded >= 1) {
            QLabel *excluded = named(
                SalesUi::label(tr("%1 excluded (no usable rate or amount)").arg(proceeds.excluded), this),
                u"net-proceeds-excluded"_s);
            QPalette orange = excluded->palette();
            orange.setColor(QPalette::WindowText, QColor(0xE0, 0x80, 0x00));
            excluded->setPalette(orange);
            m_stack->addWidget(excluded);
        }
        // The rate status matters only if a sale needed converting; when all sales are already in
        // the display currency it is left out.
        const bool foreign = std::any_of(
            m_sales.cbegin(), m_sales.cend(), [&code](const SoldRecord &sale) { return sale.currency != code; });
        if (foreign)
            m_stack->addWidget(named(new CurrencyRateStatus(m_conversion, this), u"net-proceeds-rate-status"_s));
        m_stack->addWidget(SalesUi::secondary(tr("Original transaction amounts are unchanged."), this));
    } else {
        // Without conversion, amounts in different currencies cannot be added up, so each total
        // gets its own line, named after its currency code.
        for (const SoldRecord::NetTotal &total : SoldRecord::netTotals(m_sales)) {
            auto *amount = new DisplayCurrencyAmount(m_conversion, total.amount, total.currency, u"-"_s, this);
            amount->setObjectName(u"net-proceeds-"_s + total.currency);
            m_stack->addWidget(amount);
        }
    }
}

} // namespace sleevebox
