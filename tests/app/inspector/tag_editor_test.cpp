/*
 * Drives a tag editor bound to the tags of one sample record and judges it mainly by what the
 * model then stores. Input arrives as keystrokes in the draft field, as direct calls to add and
 * remove, or as button clicks; other tests edit the record through the model and expect the editor
 * to follow. A save can still be running when a call returns, so tests settle or spin before
 * reading the stored tags. The later tests inspect the chips in the editor's grid layout for
 * order, reuse and width.
 */
#include "inspector_fixture.h"

#include "app/inspector/tag_editor.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

struct TagFixture : test::InspectorFixture {
    TagEditor *editor = nullptr;

    // The tags are stored before the editor is built, so it starts out bound to a record that
    // already has them.
    explicit TagFixture(const QStringList &tags = {})
    {
        // This runs for the default empty list too, so a test starts from exactly the given tags
        // whatever the sample record carried.
        model().recordEditing().editNow(samples::uuid(1), [tags](RecordItem &r) { r.setTags(tags); });
        editor = place(new TagEditor(bindings().binding(RecordFields::tags(), QStringList())));
    }
    // Reads the stored record, not the editor, so a change that only reached the widget doesn't
    // count.
    QStringList tags() { return record(1).tags(); }
    void type(const QString &text)
    {
        // Sends one key event per character, so a comma in the middle of the text is handled at
        // the moment it is typed.
        QTest::keyClicks(editor->draftField(), text);
        settle();
    }
};

