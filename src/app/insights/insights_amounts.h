#pragma once

#include "app/insights/insights_worker.h"

class QWidget;

#include <functional>

namespace sleevebox {

// The amounts of the insights page per original currency: paid and recorded
// totals with their counts, where the values came from, the Discogs source
// menus, the missing and excluded counts and the attribution texts. Built
// again from each result; nothing of its own.
// `sourceLinks` gives a currency's Discogs source links when its menu opens.
QWidget *insightsAmounts(const InsightsResult &result,
    const std::function<QList<InsightSourceLink>(const QString &)> &sourceLinks, QWidget *parent);

} // namespace sleevebox
