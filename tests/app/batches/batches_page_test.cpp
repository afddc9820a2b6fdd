/*
 * Tests the batch pages as widgets over a model from BatchesFixture: the scan batch picker, the
 * batch list with its contents page, the editor and the action bar. Tests act through clicks, menu
 * choices and setters, and read the outcome from labels, table cells and enabled states. Edits to
 * the library are waited for before the page is checked. The full page follows the selected batch
 * id held by the batch actions, whereas a contents view built alone must be given each new version
 * of its batch with setBatch.
 */
#include "batches_fixture.h"
#include "support/widget_events.h"

#include "app/batches/batch_action_bar.h"
#include "app/batches/batch_contents_view.h"
#include "app/batches/batch_copies_model.h"
#include "app/batches/batch_editor.h"
#include "app/batches/batches_view.h"
#include "app/browser/browse_state.h"
#include "app/currency/currency_conversion.h"
#include "app/model/scanner_input.h"
#include "app/scan/scan_batch_picker.h"
#include "app/scan/scan_session.h"
#include "app/widgets/menu_field.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

QStringList menuTitles(const FullWidthMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->nativeMenu()->actions())
        titles.append(action->text());
    return titles;
}

// An item's text can run over several lines with the name on the first, so only the part before
// the first line break is kept.
QStringList listNames(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text().section(u'\n', 0, 0));
    return names;
}

// Open acquisition batches A and B, an open sale batch S and an archived X.
QList<CollectionBatch> fourBatches()
{
    const Timestamp created(800000000.0);
    return { makeBatch(51, CollectionBatchKind::acquisition, u"A"_s, created),
        makeBatch(52, CollectionBatchKind::acquisition, u"B"_s, created),
        makeBatch(53, CollectionBatchKind::sale, u"S"_s, created),
        makeBatch(54, CollectionBatchKind::acquisition, u"X"_s, created, true) };
}

