/*
 * Keeps a caption showing an amount converted to the display currency. A new amount and each
 * change signal of the conversion lead to refreshView, which works out the text afresh from the
 * stored amount and currency and then shows or hides the label.
 */
#include "app/widgets/converted_amount_view.h"

#include "app/currency/currency_conversion.h"
#include "app/widgets/currency_view_style.h"
#include "core/currency/currency_format.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

ConvertedAmountView::ConvertedAmountView(
    CurrencyConversion &conversion, std::optional<Decimal> amount, QString currency, QWidget *parent)
    : QLabel(parent)
    , m_conversion(conversion)
    , m_amount(std::move(amount))
    , m_currency(std::move(currency))
{
    setObjectName(u"convertedAmount"_s);
    setTextFormat(Qt::PlainText);
    CurrencyViewStyle::makeCaption(this);
    connect(&m_conversion, &CurrencyConversion::changed, this, &ConvertedAmountView::refreshView);
    refreshView();
}

void ConvertedAmountView::setAmount(const std::optional<Decimal> &amount, const QString &currency)
{
    m_amount = amount;
    m_currency = currency;
    refreshView();
}

void ConvertedAmountView::refreshView()
{
    const QString &target = m_conversion.currency();
    // The text and accessible name are emptied as well as the label hidden, so no earlier
    // conversion can be read from it.
    if (!m_conversion.enabled() || !m_amount || m_currency == target) {
        setText(QString());
        setAccessibleName(QString());
        hide();
        return;
    }
    const auto &rates = m_conversion.rates();
    // With no rates loaded the result is empty and takes the same path as a failed conversion: an
    // amount in GBP with EUR as target then reads "No GBP / EUR rate", and the label stays
    // visible.
    const std::optional<Decimal> converted
        = rates ? rates->convert(*m_amount, m_currency, target) : std::optional<Decimal>();
    QString line;
    if (converted) {
        line = u"Approx. "_s + CurrencyFormat::amount(*converted, target);
        if (m_conversion.ratesAreOld())
            line += u" (old rate)"_s;
    } else {
        line = u"No "_s + m_currency + u" / "_s + target + u" rate"_s;
    }
    setText(line);
    setAccessibleName(line);
    show();
}

} // namespace sleevebox
