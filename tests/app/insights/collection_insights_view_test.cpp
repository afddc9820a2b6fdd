#include "app/browser/browse_state.h"
#include "app/insights/collection_insights_view.h"
#include "app/insights/insights_formats.h"
#include "app/insights/insights_worker.h"
#include "app/model/app_model_edits_support.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/metric_tile.h"
#include "app/widgets/measured_label.h"
#include "core/remote/manual_scheduler.h"
#include "support/manual_clock.h"

#include <QAccessible>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime start(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

RecordItem copyOf(int n, MediaFormat format = MediaFormat::vinyl, const std::function<void(RecordItem::Init &)> &change = {})
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = u"Title "_s + QString::number(n);
    fields.artist = u"Artist "_s + QString::number(n % 50);
    fields.format = format;
    if (change)
        change(fields);
    return RecordItem(fields);
}

// 120 copies in 40 places: some names wrap onto a second line (`wrapping`
// among them), one would take a third.
QList<RecordItem> inFortyPlaces(const QString &wrapping)
{
    QList<RecordItem> records;
    for (int n = 0; n < 120; ++n) {
        records.append(copyOf(n, MediaFormat::vinyl, [&](RecordItem::Init &fields) {
            fields.location = n % 40 == 7 ? u"The tall shelf beside the window in the living room, the third from the left behind the speakers and the old record player"_s
                : n % 40 == 9 ? wrapping
                              : u"Shelf "_s + QString::number(n % 40);
        }));
    }
    return records;
}

// 300 copies in `places` places, priced in five currencies: the amounts
// push the lower sections below a short page's first screen.
QList<RecordItem> pricedInFiveCurrencies(int places, const std::function<MediaFormat(int)> &format = {})
{
    const QStringList currencies { u"EUR"_s, u"GBP"_s, u"USD"_s, u"JPY"_s, u"CHF"_s };
    QList<RecordItem> records;
    for (int n = 0; n < 300; ++n) {
        records.append(copyOf(n, format ? format(n) : MediaFormat::vinyl, [&](RecordItem::Init &fields) {
            fields.location = u"Shelf "_s + QString::number(n % places);
            fields.purchasePrice = samples::decimal(u"12.5");
            fields.purchaseCurrency = currencies[n % currencies.size()];
        }));
    }
    return records;
}

// A model on a manual clock holding `records`, and the page shown over it.
struct PageFixture {
    ManualClock clock { start };
    ManualScheduler scheduler { clock };
    ModelHarness h;
    std::unique_ptr<CollectionInsightsView> page;

    explicit PageFixture(const QList<RecordItem> &records)
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
        if (!records.isEmpty()) {
            EXPECT_TRUE(seed(h, records));
        }
        h.model->browse().setWorkspace(CollectionWorkspace::insights);
        page = std::make_unique<CollectionInsightsView>(*h.model);
        page->resize(1100, 900);
        page->show();
        settle();
    }
    ~PageFixture() { QLocale::setDefault(QLocale::c()); }

    void settle() const
    {
        EXPECT_TRUE(spinUntil([this] { return page->isUpToDate(); }));
    }
    const CollectionInsights &shown() const { return page->shown()->insights; }
    QWidget *currentBody() const { return page->findChild<QStackedWidget *>()->currentWidget(); }
};

TEST(CollectionInsightsView, EachTileReadsItsTitleAndValue)
{
    QList<RecordItem> records;
    for (int n = 0; n < 1204; ++n) {
        records.append(copyOf(n, MediaFormat::vinyl, [n](RecordItem::Init &fields) {
            if (n < 37) {
                fields.purchasePrice = samples::decimal(u"12.5");
                fields.purchaseCurrency = u"EUR"_s;
            }
        }));
    }
    PageFixture f(records);
    QStringList names;
    for (const MetricTile *tile : f.page->metricTiles())
        names.append(tile->accessibleName());
    EXPECT_EQ(names,
        (QStringList { u"Owned copies: 1,204"_s, u"Artists: 50"_s, u"With paid price: 37 / 1204"_s,
            u"With value: 0 / 1204"_s }));
    EXPECT_EQ(f.currentBody()->objectName(), u"insights-scroll"_s);
}

