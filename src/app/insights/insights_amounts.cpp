/*
 * Turns one finished result into a column of widgets: a heading, a grid of currencies or a line
 * saying there are none, the missing and excluded counts, and closing notes. The small helpers
 * make the labels and columns, and insightsAmounts puts them together from top to bottom. No state
 * is kept between calls, so new figures need a new section. What stays in use after the call is
 * the copy of the link callback held by each source menu.
 */
#include "app/insights/insights_amounts.h"

#include "app/widgets/currency_view_style.h"
#include "app/widgets/discogs_source_menu.h"
#include "app/widgets/symbol_icons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QLabel *amountsText(const QString &text, QWidget *parent)
{
    return wrappedText(text, parent);
}

// One copy alone takes the singular: 1 gives "1 copy", while 0 and 2 give "0 copies" and "2
// copies".
QString copiesText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" copy"_s : u" copies"_s);
}

// The amount, its count and, for values, the source lines below it.
QVBoxLayout *amountColumn(const Decimal &total, qsizetype count, const QString &code, QWidget *parent)
{
    // Made without a parent: the caller must add the column to a layout, which then owns it. The
    // labels are given the widget passed in, not the column.
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    // One line: laid out once for both its size hints.
    QLabel *amount = CurrencyViewStyle::plainText(originalAmountText(total, count, code, u"Total unavailable"_s), parent);
    amount->setObjectName(u"insights-amount"_s);
    amount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont large = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size follows the parent's font, so 12 points become 18. That font must be sized in
    // points, as Qt reports -1 for one sized in pixels.
    large.setPointSizeF(parent->font().pointSizeF() * 1.5);
    large.setWeight(QFont::Medium);
    amount->setFont(large);
    column->addWidget(amount);
    column->addWidget(CurrencyViewStyle::captionText(copiesText(count), parent));
    return column;
}

// An icon and its text as one widget. The label takes the spare width, which keeps the icon at the
// left edge.
QWidget *valueSourceLine(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *icon = new QLabel(line);
    icon->setPixmap(symbolIcon(symbol).pixmap(12, 12));
    row->addWidget(icon);
    QLabel *label = CurrencyViewStyle::captionText(text, line);
    label->setObjectName(u"insights-value-source"_s);
    row->addWidget(label, 1);
    // The container has no text of its own for assistive technology to read, so it is given the
    // label's.
    line->setAccessibleName(text);
    return line;
}

QLabel *amountsWarning(const QString &text, QWidget *parent)
{
    QLabel *label = CurrencyViewStyle::captionText(text, parent);
    CurrencyViewStyle::makeWarning(label);
    return label;
}

} // namespace

