#include "app/browser/inspector_column.h"
#include "app/inspector/record_editing.h"
#include "app/inspector/record_inspector.h"
#include "app/scan/scan_panel.h"
#include "core/lookup/edition_display_title.h"
#include "core/model/sale_listing.h"
#include "browser_harness.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

InspectorColumn *column(BrowserHarness &h)
{
    return h.browser->findChild<InspectorColumn *>();
}

// The events of one type that the widgets it watches receive.
struct EventCount : QObject {
    explicit EventCount(QEvent::Type counted)
        : type(counted)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == type;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

void select(BrowserHarness &h, const QUuid &id)
{
    h.browse().setSelectedRecordID(id);
    h.browse().setSelectedRecordIDs({ id });
    QCoreApplication::processEvents();
}

} // namespace

// A search that hides the shown copy and is taken back again brings the same
// inspector back, showing the same copy, instead of building a new one.
TEST(InspectorColumn, ACopyHiddenByASearchAndShownAgainKeepsItsInspector)
{
    BrowserHarness h;
    const QUuid id = h.browse().filteredRecords().at(3).id();
    select(h, id);
    QPointer<RecordInspector> first = column(h)->inspector();
    ASSERT_TRUE(first);

    h.search(u"zzqx no such copy"_s);
    EXPECT_EQ(column(h)->inspector(), nullptr) << "no copy shown, no inspector";

    h.search(QString());
    ASSERT_TRUE(first) << "kept, not deleted";
    EXPECT_EQ(column(h)->inspector(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->item().id(), id);
}

// A change of the browse state that keeps the shown copy leaves the inspector
// and the field being typed in as they are.
TEST(InspectorColumn, AFilterChangeThatKeepsTheCopyLeavesTheTypingAlone)
{
    BrowserHarness h;
    h.browser->activateWindow();
    const QUuid id = h.browse().filteredRecords().at(2).id();
    select(h, id);
    RecordInspector *inspector = column(h)->inspector();
    ASSERT_TRUE(inspector);
    auto *title = inspector->findChild<QLineEdit *>();
    ASSERT_TRUE(title);
    title->setFocus();
    title->insert(u"draft"_s);

    h.browse().setSortAscending(!h.browse().sortAscending());
    QCoreApplication::processEvents();
    EXPECT_EQ(column(h)->inspector(), inspector);
    EXPECT_TRUE(title->text().endsWith(u"draft"_s));
}

// A copy whose fields overflow the column brings the scroll bar into room the
// column always keeps: the scan panel above keeps its width, so it is neither
// laid out nor painted again, and with nothing to scroll the room stays blank.
TEST(InspectorColumn, ACopyThatOverflowsTheColumnLeavesTheScanPanelAsItWas)
{
    BrowserHarness h;
    h.browse().setSelectedRecordIDs({});
    h.browse().setSelectedRecordID(std::nullopt);
    QCoreApplication::processEvents();
    InspectorColumn *inspector = column(h);
    QScrollBar *bar = inspector->verticalScrollBar();
    auto *scan = inspector->findChild<ScanPanel *>();
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(bar->minimum(), bar->maximum()) << "the scan panel and the placeholder fit";
    const QImage blank = bar->grab().toImage();
    ASSERT_FALSE(blank.isNull());
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() / 2), blank.pixel(0, 0)) << "no handle drawn";
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() - 1), blank.pixel(0, 0)) << "no arrow drawn";

    EventCount resizes(QEvent::Resize);
    scan->installEventFilter(&resizes);
    const int width = scan->width();
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        select(h, h.browse().filteredRecords().at(step).id());
        ASSERT_NE(inspector->inspector(), nullptr);
        ASSERT_GT(bar->maximum(), bar->minimum()) << "the copy's fields overflow";
        EXPECT_EQ(scan->width(), width);
        h.browse().setSelectedRecordIDs({});
        h.browse().setSelectedRecordID(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->minimum(), bar->maximum());
        EXPECT_EQ(scan->width(), width);
    }
    EXPECT_EQ(resizes.count, 0);
    const QImage scrolling = [&] {
        select(h, h.browse().filteredRecords().at(0).id());
        return bar->grab().toImage();
    }();
    EXPECT_NE(scrolling, blank) << "a bar with something to scroll is drawn";
}