// The page's wrapped texts (the newest titles, the locations, the amounts'
// lines) are laid out at few widths many times over: each keeps the heights
// it measured.
TEST(CollectionInsightsView, EveryWrappedTextKeepsTheHeightsItMeasured)
{
    QList<RecordItem> records;
    for (int n = 0; n < 12; ++n)
        records.append(copyOf(n, MediaFormat::vinyl, [n](RecordItem::Init &fields) {
            fields.location = u"Shelf "_s + QString::number(n % 3);
        }));
    PageFixture f(records);
    ASSERT_TRUE(f.page->shown().has_value());
    qsizetype wrapped = 0;
    for (QLabel *label : f.page->findChildren<QLabel *>()) {
        if (!label->wordWrap() || !label->isVisibleTo(f.page.get()))
            continue;
        ++wrapped;
        EXPECT_NE(qobject_cast<MeasuredLabel *>(label), nullptr) << label->text().toStdString();
    }
    EXPECT_GT(wrapped, 12);
}

// The places' list sits below the first screen: it makes the rows the page
// shows, the others when more of it comes into view, and reads the same.
TEST(CollectionInsightsView, ThePlacesListMakesTheRowsItShowsAndTheRestBeforeTheyAreSeen)
{
    PageFixture f(inFortyPlaces(u"The cupboard under the stairs, second crate from the back"_s));
    const auto rowsOf = [](QWidget *page) { return page->findChildren<QWidget *>(u"insights-location"_s); };
    const auto listOf = [](QWidget *page) {
        return page->findChild<QWidget *>(u"insights-locations"_s)->findChild<QScrollArea *>();
    };
    // Every row made: the list scrolled on its own.
    f.page->resize(1100, 2000);
    f.settle();
    QCoreApplication::processEvents();
    EXPECT_LT(rowsOf(f.page.get()).size(), 41) << "the rows below the list's own view are not made";
    listOf(f.page.get())->verticalScrollBar()->setValue(1);
    ASSERT_EQ(rowsOf(f.page.get()).size(), 41);
    QCoreApplication::processEvents();
    const int wholeRange = listOf(f.page.get())->verticalScrollBar()->maximum();
    ASSERT_GT(wholeRange, 0);
    listOf(f.page.get())->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QList<QWidget *> rows = rowsOf(f.page.get());
    const qsizetype seenRows = std::count_if(rows.cbegin(), rows.cend(), [&](QWidget *row) {
        return row->mapTo(listOf(f.page.get())->viewport(), QPoint(0, 0)).y() < listOf(f.page.get())->viewport()->height();
    });

    // A page whose first screen ends a few lines into the list.
    CollectionInsightsView page(*f.h.model);
    page.resize(1100, 300);
    page.show();
    EXPECT_TRUE(spinUntil([&] { return page.isUpToDate(); }));
    QCoreApplication::processEvents();
    auto *scroll = page.findChild<QScrollArea *>(u"insights-scroll"_s);
    QScrollArea *list = listOf(&page);
    const int listTop = list->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    ASSERT_TRUE(rowsOf(&page).isEmpty()) << "a list out of view";
    page.resize(1100, page.height() + listTop + 30 - scroll->viewport()->height());
    ASSERT_TRUE(spinUntil([&] {
        return list->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)).y() + 30 == scroll->viewport()->height();
    }));
    QCoreApplication::processEvents();
    const QList<QWidget *> made = rowsOf(&page);
    EXPECT_GE(made.size(), 2);
    EXPECT_LT(made.size(), seenRows) << "rows the page does not show yet";
    // The rows left out take their room: the list scrolls as far, and the
    // page looks as it does with every row made.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), wholeRange);
    const QImage partly = page.grab().toImage();
    {
        CollectionInsightsView whole(*f.h.model);
        whole.resize(page.size());
        whole.show();
        EXPECT_TRUE(spinUntil([&] { return whole.isUpToDate(); }));
        listOf(&whole)->verticalScrollBar()->setValue(1);
        listOf(&whole)->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        ASSERT_EQ(rowsOf(&whole).size(), 41);
        EXPECT_TRUE(whole.grab().toImage() == partly);
    }

    // Narrower, the names not made yet wrap at the new width as well.
    for (const int width : { 700, 1100 }) {
        page.resize(width, page.height());
        QCoreApplication::processEvents();
        ASSERT_LT(rowsOf(&page).size(), 41);
        CollectionInsightsView whole(*f.h.model);
        whole.resize(page.size());
        whole.show();
        EXPECT_TRUE(spinUntil([&] { return whole.isUpToDate(); }));
        listOf(&whole)->verticalScrollBar()->setValue(1);
        QCoreApplication::processEvents();
        ASSERT_EQ(rowsOf(&whole).size(), 41);
        EXPECT_EQ(list->verticalScrollBar()->maximum(), listOf(&whole)->verticalScrollBar()->maximum()) << width;
    }

    // Scrolled to, then through: the rows seen are there and shown before
    // the next paint.
    scroll->verticalScrollBar()->setValue(listTop);
    ASSERT_EQ(list->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0);
    const QList<QWidget *> seen = rowsOf(&page);
    EXPECT_GE(seen.size(), seenRows);
    EXPECT_TRUE(std::all_of(seen.cbegin(), seen.cend(), [](const QWidget *row) { return row->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->maximum(), wholeRange);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const QList<QWidget *> all = rowsOf(&page);
    ASSERT_EQ(all.size(), 41);
    EXPECT_TRUE(std::all_of(all.cbegin(), all.cend(), [](const QWidget *row) { return row->isVisible(); }));
    EXPECT_EQ(all.last()->accessibleName(), u"Not set, 0"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->maximum(), wholeRange);
}

// The first figures bring the page's sections forward through the places
// they had while empty: a list that ends up below the first screen makes no
// row on the way.
TEST(CollectionInsightsView, AListBelowTheFirstScreenMakesNoRowWhenTheFiguresFirstCome)
{
    PageFixture f(pricedInFiveCurrencies(60));
    QCoreApplication::processEvents();
    auto *scroll = f.page->findChild<QScrollArea *>(u"insights-scroll"_s);
    QScrollArea *list = f.page->findChild<QWidget *>(u"insights-locations"_s)->findChild<QScrollArea *>();
    ASSERT_GE(list->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)).y(), scroll->viewport()->height())
        << "the list lies below the first screen";
    EXPECT_TRUE(f.page->findChildren<QWidget *>(u"insights-location"_s).isEmpty());

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_FALSE(f.page->findChildren<QWidget *>(u"insights-location"_s).isEmpty()) << "made once seen";
}

