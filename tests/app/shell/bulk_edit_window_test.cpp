/*
 * Runs the bulk edit panel inside the real main window, from selection to saved file. A shared
 * set-up saves five copies and selects four, which makes the inspector column show the panel; the
 * third copy stays outside as a control. One test applies several choices, then checks the single
 * save, the single undo step and the restored file. The other follows the panel's lifetime as the
 * selection shrinks to one copy and grows again.
 */
#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/browser/inspector_column.h"
#include "app/inspector/bulk_edit_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/model/undo_manager.h"
#include "app/widgets/menu_field.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Triggers the first action with this title, as a click would. A missing title is recorded as a
// failure, but the test goes on.
void chooseItem(FullWidthMenu *menu, const QString &title)
{
    for (QAction *item : menu->nativeMenu()->actions()) {
        if (item->text() == title) {
            item->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no item " << title.toStdString();
}

// The real main window over five saved copies, four of them selected.
struct BulkWindow {
    test::ShellHarness h;
    MainWindow *window = nullptr;
    QSet<QUuid> selected;

    BulkWindow()
    {
        SleeveboxApp &app = h.start();
        for (int n = 1; n <= 5; ++n)
            EXPECT_TRUE(h.models.addRecord(n, u"Album %1"_s.arg(n)));
        window = app.openMainWindow();
        window->show();
        QApplication::setActiveWindow(window);
        for (int n : { 1, 2, 4, 5 })
            selected.insert(samples::uuid(n));
        // The set is selected before the single record, which is one of its members. The events
        // processed afterwards let the window react before a test looks for the panel.
        h.model().browse().setSelectedRecordIDs(selected);
        h.model().browse().setSelectedRecordID(samples::uuid(1));
        QCoreApplication::processEvents();
    }
    BulkEditView *panel() const { return window->findChild<BulkEditView *>(); }
    InspectorColumn *column() const { return window->findChild<InspectorColumn *>(); }
    // Looks the copy up afresh and returns it by value, so a result shows the state at the time of
    // the call. An unknown number gives a default record.
    RecordItem record(int n)
    {
        for (const RecordItem &r : h.model().records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        return {};
    }
};

} // namespace

TEST(BulkEditWindow, ApplyingFromThePanelSavesOnceAndOneUndoRestoresTheFile)
{
    BulkWindow w;
    // The guarded pointer turns null if the panel is deleted, so the test can tell the same panel
    // from a new one in its place.
    QPointer<BulkEditView> panel = w.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisibleTo(w.window));
    EXPECT_EQ(panel->applyButton()->text(), u"Apply to 4 Records"_s);
    const QByteArray before = test::readFile(w.h.models.libraryPath());
    const qsizetype steps = w.h.model().undoSnapshotCount();
    int saves = 0;
    // Counts the moments when the save status turns to saving. Four separate saves, one per copy,
    // would show up here as 4.
    QObject::connect(&w.h.model(), &AppModel::changed, [&](AppModel::Member member) {
        if (member == AppModel::Member::saveStatus
            && w.h.model().saveStatus().kind == CollectionSaveStatus::Kind::saving)
            ++saves;
    });

    // "None" is a real choice that empties the location, unlike "Keep current", which a new panel
    // shows.
    chooseItem(panel->locationMenu(), u"None"_s);
    chooseItem(panel->conditionMenu(), u"Mint"_s);
    QTest::keyClicks(panel->addTagsField(), u"Keepers"_s);
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    // The window is disabled while the change is saved; the same panel stays.
    EXPECT_TRUE(w.h.model().isPreparingRecordChange());
    EXPECT_FALSE(panel->isEnabled());
    w.h.models.waitForChange();
    // Should the panel be deleted meanwhile, the condition stays false and the assertion fails; a
    // null panel is never used.
    ASSERT_TRUE(test::spinUntil([&] { return panel && !panel->applying(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(w.panel(), panel.data());
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_EQ(panel->statusLine()->text(), u"Changes applied"_s);
    EXPECT_EQ(saves, 1);
    // Four copies changed in three fields make one step, so the single undo below brings
    // everything back.
    EXPECT_EQ(w.h.model().undoSnapshotCount(), steps + 1);
    for (int n : { 1, 2, 4, 5 }) {
        EXPECT_EQ(w.record(n).location(), QString());
        EXPECT_EQ(w.record(n).condition(), MediaCondition::mint);
        EXPECT_EQ(w.record(n).tags(), QStringList { u"Keepers"_s });
    }
    // The copy that was not selected keeps the location it was created with.
    EXPECT_EQ(w.record(3).location(), u"Shelf A"_s);

    w.window->findChild<QAction *>(u"undoAction"_s)->trigger();
    w.h.models.waitForChange();
    // The file is compared byte for byte, so the undo must restore the saved form and not just
    // equal records.
    EXPECT_EQ(test::readFile(w.h.models.libraryPath()), before);
    // The choices outlive the undo; the panel is still the same one.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.panel(), panel.data());
    EXPECT_EQ(panel->locationMenu()->value(), u"None"_s);
}

TEST(BulkEditWindow, FewerThanTwoCopiesDiscardThePanelAndTheColumnPassesTheReviewsOn)
{
    BulkWindow w;
    QSignalSpy music(w.column(), &InspectorColumn::musicReviewRequested);
    w.panel()->musicDataButton()->click();
    ASSERT_EQ(music.size(), 1);
    // The selection is a QSet, which has no order. Comparing lists therefore also fixes the order
    // in which the copies are passed on.
    EXPECT_EQ(music.first().first().value<QList<QUuid>>(),
        (QList<QUuid> { samples::uuid(1), samples::uuid(2), samples::uuid(4), samples::uuid(5) }));

    QPointer<BulkEditView> panel = w.panel();
    // This choice is never applied. It gives the panel a state that the later one must not
    // inherit.
    chooseItem(panel->sleeveMenu(), u"Fair"_s);
    w.h.model().browse().setSelectedRecordIDs({ samples::uuid(2) });
    w.h.model().browse().setSelectedRecordID(samples::uuid(2));
    EXPECT_FALSE(panel->isVisibleTo(w.window));
    // Deleted later, as the event loop of a running app would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    EXPECT_NE(w.column()->inspector(), nullptr);

    // A later multiple selection starts afresh.
    w.h.model().browse().setSelectedRecordIDs(w.selected);
    ASSERT_NE(w.panel(), nullptr);
    // "Fair" was chosen on the deleted panel, so "Keep current" shows that the choice went with
    // it.
    EXPECT_EQ(w.panel()->sleeveMenu()->value(), u"Keep current"_s);
    EXPECT_EQ(w.column()->inspector(), nullptr);
}
