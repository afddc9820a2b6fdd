#include "app/insights/insights_formats.h"

#include "app/widgets/currency_view_style.h"
#include "app/widgets/symbol_icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontDatabase>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr int formatRowHeight = 30;

// The bars repeat the counts beside them: assistive technology skips them.
class HiddenFromAccessibility : public QAccessibleWidget {
public:
    explicit HiddenFromAccessibility(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    { }
    QAccessible::State state() const override
    {
        QAccessible::State hidden;
        hidden.invisible = true;
        return hidden;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

QAccessibleInterface *hiddenChartFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->property("accessibilityHidden").toBool())
        return new HiddenFromAccessibility(widget);
    return nullptr;
}

} // namespace

QColor InsightsFormats::colour(MediaFormat format)
{
    switch (format) {
    case MediaFormat::vinyl:
        return QColor(0x00, 0x7A, 0xFF); // blue
    case MediaFormat::cd:
        return QColor(0x30, 0xB0, 0xC7); // teal
    case MediaFormat::sacd:
        return QColor(0x00, 0xC7, 0xBE); // mint
    case MediaFormat::miniDisc:
        return QColor(0x58, 0x56, 0xD6); // indigo
    case MediaFormat::dvdAudio:
        return QColor(0xFF, 0x3B, 0x30); // red
    case MediaFormat::bluRayAudio:
        return QColor(0x32, 0xAD, 0xE6); // cyan
    case MediaFormat::cassette:
        return QColor(0xFF, 0x95, 0x00); // orange
    case MediaFormat::digital:
        return QColor(0xFF, 0x2D, 0x55); // pink
    case MediaFormat::other:
        return QColor(0x8E, 0x8E, 0x93); // gray
    }
    return Qt::gray;
}

namespace {

// Holds the chart's place in the section until the chart is made, then the
// chart itself at its own size. It hints its last size as a chart view does
// (a chart view's hint follows its scene, set to its size on each resize), so
// the section lays out the same before the chart is made and after.
class ChartPlace : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return m_sized ? size() : QSize(19, 19); }
    void hold(QWidget *chart)
    {
        m_chart = chart;
        m_chart->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_sized = true;
        if (m_chart)
            m_chart->setGeometry(rect());
    }

private:
    bool m_sized = false;
    QWidget *m_chart = nullptr;
};

} // namespace