// The rows not made yet hold their room from their names' widths: a name of
// one line is not laid out to measure it, and the list scrolls as far as
// with every row made.
TEST(CollectionInsightsView, ThePlacesNotMadeYetAreMeasuredWithoutLayingOutNamesOfOneLine)
{
    PageFixture f(inFortyPlaces(u"Étagère près de la fenêtre, deuxième caisse depuis le fond du salon, derrière les enceintes"_s));
    f.page->resize(1100, 2000);
    f.settle();
    QCoreApplication::processEvents();
    const auto rows = [&] { return f.page->findChildren<QWidget *>(u"insights-location"_s).size(); };
    ASSERT_GT(rows(), 0);
    ASSERT_LT(rows(), 41);
    // Each measure of the rest lays out its names that wrap and one more.
    EXPECT_LT(f.page->restLayouts(), 10) << "of some 30 names not made yet";
    QScrollArea *list = f.page->findChild<QWidget *>(u"insights-locations"_s)->findChild<QScrollArea *>();
    const int held = list->verticalScrollBar()->maximum();
    list->verticalScrollBar()->setValue(1);
    ASSERT_EQ(rows(), 41);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->maximum(), held);
}

// The formats' chart sits below the first screen: it is made when its place
// comes into view, and the page reads the same as one whose chart was made
// at once, at its first width and after it narrowed and widened.
TEST(CollectionInsightsView, TheFormatsChartIsMadeWhenItsPlaceComesIntoView)
{
    PageFixture f(pricedInFiveCurrencies(6, [](int n) { return n % 3 == 0 ? MediaFormat::cd : MediaFormat::vinyl; }));
    CollectionInsightsView later(*f.h.model);
    CollectionInsightsView atOnce(*f.h.model);
    atOnce.formats()->chartView();
    for (CollectionInsightsView *page : { &later, &atOnce }) {
        page->resize(1100, 500);
        page->show();
        EXPECT_TRUE(spinUntil([&] { return page->isUpToDate(); }));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(later.formats()->hasChart()) << "its place lies below the first screen";
    const auto scroll = [](CollectionInsightsView &page) {
        return page.findChild<QScrollArea *>(u"insights-scroll"_s)->verticalScrollBar();
    };
    // Scrolled to the top of the formats.
    const auto toFormats = [&](CollectionInsightsView &page) {
        QWidget *content = page.findChild<QScrollArea *>(u"insights-scroll"_s)->widget();
        scroll(page)->setValue(page.formats()->mapTo(content, QPoint(0, 0)).y());
    };
    for (CollectionInsightsView *page : { &later, &atOnce })
        toFormats(*page);
    ASSERT_TRUE(later.formats()->hasChart()) << "made once seen";
    EXPECT_TRUE(later.formats()->chartView()->isVisible());
    for (const int width : { 1100, 760, 1100 }) {
        for (CollectionInsightsView *page : { &later, &atOnce }) {
            page->resize(width, 500);
            QCoreApplication::processEvents();
            toFormats(*page);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(scroll(later)->maximum(), scroll(atOnce)->maximum()) << width;
        EXPECT_EQ(later.formats()->chartView()->geometry(), atOnce.formats()->chartView()->geometry()) << width;
        EXPECT_TRUE(later.grab().toImage() == atOnce.grab().toImage()) << width;
    }
}

TEST(CollectionInsightsView, AVinylLibraryListsEveryFormatAndShowsOnlyVinyl)
{
    PageFixture f({ copyOf(1), copyOf(2), copyOf(3) });
    const QList<QToolButton *> buttons = f.page->findChildren<QToolButton *>(u"insights-show-format"_s);
    ASSERT_EQ(buttons.size(), 9);
    QStringList enabled;
    for (const QToolButton *button : buttons) {
        if (button->isEnabled())
            enabled.append(button->accessibleName());
    }
    EXPECT_EQ(enabled, QStringList { u"Show Vinyl copies"_s });

    f.page->formats()->button(MediaFormat::vinyl)->click();
    EXPECT_EQ(f.h.model->browse().formatFilter(), CollectionFormatFilter::vinyl);
    EXPECT_EQ(f.h.model->browse().workspace(), CollectionWorkspace::collection);
}

TEST(CollectionInsightsView, EmptyScopesSayWhetherTheLibraryOrTheFilterIsEmpty)
{
    {
        PageFixture f({});
        for (const bool useFilters : { true, false }) {
            f.h.model->browse().setInsightsUseFilters(useFilters);
            f.settle();
            auto *empty = qobject_cast<EmptyStatePanel *>(f.currentBody());
            ASSERT_NE(empty, nullptr);
            EXPECT_EQ(empty->titleLabel()->text(), u"No owned copies"_s);
        }
    }
    PageFixture f({ copyOf(1), copyOf(2) });
    f.h.model->browse().setSearchText(u"nothing matches this"_s);
    f.settle();
    auto *empty = qobject_cast<EmptyStatePanel *>(f.currentBody());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), u"No matching copies"_s);

    f.h.model->browse().setInsightsUseFilters(false);
    f.settle();
    EXPECT_EQ(f.currentBody()->objectName(), u"insights-scroll"_s);
    EXPECT_EQ(f.shown().copyCount, 2);
    EXPECT_EQ(f.page->findChild<QLabel *>(u"insights-summary"_s)->text(), u"All owned copies"_s);
    EXPECT_FALSE(f.page->findChild<FullWidthMenu *>(u"insights-format"_s)->isEnabled());
}