// The section becomes a child of the parent but is not put in a layout; the caller places it. The
// result is read only during the call, while whatever the link callback refers to must live as
// long as the menus.
QWidget *insightsAmounts(const InsightsResult &result,
    const std::function<QList<InsightSourceLink>(const QString &)> &sourceLinks, QWidget *parent)
{
    const CollectionInsights &insights = result.insights;
    auto *section = new QWidget(parent);
    section->setObjectName(u"insights-amounts"_s);
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *heading = new QHBoxLayout;
    QLabel *title = CurrencyViewStyle::plainText(QObject::tr("Amounts by currency"), section);
    QFont headingFont = title->font();
    headingFont.setBold(true);
    title->setFont(headingFont);
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addWidget(CurrencyViewStyle::captionText(QObject::tr("Original currencies"), section));
    stack->addLayout(heading);

    // Without currencies only the grid is left out: the counts below still tell how many copies
    // lack an amount or were excluded.
    if (insights.currencies.isEmpty()) {
        QLabel *none = amountsText(QObject::tr("No recorded amounts"), section);
        none->setObjectName(u"insights-no-amounts"_s);
        CurrencyViewStyle::makeSecondary(none);
        stack->addWidget(none);
    } else {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(16);
        grid->addWidget(CurrencyViewStyle::captionText(QObject::tr("Currency"), section), 0, 0);
        grid->addWidget(CurrencyViewStyle::captionText(QObject::tr("Paid for owned copies"), section), 0, 1);
        grid->addWidget(CurrencyViewStyle::captionText(QObject::tr("Recorded value"), section), 0, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        // Row 0 holds the captions, and each currency then takes two rows, a divider and its
        // figures: rows 1 and 2 for the first, 3 and 4 for the second.
        int row = 1;
        for (const InsightCurrency &entry : insights.currencies) {
            auto *divider = new QFrame(section);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            grid->addWidget(divider, row++, 0, 1, 3);
            QLabel *code = amountsText(entry.currency, section);
            code->setFont(headingFont);
            code->setContentsMargins(0, 3, 0, 0);
            grid->addWidget(code, row, 0, Qt::AlignTop);
            grid->addLayout(amountColumn(entry.paid, entry.paidCount, entry.currency, section), row, 1, Qt::AlignTop);
            QVBoxLayout *value = amountColumn(entry.value, entry.valueCount, entry.currency, section);
            const QString estimates = entry.storedDiscogsCount == 1 ? u"estimate"_s : u"estimates"_s;
            // The lines appear in this order. Each text starts with a space because the count is
            // put directly before it.
            const struct {
                qsizetype count;
                QString text;
                QString symbol;
            } sources[] = {
                { entry.manualCount, u" manual"_s, u"pencil"_s },
                { entry.recentDiscogsCount, u" Discogs checked within 6h"_s, u"clock"_s },
                { entry.storedDiscogsCount, u" stored Discogs "_s + estimates, u"clock.badge.exclamationmark"_s },
                { entry.unverifiedCount, u" source unverified"_s, u"questionmark.circle"_s },
            };
            // Sources that count nothing get no line: counts of 2, 0, 1 and 0 give "2 manual" and
            // "1 stored Discogs estimate".
            for (const auto &source : sources) {
                if (source.count > 0)
                    value->addWidget(valueSourceLine(source.symbol, QString::number(source.count) + source.text, section));
            }
            if (entry.recentDiscogsCount + entry.storedDiscogsCount > 0) {
                // A currency missing from the map reads as empty too, and gets the plain
                // attribution in place of a menu with nothing to open.
                if (result.currencySourceCopies.value(entry.currency).isEmpty()) {
                    value->addWidget(CurrencyViewStyle::captionText(QObject::tr("Data provided by Discogs"), section));
                } else {
                    // The currency code is captured by value: the entry belongs to the result,
                    // which may be gone when the menu opens.
                    value->addWidget(discogsSourceMenu([sourceLinks, code = entry.currency] { return sourceLinks(code); },
                                         u"Discogs sources for "_s + entry.currency,
                                         QObject::tr("Open the source release on Discogs"), section),
                        0, Qt::AlignLeft);
                }
            }
            grid->addLayout(value, row++, 2, Qt::AlignTop);
        }
        stack->addLayout(grid);
    }

    auto *counts = new QHBoxLayout;
    counts->setSpacing(24);
    auto *paid = new QVBoxLayout;
    paid->addWidget(CurrencyViewStyle::captionText(u"Paid price not set: "_s + QString::number(insights.missingPaidCount), section));
    if (insights.invalidPaidCount > 0)
        paid->addWidget(amountsWarning(
            u"Excluded invalid prices or currencies: "_s + QString::number(insights.invalidPaidCount), section));
    // The stretch keeps the texts at the top when only the other column has a warning line.
    paid->addStretch(1);
    auto *value = new QVBoxLayout;
    value->addWidget(CurrencyViewStyle::captionText(u"Value not set: "_s + QString::number(insights.missingValueCount), section));
    if (insights.invalidValueCount > 0)
        value->addWidget(amountsWarning(
            u"Excluded invalid values or currencies: "_s + QString::number(insights.invalidValueCount), section));
    value->addStretch(1);
    counts->addLayout(paid, 1);
    counts->addLayout(value, 1);
    stack->addLayout(counts);

    stack->addWidget(CurrencyViewStyle::captionText(QObject::tr("Recorded value uses median, then low or high when median is missing. It "
                                         "includes manual and stored estimates, not confirmed sale prices."),
        section));
    // One recent or stored estimate in any currency is enough for the notice; with no currencies
    // this is false.
    const bool fromDiscogs = std::any_of(insights.currencies.cbegin(), insights.currencies.cend(),
        [](const InsightCurrency &entry) { return entry.recentDiscogsCount + entry.storedDiscogsCount > 0; });
    if (fromDiscogs)
        stack->addWidget(CurrencyViewStyle::captionText(QObject::tr("Sleevebox is not affiliated with or endorsed by Discogs."), section));
    return section;
}

} // namespace sleevebox