TEST(BatchesPage, PickerAndListsOfferTheRightBatches)
{
    BatchesFixture f({ batchCopy(1) }, fourBatches());
    ASSERT_TRUE(f.ok);
    ScanBatchPicker picker(f.model());
    // The picker offers only open acquisition batches after "No batch": S is left out as a sale
    // batch and X as an archived one. The page's list below also shows S.
    EXPECT_EQ(menuTitles(picker.menu()), QStringList({ u"No batch"_s, u"A"_s, u"B"_s }));
    EXPECT_EQ(picker.menu()->value(), u"No batch"_s);

    CollectionBatchesView page(f.model(), [](const QUuid &) {});
    EXPECT_EQ(listNames(page.list()), QStringList({ u"A"_s, u"B"_s, u"S"_s }));
    // Nothing was clicked: the first batch of the list is selected by itself, and again after each
    // switch between open and archived.
    EXPECT_EQ(page.selected()->id, samples::uuid(51));
    page.setArchived(true);
    EXPECT_EQ(listNames(page.list()), QStringList({ u"X"_s }));
    EXPECT_EQ(page.selected()->id, samples::uuid(54));
    page.setArchived(false);
    EXPECT_EQ(page.selected()->id, samples::uuid(51));

    // Choosing B, then archiving it on its contents page.
    picker.menu()->choose(2);
    // Entries count from "No batch" at 0, so index 2 chose B, which is batch 52.
    EXPECT_EQ(f.model().scan().scanBatchID(), samples::uuid(52));
    EXPECT_EQ(picker.menu()->value(), u"B"_s);
    f.model().batchActions().setSelectedBatchID(samples::uuid(52));
    ASSERT_EQ(page.contents()->batch().id, samples::uuid(52));
    // A button click has no `done` of its own, so the action given to run clicks, waits for the
    // change and then reports whether the batch ended up archived.
    ASSERT_TRUE(f.run([&](auto done) {
        QToolButton *archive = find<QToolButton>(page.contents(), u"batch-archive"_s);
        EXPECT_EQ(archive->toolTip(), u"Archive batch"_s);
        archive->click();
        f.h.waitForChange();
        done(f.batch(52).isArchived());
    }));
    // The picker does not quietly fall back to "No batch" when its batch is archived. It says that
    // the choice is unavailable, and no entry of the menu is checked.
    EXPECT_EQ(picker.menu()->value(), u"Unavailable batch"_s);
    EXPECT_EQ(menuTitles(picker.menu()), QStringList({ u"No batch"_s, u"A"_s }));
    for (const QAction *action : picker.menu()->nativeMenu()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    // The batch left the open list: the first open batch is shown.
    EXPECT_EQ(page.selected()->id, samples::uuid(51));
}

TEST(BatchesPage, ScanBatchSurvivesARestartWithTheSameLibraryOnly)
{
    BatchesFixture f({}, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.model().scan().selectScanBatch(samples::uuid(52)));
    // Destroying the model and starting the harness again plays a restart: the library and the
    // stored defaults stay with the harness, and only the model is new.
    f.h.model.reset();
    f.h.start();
    EXPECT_EQ(f.model().scan().scanBatchID(), samples::uuid(52));
    EXPECT_EQ(ScanBatchPicker(f.model()).menu()->value(), u"B"_s);

    ModelHarness other;
    other.batchDefaults.setValue(u"unrelated"_s, u"x"_s);
    // Copies the stored defaults to a harness with a library of its own. The saved scan batch is
    // thus present there but belongs to another library, and so must not be taken up.
    for (const QString &key : f.h.batchDefaults.keys())
        other.batchDefaults.setValue(key, f.h.batchDefaults.value(key));
    other.start();
    EXPECT_EQ(other.model->scan().scanBatchID(), std::nullopt);
}

TEST(BatchesPage, CopySelectionsSurviveSwitchingBatches)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2) }, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(1), samples::uuid(2) }, done);
    }));
    CollectionBatchesView page(f.model(), [](const QUuid &) {});
    BatchContentsView *contents = page.contents();
    ASSERT_EQ(contents->copiesModel()->rowCount(), 2);
    // Rows count from 0, so this selects the second row, which is copy 2.
    contents->table()->selectRow(1);
    EXPECT_EQ(contents->selectedIDs(), QSet<QUuid>({ samples::uuid(2) }));
    EXPECT_EQ(contents->footer()->text(), u"1 selected / 2 shown / 2 in batch"_s);

    // Going to batch B must show an empty selection instead of carrying over that of A; going back
    // to A must bring copy 2 back.
    f.model().batchActions().setSelectedBatchID(samples::uuid(52));
    EXPECT_TRUE(contents->selectedIDs().isEmpty());
    f.model().batchActions().setSelectedBatchID(samples::uuid(51));
    EXPECT_EQ(contents->selectedIDs(), QSet<QUuid>({ samples::uuid(2) }));
    // The page also answers for a batch by its id, so the remembered selection can be read there
    // and not only in the table.
    EXPECT_EQ(page.selection(samples::uuid(51)), QSet<QUuid>({ samples::uuid(2) }));
}

// "Add Selected Collection Copies" takes the copies selected in the
// collection that its list shows, in the list's order, and counts them.
TEST(BatchesPage, AddingSelectedCollectionCopiesTakesTheShownOnesInListOrder)
{
    struct Case {
        const char *name;
        QString search;
        QList<int> selected;
        QList<int> taken;
    };
    // The second case selects 3, 1, 4 and expects 1, 3, 4. In the third the search for "Title 3"
    // hides copy 1, although it stays selected, and in the last one 99 matches no copy and drops
    // out.
    const std::vector<Case> cases = {
        { "none selected", QString(), {}, {} },
        { "in list order", QString(), { 3, 1, 4 }, { 1, 3, 4 } },
        { "one hidden by the search", u"Title 3"_s, { 3, 1 }, { 3 } },
        { "one not in the library", QString(), { 99, 2 }, { 2 } },
    };
    BatchesFixture f({ batchCopy(1), batchCopy(2), batchCopy(3), batchCopy(4) }, fourBatches());
    ASSERT_TRUE(f.ok);
    CollectionBatchesView page(f.model(), [](const QUuid &) {});
    BatchContentsView *contents = page.contents();
    BrowseState &browse = f.model().browse();
    for (const Case &c : cases) {
        browse.setSearchText(c.search);
        // The shown list is not ready at once after a new search text. Reading the selection
        // earlier could still use the list of the previous case.
        ASSERT_TRUE(spinUntil([&] { return browse.isShownListReady(); })) << c.name;
        QSet<QUuid> ids;
        for (const int n : c.selected)
            ids.insert(samples::uuid(n));
        // The ids go in as a set, which has no order of its own, so the order of the result can
        // only come from the list.
        browse.setSelectedRecordIDs(ids);
        QList<QUuid> expected;
        for (const int n : c.taken)
            expected.append(samples::uuid(n));
        QList<QUuid> taken;
        for (const RecordItem &record : contents->collectionSelection())
            taken.append(record.id());
        EXPECT_EQ(taken, expected) << c.name;
        // The bar is refreshed by hand before its text and state are read. With nothing taken the
        // action says 0 and is disabled.
        contents->actionBar()->refresh();
        EXPECT_EQ(contents->actionBar()->addSelectedAction()->text(),
            u"Add %1 Selected Collection Copies"_s.arg(c.taken.size()))
            << c.name;
        EXPECT_EQ(contents->actionBar()->addSelectedAction()->isEnabled(), !c.taken.isEmpty()) << c.name;
    }
}