TEST(CollectionInsightsView, ADiscogsValueTurnsStoredAtTheMinuteTickAndNothingRunsWhileHidden)
{
    const Timestamp shownAt = Timestamp::fromDateTime(start);
    PageFixture f({ copyOf(1, MediaFormat::vinyl, [&](RecordItem::Init &fields) {
        fields.value.median = samples::decimal(u"20");
        fields.value.source = LookupSource::discogs;
        fields.value.checkedAt = Timestamp(shownAt.secondsSinceReferenceDate() - (6 * 3600 - 30));
    }) });
    ASSERT_EQ(f.shown().currencies.size(), 1);
    EXPECT_EQ(f.shown().currencies[0].recentDiscogsCount, 1);

    f.scheduler.advance(60s);
    f.settle();
    EXPECT_EQ(f.shown().currencies[0].recentDiscogsCount, 0);
    EXPECT_EQ(f.shown().currencies[0].storedDiscogsCount, 1);

    f.page->hide();
    const int started = f.page->worker().startedCount();
    f.scheduler.advance(180s);
    EXPECT_TRUE(seed(f.h, { copyOf(1), copyOf(2) }));
    f.h.model->browse().setSearchText(u"Title"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.page->worker().startedCount(), started);

    f.page->show();
    f.settle();
    EXPECT_GT(f.page->worker().startedCount(), started);
    EXPECT_EQ(f.shown().copyCount, 2);
}

