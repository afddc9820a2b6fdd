/*
 * Shows what the collection cost and is worth in the display currency, as two narrow rows or as
 * two blocks side by side with a note and a source link. Construction, new insights and each
 * change signal of the conversion end in refreshView, which discards the content widget and builds
 * another, so pointers to inner widgets do not outlive a refresh. The counts of converted and
 * excluded copies decide the wording of each total. Coming on screen asks the conversion to
 * refresh, and its change signal then brings the rebuild.
 */
#include "app/widgets/converted_totals_view.h"

#include "app/currency/currency_conversion.h"
#include "app/widgets/currency_rate_status.h"
#include "app/widgets/currency_view_style.h"
#include "core/currency/converted_collection_totals.h"
#include "core/currency/currency_format.h"
#include "core/currency/exchange_rate_feed.h"
#include "core/remote/remote_endpoints.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// A count of zero gives the placeholder, so a total that nothing went into is not shown as a zero
// amount.
QString figure(const Decimal &amount, qsizetype count, const QString &currency, const QString &none)
{
    return count >= 1 ? CurrencyFormat::amount(amount, currency) : none;
}

QString excludedLine(qsizetype excluded)
{
    return QString::number(excluded) + u" excluded (no usable rate or amount)"_s;
}

// The text doubles as the accessible name and is set once, which is enough because lines are
// rebuilt and not updated.
QLabel *line(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = CurrencyViewStyle::plainLabel(name, parent);
    label->setText(text);
    label->setAccessibleName(text);
    return label;
}

} // namespace

ConvertedTotalsView::ConvertedTotalsView(
    CurrencyConversion &conversion, CollectionInsights insights, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_conversion(conversion)
    , m_insights(std::move(insights))
    , m_compact(compact)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"convertedTotals"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_conversion, &CurrencyConversion::changed, this, &ConvertedTotalsView::refreshView);
    refreshView();
}

void ConvertedTotalsView::setInsights(const CollectionInsights &insights)
{
    // The same figures again (a page shown again, the minute's recount) keep the built totals.
    if (insights == m_insights)
        return;
    m_insights = insights;
    refreshView();
}

void ConvertedTotalsView::showEvent(QShowEvent *event)
{
    // The view is the timer's context object, so the call is dropped if the view is destroyed
    // before the event loop gets to it.
    QWidget::showEvent(event);
    // Each time it comes on screen, after the event, never inside it.
    QTimer::singleShot(0, this, [this] { m_conversion.refresh(false); });
}

