/*
 * Tests the collection health page as a user meets it: category counts, the table of copies
 * lacking something, selection, review requests, undo and the amount of work done. PageFixture
 * seeds a model, shows the page over it and collects the requests the page emits. The figures come
 * from a worker off the main thread, so the tests settle the page after a change before they read
 * labels or rows. Later tests count computations, paints and text layouts, to hold the page to
 * doing such work once.
 */
#include "app/health/duplicate_review.h"
#include "app/health/health_issue_table.h"
#include "app/health/health_summary_worker.h"
#include "app/widgets/empty_state_panel.h"
#include "core/covers/cover_link_check.h"
#include "health_page_support.h"
#include "support/widget_events.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPaintEvent>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// A model holding `records` and the page shown over it, settled.
struct PageFixture {
    // Declared before the page, so the page is destroyed first and does not outlive the model it
    // refers to.
    ModelHarness h;
    std::unique_ptr<CollectionHealthView> page;
    QList<HealthReviewRequest> requests;

    explicit PageFixture(const QList<RecordItem> &records, std::optional<HealthIssue> issue = HealthIssue::covers)
    {
        // The default locale belongs to the whole process. It is fixed here so that formatted
        // figures do not depend on the machine, and the destructor sets it to C for the tests that
        // follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        h.start();
        // An empty list leaves the library as start() made it, with no seeding step.
        if (!records.isEmpty()) {
            EXPECT_TRUE(seed(h, records));
        }
        page = std::make_unique<CollectionHealthView>(*h.model, issue, true);
        QObject::connect(page.get(), &CollectionHealthView::reviewRequested,
            [this](const HealthReviewRequest &request) { requests.append(request); });
        page->resize(1100, 800);
        page->show();
        settle();
    }
    ~PageFixture() { QLocale::setDefault(QLocale::c()); }

    // Runs the event loop until the page has caught up with the model. Reading a label without
    // this may give the figures from before the change.
    void settle() const { EXPECT_TRUE(spinUntil([this] { return page->isUpToDate(); })); }
    QString text(const QString &name) const { return textOf(*page, name); }
    QPushButton *button(const QString &name) const { return child<QPushButton>(*page, name); }
    // Takes the tail of the button's object name: "years" presses health-category-years. The same
    // stem with "-count" names the figure beside it.
    void choose(const QString &category) const
    {
        button(u"health-category-"_s + category)->click();
        settle();
    }
    // Adds to the present selection, since the flags hold Select without Clear. selectRows({ 2, 0
    // }) thus ends with both rows selected, and rows chosen by an earlier call stay.
    void selectRows(const QList<int> &rows) const
    {
        QTableView *table = page->table();
        for (const int row : rows)
            table->selectionModel()->select(
                table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        settle();
    }
    // Swaps in a new set of records under the open page, then waits for the figures that follow
    // from it.
    void replaceRecords(const QList<RecordItem> &records)
    {
        EXPECT_TRUE(seed(h, records));
        settle();
    }
};

// Another name for healthyCopy(), used where the change takes something away from the copy.
RecordItem lacking(int n, const std::function<void(RecordItem &)> &change) { return healthyCopy(n, change); }

} // namespace

// With no copies the table gives way to a placeholder, and the duplicates category shows a
// placeholder of its own inside its review panel.
TEST(CollectionHealthView, AnEmptyLibraryCountsZeroEverywhere)
{
    PageFixture f({});
    EXPECT_EQ(f.text(u"health-record-count"_s), u"0 records"_s);
    for (const QString category : { u"covers"_s, u"years"_s, u"conditions"_s, u"locations"_s, u"sort-names"_s,
             u"duplicates"_s })
        EXPECT_EQ(f.text(u"health-category-"_s + category + u"-count"_s), u"0"_s) << category.toStdString();
    auto *placeholder = child<EmptyStatePanel>(*f.page, u"health-no-rows"_s);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->titleLabel()->text(), u"No missing covers"_s);
    EXPECT_EQ(f.text(u"health-count-line"_s), u"0 selected"_s);

    // Duplicates are counted in groups rather than selected rows, so the count line changes its
    // wording with this category.
    f.choose(u"duplicates"_s);
    EXPECT_EQ(f.text(u"health-count-line"_s), u"0 groups to review"_s);
    ASSERT_NE(f.page->duplicateReview(), nullptr);
    EXPECT_TRUE(child<EmptyStatePanel>(*f.page->duplicateReview(), u"health-duplicates-empty"_s)->isVisible());
    EXPECT_TRUE(f.page->duplicateReview()->findChildren<QWidget *>(u"health-duplicate-group"_s).isEmpty());
}