TEST(TagEditor, CommaAndReturnMakeTags)
{
    TagFixture f;
    f.type(u"rock,"_s);
    EXPECT_EQ(f.tags(), QStringList { u"rock"_s });
    EXPECT_EQ(f.editor->draftField()->text(), QString());

    // The leading space must be trimmed: " jazz" is stored as "jazz".
    f.type(u" jazz"_s);
    QTest::keyClick(f.editor->draftField(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.tags(), (QStringList { u"rock"_s, u"jazz"_s }));
    EXPECT_EQ(f.editor->draftField()->text(), QString());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record"_s);
}

TEST(TagEditor, PastedListKeepsTheLastPieceInTheField)
{
    TagFixture f;
    f.editor->draftField()->setText(u"a, b, c"_s);
    // QLineEdit::setText doesn't emit textEdited, which is for user edits, so the signal is raised
    // by hand to act as a paste.
    Q_EMIT f.editor->draftField()->textEdited(f.editor->draftField()->text());
    f.settle();
    EXPECT_EQ(f.tags(), (QStringList { u"a"_s, u"b"_s }));
    // Of "a, b, c" the two pieces followed by a comma become tags; " c" has none after it and
    // stays as the draft, its space included.
    EXPECT_EQ(f.editor->draftField()->text(), u" c"_s);
}

TEST(TagEditor, SameKeyIsDroppedAndRemovalIgnoresCase)
{
    TagFixture f({ u"rock"_s, u"cafe"_s });
    // Counted after the fixture's own edit, so only steps added by the calls below would show.
    const qsizetype steps = f.undoSteps();
    // The variants differ from a stored tag by case, by surrounding spaces and by an accent. Each
    // must count as the same tag, keep the stored spelling and add no undo step.
    for (const QString &same : { u"Rock"_s, u" ROCK "_s, u"Café"_s })
        f.editor->add(same);
    f.settle();
    EXPECT_EQ(f.tags(), (QStringList { u"rock"_s, u"cafe"_s }));
    EXPECT_EQ(f.undoSteps(), steps);

    f.editor->remove(u"ROCK"_s);
    f.settle();
    EXPECT_EQ(f.tags(), QStringList { u"cafe"_s });
    // Removing a tag the record doesn't have leaves the list alone.
    f.editor->remove(u"blues"_s);
    f.settle();
    EXPECT_EQ(f.tags(), QStringList { u"cafe"_s });
}

TEST(TagEditor, QuickAddsWhileASaveRunsAreAllKept)
{
    TagFixture f;
    f.editor->add(u"first"_s);
    // Makes sure the first save is still running when the next two adds arrive; otherwise the test
    // could pass without any add having to wait.
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    // These wait behind the running save and apply to the tags stored then.
    f.editor->add(u"second"_s);
    f.editor->add(u"third"_s);
    // Waits for the tags and for the end of saving. An add built on the empty list seen at the
    // start would overwrite the others and never reach three.
    ASSERT_TRUE(test::spinUntil([&] { return f.tags().size() == 3 && !f.model().isPreparingRecordChange(); }));
    EXPECT_EQ(f.tags(), (QStringList { u"first"_s, u"second"_s, u"third"_s }));
}

TEST(TagEditor, ButtonsFollowTheDraftAndTheSuggestions)
{
    TagFixture f({ u"jazz"_s });
    f.editor->setSuggestions({ u"Jazz"_s, u"Blues"_s, u"Blues"_s });
    // "Jazz" is left out because the record has "jazz", while the repeated "Blues" stays twice:
    // suggestions are filtered against the tags, not against each other.
    EXPECT_EQ(f.editor->availableSuggestions(), (QStringList { u"Blues"_s, u"Blues"_s }));
    EXPECT_TRUE(f.editor->suggestionButton()->isEnabled());
    f.editor->setSuggestions({ u"JAZZ"_s });
    EXPECT_FALSE(f.editor->suggestionButton()->isEnabled());

    EXPECT_FALSE(f.editor->addButton()->isEnabled());
    // Text that holds only separators and blanks has no tag in it, so the button must stay
    // disabled although the field isn't empty.
    f.editor->draftField()->setText(u" ,  "_s);
    EXPECT_FALSE(f.editor->addButton()->isEnabled());
    f.editor->draftField()->setText(u"soul"_s);
    EXPECT_TRUE(f.editor->addButton()->isEnabled());
    f.editor->addButton()->click();
    f.settle();
    EXPECT_EQ(f.tags(), (QStringList { u"jazz"_s, u"soul"_s }));

    // A field of only separators adds nothing and is emptied.
    f.type(u", ,"_s);
    EXPECT_EQ(f.editor->draftField()->text(), QString());
    EXPECT_EQ(f.tags(), (QStringList { u"jazz"_s, u"soul"_s }));
}

TEST(TagEditor, ChipsRemoveTheirTag)
{
    TagFixture f({ u"rock"_s, u"jazz"_s });
    QToolButton *remove = nullptr;
    // findChildren returns tool buttons at any depth, so the chip's own button is picked out by
    // its accessible name.
    for (QToolButton *button : f.editor->findChildren<QToolButton *>()) {
        if (button->accessibleName() == u"Remove rock"_s)
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    f.settle();
    EXPECT_EQ(f.tags(), QStringList { u"jazz"_s });
}

// Chips are kept as the tags change under the editor: each shows its tag,
// in order and row by row, and removes its own tag.
TEST(TagEditor, ChipsFollowTheTagsShown)
{
    TagFixture f;
    f.editor->resize(420, 200);
    // Reads the chips in layout order and checks each one's cell and button on the way.
    const auto chips = [&] {
        auto *grid = f.editor->findChild<QGridLayout *>();
        QStringList shown;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            // Cells fill row by row without gaps: with three columns, item 4 must sit in row 1,
            // column 1, as 1 * 3 + 1 = 4.
            EXPECT_EQ(row * grid->columnCount() + column, i);
            const QLabel *text = grid->itemAt(i)->widget()->findChild<QLabel *>();
            // The tooltip holds the whole tag, while the label's text may be cut to fit.
            shown.append(text->toolTip());
            EXPECT_EQ(grid->itemAt(i)->widget()->findChild<QToolButton *>()->accessibleName(),
                u"Remove "_s + text->toolTip());
        }
        return shown;
    };
    // The counts go 3, 1, 5, 0, 2, so chips have to shrink, grow and come back after an empty
    // list.
    const std::vector<QStringList> steps = { { u"rock"_s, u"jazz"_s, u"soul"_s }, { u"dub"_s },
        { u"funk"_s, u"folk"_s, u"punk"_s, u"ska"_s, u"blues"_s }, {}, { u"house"_s, u"techno"_s } };
    for (const QStringList &tags : steps) {
        f.model().recordEditing().editNow(samples::uuid(1), [tags](RecordItem &r) { r.setTags(tags); });
        f.settle();
        EXPECT_EQ(chips(), tags);
    }
    // Item 1 now shows "techno". It must have exactly one button, and clicking that must remove
    // the tag shown now, not one shown in an earlier step.
    const QList<QToolButton *> closes = f.editor->findChild<QGridLayout *>()->itemAt(1)->widget()
        ->findChildren<QToolButton *>();
    ASSERT_EQ(closes.size(), 1);
    closes.first()->click();
    f.settle();
    EXPECT_EQ(f.tags(), QStringList { u"house"_s });
    EXPECT_EQ(chips(), QStringList { u"house"_s });
}

// Another copy with fewer tags hides the chips it does not need, and one with
// more shows them again instead of making new ones.
TEST(TagEditor, ChipsOfFewerTagsWaitHiddenForMore)
{
    TagFixture f({ u"rock"_s, u"jazz"_s, u"soul"_s });
    f.editor->resize(420, 200);
    f.settle();
    // Returns the widgets themselves, so the comparisons below are by identity: an equal-looking
    // new chip would fail.
    const auto placed = [&] {
        auto *grid = f.editor->findChild<QGridLayout *>();
        QList<QWidget *> chips;
        for (int i = 0; i < grid->count(); ++i)
            chips.append(grid->itemAt(i)->widget());
        return chips;
    };
    const QList<QWidget *> first = placed();
    ASSERT_EQ(first.size(), 3);
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setTags({ u"dub"_s }); });
    f.settle();
    // The first chip is reused for "dub"; the other two leave the layout but must stay alive, as
    // they are read next.
    EXPECT_EQ(placed(), first.first(1));
    EXPECT_TRUE(first.at(1)->isHidden());
    EXPECT_TRUE(first.at(2)->isHidden());
    f.model().recordEditing().editNow(
        samples::uuid(1), [](RecordItem &r) { r.setTags({ u"funk"_s, u"folk"_s, u"punk"_s }); });
    f.settle();
    EXPECT_EQ(placed(), first);
    for (QWidget *chip : first)
        EXPECT_FALSE(chip->isHidden());
}

