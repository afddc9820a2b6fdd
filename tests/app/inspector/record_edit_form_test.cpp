/*
 * Drives the record edit form through its real controls and checks what reaches the library: one
 * change per save, refused saves that keep the draft, and a clean form that follows the stored
 * copy. The fixture places a form for record 1 and logs the state it reports. Tests type into
 * controls found by object name, save, then compare the form, the stored record, the save count
 * and the undo history. A save finishes later than the click that starts it, so tests wait before
 * reading results.
 */
#include "inspector_fixture.h"

#include "app/inspector/record_edit_form.h"
#include "app/model/unrelated_alert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

struct FormFixture : test::InspectorFixture {
    // Pairs of (dirty, busy) in the order the form reported them. Building the form reports
    // nothing, so the list is empty until the first edit.
    QList<std::pair<bool, bool>> states;
    test::FakeConfirmer confirmer;
    RecordEditForm *form = nullptr;

    FormFixture()
    {
        // The callback captures the fixture's address, so the fixture must stay where it is for as
        // long as the form can report.
        form = place(new RecordEditForm(model(), record(1), [this](bool dirty, bool busy) {
            states.append({ dirty, busy });
        }));
        form->setConfirmer(&confirmer);
    }
    // Gives null when no child of type W has the name. W defaults to QLineEdit, so buttons and
    // combo boxes must name their type.
    template <typename W = QLineEdit> W *control(const QString &name) { return form->findChild<W *>(name); }
    QPushButton *saveButton() { return control<QPushButton>(u"record-edit-save"_s); }
    // Selecting the old text first makes the typed keys replace it. Key events also emit
    // textEdited, which setText would not.
    void type(const QString &name, const QString &text)
    {
        QLineEdit *edit = control(name);
        EXPECT_NE(edit, nullptr) << name.toStdString();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Returning says only that saving ended: a refused save also leaves the saving state, so the
    // caller still has to check the outcome.
    void saveAndWait()
    {
        saveButton()->click();
        EXPECT_TRUE(test::spinUntil([&] { return !form->isSaving(); }));
        settle();
    }
};

TEST(RecordEditForm, SavesEveryEditAsOneChange)
{
    FormFixture f;
    EXPECT_TRUE(f.states.isEmpty());
    EXPECT_FALSE(f.saveButton()->isEnabled());
    f.type(u"record-edit-title"_s, u"Kind of Blue"_s);
    // A decimal comma is accepted: 12,50 is stored as 12.5, and the field shows 12.5 once the save
    // is done.
    f.type(u"record-edit-paid"_s, u"12,50"_s);
    f.type(u"record-edit-tags"_s, u"jazz, modal"_s);
    EXPECT_EQ(f.states.last(), std::pair(true, false));
    EXPECT_EQ(f.saves, 0);
    ASSERT_TRUE(f.saveButton()->isEnabled());

    // Counted after the typing, so the single extra step below belongs to the save alone, however
    // many fields it carries.
    const qsizetype steps = f.undoSteps();
    f.saveAndWait();
    EXPECT_EQ(f.record(1).title(), u"Kind of Blue"_s);
    EXPECT_EQ(f.record(1).purchasePrice(), samples::decimal(u"12.5"));
    EXPECT_EQ(f.record(1).tags(), (QStringList { u"jazz"_s, u"modal"_s }));
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.undoSteps(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record Details"_s);
    // The busy state is passed through during the save, so it is looked for anywhere in the log;
    // only the clean, idle state must come last.
    EXPECT_TRUE(f.states.contains(std::pair(true, true)));
    EXPECT_EQ(f.states.last(), std::pair(false, false));
    EXPECT_FALSE(f.form->isDirty());
    EXPECT_EQ(f.control(u"record-edit-paid"_s)->text(), u"12.5"_s);
}

TEST(RecordEditForm, InvalidDraftCannotBeSaved)
{
    FormFixture f;
    // Zero is the edge of the rule: a whole number, but not a positive one.
    f.type(u"record-edit-edition-year"_s, u"0"_s);
    EXPECT_EQ(f.form->bottomMessage(), u"Edition year must be a positive whole number or blank."_s);
    EXPECT_FALSE(f.saveButton()->isEnabled());
    // The shortcut goes to the form without passing through the disabled button, so it has to be
    // refused separately.
    QTest::keySequence(f.form, QKeySequence::Save);
    EXPECT_FALSE(f.form->isSaving());
    EXPECT_EQ(f.saves, 0);
}

TEST(RecordEditForm, StaleDraftIsKeptAndSaveIsRefusedUntilReload)
{
    FormFixture f;
    f.type(u"record-edit-label"_s, u"Blue Note"_s);
    // The inspector changes the title while the form holds edits.
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setTitle(u"Milestones"_s); });
    EXPECT_EQ(f.form->bottomMessage(), u"This copy changed. Reload the saved record before saving."_s);
    EXPECT_FALSE(f.saveButton()->isEnabled());
    // Going stale blocks the save but leaves the typed label in the draft.
    EXPECT_EQ(f.form->draft().record.label(), u"Blue Note"_s);