TEST(CollectionHealthView, CountsAndTheirSingularForms)
{
    PageFixture f({ lacking(1, [](RecordItem &r) { r.setCoverArtURL(std::nullopt); }) });
    EXPECT_EQ(f.text(u"health-record-count"_s), u"1 record"_s);
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"1"_s);

    // Copies 2 and 3 share release 7 and form one group. The figure is therefore 1 although two
    // copies are involved, and copy 1 stays out of it.
    f.replaceRecords({ healthyCopy(1), healthyCopy(2, [](RecordItem &r) { r.setDiscogsReleaseID(7); }),
        healthyCopy(3, [](RecordItem &r) { r.setDiscogsReleaseID(7); }) });
    f.choose(u"duplicates"_s);
    EXPECT_EQ(f.text(u"health-record-count"_s), u"3 records"_s);
    EXPECT_EQ(f.text(u"health-category-duplicates-count"_s), u"1"_s);
    EXPECT_EQ(f.text(u"health-count-line"_s), u"1 group to review"_s);
}

// Four copies lack different things, and each case names the copies its category should list with
// the text of their Missing cell. Copy 4 lacks just its cover, so it shows up under covers and
// nowhere else.
TEST(CollectionHealthView, TheTableListsWhatEachCategoryLacks)
{
    const QList<RecordItem> records {
        lacking(1, [](RecordItem &r) { r.setSleeveCondition(MediaCondition::unknown); }),
        lacking(2, [](RecordItem &r) {
            // Without either grade, copy 2 gets one row whose cell joins both names; copy 1 lacks
            // the sleeve's grade alone and gets one name.
            r.setCondition(MediaCondition::unknown);
            r.setSleeveCondition(MediaCondition::unknown);
            r.setReleaseYear(0);
        }),
        lacking(3, [](RecordItem &r) {
            // A digital copy with an unknown condition is not listed under conditions, which is
            // why that case holds copies 1 and 2 but not 3.
            r.setFormat(MediaFormat::digital);
            r.setCondition(MediaCondition::unknown);
            // A location of blanks and line breaks counts as missing.
            r.setLocation(u" \n"_s);
            r.setArtistSortName(std::nullopt);
        }),
        lacking(4, [](RecordItem &r) { r.setCoverArtURL(std::nullopt); }),
    };
    PageFixture f(records);
    // Watches the model through the category changes below. In Warning mode a broken model rule is
    // logged and does not fail the test.
    QAbstractItemModelTester tester(f.page->table()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const struct {
        QString category;
        QList<std::pair<int, QString>> rows; // copy number, "Missing" cell
    } cases[] = {
        { u"covers"_s, { { 4, u"Cover"_s } } },
        { u"years"_s, { { 2, u"Year"_s } } },
        { u"conditions"_s, { { 1, u"Sleeve condition"_s }, { 2, u"Media condition, Sleeve condition"_s } } },
        { u"locations"_s, { { 3, u"Location"_s } } },
        { u"sort-names"_s, { { 3, u"Sort name"_s } } },
    };
    for (const auto &c : cases) {
        f.choose(c.category);
        const QAbstractItemModel *table = f.page->table()->model();
        QList<std::pair<int, QString>> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            // Rows carry record ids, so the copy number is found by trying the four sample ids:
            // the id of samples::uuid(3) gives 3, and an unknown id leaves 0, which matches no
            // expected row.
            const QUuid id = table->index(row, 0).data(HealthIssueTable::idRole).toUuid();
            int n = 0;
            for (int k = 1; k <= 4; ++k)
                n = samples::uuid(k) == id ? k : n;
            rows.append({ n, table->index(row, HealthIssueTable::missingColumn).data().toString() });
        }
        EXPECT_EQ(rows, c.rows) << c.category.toStdString();
        EXPECT_EQ(f.text(u"health-category-"_s + c.category + u"-count"_s), QString::number(c.rows.size()));
    }
    f.choose(u"locations"_s);
    const QAbstractItemModel *table = f.page->table()->model();
    EXPECT_EQ(table->index(0, HealthIssueTable::formatColumn).data().toString(), u"Digital"_s);
    EXPECT_EQ(table->headerData(HealthIssueTable::missingColumn, Qt::Horizontal).toString(), u"Missing"_s);
}

