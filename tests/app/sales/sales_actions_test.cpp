/*
 * Exercises listing, selling, returning, searching and exporting copies, and checks the effect on
 * records, sales, tags, selection, alerts and undo steps. An action gets the copy or sale as its
 * caller last saw it and refuses when the stored one differs, which is why tests read a copy again
 * with stored() after a change. Results come through a done callback, which the fixture's run()
 * turns into a yes or no. The listed copies are kept sorted between changes, so two tests compare
 * them with a fresh sort. Some refusals raise an alert and others are silent.
 */
#include "sales_fixture.h"

#include "app/browser/browse_state.h"
#include "app/model/undo_manager.h"
#include "core/query/collection_query.h"
#include "core/sales/for_sale_tag.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the list, so comparing ids checks the sorting as well as the contents.
QList<QUuid> ids(const QList<RecordItem> &records)
{
    QList<QUuid> result;
    for (const RecordItem &record : records)
        result.append(record.id());
    return result;
}

QList<QUuid> saleIDs(const QList<SoldRecord> &sales)
{
    QList<QUuid> result;
    for (const SoldRecord &sale : sales)
        result.append(sale.id());
    return result;
}

// Reads the copy as the model holds it now, since an object kept from before an edit would be
// refused as stale. An unknown id gives a default record.
RecordItem stored(AppModel &model, int n)
{
    for (const RecordItem &record : model.records()) {
        if (record.id() == samples::uuid(n))
            return record;
    }
    return {};
}

// Copies 1 to 6, titled in reverse, of three artists; all but copy 4 tagged for sale.
QList<RecordItem> sixCopiesFiveTaggedForSale()
{
    QList<RecordItem> records;
    for (int n = 1; n <= 6; ++n) {
        // Copy 1 becomes Album 6 by Artist 1 and copy 6 becomes Album 1 by Artist 0. Title order
        // is thus the reverse of number order, and each artist has two copies, so sorting by
        // artist also has to settle ties.
        records.append(makeRecord(n, u"Album %1"_s.arg(7 - n), u"Artist %1"_s.arg(n % 3)));
        if (n != 4)
            records.last().setTags({ u"For Sale"_s });
    }
    return records;
}

} // namespace

TEST(SalesActions, ListEditSellAndReturnAreOneUndoStepEach)
{
    SalesFixture f({ makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s, u"John Coltrane"_s) });
    ASSERT_TRUE(f.ok);
    UndoManager &undo = f.model().undoManager();
    const qsizetype steps = f.model().undoSnapshotCount();

    // List.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(listing(40), stored(f.model(), 1), done); }));
    EXPECT_EQ(undo.undoActionName(), u"Save Listing"_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(ids(f.sales().listedRecords()), QList<QUuid>({ samples::uuid(1) }));
    EXPECT_EQ(stored(f.model(), 1).tags(), QStringList({ u"For Sale"_s }));

    // Edit the listing.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(listing(35, u"Web"_s), stored(f.model(), 1), done); }));
    EXPECT_EQ(stored(f.model(), 1).saleListing()->askingPrice, Decimal(35));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 2);

    // Sell: the copy leaves the records (and the For Sale list) for the history.
    f.model().browse().setSelectedRecordID(samples::uuid(1));
    const SoldRecord sale = saleOf(stored(f.model(), 1), 30, 2);
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveSale(sale, std::nullopt, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Mark Copy Sold"_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 3);
    EXPECT_EQ(ids(f.model().records()), QList<QUuid>({ samples::uuid(2) }));
    EXPECT_TRUE(f.sales().listedRecords().isEmpty());
    // The sale carries the id of the copy it came from, so the same id can be followed from
    // records to history and back.
    EXPECT_EQ(saleIDs(f.sales().shownSales({}, CollectionSort::artist)), QList<QUuid>({ samples::uuid(1) }));
    // Copy 1 was selected and has left the records, so the selection moves to the copy that
    // remains.
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::uuid(2));

    // Edit the sale: same position, its own undo name.
    SoldRecord edited = sale;
    edited.price = Decimal(32);
    // Passing the sale as it was marks this as an edit; std::nullopt above marks a new sale.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveSale(edited, sale, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Edit Sale"_s);
    EXPECT_EQ(f.model().sales().first().price, Decimal(32));

    // Return: first in the records, without listing or tag, selected.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().returnSoldCopy(edited, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Return Sold Copy"_s);
    // Five steps so far: list, edit the listing, sell, edit the sale, return.
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 5);
    EXPECT_EQ(ids(f.model().records()), QList<QUuid>({ samples::uuid(1), samples::uuid(2) }));
    EXPECT_FALSE(f.model().records().first().saleListing());
    EXPECT_FALSE(ForSaleTag::isIn(f.model().records().first().tags()));
    EXPECT_TRUE(f.model().sales().isEmpty());
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::uuid(1));

    // Returning again (a stale sold list) is silent.
    f.model().setAlert(std::nullopt);
    EXPECT_FALSE(f.run([&](auto done) { f.sales().returnSoldCopy(edited, done); }));
    EXPECT_FALSE(f.model().alert());

    // Undo walks back one action at a time.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    // One undo takes back the return alone. The refused second return left no step of its own, or
    // this undo would have had nothing visible to reverse.
    EXPECT_EQ(saleIDs(f.model().sales()), QList<QUuid>({ samples::uuid(1) }));
    EXPECT_EQ(ids(f.model().records()), QList<QUuid>({ samples::uuid(2) }));
}

