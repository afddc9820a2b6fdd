/*
 * Keeps the recorded amount and its currency unchanged and asks the conversion service for the
 * text on each refresh. Both setters and the service's changed signal end in refreshView, so the
 * label, hover help and accessible name stay in step.
 */
#include "app/widgets/display_currency_amount.h"

#include "app/currency/currency_conversion.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

DisplayCurrencyAmount::DisplayCurrencyAmount(CurrencyConversion &conversion, std::optional<Decimal> amount,
    QString currency, QString missingText, QWidget *parent)
    : QLabel(parent)
    , m_conversion(conversion)
    , m_amount(std::move(amount))
    , m_currency(std::move(currency))
    , m_missingText(std::move(missingText))
{
    setObjectName(u"displayCurrencyAmount"_s);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    connect(&m_conversion, &CurrencyConversion::changed, this, &DisplayCurrencyAmount::refreshView);
    refreshView();
}

void DisplayCurrencyAmount::setAmount(const std::optional<Decimal> &amount, const QString &currency)
{
    m_amount = amount;
    m_currency = currency;
    refreshView();
}

void DisplayCurrencyAmount::setMissingText(const QString &missingText)
{
    m_missingText = missingText;
    refreshView();
}

void DisplayCurrencyAmount::refreshView()
{
    const CurrencyDisplay::Text shown = m_conversion.displayedAmount(m_amount, m_currency);
    // Without an amount the caller's own wording replaces the service's text, while the help still
    // comes from the service.
    const QString text = m_amount ? shown.text : m_missingText;
    setText(text);
    setToolTip(shown.help);
    // The help is added because hover text alone would not reach someone using a screen reader.
    setAccessibleName(text + u". "_s + shown.help);
}

} // namespace sleevebox