// The same three copies lack a year, a location and a sort name, so one set of records serves all
// the cases. What differs is the button's title and the two flags that tell the receiver which
// review to open.
TEST(CollectionHealthView, ThePrimaryButtonRequestsTheRightReview)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 3; ++n) {
        records.append(lacking(n, [](RecordItem &r) {
            r.setReleaseYear(std::nullopt);
            r.setLocation(QString());
            r.setArtistSortName(std::nullopt);
        }));
    }
    PageFixture f(records);
    const struct {
        QString category;
        QString title;
        bool metadata;
        bool sortNamesOnly;
    } cases[] = {
        { u"sort-names"_s, u"Preview Sort Names"_s, true, true },
        { u"years"_s, u"Preview Metadata"_s, true, false },
        { u"locations"_s, u"Set Missing Details"_s, false, false },
    };
    for (const auto &c : cases) {
        f.choose(c.category);
        QPushButton *primary = f.button(u"health-primary"_s);
        EXPECT_EQ(primary->text(), c.title);
        // Changing category has emptied the selection, and the button needs at least one selected
        // row.
        EXPECT_FALSE(primary->isEnabled());
        // Selected in the order 2, 0 on purpose: the request must list the records in library
        // order, 0 before 2.
        f.selectRows({ 2, 0 });
        ASSERT_TRUE(primary->isEnabled()) << c.category.toStdString();
        f.requests.clear();
        primary->click();
        ASSERT_EQ(f.requests.size(), 1);
        const HealthReviewRequest &request = f.requests.constFirst();
        EXPECT_FALSE(request.id.isNull());
        EXPECT_EQ(request.records, (QList<RecordItem> { f.h.model->records()[0], f.h.model->records()[2] }));
        EXPECT_EQ(request.metadata, c.metadata);
        EXPECT_EQ(request.sortNamesOnly, c.sortNamesOnly);
        EXPECT_TRUE(request.missingCovers.isEmpty());
        primary->click();
        EXPECT_NE(f.requests.last().id, request.id) << "each press opens a fresh sheet";
    }
}

// The copies lack both a cover and a year, so the same rows appear in both categories. A selection
// carried over by id or by row would show up here.
TEST(CollectionHealthView, SwitchingCategoryEmptiesTheSelection)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 3; ++n)
        records.append(lacking(n, [](RecordItem &r) {
            r.setCoverArtURL(std::nullopt);
            r.setReleaseYear(std::nullopt);
        }));
    PageFixture f(records);
    f.button(u"health-select-all"_s)->click();
    f.settle();
    EXPECT_EQ(f.text(u"health-count-line"_s), u"3 selected"_s);
    // Opening in the collection is meant for a single copy: it is disabled here with three
    // selected and again below with none.
    EXPECT_FALSE(f.button(u"health-open-in-collection"_s)->isEnabled());
    EXPECT_TRUE(f.button(u"health-clear"_s)->isEnabled());

    f.choose(u"years"_s);
    EXPECT_EQ(f.text(u"health-count-line"_s), u"0 selected"_s);
    EXPECT_TRUE(f.page->table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(f.button(u"health-primary"_s)->isEnabled());
    EXPECT_FALSE(f.button(u"health-open-in-collection"_s)->isEnabled());
    EXPECT_FALSE(f.button(u"health-clear"_s)->isEnabled());
}