InsightsFormats::InsightsFormats(std::function<void(MediaFormat)> showFormat, QWidget *parent)
    : QWidget(parent)
    , m_formatCounts(qsizetype(allMediaFormats.size()), 0)
{
    setObjectName(u"insights-formats"_s);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(hiddenChartFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    QLabel *heading = CurrencyViewStyle::plainText(tr("Formats"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    stack->addWidget(heading);

    // Sized and placed as the chart view it will hold.
    m_chartPlace = new ChartPlace(this);
    m_chartPlace->setObjectName(u"insights-format-chart-place"_s);
    m_chartPlace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_chartPlace->setProperty("accessibilityHidden", true);
    m_chartPlace->setFixedHeight(formatRowHeight * int(allMediaFormats.size()));
    m_chartPlace->setMinimumWidth(80);

    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    auto *rows = new QGridLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setVerticalSpacing(0);
    rows->setHorizontalSpacing(8);
    int row = 0;
    for (const MediaFormat format : allMediaFormats) {
        const QString name = toString(format);
        QLabel *label = CurrencyViewStyle::plainText(name, this);
        label->setFixedHeight(formatRowHeight);
        rows->addWidget(label, row, 0);
        QLabel *count = CurrencyViewStyle::plainLabel(u"insights-format-count"_s, this);
        count->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        CurrencyViewStyle::makeSecondary(count);
        rows->addWidget(count, row, 1, Qt::AlignRight);
        m_counts.append(count);
        auto *button = new QToolButton(this);
        const QString show = u"Show "_s + name + u" copies"_s;
        button->setObjectName(u"insights-show-format"_s);
        button->setIcon(symbolIcon(u"arrow.right"));
        button->setAutoRaise(true);
        button->setFixedSize(24, formatRowHeight);
        button->setToolTip(show);
        button->setAccessibleName(show);
        connect(button, &QToolButton::clicked, this, [showFormat, format] { showFormat(format); });
        rows->addWidget(button, row, 2);
        m_buttons.append(button);
        ++row;
    }
    body->addLayout(rows, 0);
    body->addWidget(m_chartPlace, 1);
    stack->addLayout(body);
}

QChartView *InsightsFormats::chartView()
{
    buildChart();
    return m_chartView;
}

void InsightsFormats::buildChart()
{
    if (m_chartView)
        return;
    // One stacked series with a set per format, each set holding only its own
    // format's bar: one bar per row, each in its format's colour.
    auto *series = new QHorizontalStackedBarSeries;
    series->setBarWidth(0.5);
    QStringList categories;
    for (auto format = allMediaFormats.crbegin(); format != allMediaFormats.crend(); ++format)
        categories.append(toString(*format));
    const qsizetype last = qsizetype(allMediaFormats.size()) - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const MediaFormat format = allMediaFormats[size_t(i)];
        auto *set = new QBarSet(toString(format));
        set->setColor(colour(format));
        set->setBorderColor(Qt::transparent);
        // Categories run bottom to top: the first format is the top row.
        for (qsizetype row = 0; row <= last; ++row)
            set->append(row == last - i ? double(m_formatCounts[i]) : 0.0);
        series->append(set);
        m_bars.append(set);
    }
    auto *chart = new QChart;
    // Set up before the series and axes arrive, so they are laid out once.
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->addSeries(series);
    auto *categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    categoryAxis->setVisible(false);
    m_valueAxis = new QValueAxis;
    m_valueAxis->setRange(0, double(std::max<qsizetype>(m_copyCount, 1)));
    m_valueAxis->setVisible(false);
    chart->addAxis(categoryAxis, Qt::AlignLeft);
    chart->addAxis(m_valueAxis, Qt::AlignBottom);
    series->attachAxis(categoryAxis);
    series->attachAxis(m_valueAxis);
    // The view is made around the finished chart: a chart shown in a view
    // lays itself out again on each setting, and a view made empty builds
    // a default chart of its own first.
    m_chartView = new QChartView(chart, m_chartPlace);
    m_chartView->setObjectName(u"insights-format-chart"_s);
    m_chartView->setRenderHint(QPainter::Antialiasing, false);
    m_chartView->setStyleSheet(u"background: transparent"_s);
    m_chartView->setFrameShape(QFrame::NoFrame);
    m_chartView->setFocusPolicy(Qt::NoFocus);
    m_chartView->setProperty("accessibilityHidden", true);
    static_cast<ChartPlace *>(m_chartPlace)->hold(m_chartView);
    m_chartView->show();
}

void InsightsFormats::setInsights(const CollectionInsights &insights)
{
    m_copyCount = insights.copyCount;
    if (m_valueAxis)
        m_valueAxis->setRange(0, double(std::max<qsizetype>(insights.copyCount, 1)));
    const qsizetype last = qsizetype(allMediaFormats.size()) - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const qsizetype count = insights.formatCount(allMediaFormats[size_t(i)]);
        m_formatCounts[i] = count;
        // Categories run bottom to top: the first format is the top row.
        if (!m_bars.isEmpty() && m_bars[i]->at(last - i) != double(count))
            m_bars[i]->replace(last - i, double(count));
        m_counts[i]->setText(QLocale().toString(qint64(count)));
        m_buttons[i]->setEnabled(count > 0);
    }
}

QToolButton *InsightsFormats::button(MediaFormat format) const
{
    return m_buttons.value(qsizetype(format));
}

} // namespace sleevebox