// Another copy shown by the same inspector lays its parts out once: with a
// title of two lines, a listing and more tags above them, the groups below
// move once, straight to where an inspector made for that copy puts them.
TEST(InspectorColumn, AnotherCopyMovesThePartsBelowOnceToWhereANewInspectorPutsThem)
{
    BrowserHarness h;
    QList<RecordItem> records = h.app().records();
    RecordItem &busy = records[5];
    busy.setTitle(u"A title long enough to wrap onto a second line in the inspector's column"_s);
    busy.setTags({ u"Jazz"_s, u"Favourite"_s, u"Signed"_s, u"Original pressing"_s, u"Gatefold"_s, u"Mono"_s });
    busy.setSaleListing(SaleListing(Decimal(20), u"EUR"_s, Timestamp(700000000), u"Market"_s, {}));
    h.app().setRecords(records);
    const QUuid plain = records[0].id();
    const QUuid shown = busy.id();
    select(h, plain);
    // Watched: the window opened below may make its inspector where this one was.
    QPointer<RecordInspector> inspector = column(h)->inspector();
    ASSERT_NE(inspector, nullptr);
    QWidget *notes = inspector->findChild<QWidget *>(u"record-notes-group"_s);
    ASSERT_NE(notes, nullptr);
    const int before = notes->y();

    EventCount moves(QEvent::Move);
    notes->installEventFilter(&moves);
    select(h, shown);
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    notes->removeEventFilter(&moves);
    ASSERT_EQ(column(h)->inspector(), inspector.data()) << "shown by the same controls";
    ASSERT_NE(notes->y(), before) << "the parts above should take other room";
    EXPECT_EQ(moves.count, 1);

    // Where every part stands, against an inspector made for this copy.
    const auto places = [](QWidget *root) {
        QMap<QString, QRect> placed;
        for (QWidget *part : root->findChildren<QWidget *>()) {
            if (!part->objectName().isEmpty() && part->isVisibleTo(root))
                placed.insert(part->objectName(), QRect(part->mapTo(root, QPoint()), part->size()));
        }
        return placed;
    };
    const QMap<QString, QRect> inPlace = places(inspector);
    ASSERT_NE(inspector->findChild<QLabel *>(u"record-title"_s), nullptr);
    EXPECT_EQ(inspector->findChild<QLabel *>(u"record-title"_s)->text(), editionDisplayTitle(busy));
    h.open();
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    RecordInspector *made = column(h)->inspector();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(inspector.isNull()) << "the new window makes an inspector of its own";
    EXPECT_EQ(made->item().id(), shown);
    const QMap<QString, QRect> fresh = places(made);
    EXPECT_EQ(fresh.keys(), inPlace.keys());
    for (auto part = fresh.cbegin(); part != fresh.cend(); ++part)
        EXPECT_EQ(part.value(), inPlace.value(part.key())) << part.key().toStdString();
}

// A change of the library draws the inspector's copy once: the shown list
// follows the new records first, and the announcement of the records that
// comes next finds the inspector already drawn from them. (Each drawing
// writes the Play Next button's tip.)
TEST(InspectorColumn, AChangeOfTheLibraryDrawsTheShownCopyOnce)
{
    struct Case {
        const char *name;
        bool shownCopyChanged;
    };
    for (const Case &change : { Case { "the shown copy edited", true }, Case { "another copy edited", false } }) {
        SCOPED_TRACE(change.name);
        BrowserHarness h;
        const QUuid id = h.browse().filteredRecords().at(2).id();
        select(h, id);
        RecordInspector *inspector = column(h)->inspector();
        ASSERT_NE(inspector, nullptr);
        auto *playNext = inspector->findChild<QWidget *>(u"record-add-play-next"_s);
        ASSERT_NE(playNext, nullptr);

        QList<RecordItem> records = h.app().records();
        const auto edited = std::find_if(records.begin(), records.end(),
            [&](const RecordItem &copy) { return (copy.id() == id) == change.shownCopyChanged; });
        ASSERT_NE(edited, records.end());
        edited->setTitle(edited->title() + u" (Remastered)"_s);
        EventCount drawings(QEvent::ToolTipChange);
        playNext->installEventFilter(&drawings);
        h.app().setRecords(records);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        playNext->removeEventFilter(&drawings);
        ASSERT_EQ(column(h)->inspector(), inspector);
        const auto shown = std::find_if(records.cbegin(), records.cend(), [&](const RecordItem &copy) { return copy.id() == id; });
        EXPECT_EQ(inspector->item().title(), shown->title()) << "the copy as saved";
        EXPECT_EQ(drawings.count, 1);
    }
}