TEST(BatchesPage, EditorReadsTotalsAndSaysWhySaveIsDisabled)
{
    BatchesFixture f({});
    ASSERT_TRUE(f.ok);
    struct Case {
        QString total;
        std::optional<Decimal> saved; // nothing: Save stays disabled
    };
    // A comma and a point both work as the decimal sign, so "12,50" and "12.50" give 12.5. A total
    // with both signs, a minus or a currency code is refused.
    const Case cases[] = {
        { u"12,50"_s, Decimal::fromString(u"12.5"_s) },
        { u"12.50"_s, Decimal::fromString(u"12.5"_s) },
        { u"  "_s, std::nullopt },
        { u"1.234,50"_s, std::nullopt },
        { u"-5"_s, std::nullopt },
        { u"12 EUR"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        // A new editor for each case, opened without a batch, so no text or message is left over
        // from the one before.
        BatchEditor editor(f.model(), std::nullopt);
        auto *save = find<QPushButton>(&editor, u"save-batch"_s);
        auto *problem = find<QLabel>(&editor, u"batch-editor-problem"_s);
        // Before anything is typed, the missing name alone keeps Save disabled, and the label says
        // so.
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(problem->text(), u"Enter a name for the batch."_s);
        // The spaces around the name check trimming: the proposed details must hold "Haul" alone.
        find<QLineEdit>(&editor, u"batch-name"_s)->setText(u"  Haul  "_s);
        find<QLineEdit>(&editor, u"batch-total"_s)->setText(c.total);
        // A blank total has no `saved` value either, but the total is optional: Save is enabled
        // for it, unlike for a total that cannot be read.
        const bool blank = c.total.trimmed().isEmpty();
        EXPECT_EQ(save->isEnabled(), c.saved.has_value() || blank) << c.total.toStdString();
        // A disabled Save has to come with a reason in the label.
        if (!c.saved && !blank) {
            EXPECT_FALSE(problem->text().isEmpty()) << c.total.toStdString();
        }
        EXPECT_EQ(editor.proposedDetails().name, u"Haul"_s);
        if (c.saved) {
            EXPECT_EQ(editor.proposedDetails().totalPrice, c.saved) << c.total.toStdString();
        }
    }
}

// A default paid currency outside the common codes no longer blocks a sale
// batch: the form starts from a valid code and shows the currency for both kinds.
TEST(BatchesPage, SaleBatchesStartFromAValidCurrency)
{
    BatchesFixture f({});
    ASSERT_TRUE(f.ok);
    // The default is given in lower case, and the form has to start with "EUR" all the same.
    f.model().setDefaultPaidCurrency(u"eur"_s);
    BatchEditor editor(f.model(), std::nullopt);
    // The visibility checks below need an open form, as the children of a hidden window do not
    // count as visible.
    editor.show();
    find<QLineEdit>(&editor, u"batch-name"_s)->setText(u"Sale lot"_s);
    // Index 1 is the sale kind, as the saved batch confirms further down.
    find<FullWidthMenu>(&editor, u"batch-kind"_s)->choose(1);
    auto *currency = find<FullWidthMenu>(&editor, u"batch-currency"_s);
    EXPECT_TRUE(currency->isVisible());
    EXPECT_EQ(currency->value(), u"EUR"_s);
    // A sale batch has no total paid, so its field is hidden while the currency stays.
    EXPECT_FALSE(find<QLineEdit>(&editor, u"batch-total"_s)->isVisible());
    EXPECT_TRUE(find<QPushButton>(&editor, u"save-batch"_s)->isEnabled());
    std::optional<QUuid> saved;
    QObject::connect(&editor, &BatchEditor::saved, [&](const QUuid &id) { saved = id; });
    editor.save();
    f.h.waitForChange();
    ASSERT_TRUE(saved);
    ASSERT_EQ(f.model().batches().size(), 1);
    EXPECT_EQ(f.model().batches().first().kind, CollectionBatchKind::sale);
    // The purchase date belongs to acquisitions and must stay empty on a saved sale batch.
    EXPECT_FALSE(f.model().batches().first().details.purchaseDate);
}

TEST(BatchesPage, AStaleEditKeepsTheForm)
{
    BatchesFixture f({ batchCopy(1) }, fourBatches());
    ASSERT_TRUE(f.ok);
    // The editor keeps the batch as it was when opened and later saves against that version.
    BatchEditor editor(f.model(), f.batch(51));
    editor.show();
    find<QLineEdit>(&editor, u"batch-name"_s)->setText(u"Renamed"_s);
    // Changes the batch behind the open editor, so its version is out of date when save runs.
    ASSERT_TRUE(f.run([&](auto done) { f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(1) }, done); }));
    editor.save();
    f.h.waitForChange();
    // A refused save must not lose what was typed: the form stays open with the new name in it and
    // Save enabled, while the library still has the name "A".
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(f.alertTitle(), u"Batch was not changed"_s);
    EXPECT_EQ(f.alertMessage(), errorMessage(CollectionBatchError::changed));
    EXPECT_EQ(find<QLineEdit>(&editor, u"batch-name"_s)->text(), u"Renamed"_s);
    EXPECT_TRUE(find<QPushButton>(&editor, u"save-batch"_s)->isEnabled());
    EXPECT_EQ(f.batch(51).details.name, u"A"_s);
}