TEST(CollectionHealthView, OpenInCollectionShowsTheOneSelectedCopy)
{
    PageFixture f({ lacking(1, [](RecordItem &r) { r.setCoverArtURL(std::nullopt); }),
        lacking(2, [](RecordItem &r) { r.setCoverArtURL(std::nullopt); }) });
    // Set first, so that the move to the collection workspace is a visible change.
    f.h.model->browse().setWorkspace(CollectionWorkspace::health);
    // Rows count from 0, so row 1 is copy 2.
    f.selectRows({ 1 });
    QPushButton *open = f.button(u"health-open-in-collection"_s);
    ASSERT_TRUE(open->isEnabled());
    open->click();
    EXPECT_EQ(f.h.model->browse().workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(f.h.model->browse().selectedRecordIDs(), QSet<QUuid> { samples::uuid(2) });
}

// Selected ids are kept apart from the rows on show. Four copies are selected and two get a year,
// so the table and the count line fall to 2 while the page still holds 4 ids.
TEST(CollectionHealthView, FixedCopiesLeaveTheTableAndTheSelectionCount)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 4; ++n)
        records.append(lacking(n, [](RecordItem &r) { r.setReleaseYear(std::nullopt); }));
    PageFixture f(records, HealthIssue::years);
    f.button(u"health-select-all"_s)->click();
    f.settle();
    // Indexes 0 and 2 are copies 1 and 3; copies 2 and 4 stay without a year.
    records[0].setReleaseYear(1999);
    records[2].setReleaseYear(2001);
    f.replaceRecords(records);
    EXPECT_EQ(f.page->table()->model()->rowCount(), 2);
    EXPECT_EQ(f.text(u"health-count-line"_s), u"2 selected"_s);
    EXPECT_EQ(f.page->table()->selectionModel()->selectedRows().size(), 2);
    // Ids that left the table still keep "Clear" enabled.
    EXPECT_EQ(f.page->selection().size(), 4);
    EXPECT_TRUE(f.button(u"health-clear"_s)->isEnabled());
}

// Counts the worker's runs rather than measuring time. One changed record among 200 may start one
// run, and changing category or redrawing must reuse its result.
TEST(CollectionHealthView, OneLibraryChangeIsOneComputationOffTheMainThread)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 200; ++n)
        records.append(healthyCopy(n));
    PageFixture f(records);
    // Taken after the fixture has settled, so the runs for the first display are not counted.
    const int before = f.page->worker().startedCount();
    records[5].setLocation(QString());
    f.replaceRecords(records);
    EXPECT_EQ(f.page->worker().startedCount(), before + 1);
    EXPECT_EQ(f.page->worker().mainThreadCount(), 0);
    f.choose(u"locations"_s);
    f.choose(u"duplicates"_s);
    f.page->update();
    f.settle();
    EXPECT_EQ(f.page->worker().startedCount(), before + 1) << "redraws and category changes compute nothing";
    EXPECT_EQ(f.text(u"health-category-locations-count"_s), u"1"_s);
}

// A change made while the page is hidden is put off, not lost: showing the page starts the one run
// that takes it in.
TEST(CollectionHealthView, AHiddenPageComputesNothingUntilShown)
{
    PageFixture f({ healthyCopy(1) });
    f.page->hide();
    const int before = f.page->worker().startedCount();
    EXPECT_TRUE(seed(f.h, { healthyCopy(1), lacking(2, [](RecordItem &r) { r.setReleaseYear(std::nullopt); }) }));
    // Lets queued work run, so that an unchanged count means the page held back rather than had no
    // chance to start.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.page->worker().startedCount(), before);
    f.page->show();
    f.settle();
    EXPECT_EQ(f.page->worker().startedCount(), before + 1);
    EXPECT_EQ(f.text(u"health-category-years-count"_s), u"1"_s);
}