// One title and figure on a row, with a warning below when copies were left out. For "Paid" with
// count 0 and 2 excluded, the label is "Partial paid", the figure "Unavailable" and the warning
// starts "2 excluded"; with nothing excluded it is "Paid" and "Not set".
QWidget *ConvertedTotalsView::compactTotal(
    const QString &title, const Decimal &amount, qsizetype count, qsizetype excluded, const QString &currency)
{
    // Created without a parent: the caller must put the block into a layout, which gives it its
    // parent and so its owner.
    auto *block = new QWidget();
    auto *column = CurrencyViewStyle::blockColumn(block, 3);
    auto *row = new QHBoxLayout();
    auto *label = line(u"totalLabel"_s, excluded < 1 ? title : u"Partial "_s + title.toLower(), block);
    CurrencyViewStyle::makeSecondary(label);
    auto *value = line(u"totalFigure"_s,
        figure(amount, count, currency, excluded >= 1 ? u"Unavailable"_s : u"Not set"_s), block);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setWordWrap(true);
    row->addWidget(label, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addStretch();
    row->addWidget(value);
    column->addLayout(row);
    if (excluded >= 1) {
        auto *warning = line(u"totalExcluded"_s, excludedLine(excluded), block);
        CurrencyViewStyle::makeCaption(warning);
        CurrencyViewStyle::makeWarning(warning);
        column->addWidget(warning);
    }
    return block;
}

// The wide form of a total: heading, enlarged figure and a line of counts. Unlike the compact form
// it keeps its title when copies are excluded and uses one placeholder for both empty cases.
QWidget *ConvertedTotalsView::total(
    const QString &title, const Decimal &amount, qsizetype count, qsizetype excluded, const QString &currency)
{
    auto *block = new QWidget();
    auto *column = CurrencyViewStyle::blockColumn(block, 5);
    auto *heading = line(u"totalLabel"_s, title, block);
    CurrencyViewStyle::makeSecondary(heading);
    auto *value = line(u"totalFigure"_s, figure(amount, count, currency, u"Not available"_s), block);
    QFont large = value->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    value->setFont(large);
    // One copy counted and two excluded give "1 copy; 2 excluded (no usable rate or amount)", and
    // the whole line then takes the warning style.
    QString counts = QString::number(count) + (count == 1 ? u" copy"_s : u" copies"_s);
    if (excluded >= 1)
        counts += u"; "_s + excludedLine(excluded);
    auto *countLine = line(u"totalCount"_s, counts, block);
    CurrencyViewStyle::makeCaption(countLine);
    if (excluded >= 1)
        CurrencyViewStyle::makeWarning(countLine);
    column->addWidget(heading);
    column->addWidget(value);
    column->addWidget(countLine);
    return block;
}

void ConvertedTotalsView::refreshView()
{
    // Deleting the content also deletes its child widgets and takes it out of m_layout. The
    // pointer is reset before the early return below; otherwise the next refresh would delete the
    // same widget twice.
    delete m_content;
    m_content = nullptr;
    if (!m_conversion.enabled())
        return; // nothing to show, and no space taken
    const QString &currency = m_conversion.currency();
    const ConvertedCollectionTotals totals(m_insights, currency, m_conversion.rates());
    // One entry in another currency is enough to make the totals approximate. With EUR as target,
    // entries in EUR and USD give "Approximate totals in EUR"; EUR alone, or no entries, gives
    // "Recorded totals in EUR".
    bool approximate = false;
    for (const InsightCurrency &entry : m_insights.currencies)
        approximate = approximate || entry.currency != currency;

    m_content = new QWidget(this);
    auto *column = CurrencyViewStyle::blockColumn(m_content, m_compact ? 8 : 12);
    auto *heading
        = line(u"totalsHeading"_s, (approximate ? u"Approximate totals"_s : u"Recorded totals"_s) + u" in "_s + currency,
            m_content);
    QFont headingFont = heading->font();
    headingFont.setBold(!m_compact);
    heading->setFont(headingFont);
    column->addWidget(heading);

    if (m_compact) {
        column->addWidget(compactTotal(
            u"Value"_s, totals.value, totals.valueCount, totals.excludedValueCount, currency));
        column->addWidget(
            compactTotal(u"Paid"_s, totals.paid, totals.paidCount, totals.excludedPaidCount, currency));
    } else {
        // The equal stretch factors share the width between the two blocks, and top alignment
        // keeps their headings level when one count line is taller.
        auto *blocks = new QHBoxLayout();
        blocks->setSpacing(24);
        blocks->addWidget(total(u"Paid"_s, totals.paid, totals.paidCount, totals.excludedPaidCount, currency), 1,
            Qt::AlignTop);
        blocks->addWidget(total(u"Recorded value"_s, totals.value, totals.valueCount, totals.excludedValueCount,
                              currency),
            1, Qt::AlignTop);
        column->addLayout(blocks);
    }
    // The state of the rates matters just when some amount needed converting, so recorded totals
    // go without it.
    if (approximate)
        column->addWidget(new CurrencyRateStatus(m_conversion, m_content));
    if (!m_compact) {
        auto *note = line(u"totalsNote"_s,
            u"Original amounts are unchanged. Reference rates are not transaction or historical purchase rates."_s,
            m_content);
        note->setWordWrap(true);
        CurrencyViewStyle::makeCaption(note);
        column->addWidget(note);
        // Our own fixed text and address, so rich text is safe here.
        const QUrl page = RemoteEndpoints::join(ExchangeRateFeed::defaultAddress(),
            u"stats/policy_and_exchange_rates/euro_reference_exchange_rates/html/index.en.html"_s);
        auto *link = new QLabel(m_content);
        link->setObjectName(u"europeanCentralBankLink"_s);
        link->setTextFormat(Qt::RichText);
        link->setText(u"<a href=\"%1\">European Central Bank</a>"_s.arg(page.toString(QUrl::FullyEncoded)));
        // Makes the label open the page in the system's browser itself; without it a click would
        // merely emit a signal that nothing here is connected to.
        link->setOpenExternalLinks(true);
        link->setAccessibleName(u"European Central Bank"_s);
        QFont caption = link->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        link->setFont(caption);
        column->addWidget(link);
    }
    // Added once fully built. The outer layout lives as long as the view and holds at most this
    // one content widget.
    m_layout->addWidget(m_content);
}

} // namespace sleevebox