TEST(BatchesPage, SoldRowsOfferOnlyEditSaleAndArchivedBatchesLimitTheBar)
{
    const Timestamp created(800000000.0);
    CollectionBatch sale = makeBatch(60, CollectionBatchKind::sale, u"Lot"_s, created);
    // add returns an error only when it fails, so ASSERT_FALSE means that both copies went in.
    ASSERT_FALSE(sale.add({ batchCopy(1, Decimal(5), true), batchCopy(2) }, created));
    SoldRecord sold;
    sold.record = batchCopy(1, Decimal(5), true);
    sold.price = Decimal(5);
    sold.currency = u"EUR"_s;
    // The library holds only copy 2, while copy 1 exists just in the sale's record. That makes the
    // first row of the batch a sold one.
    BatchesFixture f({ batchCopy(2) }, { sale }, { sold });
    ASSERT_TRUE(f.ok);
    BatchContentsView page(f.model(), [](const QUuid &) {});
    // The second argument is the selection, here the sold copy, and the bar's states below depend
    // on it.
    page.setBatch(f.batch(60), { samples::uuid(1) });

    // The menu is made without a parent, so the test has to own and delete it.
    std::unique_ptr<QMenu> soldMenu(page.contextMenuFor({ samples::uuid(1) }, nullptr));
    ASSERT_EQ(soldMenu->actions().size(), 1);
    EXPECT_EQ(soldMenu->actions().first()->text(), u"Edit Sale"_s);
    std::unique_ptr<QMenu> ownedMenu(page.contextMenuFor({ samples::uuid(2) }, nullptr));
    QStringList owned;
    for (const QAction *action : ownedMenu->actions())
        owned.append(action->text());
    EXPECT_EQ(owned, QStringList({ u"Record Details"_s, u"Open in Collection"_s, u"Quick View"_s }));
    EXPECT_EQ(page.copiesModel()->text(0, 0), u"Artist 1"_s);

    BatchActionBar *bar = page.actionBar();
    // With only a sold copy selected there is nothing to price, sell or open in the collection,
    // but its history can still be read.
    EXPECT_FALSE(bar->priceButton()->isEnabled());
    EXPECT_FALSE(bar->soldButton()->isEnabled());
    EXPECT_FALSE(bar->openButton()->isEnabled());
    EXPECT_TRUE(bar->historyButton()->isEnabled());

    // Archived: no additions, stage changes, pricing or selling; the rest works.
    CollectionBatch archived = f.batch(60);
    // Only this local copy is marked as archived, and the library keeps its open batch. The view
    // goes by the batch it is handed.
    archived.details.archivedAt = created;
    // Selects the copy that is still owned, so pricing and selling are now off because of the
    // archive and not because of the selection. Opening, which the sold copy did not allow, works
    // again.
    page.setBatch(archived, { samples::uuid(2) });
    EXPECT_FALSE(bar->addButton()->isEnabled());
    EXPECT_FALSE(bar->progressButton()->isEnabled());
    EXPECT_FALSE(bar->priceButton()->isEnabled());
    EXPECT_FALSE(bar->soldButton()->isEnabled());
    EXPECT_TRUE(bar->advertiseButton()->isEnabled());
    EXPECT_TRUE(bar->advertiseUnsoldAction()->isEnabled());
    EXPECT_TRUE(bar->openButton()->isEnabled());
    EXPECT_TRUE(bar->historyButton()->isEnabled());
}

