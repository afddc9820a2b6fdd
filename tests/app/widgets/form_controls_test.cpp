/*
 * Drives form widgets the way a user would, by keys, clicks and triggered actions, and checks both
 * what they show and what they hand back. The menu tests pass data in through update() and read
 * the resulting native menu. The commit tests share a fixture whose two lambdas act as the bound
 * text, so its stored text and write count tell when an edit really left the field. The search and
 * barcode tests watch signals, a shared input and a callback instead.
 */
#include "app/model/scanner_input.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/text_fields.h"

#include <QApplication>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;

namespace {

enum class Grade { mint, good, poor };

// Two options share a title but not a value, so ticking or choosing by title gives a different
// result from doing so by value.
QList<MenuField<Grade>::Option> grades()
{
    return { { u"Mint"_qs, Grade::mint }, { u"Good"_qs, Grade::good }, { u"Good"_qs, Grade::poor } };
}

// Keeps the menu's own order and marks checked actions, so a single list comparison covers order,
// titles and ticks.
QStringList itemTitles(const FullWidthMenu &menu)
{
    QStringList titles;
    for (QAction *action : menu.nativeMenu()->actions())
        titles.append(action->text() + (action->isChecked() ? u" ✓"_qs : QString()));
    return titles;
}

} // namespace

TEST(MenuField, ListsOptionsInOrderWithATickAndAssignsTheChoice)
{
    FullWidthMenu menu;
    MenuField<Grade> field(&menu);
    Grade selection = Grade::good;
    // Holds selection by reference, so a triggered item changes the test's own variable; the tick
    // stays as it was at update().
    auto assign = [&selection](const Grade &grade) { selection = grade; };
    field.update(u"Condition"_qs, u"Good"_qs, selection, grades(), assign);

    EXPECT_TRUE(menu.isEnabled());
    EXPECT_EQ(menu.accessibleName(), u"Condition"_qs);
    EXPECT_EQ(menu.toolTip(), u"Good"_qs);
    // Two options with one title stay two items; only the selected value ticks.
    EXPECT_EQ(itemTitles(menu), (QStringList { u"Mint"_qs, u"Good ✓"_qs, u"Good"_qs }));
    // Position 2 is the second "Good", whose value is poor. A lookup by title would stop at
    // position 1 and leave selection at good.
    menu.nativeMenu()->actions().at(2)->trigger();
    EXPECT_EQ(selection, Grade::poor);
    menu.choose(7); // a stale position does nothing
    EXPECT_EQ(selection, Grade::poor);
}

TEST(MenuField, RebuildsOnlyWhenTextsOrTicksChangeButAlwaysTakesFreshActions)
{
    FullWidthMenu menu;
    int first = 0, second = 0;
    menu.update(u"Sort"_qs, u"Artist"_qs, { { u"Artist"_qs, true, [&] { ++first; } } });
    // Taken after the first update, so the later checks count only rebuilds beyond it.
    const int builds = menu.rebuildCount();
    // Title, value and tick are the same as before and only the callback differs: the items must
    // stay, yet the trigger below must reach the new callback and not the first.
    menu.update(u"Sort"_qs, u"Artist"_qs, { { u"Artist"_qs, true, [&] { ++second; } } });
    EXPECT_EQ(menu.rebuildCount(), builds);
    menu.nativeMenu()->actions().first()->trigger(); // the title equal to the value still runs
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // The item is unchanged here; the new value text alone costs one rebuild.
    menu.update(u"Sort"_qs, u"Title"_qs, { { u"Artist"_qs, true, [] {} } });
    EXPECT_EQ(menu.rebuildCount(), builds + 1);
    // Now only the tick goes, which costs the second rebuild.
    menu.update(u"Sort"_qs, u"Title"_qs, { { u"Artist"_qs, false, [] {} } });
    EXPECT_EQ(menu.rebuildCount(), builds + 2);
}

TEST(MenuField, WithoutOptionsOrInsideADisabledParentTheButtonIsDisabled)
{
    QWidget parent;
    // Owned by parent, which deletes it at the end of the test.
    auto *menu = new FullWidthMenu(&parent);
    menu->update(u"Currency"_qs, u"EUR"_qs, {});
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_EQ(menu->value(), u"EUR"_qs);
    menu->update(u"Currency"_qs, u"EUR"_qs, { { u"EUR"_qs, true, [] {} } });
    EXPECT_TRUE(menu->isEnabled());
    // No update() follows: Qt counts a child as disabled while its parent is, whatever options the
    // menu has.
    parent.setEnabled(false);
    EXPECT_FALSE(menu->isEnabled());
    // No layout or resize acts on the menu, so this height comes from the widget itself.
    EXPECT_EQ(menu->height(), 30);
}