// Shown again within the minute its figures are good for, with the same
// copies and scope, the page counts nothing again; later, or after a change
// made while it was hidden, it counts again.
TEST(CollectionInsightsView, ShownAgainUnchangedKeepsItsFiguresWithinTheMinute)
{
    PageFixture f({ copyOf(1), copyOf(2) });
    const int started = f.page->worker().startedCount();
    const auto showAgain = [&](std::chrono::seconds hiddenFor, const std::function<void()> &meanwhile) {
        f.page->hide();
        f.scheduler.advance(hiddenFor);
        meanwhile();
        f.page->show();
        f.settle();
    };
    showAgain(30s, [] {});
    EXPECT_EQ(f.page->worker().startedCount(), started);
    EXPECT_EQ(f.shown().copyCount, 2);
    EXPECT_EQ(f.currentBody()->objectName(), u"insights-scroll"_s);

    showAgain(45s, [] {});
    EXPECT_EQ(f.page->worker().startedCount(), started + 1) << "a minute after the figures";

    showAgain(1s, [&] { EXPECT_TRUE(seed(f.h, { copyOf(1) })); });
    EXPECT_EQ(f.page->worker().startedCount(), started + 2);
    EXPECT_EQ(f.shown().copyCount, 1);

    showAgain(1s, [&] { f.h.model->browse().setInsightsUseFilters(false); });
    EXPECT_EQ(f.page->worker().startedCount(), started + 3) << "another scope";
}

