/*
 * Checks the sheet that turns recorded values into sale listings for many copies at once. A typed
 * amount is validated first, preparePreview() then makes one row per copy, rows can be corrected
 * through the model, and save() writes the included ones as a single change. The outcome of a save
 * may come later, so the tests spin until saved records or an error appear. The second test
 * changes a copy between preview and save to show that an old preview is refused.
 */
#include "sales_fixture.h"

#include "app/sales/bulk_sale_view.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

RecordItem valued(int n, const QString &title, const char16_t *median, const QString &currency = u"EUR"_s)
{
    RecordItem record = makeRecord(n, title);
    PriceRange value;
    value.currency = currency;
    value.median = samples::decimal(median);
    record.setValue(value);
    return record;
}

} // namespace

TEST(BulkSaleView, PreviewsPricesAndSavesTheIncludedRowsAtOnce)
{
    RecordItem listed = valued(3, u"Already listed"_s, u"50");
    // Copy 3 has a usable value as well as a listing at 45, so being preserved in the preview is
    // due to the listing.
    listed.setSaleListing(listing(45));
    SalesFixture f({ valued(1, u"Twenty"_s, u"20"), valued(2, u"Dollars"_s, u"20", u"USD"_s), listed });
    ASSERT_TRUE(f.ok);
    f.model().currencyConversion();
    BulkSaleView sheet(f.model(), f.model().records(), u"EUR"_s);
    QAbstractItemModelTester tester(&sheet.rowsModel());
    auto *preview = sheet.findChild<QPushButton *>(u"bulk-sale-preview"_s);
    auto *amount = sheet.findChild<QLineEdit *>(u"bulk-sale-amount"_s);
    EXPECT_TRUE(preview->isEnabled());
    // The sign is not stripped: "80 %" is refused although the number alone is accepted below.
    for (const QString &bad : { u"80 %"_s, u"-5"_s }) {
        amount->setText(bad);
        EXPECT_FALSE(preview->isEnabled()) << bad.toStdString();
    }
    amount->setText(u"80"_s);

    sheet.preparePreview();
    const QList<BulkSaleRow> &rows = sheet.rowsModel().rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].included);
    EXPECT_EQ(rows[0].amount, u"15"_s);
    EXPECT_EQ(rows[0].status, u"Suggested price"_s);
    // The value is in dollars and the sheet in euros. Without a rate the median is not used as if
    // it were euros, and the row waits for a typed price.
    EXPECT_FALSE(rows[1].included);
    EXPECT_EQ(rows[1].status, u"No usable value or rate - enter a price and select"_s);
    EXPECT_TRUE(rows[2].preserved);
    EXPECT_EQ(rows[2].status, u"Existing listing retained"_s);
    EXPECT_EQ(sheet.rateNote(), u"No exchange rates available. Different-currency values require a manual price."_s);

    // Including the unpriced row without a price blocks saving until one is typed.
    BulkSaleRowsModel &model = sheet.rowsModel();
    model.setData(model.index(1, BulkSaleRowsModel::Include), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(sheet.invalidPrices());
    EXPECT_FALSE(sheet.findChild<QPushButton *>(u"bulk-sale-save"_s)->isEnabled());
    model.setData(model.index(1, BulkSaleRowsModel::Asking), u"10"_s, Qt::EditRole);
    EXPECT_FALSE(sheet.invalidPrices());
    // Copy 1 at 15 and copy 2 at 10 make two listings worth 25; the retained listing at 45 is not
    // counted.
    EXPECT_TRUE(sheet.summary().startsWith(u"2 listings \u00B7 "_s)) << sheet.summary().toStdString();
    EXPECT_TRUE(sheet.summary().contains(u"25"_s));
    EXPECT_EQ(sheet.findChild<QPushButton *>(u"bulk-sale-save"_s)->text(), u"Save 2 Listings"_s);

    const qsizetype steps = f.model().undoSnapshotCount();
    sheet.save();
    // Stops on an error as well, so a refused save fails the size check below instead of waiting
    // for records that will not come.
    spinUntil([&] { return !sheet.savedRecords().isEmpty() || sheet.error(); });
    f.h.waitForChange();
    ASSERT_EQ(sheet.savedRecords().size(), 2);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.model().records()[0].saleListing()->askingPrice, Decimal(15));
    EXPECT_EQ(f.model().records()[1].saleListing()->askingPrice, Decimal(10));
    EXPECT_EQ(f.model().records()[2].saleListing()->askingPrice, Decimal(45));
}

TEST(BulkSaleView, AStalePreviewIsRefusedWithTheModelsMessage)
{
    SalesFixture f({ valued(1, u"Twenty"_s, u"20") });
    ASSERT_TRUE(f.ok);
    BulkSaleView sheet(f.model(), f.model().records(), u"EUR"_s);
    sheet.preparePreview();
    // The sheet still holds the copy as it was without a listing, so this direct save makes its
    // preview stale.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(listing(30), f.model().records().first(), done); }));
    sheet.save();
    spinUntil([&] { return sheet.error().has_value(); });
    EXPECT_EQ(sheet.error(), u"A copy changed or a price is invalid. Reopen the preview. Nothing was changed."_s);
    EXPECT_EQ(f.model().records().first().saleListing()->askingPrice, Decimal(30));
}