TEST(SalesActions, ACopyOnLoanIsNotSold)
{
    const RecordItem record = listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40));
    const RecordLoan loan(samples::uuid(70), record, u"Ann"_s, Timestamp(700000000), std::nullopt, std::nullopt, {});
    SalesFixture f({ record }, {}, { loan });
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();
    // The copy is current and the price valid, so the loan is the one reason left to refuse.
    EXPECT_FALSE(f.run([&](auto done) { f.sales().saveSale(saleOf(record, 30), std::nullopt, done); }));
    EXPECT_EQ(f.alertTitle(), u"Copy is on loan"_s);
    EXPECT_EQ(f.alertMessage(), u"Mark the copy as returned before recording its sale."_s);
    EXPECT_EQ(f.model().records().size(), 1);
    EXPECT_TRUE(f.model().sales().isEmpty());
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(SalesActions, StaleOrInvalidInputIsRefusedWithItsMessage)
{
    const RecordItem record = listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40));
    SalesFixture f({ record });
    ASSERT_TRUE(f.ok);
    const LibraryDocument before = f.model().libraryDocument();

    RecordItem stale = record;
    // Same id, different notes: one changed field is enough to make the copy stale, even one that
    // has nothing to do with the sale.
    stale.setNotes(u"seen before an edit elsewhere"_s);
    struct Case {
        const char *name;
        std::function<void(SalesActions::Done)> action;
        QString title;
        QString message;
    };
    SaleListing lowerCase = listing(10);
    lowerCase.currency = u"eur"_s;
    SoldRecord soldTwice = saleOf(record, 30);
    // The actions capture the local copies, listings and sales by reference, so those have to be
    // declared before the table and outlive the loop.
    const Case cases[] = {
        { "stale listing", [&](auto done) { f.sales().saveListing(listing(20), stale, done); }, u"Copy changed"_s,
            u"Open the copy again before saving your listing."_s },
        { "lower-case currency", [&](auto done) { f.sales().saveListing(lowerCase, record, done); },
            u"Listing could not be saved"_s, u"Choose a valid currency."_s },
        { "stale sale", [&](auto done) { f.sales().saveSale(saleOf(stale, 30), std::nullopt, done); },
            u"Copy changed"_s, u"Open the copy again before marking it as sold."_s },
        { "negative price", [&](auto done) { f.sales().saveSale(saleOf(record, -1), std::nullopt, done); },
            u"Sale could not be saved"_s, u"Enter a sale price of zero or more."_s },
        { "edit of an unknown sale", [&](auto done) { f.sales().saveSale(soldTwice, soldTwice, done); },
            u"Sale changed"_s, u"Open the sale again before saving your changes."_s },
    };
    for (const Case &c : cases) {
        f.model().setAlert(std::nullopt);
        EXPECT_FALSE(f.run(c.action)) << c.name;
        EXPECT_EQ(f.alertTitle(), c.title) << c.name;
        EXPECT_EQ(f.alertMessage(), c.message) << c.name;
        // The whole document is compared, so a refusal that had changed a tag or a sale on the way
        // would show up.
        EXPECT_EQ(f.model().libraryDocument(), before) << c.name;
    }

    // A second new sale of the same copy from a stale editor.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveSale(soldTwice, std::nullopt, done); }));
    // The first sale took the copy out of the records, so the second finds no stored copy to match
    // and is told that it changed.
    EXPECT_FALSE(f.run([&](auto done) { f.sales().saveSale(soldTwice, std::nullopt, done); }));
    EXPECT_EQ(f.alertTitle(), u"Copy changed"_s);
    EXPECT_EQ(f.model().sales().size(), 1);
}

