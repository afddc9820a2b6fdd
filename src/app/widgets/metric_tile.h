#pragma once

#include "core/query/collection_insights.h"

#include <QAbstractButton>
#include <QFrame>

#include <functional>
#include <optional>

class QLabel;

namespace sleevebox {

class CurrencyConversion;

// One figure with its caption and a symbol above it (the collection summary's
// counts of vinyl, CD and tape copies).
class MetricTile : public QFrame {
    Q_OBJECT

public:
    MetricTile(const QString &title, const QString &value, const QString &symbol, QWidget *parent = nullptr);
    void setContent(const QString &title, const QString &value, const QString &symbol);
    QString title() const;
    QString value() const;

private:
    QLabel *m_symbol;
    QLabel *m_value;
    QLabel *m_title;
    std::optional<QString> m_symbolName;
};

// The recorded value of the collection as a tile that opens the collection
// insights when clicked; it follows the display-currency service's settings
// and rates, and asks for an unforced rate refresh when it comes on screen.
class RecordedValueTile : public QAbstractButton {
    Q_OBJECT

public:
    RecordedValueTile(CurrencyConversion &conversion, const CollectionInsights &insights,
        std::function<void()> openInsights, QWidget *parent = nullptr);
    void setInsights(const CollectionInsights &insights);
    MetricTile *tile() const { return m_tile; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshView();

    CurrencyConversion &m_conversion;
    CollectionInsights m_insights;
    MetricTile *m_tile;
};

} // namespace sleevebox