TEST(MenuField, ALongValueIsCutOnTheFaceAndWholeInTheTooltip)
{
    FullWidthMenu menu;
    // The width is set before update(), so the 60 letters are measured against 120 pixels and
    // cannot fit.
    menu.resize(120, 30);
    const QString value = QString(60, u'x');
    menu.update(u"Location"_qs, value, { { value, true, [] {} } });
    EXPECT_NE(menu.text(), value);
    EXPECT_TRUE(menu.text().endsWith(u'…'));
    EXPECT_EQ(menu.toolTip(), value);
}

// A window with a bound field and a button to click on. The plain members are declared before the
// window and so outlive it: a commit made while the window is destroyed still finds them.
struct CommitFixture {
    QString stored = u"Blue Train"_qs;
    int writes = 0;
    bool trims = false;
    bool disablesWindow = false; // as a change being saved does
    QWidget window;
    CommitTextField *field = nullptr;
    QPushButton *elsewhere = nullptr;

    CommitFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new CommitTextField(
            u"Title"_qs, [this] { return stored; },
            [this](const QString &text) {
                ++writes;
                // With trims set, what is stored differs from what was passed in, so the field has
                // to read the text back to show the truth.
                stored = trims ? text.trimmed() : text;
                if (disablesWindow)
                    window.setEnabled(false);
            },
            &window);
        elsewhere = new QPushButton(u"Elsewhere"_qs, &window);
        layout->addWidget(field);
        layout->addWidget(elsewhere);
        window.show();
        // A widget has the keyboard focus only while its window is active, so activation comes
        // before setFocus().
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
};

TEST(CommitTextField, WritesOncePerCommitAndOnlyWhenChanged)
{
    CommitFixture f;
    EXPECT_EQ(f.field->text(), u"Blue Train"_qs);
    EXPECT_EQ(f.field->placeholderText(), u"Title"_qs);
    QTest::keyClicks(f.field, u"!"_qs);
    EXPECT_EQ(f.writes, 0); // typing writes nothing
    QTest::keyClick(f.field, Qt::Key_Return);
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.stored, u"Blue Train!"_qs);
    // The text now equals the stored one, so this second Return has nothing to write.
    QTest::keyClick(f.field, Qt::Key_Return);
    EXPECT_EQ(f.writes, 1);
}

TEST(CommitTextField, AWriteThatTakesTheFocusAwayWritesOnce)
{
    CommitFixture f;
    f.disablesWindow = true;
    QTest::keyClicks(f.field, u" LP"_qs);
    // The write runs inside the commit and disables the window there, so the field loses the focus
    // before the commit has returned. A second commit started by that loss would bring writes to
    // 2.
    QTest::keyClick(f.field, Qt::Key_Return);
    EXPECT_FALSE(f.field->hasFocus());
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.field->text(), u"Blue Train LP"_qs);
    EXPECT_FALSE(f.field->isEdited());
}

TEST(CommitTextField, AClickElsewhereInTheWindowEndsTheEditingAndWrites)
{
    CommitFixture f;
    QTest::keyClicks(f.field, u" LP"_qs);
    QTest::mouseClick(f.field, Qt::LeftButton); // inside its own frame: still editing
    EXPECT_EQ(f.writes, 0);
    // On macOS a push button does not normally take the focus when clicked, so losing the focus is
    // not enough to rely on here.
    QTest::mouseClick(f.elsewhere, Qt::LeftButton);
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.stored, u"Blue Train LP"_qs);
}

TEST(CommitTextField, AClickInAnotherWindowDoesNotEndTheEditing)
{
    CommitFixture f;
    QPushButton other(u"Other window"_qs);
    other.show();
    QTest::keyClicks(f.field, u"?"_qs);
    // Only the press is sent before the checks, so they cover the moment the button goes down; the
    // release follows to leave no button held.
    QTest::mousePress(&other, Qt::LeftButton);
    EXPECT_TRUE(f.field->hasFocus());
    EXPECT_EQ(f.writes, 0);
    QTest::mouseRelease(&other, Qt::LeftButton);
}

TEST(CommitTextField, AnOutsideChangeShowsWhenCleanAndWaitsBehindAPendingEdit)
{
    CommitFixture f;
    // Changing stored does not reach the field by itself; boundTextChanged() makes it read the
    // text again.
    f.stored = u"Giant Steps"_qs;
    f.field->boundTextChanged();
    EXPECT_EQ(f.field->text(), u"Giant Steps"_qs);

    QTest::keyClicks(f.field, u"!"_qs);
    f.stored = u"Soultrane"_qs;
    f.field->boundTextChanged();
    EXPECT_EQ(f.field->text(), u"Giant Steps!"_qs);
    // The pending edit wins: the commit replaces "Soultrane", which the field never showed.
    f.field->commit();
    EXPECT_EQ(f.stored, u"Giant Steps!"_qs);
}

TEST(CommitTextField, ABindingThatTrimsShowsTheStoredTextAndIsCleanAgain)
{
    CommitFixture f;
    f.trims = true;
    f.field->setText(u"  Ballads  "_qs);
    // The setter receives "  Ballads  " and stores "Ballads". Unless the field took over the
    // stored text, it would still differ from it and count as edited.
    f.field->commit();
    EXPECT_EQ(f.field->text(), u"Ballads"_qs);
    EXPECT_FALSE(f.field->isEdited());
}