// Archiving the scan batch while scans wait for it asks first.
TEST(BatchesPage, ArchivingTheScanBatchWithWaitingScansAsks)
{
    BatchesFixture f({}, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.model().scan().selectScanBatch(samples::uuid(51)));
    BatchContentsView page(f.model(), [](const QUuid &) {});
    FakeConfirmer confirmer;
    // The answer is no, so the question must be asked and archiving must then not happen.
    confirmer.answer = false;
    page.setConfirmer(&confirmer);
    page.setBatch(f.batch(51), {});
    for (const QString &code : { u"4006381333931"_s, u"5099902894225"_s }) {
        f.model().scan().scannerInput().setText(code);
        f.model().scan().submitScan();
    }
    // The question depends on waiting scans, so the test first makes sure that the queue is not
    // empty.
    ASSERT_FALSE(f.model().scan().scanSessionQueuedBarcodes().isEmpty());
    page.toggleArchived();
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked.first().confirmLabel, u"Archive Batch"_s);
    // After the refusal no change may even have been started, which is checked without waiting.
    EXPECT_FALSE(f.model().isPreparingRecordChange());
    EXPECT_FALSE(f.batch(51).isArchived());

    // Another batch is archived without a question.
    page.setBatch(f.batch(52), {});
    // Scans are still waiting, but for batch 51. Batch 52 is therefore archived at once, and the
    // number of questions stays at 1.
    page.toggleArchived();
    f.h.waitForChange();
    EXPECT_EQ(confirmer.asked.size(), 1);
    EXPECT_TRUE(f.batch(52).isArchived());
}

// A removed copy is left out of the rows until "Removed" is on, and the rows
// after it still answer for their own entries.
TEST(BatchesPage, RemovedCopiesAreLeftOutAndLaterRowsKeepTheirEntries)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2), batchCopy(3) }, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(1), samples::uuid(2), samples::uuid(3) }, done);
    }));
    // Copy 2 is removed from the middle and copy 3 gets another stage than copy 1, so a row
    // answering for the wrong entry shows up in the id as well as in the stage.
    ASSERT_TRUE(f.run(
        [&](auto done) { f.batches().progressBatch(f.batch(51), { samples::uuid(2) }, BatchStage::removed, done); }));
    ASSERT_TRUE(f.run(
        [&](auto done) { f.batches().progressBatch(f.batch(51), { samples::uuid(3) }, BatchStage::checked, done); }));
    BatchContentsView page(f.model(), [](const QUuid &) {});
    const auto shownIDs = [&] {
        QList<QUuid> ids;
        for (const CollectionBatchEntry &entry : page.shownEntries())
            ids.append(entry.recordID);
        return ids;
    };
    struct Case {
        bool showRemoved;
        QList<QUuid> shown;
        QString footer;
    };
    // The last number of the footer leaves removed copies out in both cases, so with them shown it
    // reads 3 shown but 2 in batch.
    const Case cases[] = {
        { false, { samples::uuid(1), samples::uuid(3) }, u"1 selected / 2 shown / 2 in batch"_s },
        { true, { samples::uuid(1), samples::uuid(2), samples::uuid(3) }, u"1 selected / 3 shown / 2 in batch"_s },
    };
    for (const Case &c : cases) {
        page.setBatch(f.batch(51), { samples::uuid(3) });
        page.setShowRemoved(c.showRemoved);
        EXPECT_EQ(shownIDs(), c.shown) << c.showRemoved;
        EXPECT_EQ(page.footer()->text(), c.footer);
        ASSERT_TRUE(page.selectedEntry());
        // With copy 2 hidden, copy 3 is in row 1 but is entry 2 of the batch. Using the row as an
        // index into all entries would give copy 2 here.
        EXPECT_EQ(page.selectedEntry()->recordID, samples::uuid(3));
        EXPECT_EQ(page.selectedEntry()->stage(), BatchStage::checked);
    }
}