TEST(SalesActions, TagRuleKeepsOneForSaleTagAtTheEnd)
{
    RecordItem tagged = makeRecord(1, u"Kind of Blue"_s);
    // A tag without a listing counts as being for sale, in lower case too.
    tagged.setTags({ u"for sale"_s });
    RecordItem twoTags = makeRecord(2, u"Blue Train"_s);
    twoTags.setTags({ u"For Sale"_s, u"Jazz"_s });
    SalesFixture f({ tagged, twoTags, makeRecord(3, u"Unlisted"_s) });
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(ids(f.sales().listedRecords()), QList<QUuid>({ samples::uuid(1), samples::uuid(2) }));

    // Passing no listing removes the tag as well, here in its lower-case spelling.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(std::nullopt, tagged, done); }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove Listing"_s);
    EXPECT_TRUE(stored(f.model(), 1).tags().isEmpty());

    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(listing(10), twoTags, done); }));
    // The existing tag is moved, not doubled: For Sale, Jazz becomes Jazz, For Sale.
    EXPECT_EQ(stored(f.model(), 2).tags(), QStringList({ u"Jazz"_s, u"For Sale"_s }));
    EXPECT_EQ(ids(f.sales().listedRecords()), QList<QUuid>({ samples::uuid(2) }));
}

// The sorted lists are kept between changes: an edit that moves a listed copy
// in the order, or takes it off the list, shows as a fresh sort would.
TEST(SalesActions, SortedListingsFollowEdits)
{
    SalesFixture f(sixCopiesFiveTaggedForSale());
    ASSERT_TRUE(f.ok);
    // Compares the kept list for three orders with one sorted on the spot from the unsorted list,
    // so an outdated order shows up. The when text tells in a failure which stage it belongs to.
    const auto expectSorted = [&](const char *when) {
        for (const CollectionSort sort : { CollectionSort::artist, CollectionSort::title, CollectionSort::year }) {
            EXPECT_EQ(
                ids(f.sales().listedRecords(sort)), ids(CollectionQuery::sorted(f.sales().listedRecords(), sort, true)))
                << when << " " << toString(sort).toStdString();
        }
    };
    expectSorted("at first");
    EXPECT_EQ(ids(f.sales().listedRecords(CollectionSort::title)).first(), samples::uuid(6));

    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> changed = document.records();
    // Index 5 is copy 6, which moves from first to last by title. The change is committed as a
    // plain document and not through a sales action, so the kept lists have to follow edits made
    // elsewhere too.
    changed[5].setTitle(u"Zebra"_s);
    document.setRecords(changed);
    ASSERT_TRUE(commit(f.h, document, u"Retitle"_s));
    expectSorted("after a retitle");
    EXPECT_EQ(ids(f.sales().listedRecords(CollectionSort::title)).last(), samples::uuid(6));

    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(std::nullopt, stored(f.model(), 2), done); }));
    expectSorted("after a listing was removed");
    EXPECT_EQ(f.sales().listedRecords(CollectionSort::title).size(), 4);
}

