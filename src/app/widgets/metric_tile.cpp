/*
 * Shows figures as small tiles, one kind of which acts as a button. MetricTile stacks symbol,
 * value and title, and setContent replaces what they show. RecordedValueTile wraps such a tile and
 * keeps its own copy of the insights; refreshView has the conversion service sum them up, again
 * for each new set of insights and each change the service signals. Showing it queues a rate
 * refresh.
 */
#include "app/widgets/metric_tile.h"

#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/currency/currency_conversion.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace sleevebox {

MetricTile::MetricTile(const QString &title, const QString &value, const QString &symbol, QWidget *parent)
    : QFrame(parent)
    , m_symbol(new QLabel(this))
    , m_value(new QLabel(this))
    , m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("metricTile"));
    // The object name in the selector keeps the rule to this frame; a bare rule would reach the
    // labels inside too.
    setStyleSheet(QStringLiteral("#metricTile { background: rgba(128, 128, 128, 24); border-radius: 8px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    for (QLabel *label : { m_symbol, m_value, m_title }) {
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label, 0, Qt::AlignLeading);
    }
    m_symbol->setForegroundRole(QPalette::PlaceholderText);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    QFont headline = m_value->font();
    headline.setBold(true);
    // Relative to the label's own font: from 10 points the value gets 11.5 and the caption 8.5.
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_value->setFont(headline);
    QFont caption = m_title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_title->setFont(caption);
    setContent(title, value, symbol);
}

void MetricTile::setContent(const QString &title, const QString &value, const QString &symbol)
{
    // A style's fallback icon makes a new pixmap each time, and a new pixmap
    // lays out the tile's ancestors up to the window.
    if (symbol != m_symbolName) {
        // The optional starts unset, so the first call comes here even for an empty name.
        m_symbolName = symbol;
        const QIcon icon = symbolIcon(symbol);
        m_symbol->setPixmap(icon.pixmap(16, 16));
        m_symbol->setVisible(!icon.isNull());
    }
    setTextInPlace(m_value, value);
    setTextInPlace(m_title, title);
}

QString MetricTile::title() const
{
    return m_title->text();
}

QString MetricTile::value() const
{
    return m_value->text();
}

// The service is held by reference and must outlive the tile; the insights are copied.
RecordedValueTile::RecordedValueTile(CurrencyConversion &conversion, const CollectionInsights &insights,
    std::function<void()> openInsights, QWidget *parent)
    : QAbstractButton(parent)
    , m_conversion(conversion)
    , m_insights(insights)
    , m_tile(new MetricTile(QString(), QString(), QStringLiteral("chart.bar"), this))
{
    setObjectName(QStringLiteral("recordedValueTile"));
    setCursor(Qt::PointingHandCursor);
    m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [openInsights = std::move(openInsights)] {
        if (openInsights)
            openInsights();
    });
    connect(&m_conversion, &CurrencyConversion::changed, this, &RecordedValueTile::refreshView);
    refreshView();
}

void RecordedValueTile::setInsights(const CollectionInsights &insights)
{
    m_insights = insights;
    refreshView();
}

void RecordedValueTile::refreshView()
{
    const CurrencyDisplay::Summary summary = m_conversion.recordedValueSummary(m_insights);
    m_tile->setContent(summary.title, summary.value, QStringLiteral("chart.bar"));
    setToolTip(summary.help);
    // Read out as title, colon, value, full stop, help; after the help comes a space but no mark.
    setAccessibleName(summary.title + QStringLiteral(": ") + summary.value + QStringLiteral(". ") + summary.help
        + QStringLiteral(" Open Collection Insights"));
}

// No layout holds the tile, so its size hint is passed on here and its geometry is set in
// resizeEvent.
QSize RecordedValueTile::sizeHint() const
{
    return m_tile->sizeHint();
}

void RecordedValueTile::paintEvent(QPaintEvent *)
{
    // The tile draws itself; the button only takes the clicks.
}

// The refresh waits for the event loop, so showing is finished first; with the tile as context,
// the call is dropped if the tile is gone by then.
void RecordedValueTile::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Returns at once; the service decides whether a download is due.
    QTimer::singleShot(0, this, [this] { m_conversion.refresh(false); });
}

void RecordedValueTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    m_tile->setGeometry(rect());
}

} // namespace sleevebox
