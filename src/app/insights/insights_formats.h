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
// measure each count against the scope's copies.
class InsightsFormats : public QWidget {
    Q_OBJECT

public:
    explicit InsightsFormats(std::function<void(MediaFormat)> showFormat, QWidget *parent = nullptr);

    void setInsights(const CollectionInsights &insights);
    QChartView *chartView() const { return m_chartView; }
    QToolButton *button(MediaFormat format) const;
    // The bar colour of a format.
    static QColor colour(MediaFormat format);

private:
    QChartView *m_chartView;
    QValueAxis *m_valueAxis;
    QList<QBarSet *> m_bars;
    QList<QLabel *> m_counts;
    QList<QToolButton *> m_buttons;
};

} // namespace sleevebox