TEST(SalesActions, CopiesForSaleMadeOnAWorkerServeEveryOrderOnceIn)
{
    SalesFixture f(sixCopiesFiveTaggedForSale());
    ASSERT_TRUE(f.ok);
    // From zero copies on, the work goes to the worker, so five are enough to take that path.
    f.sales().setListedOnWorkerFrom(0);
    int artistReady = 0;
    int yearReady = 0;
    int titleReady = 0;
    QObject context;
    // Stands for an asker that is destroyed before the lists are ready; its callback must then be
    // dropped.
    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    // Not in yet: each asker waits; an order other than title waits for the artist order.
    EXPECT_FALSE(f.sales().prepareListed(CollectionSort::artist, &context, [&] { ++artistReady; }));
    EXPECT_FALSE(f.sales().prepareListed(CollectionSort::year, &context, [&] { ++yearReady; }));
    EXPECT_FALSE(f.sales().prepareListed(CollectionSort::artist, gone.get(), [&] { goneCalled = true; }));
    EXPECT_FALSE(f.sales().prepareListed(CollectionSort::title, &context, [&] { ++titleReady; }));
    gone.reset();
    // No callback may run inside prepareListed() itself; they wait until the loop spins.
    EXPECT_EQ(artistReady + yearReady + titleReady, 0);
    EXPECT_TRUE(f.sales().isPreparingListed());
    ASSERT_TRUE(spinUntil([&] { return artistReady && yearReady && titleReady; }));
    EXPECT_FALSE(f.sales().isPreparingListed());
    EXPECT_EQ(artistReady, 1);
    EXPECT_EQ(yearReady, 1);
    EXPECT_EQ(titleReady, 1);
    EXPECT_FALSE(goneCalled);
    for (const CollectionSort sort : { CollectionSort::artist, CollectionSort::title, CollectionSort::year }) {
        // Once the lists are in, the answer is true at once and the callback is not used, so a
        // call to it fails the test.
        EXPECT_TRUE(f.sales().prepareListed(sort, &context, [] { ADD_FAILURE() << "asked again"; }));
        EXPECT_EQ(ids(f.sales().listedRecords(sort)), ids(CollectionQuery::sorted(f.sales().listedRecords(), sort, true)))
            << toString(sort).toStdString();
    }
    // By title this is Album 1, 2, 4, 5 and 6; Album 3 is copy 4, which has no tag.
    EXPECT_EQ(ids(f.sales().listedRecords(CollectionSort::title)),
        QList<QUuid>({ samples::uuid(6), samples::uuid(5), samples::uuid(3), samples::uuid(2), samples::uuid(1) }));

    // The kept copies follow a change as those made on the main thread do.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(std::nullopt, stored(f.model(), 2), done); }));
    EXPECT_EQ(ids(f.sales().listedRecords(CollectionSort::title)),
        QList<QUuid>({ samples::uuid(6), samples::uuid(5), samples::uuid(3), samples::uuid(1) }));
}

TEST(SalesActions, BulkListingIsAllOrNothing)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 20; ++n)
        records.append(makeRecord(n, u"Album %1"_s.arg(n)));
    SalesFixture f(records);
    ASSERT_TRUE(f.ok);
    QList<BulkSaleEntry> entries;
    for (const RecordItem &record : f.model().records())
        entries.append({ record, listing(10) });
    const LibraryDocument before = f.model().libraryDocument();
    const qsizetype steps = f.model().undoSnapshotCount();

    QList<BulkSaleEntry> duplicated = entries;
    duplicated.append(entries.first());
    QList<BulkSaleEntry> unpriced = entries;
    // Copy 8 alone lacks a price; the other 19 could have been saved, and the unchanged document
    // shows that none was.
    unpriced[7].listing.askingPrice.reset();
    for (const auto &bad : { duplicated, unpriced }) {
        f.model().setAlert(std::nullopt);
        EXPECT_FALSE(f.run([&](auto done) { f.sales().saveListings(bad, done); }));
        EXPECT_EQ(f.alertTitle(), u"Listings were not saved"_s);
        EXPECT_EQ(
            f.alertMessage(), u"A copy changed or a price is invalid. Reopen the preview. Nothing was changed."_s);
        EXPECT_EQ(f.model().libraryDocument(), before);
    }
    f.model().setAlert(std::nullopt);
    // An empty list is refused as well, but without an alert.
    EXPECT_FALSE(f.run([&](auto done) { f.sales().saveListings({}, done); }));
    EXPECT_FALSE(f.model().alert());

    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListings(entries, done); }));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"List Selected Records for Sale"_s);
    EXPECT_EQ(f.sales().listedRecords().size(), 20);
}