namespace {

// The table's paints over at least half of it, and the last one's height.
struct TablePaints : QObject {
    QWidget *viewport = nullptr;
    int whole = 0;
    int lastHeight = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == viewport && event->type() == QEvent::Paint) {
            const QRect area = static_cast<QPaintEvent *>(event)->rect();
            // Adds 1 when the painted area is at least half the viewport's height: with a viewport
            // of 600, a paint of 300 counts and one of 299 does not. Small repaints of single rows
            // are left out this way.
            whole += area.height() * 2 >= viewport->height();
            lastHeight = area.height();
        }
        // False passes the event on, so the viewport still paints itself.
        return false;
    }
};

} // namespace

// A page shown again after a change elsewhere draws its table once: the new
// figures redraw only the rows that read differently.
TEST(CollectionHealthView, ShownAgainAfterAnEditTheTableIsDrawnOnce)
{
    const auto noYear = [](RecordItem &r) { r.setReleaseYear(std::nullopt); };
    // Copy 1 has a year and is not in this table, so editing it leaves "Title 2" in the first row.
    // Copy 2 is the first row, so its new title must show there. Either way one large paint is
    // allowed.
    const struct {
        int edited;
        int wholePaints;
        QString firstTitle;
    } cases[] = { { 1, 1, u"Title 2"_s }, { 2, 1, u"Edited"_s } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edited);
        QList<RecordItem> records { healthyCopy(1), lacking(2, noYear), lacking(3, noYear) };
        PageFixture f(records, HealthIssue::years);
        // The first showing has to be over before the page is hidden, or its paints could mix with
        // those counted later.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.page.get()));
        f.page->hide();
        records[c.edited - 1].setTitle(u"Edited"_s);
        EXPECT_TRUE(seed(f.h, records));
        QCoreApplication::processEvents();
        // Declared after the fixture, so the filter is destroyed, and with that removed from the
        // viewport, before the page goes.
        TablePaints paints;
        paints.viewport = f.page->table()->viewport();
        // Installed while the page is hidden, so counting begins with the paint caused by show().
        paints.viewport->installEventFilter(&paints);
        f.page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.page.get()));
        f.settle();
        // Gives late repaints time to arrive; a second whole paint after settling would otherwise
        // go uncounted.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(paints.whole, c.wholePaints);
        EXPECT_EQ(f.page->table()->model()->index(0, HealthIssueTable::titleColumn).data().toString(), c.firstTitle);
        EXPECT_EQ(f.text(u"health-category-years-count"_s), u"2"_s);
    }
}

// The table's rows are drawn from text laid out once, but for the Missing
// column's smaller font: the page is painted whole each time it comes forward.
TEST(CollectionHealthView, RowsAreDrawnFromTextLaidOutOnce)
{
    const auto noYear = [](RecordItem &r) { r.setReleaseYear(std::nullopt); };
    PageFixture f({ lacking(1, noYear), lacking(2, noYear) }, HealthIssue::years);
    RowTextCountingStyle style;
    f.page->table()->setStyle(&style);
    // The second pass must give the same figures as the first, since the page is painted whole
    // again.
    for (int paint = 0; paint < 2; ++paint) {
        style.rows = style.withText = 0;
        f.page->grab();
        // Two rows of five cells make at least 10 drawn items for one paint.
        EXPECT_GE(style.rows, 2 * 5);
        // One cell in five, the Missing column's, may reach the style with text: of 10 items 2
        // have it, and 2 * 5 is 10. Text handed over by another column would break the equality.
        EXPECT_EQ(style.withText * 5, style.rows);
    }
}

// Seeding the library is itself a step in the history, named "Add", so undo is available at once
// and leads back to the empty library.
TEST(CollectionHealthView, UndoFollowsTheHistory)
{
    PageFixture f({ healthyCopy(1) });
    QPushButton *undo = f.button(u"health-undo"_s);
    QPushButton *redo = f.button(u"health-redo"_s);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), u"Add"_s);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(redo->accessibleName(), u"Redo"_s);
    undo->click();
    // The model's change has to come first. Settling straight after the click could find the page
    // still up to date with the old library.
    f.h.waitForChange();
    f.settle();
    EXPECT_EQ(f.text(u"health-record-count"_s), u"0 records"_s);
    EXPECT_TRUE(redo->isEnabled());
}
