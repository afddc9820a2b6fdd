/*
 * Produces the texts that show recorded amounts in a chosen display currency, together with help
 * that explains the original and the rate. The methods only read the settings, rates, time and
 * locale given to the constructor. Single amounts, the collection's value summary and net sale
 * proceeds each have their own entry point, and all of them format through formatted. Amounts that
 * cannot be converted are reported as unavailable or counted as excluded.
 */
#include "core/currency/currency_display.h"

#include "core/currency/converted_collection_totals.h"
#include "core/currency/currency_format.h"
#include "core/library/sold_record.h"
#include "core/query/collection_insights.h"
#include "core/query/collection_summary.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

CurrencyDisplay::CurrencyDisplay(
    bool enabled, QString currency, std::optional<ExchangeRates> rates, Timestamp now, QLocale locale)
    : m_enabled(enabled)
    , m_currency(std::move(currency))
    , m_rates(std::move(rates))
    , m_now(now)
    , m_locale(std::move(locale))
{ }

QString CurrencyDisplay::formatted(const Decimal &amount, const QString &code) const
{
    return CurrencyFormat::amount(amount, code, m_locale);
}

QString CurrencyDisplay::rateSentence() const
{
    if (!m_rates)
        return {};
    // Starts with a space because callers append it directly to a finished sentence.
    QString sentence = u" ECB reference rates: "_s + CurrencyFormat::day(m_rates->date(), m_locale) + u'.';
    // Age is measured against the time passed to the constructor, not the clock at the time of the
    // call.
    if (m_rates->isStale(m_now))
        sentence += u" Old rates."_s;
    return sentence;
}

std::optional<Decimal> CurrencyDisplay::amountInDisplayCurrency(
    const std::optional<Decimal> &amount, const QString &code) const
{
    if (!amount || amount->isNaN())
        return std::nullopt;
    const auto source = CollectionSummary::currencyCode(code);
    const auto target = CollectionSummary::currencyCode(m_currency);
    if (!source || !target)
        return std::nullopt;
    // Matching currencies need no rates, so this comes before the test for them. Whether
    // conversion is enabled is not considered here.
    if (*source == *target)
        return amount;
    if (!m_rates)
        return std::nullopt;
    return m_rates->convert(*amount, code, m_currency);
}

CurrencyDisplay::Text CurrencyDisplay::displayedAmount(const std::optional<Decimal> &amount, const QString &code) const
{
    if (!amount)
        return { u"-"_s, u"No recorded amount."_s };
    if (amount->isNaN())
        return { u"Unavailable"_s, u"Invalid recorded amount."_s };
    const auto normalized = CollectionSummary::currencyCode(code);
    if (!normalized)
        return { u"Unavailable"_s, u"Invalid recorded currency. Original amount unchanged."_s };
    // Formatted early because each remaining outcome quotes the original, even when no conversion
    // is possible.
    const QString original = formatted(*amount, *normalized);
    if (!m_enabled || *normalized == m_currency)
        return { original, u"Recorded amount: "_s + original + u" ("_s + *normalized + u")."_s };
    const std::optional<Decimal> converted = m_rates ? amountInDisplayCurrency(amount, code) : std::nullopt;
    if (!converted) {
        return { u"Unavailable"_s,
            u"No usable "_s + *normalized + u" / "_s + m_currency + u" rate. Original: "_s + original + u'.' };
    }
    return { u"≈ "_s + formatted(*converted, m_currency),
        u"Original: "_s + original + u" ("_s + *normalized + u")."_s + rateSentence()
            + u" Original amount unchanged."_s };
}

CurrencyDisplay::Summary CurrencyDisplay::recordedValueSummary(const CollectionInsights &insights) const
{
    // Holds pointers into insights.currencies, so they must not outlive the argument.
    QList<const InsightCurrency *> valued;
    for (const InsightCurrency &entry : insights.currencies) {
        if (entry.valueCount > 0)
            valued.append(&entry);
    }

    // Without conversion, sums in different currencies cannot be added: one currency shows its
    // amount, three show "3 currencies".
    if (!m_enabled) {
        QString value;
        if (valued.size() == 1)
            value = valued.first()->value.isNaN() ? u"Unavailable"_s
                                                  : formatted(valued.first()->value, valued.first()->currency);
        else if (valued.isEmpty())
            value = u"Not set"_s;
        else
            value = QString::number(valued.size()) + u" currencies"_s;
        return { u"Recorded value"_s, value, u"View original recorded values by currency in Collection Insights."_s };
    }

    const ConvertedCollectionTotals totals(insights, m_currency, m_rates);
    bool foreign = false;
    for (const InsightCurrency *entry : valued)
        foreign = foreign || entry->currency != m_currency;

    Summary summary;
    // Partial takes precedence over approximate. With EUR as display currency, 5 copies valued in
    // EUR, 2 in USD and no rates, the title is "Partial value (EUR)", the amount covers the 5, and
    // the help reports 2 copies excluded.
    if (totals.excludedValueCount > 0)
        summary.title = u"Partial value ("_s + m_currency + u')';
    else if (foreign)
        summary.title = u"Approx. value ("_s + m_currency + u')';
    else
        summary.title = u"Recorded value ("_s + m_currency + u')';

    // "Unavailable" means values were recorded but none could be counted; "Not set" means there
    // were none at all.
    if (totals.valueCount > 0)
        summary.value = formatted(totals.value, m_currency);
    else if (!valued.isEmpty() || insights.invalidValueCount != 0)
        summary.value = u"Unavailable"_s;
    else
        summary.value = u"Not set"_s;

    summary.help = u"Display currency: "_s + m_currency + u". Original amounts are unchanged."_s;
    if (foreign)
        summary.help += m_rates ? rateSentence() : u" No exchange rates downloaded."_s;
    if (totals.excludedValueCount > 0) {
        summary.help += u' ' + QString::number(totals.excludedValueCount)
            + u" copies excluded: no usable rate or amount."_s;
    }
    return summary;
}

CurrencyDisplay::NetProceeds CurrencyDisplay::convertedNetProceeds(const QList<SoldRecord> &sales) const
{
    // Must come first: with no sales, the comparison of excluded with the size below would be 0 ==
    // 0 and report "Unavailable".
    if (sales.isEmpty())
        return { u"Not set"_s, 0, false };
    const auto target = CollectionSummary::currencyCode(m_currency);
    Decimal total;
    qsizetype excluded = 0;
    bool approximate = false;
    for (const SoldRecord &sale : sales) {
        const Decimal net = sale.netProceeds();
        const auto source = CollectionSummary::currencyCode(sale.currency);
        if (net.isNaN() || !source || !target) {
            ++excluded;
            continue;
        }
        std::optional<Decimal> amount;
        if (*source == *target)
            amount = net;
        else if (m_rates)
            amount = m_rates->convert(net, sale.currency, m_currency);
        if (!amount) {
            ++excluded;
            continue;
        }
        total += *amount;
        // An unusable sum voids the whole result and reports all sales as excluded, unlike
        // ConvertedCollectionTotals, which leaves out just the failing entry.
        if (total.isNaN())
            return { u"Unavailable"_s, sales.size(), false };
        // Reached only by sales that were counted. Two EUR sales and one USD sale without a rate
        // give an exact EUR total with 1 excluded and no "≈".
        approximate = approximate || *source != *target;
    }
    if (excluded == sales.size())
        return { u"Unavailable"_s, excluded, false };
    const QString text = formatted(total, m_currency);
    return { approximate ? u"≈ "_s + text : text, excluded, approximate };
}

} // namespace sleevebox