// An edit made while the page is hidden shows when it is shown again; one of
// a field no figure reads, of a copy not among the newest, counts nothing again.
// The scope chosen while the page is hidden (another smart collection, another
// format) heads the page when it shows again.
TEST(CollectionInsightsView, AScopeChosenWhileHiddenHeadsThePageShownAgain)
{
    PageFixture f({ copyOf(1), copyOf(2, MediaFormat::cd), copyOf(3, MediaFormat::cd) });
    BrowseState &browse = f.h.model->browse();
    browse.setInsightsUseFilters(true);
    f.settle();
    auto *summary = f.page->findChild<QLabel *>(u"insights-summary"_s);
    ASSERT_NE(summary, nullptr);
    const QString before = summary->text();
    f.page->hide();
    browse.setFormatFilter(CollectionFormatFilter::cd);
    ASSERT_NE(browse.insightFilterSummary(), before);
    f.page->show();
    f.settle();
    EXPECT_EQ(summary->text(), browse.insightFilterSummary());
    EXPECT_EQ(f.shown().copyCount, 2);
}

TEST(CollectionInsightsView, AnEditWhileHiddenShowsWhenShownAgain)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 10; ++n) {
        // Every copy valued on Discogs, listed under its currency's sources.
        records.append(copyOf(n, MediaFormat::vinyl, [n](RecordItem::Init &fields) {
            fields.artist = u"Artist "_s + QString::number(n % 5); // two copies each
            fields.value.currency = u"EUR"_s;
            fields.value.median = samples::decimal(u"20");
            fields.value.source = LookupSource::discogs;
            fields.discogsReleaseID = 1000 + n;
        }));
    }
    PageFixture f(records);
    f.h.model->browse().setInsightsUseFilters(true);
    f.h.model->browse().setSearchText(u"Title"_s);
    f.settle();
    ASSERT_EQ(f.shown().copyCount, 10);
    const auto isRecent = [&](const QUuid &id) {
        return std::any_of(f.shown().recentRecords.cbegin(), f.shown().recentRecords.cend(),
            [&](const RecordItem &recent) { return recent.id() == id; });
    };
    qsizetype old = 0;
    while (isRecent(records[old].id()))
        ++old;
    qsizetype recent = 0;
    while (!isRecent(records[recent].id()))
        ++recent;
    const auto linkTitles = [&] {
        QStringList titles;
        for (const InsightSourceLink &link : f.page->shown()->currencySources(u"EUR"_s))
            titles.append(link.title);
        return titles;
    };
    const auto shownTexts = [&] {
        QStringList texts;
        for (QLabel *label : f.page->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    };
    const struct {
        const char *edit;
        qsizetype copy;
        std::function<void(RecordItem &)> change;
        std::optional<bool> countsAgain; // none: either may be right
        QString shows; // a text the page shows afterwards
        qsizetype copies;
    } cases[] = {
        { "title of an older copy", old, [](RecordItem &r) { r.setTitle(u"Title renamed"_s); }, false, {}, 10 },
        // Before and after the other copy of its artist: its link may move.
        { "title that may move its link", old, [](RecordItem &r) { r.setTitle(u"Title 0"_s); }, std::nullopt, {}, 10 },
        { "its location", old, [](RecordItem &r) { r.setLocation(u"Attic"_s); }, true, u"Attic"_s, 10 },
        { "title of a newest copy", recent, [](RecordItem &r) { r.setTitle(u"Title retitled"_s); }, true,
            u"Title retitled"_s, 10 },
        { "a title leaving the search", old, [](RecordItem &r) { r.setTitle(u"Gone"_s); }, true, {}, 9 },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.edit);
        const int started = f.page->worker().startedCount();
        const CollectionInsights figures = f.shown();
        const QStringList titlesBefore = linkTitles();
        f.page->hide();
        f.scheduler.advance(5s);
        each.change(records[each.copy]);
        ASSERT_TRUE(seed(f.h, records));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.page->worker().startedCount(), started) << "hidden";
        f.page->show();
        f.settle();
        if (each.countsAgain) {
            EXPECT_EQ(f.page->worker().startedCount(), started + (*each.countsAgain ? 1 : 0));
        }
        EXPECT_EQ(f.shown().copyCount, each.copies);
        if (each.countsAgain == false) {
            EXPECT_EQ(f.shown(), figures);
            EXPECT_NE(linkTitles(), titlesBefore);
        }
        // The links name the copies as they are now, in the scope's order.
        QStringList expected;
        for (const RecordItem &record :
            BrowseState::insightRecords(f.h.model->records(), f.h.model->browse().currentCollectionQuery()))
            expected.append(record.artist() + u" - "_s + record.title());
        EXPECT_EQ(linkTitles(), expected);
        if (!each.shows.isEmpty()) {
            EXPECT_TRUE(shownTexts().contains(each.shows)) << shownTexts().join(u'|').toStdString();
        }
    }
}

