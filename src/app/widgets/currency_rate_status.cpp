/*
 * Builds its widgets once and afterwards changes just their texts and visibility. The constructor
 * and the service's changed signal both lead to refreshView, which reads the refresh state, rates
 * and error anew each time, so no copy here can go stale. The service is held by reference and has
 * to stay alive as long as refreshView can run.
 */
#include "app/widgets/currency_rate_status.h"

#include "app/currency/currency_conversion.h"
#include "app/widgets/currency_view_style.h"
#include "core/currency/currency_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

CurrencyRateStatus::CurrencyRateStatus(CurrencyConversion &conversion, QWidget *parent)
    : QWidget(parent)
    , m_conversion(conversion)
{
    setObjectName(u"currencyRateStatus"_s);
    // Set on the block itself, because child widgets inherit its font and palette; the error line
    // later replaces the colour with its own.
    CurrencyViewStyle::makeCaption(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_updating = new QWidget(this);
    m_updating->setObjectName(u"updatingRates"_s);
    auto *row = new QHBoxLayout(m_updating);
    row->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_updating);
    m_progress->setRange(0, 0); // busy, without a percentage
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(48, 8);
    auto *updatingText = CurrencyViewStyle::plainLabel(u"updatingRatesText"_s, m_updating);
    updatingText->setText(u"Updating rates..."_s);
    // The bar shows no text, so a screen reader needs the label's words as its name.
    m_progress->setAccessibleName(updatingText->text());
    row->addWidget(m_progress);
    row->addWidget(updatingText);
    row->addStretch();
    column->addWidget(m_updating);

    m_rates = CurrencyViewStyle::plainLabel(u"rateStatusLine"_s, this);
    column->addWidget(m_rates);
    m_error = CurrencyViewStyle::plainLabel(u"rateStatusError"_s, this);
    m_error->setWordWrap(true);
    CurrencyViewStyle::makeWarning(m_error);
    column->addWidget(m_error);

    connect(&m_conversion, &CurrencyConversion::changed, this, &CurrencyRateStatus::refreshView);
    // The signal reports later changes only; this call fills the lines for the state that exists
    // now.
    refreshView();
}

void CurrencyRateStatus::refreshView()
{
    m_updating->setVisible(m_conversion.isRefreshing());
    const auto &rates = m_conversion.rates();
    // The date and the age are asked for only when rates are loaded.
    if (!rates) {
        m_rates->setText(u"No exchange rates downloaded"_s);
    } else {
        QString line = u"ECB reference rates: "_s + CurrencyFormat::day(rates->date());
        if (m_conversion.ratesAreOld())
            line += u" - old rates"_s;
        m_rates->setText(line);
    }
    m_rates->setAccessibleName(m_rates->text());
    const auto &error = m_conversion.error();
    // Independent of the rates line: after a failed refresh, rates that are still loaded and the
    // error show together.
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_error->setAccessibleName(m_error->text());

    // Before the window is first shown, a child's new size does not reach the
    // layouts of its ancestors by itself; without this the lines overlap.
    for (QWidget *widget = this; widget && !widget->isWindow(); widget = widget->parentWidget())
        widget->updateGeometry();
}

} // namespace sleevebox
