/*
 * Checks that the value tile shows the summary the currency conversion produces and passes clicks
 * on, and that the plain tile returns the texts it was given. Expected texts come from the same
 * conversion object, so a change of wording there does not break the test.
 */
#include "inspector_fixture.h"

#include "app/widgets/metric_tile.h"
#include "app/currency/currency_conversion.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

TEST(RecordedValueTile, ShowsTheSummaryAndOpensInsights)
{
    test::InspectorFixture f;
    CurrencyConversion &conversion = f.model().currencyConversion();
    CollectionInsights insights;
    insights.currencies = { InsightCurrency { u"EUR"_s, Decimal(10), Decimal(250), 1, 3 } };
    int opened = 0;
    auto *tile = f.place(new RecordedValueTile(conversion, insights, [&] { ++opened; }));

    const CurrencyDisplay::Summary summary = conversion.recordedValueSummary(insights);
    EXPECT_EQ(tile->tile()->title(), summary.title);
    EXPECT_EQ(tile->tile()->value(), summary.value);
    EXPECT_EQ(tile->toolTip(), summary.help);
    EXPECT_EQ(tile->accessibleName(),
        summary.title + u": "_s + summary.value + u". "_s + summary.help + u" Open Collection Insights"_s);

    // The callback captured the counter by reference, so one click must raise it to exactly 1.
    tile->click();
    EXPECT_EQ(opened, 1);

    // Empty insights must replace the old figure and not leave it standing.
    tile->setInsights({});
    EXPECT_EQ(tile->tile()->value(), conversion.recordedValueSummary({}).value);
}

TEST(MetricTile, ShowsFigureAndCaption)
{
    MetricTile tile(u"Vinyl"_s, u"1,204"_s, u"opticaldisc"_s);
    EXPECT_EQ(tile.title(), u"Vinyl"_s);
    EXPECT_EQ(tile.value(), u"1,204"_s);
}

} // namespace