TEST(CollectionInsightsView, FormatBarsMeasureTheCountsAndEmptyFormatsDrawNothing)
{
    QList<RecordItem> records;
    int n = 0;
    for (const auto &[format, count] : { std::pair { MediaFormat::vinyl, 4 }, std::pair { MediaFormat::cd, 2 },
             std::pair { MediaFormat::cassette, 1 } }) {
        for (int i = 0; i < count; ++i)
            records.append(copyOf(++n, format));
    }
    PageFixture f(records);
    QChartView *chart = f.page->formats()->chartView();
    // The chart is set up before its series arrive: none of them brings the legend back.
    EXPECT_FALSE(chart->chart()->legend()->isVisible());
    EXPECT_EQ(chart->chart()->margins(), QMargins());
    chart->resize(420, chart->height());
    QCoreApplication::processEvents();
    const QImage image = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto barLength = [&](MediaFormat format) {
        const QRgb colour = InsightsFormats::colour(format).rgb();
        int longest = 0;
        for (int y = 0; y < image.height(); ++y) {
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                run = image.pixel(x, y) == colour ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    const int vinyl = barLength(MediaFormat::vinyl);
    // Total 7 copies: the vinyl bar spans 4/7 of the plot.
    EXPECT_GT(vinyl, 150);
    EXPECT_NEAR(barLength(MediaFormat::cd) * 2.0, vinyl, 3.0);
    EXPECT_NEAR(barLength(MediaFormat::cassette) * 4.0, vinyl, 5.0);
    for (const MediaFormat empty : { MediaFormat::sacd, MediaFormat::miniDisc, MediaFormat::dvdAudio,
             MediaFormat::bluRayAudio, MediaFormat::digital, MediaFormat::other })
        EXPECT_EQ(barLength(empty), 0) << toString(empty).toStdString();

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().invisible);
}

// Each copy alone in the scope: whether the EUR source menu lists it, and where to.
// The dashboard's result keeps the copies with a Discogs source, not a link
// (a title and an address) per copy: its menu makes them when it opens.
TEST(InsightsWorker, TheDashboardKeepsNoLinkPerDiscogsValuedCopy)
{
    constexpr int copies = 20000;
    QList<RecordItem> records;
    records.reserve(copies);
    for (int n = 1; n <= copies; ++n) {
        records.append(copyOf(n, MediaFormat::vinyl, [n](RecordItem::Init &fields) {
            fields.value.currency = u"EUR"_s;
            fields.value.median = samples::decimal(u"20");
            fields.value.source = LookupSource::discogs;
            fields.discogsReleaseID = 1000 + n;
        }));
    }
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };
    const auto settled = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
    };
    std::optional<InsightsResult> delivered;
    const auto compute = [&] {
        InsightsWorker worker(InsightsWorker::Sources::perCurrency, [&](const InsightsResult &result) { delivered = result; });
        worker.request([records] { return records; }, Timestamp::fromDateTime(start));
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }));
    };
    // Once before, so that what the first computation makes for good is not counted.
    compute();
    delivered.reset();
    settled();
    const qint64 before = heapInUse();
    compute();
    settled();
    EXPECT_LT(double(heapInUse() - before) / copies, 40.0);
    ASSERT_TRUE(delivered);
    const QList<InsightSourceLink> links = delivered->currencySources(u"EUR"_s);
    ASSERT_EQ(links.size(), copies);
    EXPECT_EQ(links.first(), (InsightSourceLink { records.first().id(), u"Artist 1 - Title 1"_s,
                                 QUrl(u"https://www.discogs.com/release/1001"_s) }));
}