    // Answering no must leave the draft as it was; the same call after a yes replaces it with the
    // stored record.
    f.confirmer.answer = false;
    f.form->reloadSaved();
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked.first().text, u"Discard these edits and reload the saved record?"_s);
    EXPECT_EQ(f.confirmer.asked.first().confirmLabel, u"Discard and Reload"_s);
    EXPECT_EQ(f.form->draft().record.label(), u"Blue Note"_s);

    f.confirmer.answer = true;
    f.form->reloadSaved();
    EXPECT_EQ(f.control(u"record-edit-title"_s)->text(), u"Milestones"_s);
    EXPECT_FALSE(f.form->isDirty());
    EXPECT_TRUE(f.form->bottomMessage().isEmpty());
}

TEST(RecordEditForm, CleanFormFollowsTheStoredCopy)
{
    FormFixture f;
    // With no edits to lose, the form takes the new title at once and still counts as clean.
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setTitle(u"Milestones"_s); });
    EXPECT_EQ(f.control(u"record-edit-title"_s)->text(), u"Milestones"_s);
    EXPECT_FALSE(f.form->isDirty());

    // A change the form does not cover leaves a dirty draft saveable.
    f.type(u"record-edit-label"_s, u"Columbia Legacy"_s);
    // The draft was started before this log entry existed, so the save must write the label
    // without putting the older, shorter log back.
    f.model().recordEditing().editNow(samples::uuid(1),
        [](RecordItem &r) { r.setListeningLog({ ListeningEntry(samples::uuid(30), Timestamp(9), QString()) }); });
    EXPECT_TRUE(f.saveButton()->isEnabled());
    f.saveAndWait();
    EXPECT_EQ(f.record(1).label(), u"Columbia Legacy"_s);
    EXPECT_EQ(f.record(1).listeningLog().size(), 1);
}

TEST(RecordEditForm, SaveRefusedWhileAnotherChangeRuns)
{
    FormFixture f;
    f.type(u"record-edit-label"_s, u"Blue Note"_s);
    // The running change concerns record 2, so the refusal comes from any change being under way,
    // not from a conflict over record 1.
    f.model().recordEditing().editInBackground(samples::uuid(2), [](RecordItem &r) { r.setNotes(u"x"_s); });
    f.saveButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return !f.form->isSaving(); }));
    EXPECT_EQ(f.form->bottomMessage(), u"Wait for the current save to finish, then try again."_s);
    EXPECT_TRUE(f.form->isDirty());
    // Lets the change to record 2 finish before the fixture is destroyed.
    f.settle();
}

TEST(RecordEditForm, AnAlertPostedWhileSavingIsNotTheFormsReason)
{
    FormFixture f;
    f.type(u"record-edit-label"_s, u"Blue Note"_s);
    // Has to exist before the save starts, so that its alert arrives while the save is running.
    test::UnrelatedAlertDuringChange other(f.model());
    f.saveAndWait();
    EXPECT_TRUE(other.posted());
    // The form falls back to its own wording instead of borrowing the text of an alert it did not
    // cause.
    EXPECT_EQ(f.form->bottomMessage(), u"Change cancelled."_s);
    EXPECT_EQ(f.model().alert(), other.alert) << "another part's alert stays for the main window";
    EXPECT_TRUE(f.form->isDirty());
    EXPECT_EQ(f.form->draft().record.label(), u"Blue Note"_s);
}

TEST(RecordEditForm, RemovedCopy)
{
    FormFixture f;
    LibraryDocument document = f.model().libraryDocument();
    // Keeping only record 2 removes the form's copy by a document commit, so the form must notice
    // a change made outside record editing.
    document.setRecords({ f.record(2) });
    ASSERT_TRUE(test::commit(f.h, document, u"Delete Records"_s));
    EXPECT_EQ(f.form->bottomMessage(), u"Copy no longer in collection."_s);
    EXPECT_FALSE(f.saveButton()->isEnabled());
    // Reload is off as well, since there is no stored copy left to load.
    EXPECT_FALSE(f.control<QPushButton>(u"record-edit-reload"_s)->isEnabled());
}

TEST(RecordEditForm, MenusAndManualSortName)
{
    FormFixture f;
    auto *location = f.control<QComboBox>(u"record-edit-location"_s);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->itemText(0), u"None"_s);
    EXPECT_EQ(location->currentText(), u"Shelf A"_s);
    // Qt emits activated only for a user's choice, so the test emits it by hand. That alone does
    // not move the current index; the text reading None afterwards shows the form updated the box
    // itself.
    Q_EMIT location->activated(0);
    EXPECT_EQ(f.form->draft().record.location(), QString());
    EXPECT_EQ(location->currentText(), u"None"_s);

    auto *manual = f.form->findChild<QCheckBox *>(u"record-edit-manual-sort-name"_s);
    ASSERT_NE(manual, nullptr);
    EXPECT_FALSE(manual->isChecked());
    // Switching to manual starts the override from the sort name in effect, here Miles Davis.
    // Switching back removes the override altogether instead of leaving an empty one.
    manual->click();
    EXPECT_EQ(f.form->draft().record.artistSortNameOverride(), std::optional(u"Miles Davis"_s));
    EXPECT_EQ(f.control(u"record-edit-sort-name"_s)->text(), u"Miles Davis"_s);
    manual->click();
    EXPECT_EQ(f.form->draft().record.artistSortNameOverride(), std::nullopt);

    auto *currency = f.control<QComboBox>(u"record-edit-value-currency"_s);
    EXPECT_EQ(currency->currentText(), u"EUR"_s);
}

} // namespace
