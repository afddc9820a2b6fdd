#pragma once

#include "app/insights/insights_worker.h"
#include "core/values/decimal.h"

#include <QList>
#include <QString>

#include <functional>

class QToolButton;
class QWidget;

namespace sleevebox {

// A total in its original currency: "Not set" without amounts, `unavailable`
// when the sum is not a number, else the amount in the locale's currency style.
QString originalAmountText(const Decimal &total, qsizetype count, const QString &code, const QString &unavailable);

// The borderless "Data provided by Discogs" menu, one item per source link in
// order, each opening its vetted address in the default browser. The items
// are made when the menu opens, from the links `links` gives then: a scope of
// 50,000 Discogs values would otherwise cost every redraw a menu of as many.
QToolButton *discogsSourceMenu(const std::function<QList<InsightSourceLink>()> &links, const QString &accessibleName,
    const QString &toolTip, QWidget *parent);

} // namespace sleevebox
