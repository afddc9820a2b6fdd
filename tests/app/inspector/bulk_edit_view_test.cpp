/*
 * Works the bulk edit panel through its own menus, text fields and buttons, and checks both what
 * the panel shows and what reaches the model. Each test starts with four saved copies, three of
 * them selected in a visible panel. Applying is asynchronous: the panel is disabled from the press
 * until the answer, and the change is awaited after that, before records are read. The choices
 * outlive an apply and a new selection, while the success line goes when the selection changes.
 */
#include "app/comparison/owned_copy_comparison_view.h"
#include "app/inspector/bulk_edit_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/sales/bulk_sale_view.h"
#include "app/widgets/menu_field.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Four saved copies at their own locations (copy n at "Shelf n") and a panel
// for copies 4, 1 and 3, named out of collection order on purpose.
struct PanelFixture {
    // Declared before the panel, which is built on this model, so that the panel is destroyed
    // first.
    test::ModelHarness h;
    std::unique_ptr<BulkEditView> panel;

    PanelFixture()
    {
        h.start();
        QList<RecordItem> records;
        for (int n = 1; n <= 4; ++n) {
            RecordItem record = test::makeRecord(n, u"Title %1"_s.arg(n), u"Artist %1"_s.arg(n));
            // These locations also become the entries of the location menu.
            record.setLocation(u"Shelf %1"_s.arg(n));
            records.append(record);
        }
        EXPECT_TRUE(test::seed(h, records));
        // The ids go in as a set, which has no order, so any tool that lists the copies in order
        // has to take that order from the collection.
        panel = std::make_unique<BulkEditView>(*h.model, ids({ 4, 1, 3 }));
        panel->resize(420, 900);
        panel->show();
    }
    AppModel &model() { return *h.model; }
    static QSet<QUuid> ids(const QList<int> &numbers)
    {
        QSet<QUuid> result;
        for (int n : numbers)
            result.insert(samples::uuid(n));
        return result;
    }
    RecordItem record(int n) const
    {
        for (const RecordItem &r : h.model->records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        return {};
    }
    // Chooses the menu's item with this title, as a user would.
    static void choose(FullWidthMenu *menu, const QString &title)
    {
        // Titles must match exactly. The search ends at the trigger, so no action is touched here
        // after its slots have run.
        const QList<QAction *> items = menu->nativeMenu()->actions();
        for (QAction *item : items) {
            if (item->text() == title) {
                item->trigger();
                return;
            }
        }
        // A missing title fails the test but does not stop it, so later checks still run with the
        // menu unchanged.
        ADD_FAILURE() << "no item " << title.toStdString();
    }
    // Presses Apply and waits for the answer and the change.
    void apply()
    {
        // Clicking a disabled button does nothing, and the wait below would then end at once, so
        // something must have been chosen before this is called.
        panel->applyButton()->click();
        test::spinUntil([this] { return !panel->applying(); });
        h.waitForChange();
    }
};

} // namespace

TEST(BulkEditView, ApplyIsOfferedOnlyOnceSomethingIsChosen)
{
    PanelFixture f;
    EXPECT_EQ(f.panel->countLabel()->text(), u"3 records selected"_s);
    EXPECT_EQ(f.panel->applyButton()->text(), u"Apply to 3 Records"_s);
    EXPECT_TRUE(f.panel->compareButton()->isEnabled());
    EXPECT_FALSE(f.panel->applyButton()->isEnabled());
    for (FullWidthMenu *menu : { f.panel->storageStatusMenu(), f.panel->locationMenu(), f.panel->conditionMenu(),
             f.panel->sleeveMenu() })
        EXPECT_EQ(menu->value(), u"Keep current"_s);

    // Any text in a tag field counts as a choice, even a space or a lone comma that names no tag.
    // Choosing None counts as well, because it clears the location, which differs from keeping it.
    const struct {
        const char *name;
        std::function<void(PanelFixture &)> choose;
    } cases[] = {
        { "a single space to add", [](PanelFixture &p) { p.panel->addTagsField()->setText(u" "_s); } },
        { "only a comma to remove", [](PanelFixture &p) { p.panel->removeTagsField()->setText(u","_s); } },
        { "a sleeve grade", [](PanelFixture &p) { PanelFixture::choose(p.panel->sleeveMenu(), u"Poor"_s); } },
        { "no location", [](PanelFixture &p) { PanelFixture::choose(p.panel->locationMenu(), u"None"_s); } },
    };
    // All cases share one panel, so each has to undo its choice before the next; the last check in
    // the loop makes sure that it did.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.choose(f);
        EXPECT_TRUE(f.panel->applyButton()->isEnabled());
        // Back to nothing chosen.
        f.panel->addTagsField()->clear();
        f.panel->removeTagsField()->clear();
        PanelFixture::choose(f.panel->sleeveMenu(), u"Keep current"_s);
        PanelFixture::choose(f.panel->locationMenu(), u"Keep current"_s);
        EXPECT_FALSE(f.panel->applyButton()->isEnabled());
    }
}