// A row's texts are made when asked for: each row names its own copy, a sold
// copy its sale's record and a copy gone from the library the batch's own
// snapshot; a library change shows once the page is drawn again.
TEST(BatchesPage, RowsAnswerForTheirOwnCopies)
{
    const Timestamp created(800000000.0);
    CollectionBatch lot = makeBatch(60, CollectionBatchKind::acquisition, u"Lot"_s, created);
    // The batch keeps its own snapshot of each copy as added here, with the plain titles and
    // artists. The library and the sale get changed versions below, so the source of each row's
    // text can be told.
    ASSERT_FALSE(lot.add({ batchCopy(1), batchCopy(2), batchCopy(3), batchCopy(4) }, created));
    ASSERT_FALSE(lot.setStage(BatchStage::removed, { samples::uuid(3) }, created));
    ASSERT_FALSE(lot.setStage(BatchStage::checked, { samples::uuid(4) }, created));
    CollectionBatch sale = makeBatch(61, CollectionBatchKind::sale, u"Sale"_s, created);
    ASSERT_FALSE(sale.add({ batchCopy(5, Decimal(12), true), batchCopy(6) }, created));
    RecordItem shelved = batchCopy(1);
    shelved.setTitle(u"Renamed 1"_s);
    shelved.setLocation(u"Shelf B"_s);
    SoldRecord sold;
    sold.record = batchCopy(2);
    sold.record.setTitle(u"Sold title"_s);
    sold.price = Decimal(5);
    sold.currency = u"EUR"_s;
    // Of the lot's copies, 1 and 3 are in the library, 2 is only in a sale and 4 is in neither,
    // which covers the places a row's text can come from.
    BatchesFixture f({ shelved, batchCopy(3), batchCopy(5, Decimal(12), true), batchCopy(6) }, { lot, sale }, { sold });
    ASSERT_TRUE(f.ok);
    const QString media = toString(batchCopy(1).format());
    const QString gone = u"No longer in collection"_s;
    // The expected price goes through the same conversion as the page, so the test does not depend
    // on the currency that amounts are displayed in.
    const QString asking = f.model().currencyConversion().displayedAmount(Decimal(12), u"EUR"_s).text;
    struct Case {
        int batch;
        bool showRemoved;
        QString lastColumn;
        QList<QStringList> rows;
        QList<int> advertising;
    };
    // Of batch 60 only copy 1 can be advertised: 2 is sold, 3 is removed and 4 is gone. Showing
    // removed copies adds a row for 3 but does not make it an offer. In the sale batch both copies
    // count, priced or not.
    const Case cases[] = {
        { 60, false, u"Location"_s,
            { { u"Artist 1"_s, u"Renamed 1"_s, media, u"Scanned"_s, u"Shelf B"_s },
                { u"Artist 2"_s, u"Sold title"_s, media, u"Scanned"_s, sold.record.location() },
                { u"Artist 4"_s, u"Title 4"_s, media, u"Checked"_s, gone } },
            { 1 } },
        { 60, true, u"Location"_s,
            { { u"Artist 1"_s, u"Renamed 1"_s, media, u"Scanned"_s, u"Shelf B"_s },
                { u"Artist 2"_s, u"Sold title"_s, media, u"Scanned"_s, sold.record.location() },
                { u"Artist 3"_s, u"Title 3"_s, media, u"Removed"_s, batchCopy(3).location() },
                { u"Artist 4"_s, u"Title 4"_s, media, u"Checked"_s, gone } },
            { 1 } },
        { 61, false, u"Asking Price"_s,
            { { u"Artist 5"_s, u"Title 5"_s, media, u"Priced"_s, asking },
                { u"Artist 6"_s, u"Title 6"_s, media, u"Unpriced"_s, u"-"_s } },
            { 5, 6 } },
    };
    BatchContentsView page(f.model(), [](const QUuid &) {});
    for (const Case &c : cases) {
        // Marks failures with the batch and the switch in one number: 601 is batch 60 with removed
        // copies shown.
        SCOPED_TRACE(c.batch * 10 + int(c.showRemoved));
        page.setBatch(f.batch(c.batch), {});
        page.setShowRemoved(c.showRemoved);
        const BatchCopiesModel *model = page.copiesModel();
        // Column 4 depends on the kind of batch: the location for an acquisition, the asking price
        // for a sale.
        EXPECT_EQ(model->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), c.lastColumn);
        QList<QStringList> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < model->columnCount(); ++column)
                texts.append(model->data(model->index(row, column), Qt::DisplayRole).toString());
            rows.append(texts);
            // idAt and rowOf must undo each other for every shown row, also when removed copies
            // are left out.
            EXPECT_EQ(model->rowOf(model->idAt(row)), row);
        }
        EXPECT_EQ(rows, c.rows);
        QList<QUuid> advertising;
        for (const RecordItem &copy : page.advertisingCopies())
            advertising.append(copy.id());
        QList<QUuid> expected;
        for (int n : c.advertising)
            expected.append(samples::uuid(n));
        EXPECT_EQ(advertising, expected);
        EXPECT_EQ(page.actionBar()->advertiseUnsoldAction()->text(),
            u"Advertise %1 Unsold Batch Copies"_s.arg(c.advertising.size()));
    }

    // Selected: one copy that can be advertised and one that is gone.
    page.setBatch(f.batch(60), { samples::uuid(1), samples::uuid(4) });
    // Copies 1 and 4 are selected, but 4 is no longer in the library, so the action counts 1 and
    // not 2.
    EXPECT_TRUE(page.isAdvertising(samples::uuid(1)));
    EXPECT_FALSE(page.isAdvertising(samples::uuid(4)));
    EXPECT_FALSE(page.isAdvertising(samples::uuid(3)));
    EXPECT_EQ(page.actionBar()->advertiseSelectedAction()->text(), u"Advertise 1 Selected Copies"_s);

    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records) {
        if (record.id() == samples::uuid(1))
            record.setLocation(u"Shelf C"_s);
    }
    // records() was copied into a list, edited there and has to be put back before the commit, or
    // the new location would not be in the document.
    document.setRecords(records);
    ASSERT_TRUE(commit(f.h, document, u"Edit"_s));
    // Given the batch again so that the view draws anew. The row and the copy to advertise must
    // then both have the new location, not the one looked up earlier.
    page.setBatch(f.batch(60), {});
    EXPECT_EQ(page.copiesModel()->text(0, 4), u"Shelf C"_s);
    EXPECT_EQ(page.advertisingCopies().first().location(), u"Shelf C"_s);
}

