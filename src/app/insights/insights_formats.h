#pragma once

#include "core/model/media_format.h"
#include "core/query/collection_insights.h"

#include <QList>
#include <QWidget>

#include <functional>

class QBarSet;
class QChartView;
class QLabel;
class QToolButton;
class QValueAxis;

namespace sleevebox {

// The copies per format: every format in declared order with its count and a
// "Show <format> copies" button, beside one horizontal bar chart whose bars
// measure each count against the scope's copies. The chart is made when its
// place first comes into view (`buildChart`): the section sits below the
// first screen, and the chart is most of its cost.
class InsightsFormats : public QWidget {
    Q_OBJECT

public:
    explicit InsightsFormats(std::function<void(MediaFormat)> showFormat, QWidget *parent = nullptr);

    void setInsights(const CollectionInsights &insights);
    // The chart, made now if it was not yet.
    QChartView *chartView();
    bool hasChart() const { return m_chartView != nullptr; }
    // Where the chart is drawn, made or not.
    QWidget *chartPlace() const { return m_chartPlace; }
    void buildChart();
    QToolButton *button(MediaFormat format) const;
    // The bar colour of a format.
    static QColor colour(MediaFormat format);

private:
    QWidget *m_chartPlace;
    QChartView *m_chartView = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    QList<QBarSet *> m_bars;
    // The figures the chart draws, kept until it is made.
    qsizetype m_copyCount = 0;
    QList<qsizetype> m_formatCounts;
    QList<QLabel *> m_counts;
    QList<QToolButton *> m_buttons;
};

} // namespace sleevebox