TEST(BulkEditView, MenusOfferKeepCurrentThenTheChoicesInOrder)
{
    PanelFixture f;
    const auto titles = [](FullWidthMenu *menu) {
        QStringList result;
        for (QAction *item : menu->nativeMenu()->actions())
            result.append(item->text());
        return result;
    };
    EXPECT_EQ(titles(f.panel->storageStatusMenu()), (QStringList { u"Keep current"_s, u"Active"_s, u"In Storage"_s }));
    // Shelf 2 is offered although copy 2 is not selected: the entries come from the whole
    // collection, not from the selection.
    EXPECT_EQ(titles(f.panel->locationMenu()),
        (QStringList { u"Keep current"_s, u"None"_s, u"Shelf 1"_s, u"Shelf 2"_s, u"Shelf 3"_s, u"Shelf 4"_s }));
    const QStringList grades { u"Keep current"_s, u"Mint"_s, u"Near Mint"_s, u"Very Good+"_s, u"Very Good"_s,
        u"Good+"_s, u"Good"_s, u"Fair"_s, u"Poor"_s, u"Unknown"_s };
    EXPECT_EQ(titles(f.panel->conditionMenu()), grades);
    EXPECT_EQ(titles(f.panel->sleeveMenu()), grades);
    PanelFixture::choose(f.panel->locationMenu(), u"None"_s);
    EXPECT_EQ(f.panel->locationMenu()->value(), u"None"_s);
    // None yields a set but empty location, which tells the edit to clear the field; an unset one
    // would leave it alone.
    EXPECT_EQ(f.panel->location(), std::optional<QString>(QString()));
}