TEST(InsightSources, DiscogsLinksAreReleasePagesOrTheSiteItself)
{
    const std::optional<QUrl> none;
    const struct {
        const char *name;
        std::optional<qint64> releaseID;
        std::optional<QUrl> sourceURL;
        QString currency;
        const char16_t *median;
        std::optional<QUrl> expected;
    } cases[] = {
        { "release id wins over another address", 123, QUrl(u"https://example.com/x"_s), u"EUR"_s, u"5",
            QUrl(u"https://www.discogs.com/release/123"_s) },
        { "site address without www", {}, QUrl(u"https://discogs.com/release/9"_s), u"EUR"_s, u"5",
            QUrl(u"https://discogs.com/release/9"_s) },
        { "site address with www", {}, QUrl(u"https://www.discogs.com/release/9"_s), u"EUR"_s, u"5",
            QUrl(u"https://www.discogs.com/release/9"_s) },
        { "unencrypted", {}, QUrl(u"http://www.discogs.com/release/9"_s), u"EUR"_s, u"5", none },
        { "another host", {}, QUrl(u"https://discogs.com.example.net/release/9"_s), u"EUR"_s, u"5", none },
        { "a subdomain is not the site", {}, QUrl(u"https://api.discogs.com/release/9"_s), u"EUR"_s, u"5", none },
        { "currency with a blank", 7, none, u"eur "_s, u"5", QUrl(u"https://www.discogs.com/release/7"_s) },
        { "zero counts", 7, none, u"EUR"_s, u"0", QUrl(u"https://www.discogs.com/release/7"_s) },
        { "negative is not counted", 7, none, u"EUR"_s, u"-1", none },
        { "not a number is not counted", 7, none, u"EUR"_s, u"NaN", none },
        { "another currency", 7, none, u"USD"_s, u"5", none },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordItem record = copyOf(1, MediaFormat::vinyl, [&](RecordItem::Init &fields) {
            fields.artist = u"Can"_s;
            fields.title = u"Tago Mago"_s;
            fields.discogsReleaseID = c.releaseID;
            fields.sourceURL = c.sourceURL;
            fields.value.currency = c.currency;
            fields.value.median = QStringView(c.median) == u"NaN" ? Decimal::nan() : samples::decimal(c.median);
            fields.value.source = LookupSource::discogs;
        });
        const QList<InsightSourceLink> links = InsightSources::forCurrency({ record }, u"EUR"_s);
        if (!c.expected) {
            EXPECT_TRUE(links.isEmpty());
            continue;
        }
        EXPECT_EQ(links, (QList<InsightSourceLink> { { record.id(), u"Can - Tago Mago"_s, *c.expected } }));
    }
}

TEST(InsightSources, TheSelectionListsEveryDiscogsValueCountedOrNot)
{
    const auto valued = [](int n, LookupSource source, const char16_t *median, const QString &currency) {
        return copyOf(n, MediaFormat::vinyl, [&](RecordItem::Init &fields) {
            fields.artist = QString();
            fields.discogsReleaseID = n;
            fields.value.currency = currency;
            fields.value.median = samples::decimal(median);
            fields.value.source = source;
        });
    };
    const QList<InsightSourceLink> links = InsightSources::forSelection({ valued(1, LookupSource::discogs, u"-3", u"EUR"_s),
        valued(2, LookupSource::manual, u"4", u"EUR"_s), valued(3, LookupSource::discogs, u"4", u"Euro"_s) });
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].url, QUrl(u"https://www.discogs.com/release/1"_s));
    // The stored artist as it is: empty gives a title that starts with " - ".
    EXPECT_EQ(links[1].title, u" - Title 3"_s);
}

} // namespace