// A long tag is cut to its chip's column: the editor never asks for more width
// than it is given, however narrow, so it cannot push the inspector wider than
// its column; the whole tag stays in the chip's tooltip.
TEST(TagEditor, ALongTagIsCutToTheWidthTheEditorHas)
{
    const QString longTag = u"a very long tag name that elides"_s;
    for (const int width : { 200, 300, 420 }) {
        SCOPED_TRACE(width);
        TagFixture f({ u"rock"_s, longTag, u"pop"_s });
        f.editor->resize(width, 200);
        // Delivers the posted layout requests, so the geometry below belongs to the new width.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_LE(f.editor->minimumSizeHint().width(), width);
        auto *grid = f.editor->findChild<QGridLayout *>();
        ASSERT_EQ(grid->count(), 3);
        for (int i = 0; i < grid->count(); ++i) {
            const QWidget *chip = grid->itemAt(i)->widget();
            // QRect::right() is x + width - 1, so in a parent 200 wide the last column allowed is
            // 199.
            EXPECT_LE(chip->geometry().right(), grid->parentWidget()->width() - 1) << "chip " << i;
            const QLabel *text = chip->findChild<QLabel *>();
            EXPECT_LE(text->geometry().right(), chip->width() - 1) << "chip " << i;
            // The long tag must end in an ellipsis even at 420, the widest case, while the short
            // tags must show uncut.
            if (text->toolTip() == longTag)
                EXPECT_TRUE(text->text().endsWith(u'\u2026')) << text->text().toStdString();
            else
                EXPECT_EQ(text->text(), text->toolTip());
        }
    }
}

} // namespace