TEST(SalesActions, ShownSalesSearchAndSort)
{
    // Artists and titles sort in opposite ways: Anna Álvarez comes before Zed, but Apple before
    // Zebra. A sort by the wrong field would therefore swap the two.
    const RecordItem a = makeRecord(1, u"Zebra"_s, u"Anna Álvarez"_s);
    const RecordItem b = makeRecord(2, u"Apple"_s, u"Zed"_s);
    SoldRecord withNotes = saleOf(b, 10);
    withNotes.notes = u"Sold to a collector"_s;
    SalesFixture f({}, { saleOf(a, 10), withNotes });
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(saleIDs(f.sales().shownSales({}, CollectionSort::artist)),
        QList<QUuid>({ samples::uuid(1), samples::uuid(2) }));
    EXPECT_EQ(
        saleIDs(f.sales().shownSales({}, CollectionSort::title)), QList<QUuid>({ samples::uuid(2), samples::uuid(1) }));
    // Found without the capital and the accent, so the search ignores both.
    EXPECT_EQ(saleIDs(f.sales().shownSales(u"alvarez"_s, CollectionSort::artist)), QList<QUuid>({ samples::uuid(1) }));
    // The word stands in the notes alone, so the search reads them too.
    EXPECT_EQ(
        saleIDs(f.sales().shownSales(u"collector"_s, CollectionSort::artist)), QList<QUuid>({ samples::uuid(2) }));
    EXPECT_TRUE(f.sales().shownSales(u"nothing like it"_s, CollectionSort::artist).isEmpty());
}

TEST(SalesActions, ExportWritesTheChosenFileAndReports)
{
    const RecordItem a = makeRecord(1, u"Zebra"_s);
    SalesFixture f({}, { saleOf(a, 10), saleOf(makeRecord(2, u"Apple"_s), 5) });
    ASSERT_TRUE(f.ok);
    QTemporaryDir dir;
    QString suggested;
    // Empty means the panel was cancelled. The panel lambda reads it by reference, so setting it
    // later changes what the next export gets.
    std::optional<QString> answer;
    f.sales().setSavePanel([&](const QString &name, bool) {
        suggested = name;
        return answer;
    });
    const QString status = f.model().statusMessage();
    f.sales().exportSales(f.model().sales(), false);
    EXPECT_EQ(suggested, u"Sleevebox Sales.csv"_s);
    EXPECT_EQ(f.model().statusMessage(), status);
    EXPECT_FALSE(f.model().alert());

    answer = dir.filePath(u"out.csv"_s);
    f.sales().exportSales(f.model().sales(), false);
    // Built and written off the main thread: the report comes back later.
    EXPECT_EQ(f.model().statusMessage(), status);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.model().statusMessage() == u"Exported 2 records as CSV."_s; }));
    EXPECT_TRUE(readFile(*answer).contains("Zebra"));
    // The keyword struct is needed because stat is also the name of the function.
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(*answer).constData(), &info), 0);
    // 07777 drops the file type bits from st_mode and keeps the permission bits; 0600 is read and
    // write for the owner.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600)); // prices: the owner's only

    // The folder named missing was not created, so the file cannot be opened. Passing true asks
    // for Markdown, which changes the suggested ending to .md.
    answer = dir.filePath(u"missing/out.md"_s);
    f.sales().exportSales(f.model().sales(), true);
    EXPECT_EQ(suggested, u"Sleevebox Sales.md"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.alertTitle() == u"Export failed"_s; }));
}