TEST(BulkEditView, ApplyingEditsTheSelectedCopiesAndANewSelectionKeepsTheChoices)
{
    PanelFixture f;
    PanelFixture::choose(f.panel->locationMenu(), u"None"_s);
    PanelFixture::choose(f.panel->conditionMenu(), u"Near Mint"_s);
    // The text is split at the comma and the space after it dropped, giving the tags rock and
    // Jazz.
    f.panel->addTagsField()->setText(u"rock, Jazz"_s);
    // Pressed directly and not through apply(), which would wait past the moment when the panel is
    // disabled.
    f.panel->applyButton()->click();
    // Disabled from the press until the answer.
    EXPECT_TRUE(f.panel->applying());
    EXPECT_FALSE(f.panel->isEnabled());
    test::spinUntil([&] { return !f.panel->applying(); });
    f.h.waitForChange();
    EXPECT_TRUE(f.panel->isEnabled());
    EXPECT_TRUE(f.panel->applied());
    EXPECT_EQ(f.panel->statusLine()->text(), u"Changes applied"_s);
    for (int n : { 1, 3, 4 }) {
        EXPECT_EQ(f.record(n).location(), QString());
        EXPECT_EQ(f.record(n).condition(), MediaCondition::nearMint);
        EXPECT_EQ(f.record(n).tags(), (QStringList { u"rock"_s, u"Jazz"_s }));
    }
    // Copy 2 was not selected and keeps its location.
    EXPECT_EQ(f.record(2).location(), u"Shelf 2"_s);

    // Another set of copies: the line goes, the choices stay.
    f.panel->setIds(PanelFixture::ids({ 1, 2 }));
    EXPECT_FALSE(f.panel->applied());
    EXPECT_EQ(f.panel->statusLine()->text(), QString());
    EXPECT_EQ(f.panel->applyButton()->text(), u"Apply to 2 Records"_s);
    EXPECT_EQ(f.panel->locationMenu()->value(), u"None"_s);
    EXPECT_EQ(f.panel->conditionMenu()->value(), u"Near Mint"_s);
    EXPECT_EQ(f.panel->addTagsField()->text(), u"rock, Jazz"_s);

    // Applied again to copies that already hold it all: still applied.
    f.panel->setIds(PanelFixture::ids({ 1, 3 }));
    const qsizetype steps = f.model().undoSnapshotCount();
    f.apply();
    EXPECT_EQ(f.panel->statusLine()->text(), u"Changes applied"_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(BulkEditView, AFailedApplyKeepsTheChoicesAndShowsNoSuccess)
{
    PanelFixture f;
    PanelFixture::choose(f.panel->storageStatusMenu(), u"In Storage"_s);
    // The panel keeps the id of copy 3 in its selection, which is what makes the apply fail.
    f.model().deleteRecordsInBackground({ samples::uuid(3) });
    // The deletion has to be finished first, or the edit would be refused because of the running
    // save, with another message.
    f.h.waitForChange();
    f.apply();
    EXPECT_FALSE(f.panel->applied());
    EXPECT_EQ(f.panel->statusLine()->text(), QString());
    EXPECT_TRUE(f.panel->isEnabled());
    // The choice stays in the menu and the panel is enabled again, so the user can try again
    // without choosing anew.
    EXPECT_EQ(f.panel->storageStatusMenu()->value(), u"In Storage"_s);
    EXPECT_EQ(test::alertMessage(f.model()), u"A selected record is no longer in the collection. Nothing was changed."_s);
    // Copy 1 still exists, yet it is unchanged too: one missing copy stops the edit for all.
    EXPECT_EQ(f.record(1).storageStatus(), RecordStorageStatus::active);
}

TEST(BulkEditView, ToolsOpenForExactlyTheSelectedCopiesInCollectionOrder)
{
    PanelFixture f;
    // The panel was given 4, 1, 3; the tools have to put them back in the order of the collection.
    const QList<QUuid> ordered { samples::uuid(1), samples::uuid(3), samples::uuid(4) };
    // The spies must exist before the clicks, since they record only what is emitted after they
    // are attached.
    QSignalSpy music(f.panel.get(), &BulkEditView::musicReviewRequested);
    QSignalSpy values(f.panel.get(), &BulkEditView::valueReviewRequested);
    f.panel->musicDataButton()->click();
    f.panel->valuesButton()->click();
    ASSERT_EQ(music.size(), 1);
    ASSERT_EQ(values.size(), 1);
    // The first argument of the first emission, unpacked from its variant, is the list of ids.
    EXPECT_EQ(music.first().first().value<QList<QUuid>>(), ordered);
    EXPECT_EQ(values.first().first().value<QList<QUuid>>(), ordered);

    const auto idsOf = [](const QList<RecordItem> &records) {
        QList<QUuid> ids;
        for (const RecordItem &record : records)
            ids.append(record.id());
        return ids;
    };
    f.panel->compareButton()->click();
    ASSERT_NE(f.panel->comparisonSheet(), nullptr);
    const QList<QUuid> compared = idsOf(f.panel->comparisonSheet()->comparison().records());
    // Compared as sets, so only which copies are compared matters here, not their order.
    EXPECT_EQ(QSet<QUuid>(compared.cbegin(), compared.cend()), PanelFixture::ids({ 1, 3, 4 }));
    f.panel->comparisonSheet()->close();

    f.panel->listForSaleButton()->click();
    ASSERT_NE(f.panel->saleSheet(), nullptr);
    EXPECT_EQ(idsOf(f.panel->saleSheet()->records()), ordered);
    f.panel->saleSheet()->close();

    // Nothing is listed while a change is being saved.
    LibraryDocument other = f.model().libraryDocument();
    other.setSavedLocations({ u"Office"_s });
    // The button is checked before the change is waited for, while the save is still under way.
    // Afterwards it has to come back by itself, without a new selection.
    f.model().prepareRecordChange(other, u"Other"_s, false, {});
    EXPECT_FALSE(f.panel->listForSaleButton()->isEnabled());
    f.h.waitForChange();
    EXPECT_TRUE(f.panel->listForSaleButton()->isEnabled());
}
