/*
 * Lays out the totals of the selected records as one block that is replaced whole, not edited in
 * place. A new selection goes to the worker, whose callback stores the result and rebuilds the
 * block; switching conversion on or off rebuilds it from the stored result without asking the
 * worker again. Rebuilding reads that stored result unchecked, so it may run only once a result
 * has arrived, and both callers see to that. Until a new result comes, the block of the previous
 * selection stays in view.
 */
#include "app/widgets/selection_value_summary.h"

#include "app/currency/currency_conversion.h"
#include "app/widgets/converted_totals_view.h"
#include "app/widgets/currency_view_style.h"
#include "app/widgets/discogs_source_menu.h"
#include "core/base/clock.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

SelectionValueSummary::SelectionValueSummary(CurrencyConversion &conversion, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_conversion(conversion)
    , m_clock(clock)
    , m_worker(new InsightsWorker(
          InsightsWorker::Sources::selection,
          [this](const InsightsResult &result) {
              m_result = result;
              rebuild();
          },
          this))
    , m_layout(CurrencyViewStyle::blockColumn(this, 0))
{
    setObjectName(u"selection-value-summary"_s);
    setAccessibleName(u"selection-value-summary"_s);
    connect(&m_conversion, &CurrencyConversion::changed, this, [this](CurrencyConversion::Member member) {
        // Whether conversion is on is the one setting that decides which parts are laid out here,
        // so other changes are passed over. Before the first result there is nothing to lay out.
        if (member == CurrencyConversion::Member::enabled && m_result)
            rebuild();
    });
}

void SelectionValueSummary::setSelection(const QList<RecordItem> &records, const QSet<QUuid> &ids)
{
    // The lists are compared by shared storage, not record by record, so the test is cheap however
    // long the library is. An equal list in storage of its own counts as a change and is computed
    // again.
    if (m_requested && records.isSharedWith(m_records) && ids == m_ids)
        return;
    // Without this flag a first call with an empty list and no ids could match the empty members
    // and never be computed.
    m_requested = true;
    // Holding the list also keeps its storage alive, so a later list cannot take the same address
    // and pass for this one.
    m_records = records;
    m_ids = ids;
    m_worker->request(InsightsWorker::selectionScope(records, ids), Timestamp::now(m_clock));
}

QWidget *SelectionValueSummary::amount(
    const QString &title, const Decimal &total, qsizetype count, const QString &currency, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *name = new QLabel(title, row);
    name->setTextFormat(Qt::PlainText);
    CurrencyViewStyle::makeSecondary(name);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addStretch(1);
    // The count goes along with the total, as a total of zero alone could not tell a sum of zero
    // from no amounts at all.
    auto *figure = new QLabel(originalAmountText(total, count, currency, u"Unavailable"_s), row);
    figure->setObjectName(u"selection-amount"_s);
    figure->setTextFormat(Qt::PlainText);
    figure->setWordWrap(true);
    figure->setAlignment(Qt::AlignRight | Qt::AlignTop);
    figure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Fixed-width digits line up from row to row. The system's fixed font brings its own size, so
    // the label's size is put back.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(figure->font().pointSizeF());
    figure->setFont(digits);
    layout->addWidget(figure, 0, Qt::AlignTop);
    // A screen reader gets title and figure as one phrase, such as "Paid: Not set".
    row->setAccessibleName(title + u": "_s + figure->text());
    return row;
}

QWidget *SelectionValueSummary::originalAmounts(const CollectionInsights &insights, QWidget *parent)
{
    auto *list = new QWidget(parent);
    list->setObjectName(u"selection-original-amounts"_s);
    QVBoxLayout *entries = CurrencyViewStyle::blockColumn(list, 10);
    if (insights.currencies.isEmpty()) {
        auto *none = new QLabel(QObject::tr("No recorded amounts"), list);
        none->setTextFormat(Qt::PlainText);
        CurrencyViewStyle::makeSecondary(none);
        entries->addWidget(none);
        return list;
    }
    // Amounts in different currencies are not added up: each entry gets its own block with its own
    // value and paid rows.
    for (const InsightCurrency &entry : insights.currencies) {
        auto *block = new QWidget(list);
        QVBoxLayout *lines = CurrencyViewStyle::blockColumn(block, 6);
        QLabel *code = CurrencyViewStyle::captionText(entry.currency, block);
        QFont bold = code->font();
        bold.setBold(true);
        code->setFont(bold);
        lines->addWidget(code);
        lines->addWidget(amount(QObject::tr("Value"), entry.value, entry.valueCount, entry.currency, block));
        lines->addWidget(amount(QObject::tr("Paid"), entry.paid, entry.paidCount, entry.currency, block));
        entries->addWidget(block);
    }
    return list;
}

// Needs m_result to be set. Builds a complete new block and adds it to the layout at the end.
void SelectionValueSummary::rebuild()
{
    if (m_content) {
        // Later: a control of the old block may be what led here.
        m_content->hide();
        // The deletion waits for the event loop, so the old block is hidden first; otherwise both
        // would show until then.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    QVBoxLayout *lines = CurrencyViewStyle::blockColumn(m_content, 10);
    const CollectionInsights &insights = m_result->insights;
    // Read once, so the parts chosen below and the caption that names their currency agree.
    const bool converting = m_conversion.enabled();

    auto *title = new QLabel(tr("Selection totals"), m_content);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    lines->addWidget(title);

    if (converting) {
        lines->addWidget(new ConvertedTotalsView(m_conversion, insights, true, m_content));
        // Folded at first: the converted totals answer the question.
        auto *toggle = new QToolButton(m_content);
        toggle->setObjectName(u"selection-original-amounts-toggle"_s);
        toggle->setText(tr("Original amounts"));
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QFont caption = toggle->font();
        // Caption size in proportion to the button's own font: 10 points become 8.5.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        toggle->setFont(caption);
        QWidget *original = originalAmounts(insights, m_content);
        original->setVisible(false);
        // Both widgets belong to the same block and go with it, so the captured pointers do not
        // outlive the connection.
        connect(toggle, &QToolButton::toggled, original, [toggle, original](bool open) {
            original->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        lines->addWidget(toggle, 0, Qt::AlignLeft);
        lines->addWidget(original);
    } else {
        lines->addWidget(originalAmounts(insights, m_content));
    }

    lines->addWidget(CurrencyViewStyle::captionText(u"Without value: "_s + QString::number(insights.missingValueCount)
            + u" \u00B7 Without paid price: "_s + QString::number(insights.missingPaidCount),
        m_content));
    // One invalid amount of either kind brings up the line with both counts: 2 and 0 read "2
    // values, 0 paid prices".
    if (insights.invalidValueCount + insights.invalidPaidCount >= 1) {
        QLabel *excluded = CurrencyViewStyle::captionText(u"Excluded invalid amounts: "_s + QString::number(insights.invalidValueCount)
                + u" values, "_s + QString::number(insights.invalidPaidCount) + u" paid prices"_s,
            m_content);
        excluded->setObjectName(u"selection-excluded"_s);
        CurrencyViewStyle::makeWarning(excluded);
        lines->addWidget(excluded);
    }
    QLabel *basis = CurrencyViewStyle::captionText(converting ? u"Recorded estimates \u00B7 display currency"_s
                                           : u"Recorded estimates \u00B7 original currencies"_s,
        m_content);
    basis->setToolTip(tr("Value uses median, then low or high when median is missing. These are not confirmed sale "
                         "prices."));
    lines->addWidget(basis);
    // Two separate questions: how many estimates are stored ones, and whether any come from
    // Discogs at all. With 3 recent and 0 stored, the "not current" line is left out but the
    // sources and the notice still appear.
    qsizetype stored = 0;
    bool fromDiscogs = false;
    for (const InsightCurrency &entry : insights.currencies) {
        stored += entry.storedDiscogsCount;
        fromDiscogs = fromDiscogs || entry.recentDiscogsCount + entry.storedDiscogsCount >= 1;
    }
    if (stored >= 1)
        lines->addWidget(CurrencyViewStyle::captionText(QString::number(stored) + u" stored Discogs estimates \u00B7 not current"_s, m_content));
    if (fromDiscogs) {
        // The menu keeps its own copy of the sources, as the next result overwrites m_result while
        // this block may still exist.
        lines->addWidget(discogsSourceMenu([sources = m_result->selectionSources] { return sources; },
                             tr("Discogs sources for selected records"), QString(), m_content),
            0, Qt::AlignLeft);
        lines->addWidget(CurrencyViewStyle::captionText(tr("Sleevebox is not affiliated with Discogs."), m_content));
    }
    m_layout->addWidget(m_content);
}

} // namespace sleevebox