// The lookup over every copy and sale is built once per library change, not
// on every redraw or selection change.
TEST(BatchesPage, TheCopyLookupIsKeptPerLibraryChange)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2), batchCopy(3) }, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(1), samples::uuid(2), samples::uuid(3) }, done);
    }));
    BatchContentsView page(f.model(), [](const QUuid &) {});
    page.setBatch(f.batch(51), {});
    // Taken once the batch is shown, so the first build is not counted and only the difference
    // matters.
    const int builds = page.lookupBuilds();
    // Selecting rows, showing removed copies and setting the same batch with another selection all
    // redraw something, yet none of them changes the library, so no new lookup is allowed.
    for (int row = 0; row < 3; ++row)
        page.table()->selectRow(row);
    page.setShowRemoved(true);
    page.setBatch(f.batch(51), { samples::uuid(1) });
    EXPECT_EQ(page.lookupBuilds(), builds);
    // A new stage is a saved library change, so exactly one more build is expected, however often
    // the view is drawn around it.
    ASSERT_TRUE(f.run(
        [&](auto done) { f.batches().progressBatch(f.batch(51), { samples::uuid(1) }, BatchStage::checked, done); }));
    page.setBatch(f.batch(51), { samples::uuid(1) });
    EXPECT_EQ(page.lookupBuilds(), builds + 1);
    // Column 3 is the stage, which shows that the rows were renewed along with the lookup.
    EXPECT_EQ(page.copiesModel()->text(0, 3), u"Checked"_s);
}