TEST(CommitTextField, HidingTheFieldCommits)
{
    CommitFixture f;
    f.field->setText(u"Crescent"_qs);
    // The field is hidden through its window, with no Return and no click elsewhere to end the
    // editing.
    f.window.hide();
    EXPECT_EQ(f.stored, u"Crescent"_qs);
}

TEST(CollectionSearchField, SendsEveryChangeAtOnceAndShowsOutsideResets)
{
    CollectionSearchField field(u"Search collection"_qs);
    QSignalSpy edited(&field, &CollectionSearchField::edited);
    QTest::keyClicks(&field, u"mi"_qs);
    // One signal per letter: "m", then "mi".
    EXPECT_EQ(edited.size(), 2);
    EXPECT_EQ(edited.last().first().toString(), u"mi"_qs);
    field.clear(); // as the clear button does
    EXPECT_EQ(edited.last().first().toString(), QString());
    QTest::keyClicks(&field, u"x"_qs);
    // Four signals so far: two for "mi", one for the clear and one for "x". The reset must add
    // none, or it would echo back to where it came from.
    field.setBoundText(QString()); // cleared elsewhere
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(edited.size(), 4); // a reset from outside is not sent back
}

// The clear button is there exactly while the field holds text, whole from
// the first letter on, and clears as the user's own edit.
TEST(CollectionSearchField, TheClearButtonShowsWithTextAndClearsAsAnEdit)
{
    QWidget window;
    auto *field = new CollectionSearchField(u"Search collection"_qs, &window);
    window.show();
    QAction *clear = field->clearAction();
    ASSERT_NE(clear, nullptr);
    QToolButton *button = nullptr;
    // The button is a child of the line edit and is recognised by the action it carries.
    for (QToolButton *child : field->findChildren<QToolButton *>()) {
        if (child->defaultAction() == clear)
            button = child;
    }
    ASSERT_NE(button, nullptr);
    QSignalSpy edited(field, &CollectionSearchField::edited);
    QSignalSpy textEdited(field, &QLineEdit::textEdited);

    // An action with the text and button visibility expected once it has run.
    struct Step {
        std::function<void()> act;
        QString text;
        bool shown;
    };
    // The steps build on each other: every one starts from the text the one before it left, so
    // their order matters.
    const QList<Step> steps {
        { [] {}, QString(), false },
        { [&] { QTest::keyClicks(field, u"m"_qs); }, u"m"_qs, true },
        { [&] { QTest::keyClicks(field, u"i"_qs); }, u"mi"_qs, true },
        { [&] { clear->trigger(); }, QString(), false },
        { [&] { field->setBoundText(u"blue"_qs); }, u"blue"_qs, true },
        { [&] { QTest::keyClick(field, Qt::Key_Escape); }, QString(), false },
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].act();
        EXPECT_EQ(field->text(), steps[i].text);
        EXPECT_EQ(clear->isVisible(), steps[i].shown);
        EXPECT_EQ(button->isVisible(), steps[i].shown);
        // Never half shown: the button paints whole or not at all.
        EXPECT_TRUE(field->findChildren<QPropertyAnimation *>().isEmpty());
    }
    // The click cleared the search as an edit of the user's.
    ASSERT_GE(textEdited.size(), 3);
    // Entries 0 and 1 come from typing "m" and "mi", so entry 2 belongs to the triggered clear
    // action.
    EXPECT_EQ(textEdited.at(2).first().toString(), QString());
    EXPECT_EQ(edited.at(2).first().toString(), QString());
}

TEST(ScannerBarcodeField, ReturnAlwaysSubmitsAndTheButtonNeedsText)
{
    ScannerInput input;
    int submits = 0;
    ScannerBarcodeField field(input, true, [&submits] { ++submits; });
    QToolButton *button = field.submitButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), u"Look up scanned barcode"_qs);
    EXPECT_FALSE(button->isEnabled());

    // Blanks reach the shared input untrimmed, yet do not count as text for the button.
    QTest::keyClicks(field.lineEdit(), u"   "_qs);
    EXPECT_EQ(input.text(), u"   "_qs);
    EXPECT_FALSE(button->isEnabled());
    // Return submits even though the button is disabled at this point.
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);

    // Set on the input and not typed: the field must follow it and enable the button.
    input.setText(u"602547288103"_qs);
    EXPECT_EQ(field.lineEdit()->text(), u"602547288103"_qs);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(submits, 2);

    // A second field on the same input; passing false leaves out the submit button.
    ScannerBarcodeField bare(input, false, [] {});
    EXPECT_EQ(bare.submitButton(), nullptr);
    EXPECT_EQ(bare.lineEdit()->placeholderText(), u"Scan barcode"_qs);
}