// Going back to a batch shown since the last library change reuses its lookup;
// after a change every batch's copies are looked up again, with the new texts.
TEST(BatchesPage, GoingBackToABatchKeepsItsLookupUntilTheLibraryChanges)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2), batchCopy(3) }, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(1), samples::uuid(2) }, done);
    }));
    ASSERT_TRUE(f.run([&](auto done) { f.batches().addCopiesToBatch(f.batch(52), { samples::uuid(3) }, done); }));
    BatchContentsView page(f.model(), [](const QUuid &) {});
    // Reads the first column of all rows. Going through the texts makes sure that a reused lookup
    // still gives right answers and was not just left uncounted.
    const auto artists = [&page] {
        QStringList texts;
        for (int row = 0; row < page.copiesModel()->rowCount(); ++row)
            texts.append(page.copiesModel()->text(row, 0));
        return texts;
    };
    page.setBatch(f.batch(51), {});
    const QStringList first = artists();
    ASSERT_EQ(first.size(), 2);
    const int builds = page.lookupBuilds();
    page.setBatch(f.batch(52), {});
    ASSERT_EQ(artists().size(), 1);
    page.setBatch(f.batch(51), {});
    // Two switches but one build: batch 52 was new to the page, and coming back to 51 found its
    // lookup still there.
    EXPECT_EQ(page.lookupBuilds(), builds + 1);
    EXPECT_EQ(artists(), first);

    // A copy added to the batch is looked up although the library is the same.
    ASSERT_TRUE(f.run([&](auto done) { f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(3) }, done); }));
    page.setBatch(f.batch(51), {});
    EXPECT_EQ(artists().size(), 3);

    // Each batch once: the one shown when the library changed, the other on going to it.
    const int beforeEdit = page.lookupBuilds();
    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records) {
        // Copy 2 is in batch 51 but not in 52, so the new artist can appear only after going back
        // to 51.
        if (record.id() == samples::uuid(2))
            record.setArtist(u"Edited artist"_s);
    }
    document.setRecords(records);
    ASSERT_TRUE(commit(f.h, document, u"Edit"_s));
    // Both batches are visited after the change, so a lookup kept from before it would show in the
    // count as well as in the old artist.
    page.setBatch(f.batch(52), {});
    page.setBatch(f.batch(51), {});
    EXPECT_EQ(page.lookupBuilds(), beforeEdit + 2);
    EXPECT_TRUE(artists().contains(u"Edited artist"_s));
}

// The batch list and a batch's copies are drawn from text laid out once: the
// page is painted whole each time it comes forward, and rows handed to the
// style with their text would be laid out and shaped anew every time.
TEST(BatchesPage, RowsAreDrawnFromTextLaidOutOnce)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2) }, fourBatches());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().addCopiesToBatch(f.batch(51), { samples::uuid(1), samples::uuid(2) }, done);
    }));
    // A widget does not take ownership of a style set on it, so the style is declared before the
    // page and outlives it.
    RowTextCountingStyle style;
    CollectionBatchesView page(f.model(), [](const QUuid &) {});
    page.list()->setStyle(&style);
    page.contents()->table()->setStyle(&style);
    page.resize(1000, 600);
    page.show();
    // Paints twice, because the rule has to hold for the first drawing, when the text is laid out,
    // and for a repeat that can reuse it. The counters start from zero each time.
    for (int paint = 0; paint < 2; ++paint) {
        style.rows = style.withText = 0;
        page.grab();
        // Three open batches in the list, plus two copies with five columns each, make 13 items.
        // The lower bound proves that rows really were painted, since a count of zero with text
        // would mean nothing on an empty page.
        EXPECT_GE(style.rows, 3 + 2 * 5);
        EXPECT_EQ(style.withText, 0);
    }
    // The model must still give the text when asked, even though the style gets none.
    EXPECT_EQ(page.contents()->copiesModel()->text(1, 1), u"Title 2"_s);
}

} // namespace
