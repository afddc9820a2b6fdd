/*
 * Types into the inspector's field widgets, sends them focus and key events, and checks what then
 * reaches the stored record. Each test builds a fresh fixture, and the field tests place a control
 * on a binding and compare the record, the save count, the undo count and the field's message with
 * what they were before. Text and number fields hold a draft until Return, loss of focus, a change
 * of selection or their own destruction commits it. Saving goes on after the commit, so tests call
 * settle() before they rely on save counts or undo steps. The binding tests skip the widgets and
 * read or set values directly.
 */
#include "inspector_fixture.h"

#include "app/inspector/choice_field.h"
#include "app/inspector/field_controls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

TEST(InspectorTitleField, TypedWordIsOneSaveAndOneUndoStep)
{
    test::InspectorFixture f;
    auto *field = f.place(new TextCommitField(u"Title"_s, f.bindings().text(RecordFields::title())));
    ASSERT_EQ(field->editor()->text(), u"Untitled"_s);
    // Seeding may already have left undo steps, so the check further down compares with this count
    // plus one, not with a fixed number.
    const qsizetype steps = f.undoSteps();

    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), u"Kind of Blue"_s);
    EXPECT_EQ(f.saves, 0); // nothing written while typing
    EXPECT_FALSE(f.model().isPreparingRecordChange());
    EXPECT_EQ(f.record(1).title(), u"Untitled"_s);

    QTest::keyClick(field->editor(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.record(1).title(), u"Kind of Blue"_s);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.undoSteps(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record"_s);
    EXPECT_EQ(field->editor()->text(), u"Kind of Blue"_s);

    // Return again, and leaving the field, write nothing more.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    // The draft now equals the stored title, so neither the second Return nor the loss of focus
    // finds anything to commit and the save count stays at 1.
    test::leave(field->editor());
    f.settle();
    EXPECT_EQ(f.saves, 1);
}

TEST(InspectorTitleField, NeverOverwritesANewerValueSilently)
{
    test::InspectorFixture f;
    auto *field = f.place(new TextCommitField(u"Title"_s, f.bindings().text(RecordFields::title())));
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), u"Kind of Blue"_s);

    // The title changes elsewhere (another window, sync) while the user types.
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setTitle(u"Kind Of Blue"_s); });
    // Read after the outside edit, which may have saved on its own; from here on, a rise could
    // only come from the field.
    const int saves = f.saves;
    EXPECT_EQ(field->editor()->text(), u"Kind of Blue"_s); // the draft is kept

    // Leaving the field is not enough to win a conflict. The stored title stays, the draft stays
    // in the editor and the message names the newer value. The two titles differ just in the case
    // of one letter, so the comparison has to be case-sensitive.
    test::leave(field->editor());
    f.settle();
    EXPECT_EQ(f.record(1).title(), u"Kind Of Blue"_s);
    EXPECT_EQ(f.saves, saves);
    EXPECT_TRUE(field->message().contains(u"changed elsewhere to \u201cKind Of Blue\u201d"_s));
    EXPECT_EQ(field->editor()->text(), u"Kind of Blue"_s);

    // Return confirms the overwrite.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.record(1).title(), u"Kind of Blue"_s);
    EXPECT_TRUE(field->message().isEmpty());

    // Escape takes the saved value back instead.
    QTest::keyClicks(field->editor(), u" (Mono)"_s);
    // A second outside change opens a new conflict after the first was settled. The earlier
    // confirmation does not carry over: the next Return warns again instead of storing "Kind of
    // Blue (Mono)", and Escape then drops the draft for "Milestones".
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setTitle(u"Milestones"_s); });
    QTest::keyClick(field->editor(), Qt::Key_Return);
    QTest::keyClick(field->editor(), Qt::Key_Escape);
    EXPECT_EQ(field->editor()->text(), u"Milestones"_s);
    EXPECT_EQ(f.record(1).title(), u"Milestones"_s);
}

TEST(InspectorIntField, UnreadableEntryStaysAndWritesNothing)
{
    test::InspectorFixture f;
    auto *field = f.place(new IntField(u"Edition year"_s, f.bindings().integer(RecordFields::releaseYear())));
    // The rows run in order on one record, so a refused row expects the year left by the row
    // before it. Spaces around 1959 and a leading plus are accepted, while a group separator is
    // refused. The twenty-digit entry is beyond the largest qint64, 9223372036854775807, and must
    // be refused rather than wrapped or clipped. An empty entry clears the year to nullopt.
    const struct {
        QString typed;
        bool accepted;
        std::optional<qint64> stored;
    } cases[] = {
        { u" 1959 "_s, true, 1959 },
        { u"19x9"_s, false, 1959 },
        { u"1,959"_s, false, 1959 },
        { u"99999999999999999999"_s, false, 1959 },
        { u"+1960"_s, true, 1960 },
        { u""_s, true, std::nullopt },
    };
    for (const auto &c : cases) {
        const int saves = f.saves;
        field->editor()->selectAll();
        // Deleting the selection matters for the empty row: typing no characters would leave the
        // old text in place, and Return would then commit that text.
        field->editor()->del();
        test::typeAndReturn(field->editor(), c.typed);
        f.settle();
        EXPECT_EQ(f.record(1).releaseYear(), c.stored) << c.typed.toStdString();
        if (c.accepted) {
            EXPECT_TRUE(field->message().isEmpty()) << c.typed.toStdString();
        } else {
            // A refused entry must leave three things as they were: no save, the typed text still
            // there to correct, and the stored year. The message is also set as the accessible
            // description, so a screen reader can reach it.
            EXPECT_EQ(f.saves, saves) << c.typed.toStdString();
            EXPECT_EQ(field->editor()->text(), c.typed) << c.typed.toStdString();
            EXPECT_EQ(field->message(), u"Enter a whole number, such as 1959, or leave the field empty."_s);
            EXPECT_EQ(field->editor()->accessibleDescription(), field->message());
        }
    }
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record"_s);
}

TEST(InspectorIntField, EditGoesToTheCopyItWasTypedFor)
{
    test::InspectorFixture f;
    auto *field = f.place(new IntField(u"Edition year"_s, f.bindings().integer(RecordFields::releaseYear())));
    // No Return follows. Moving the selection is what commits the draft, and it has to go to copy
    // 1, where it was typed, although copy 2 is selected by the time the result is checked.
    QTest::keyClicks(field->editor(), u"1959"_s);
    f.model().browse().setSelectedRecordID(samples::uuid(2));
    f.settle();
    EXPECT_EQ(f.record(1).releaseYear(), 1959);
    EXPECT_EQ(f.record(2).releaseYear(), std::nullopt);
    EXPECT_EQ(field->editor()->text(), QString());

    // Without a selection, typing changes nothing.
    f.model().browse().setSelectedRecordID(std::nullopt);
    const int saves = f.saves;
    // With nothing selected there is no record to write to, so the typed text is dropped and the
    // editor is empty again after Return.
    test::typeAndReturn(field->editor(), u"1960"_s);
    EXPECT_EQ(f.saves, saves);
    EXPECT_EQ(field->editor()->text(), QString());
}

TEST(InspectorDecimalField, AmountsIgnoreTheLocaleAndBadInputIsKept)
{
    // Set before the fixture so that the field is created under a locale with a decimal comma. The
    // placeholder still has to read 0.00 and the committed amount 12.5, both with a point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    test::InspectorFixture f;
    auto *field = f.place(new DecimalField(u"Low"_s, f.bindings().valueDecimal(&PriceRange::low), u"EUR"_s));
    EXPECT_EQ(field->editor()->placeholderText(), u"0.00"_s);
    test::typeAndReturn(field->editor(), u"12,50"_s);
    EXPECT_EQ(f.record(1).value().low, samples::decimal(u"12.5"));
    // Typing an amount by hand also marks the whole value as manual, so it no longer passes for a
    // looked-up one.
    EXPECT_EQ(f.record(1).value().source, LookupSource::manual);
    EXPECT_EQ(field->editor()->text(), u"12.5"_s);

    // A single comma is read as the decimal sign, so "12,50" gave 12.5 above. "1.234,50" holds
    // both a point and a comma and is refused rather than guessed at, even though it is normal
    // German notation.
    for (const QString &bad : { u"abc"_s, u"1.234,50"_s, u"12 EUR"_s }) {
        const int saves = f.saves;
        field->editor()->selectAll();
        field->editor()->del();
        test::typeAndReturn(field->editor(), bad);
        EXPECT_EQ(f.saves, saves) << bad.toStdString();
        EXPECT_EQ(f.record(1).value().low, samples::decimal(u"12.5"));
        EXPECT_EQ(field->editor()->text(), bad);
        EXPECT_EQ(field->message(), u"Enter an amount such as 12.50, or leave the field empty."_s);
    }
    // The default locale belongs to the whole process, so later tests would inherit German without
    // this. The checks above are EXPECTs, which do not return early, so a failed one still gets
    // here.
    QLocale::setDefault(QLocale::c());
}

TEST(InspectorMoneyField, CurrencyMenuWritesTheChosenCode)
{
    test::InspectorFixture f;
    // Differs from the EUR expected below, which shows that the menu prefers the currency of the
    // copy's value to the application's default while no purchase currency is stored.
    f.model().setDefaultPaidCurrency(u"GBP"_s);
    auto *field = f.place(new DecimalField(
        u"Paid"_s, f.bindings().decimal(RecordFields::purchasePrice()), f.bindings().purchaseCurrency()));
    QComboBox *menu = field->currencyMenu();
    ASSERT_GT(menu->count(), 100);
    // Strictly ascending neighbours prove two things at once: the codes are sorted and none
    // appears twice.
    for (int i = 1; i < menu->count(); ++i)
        EXPECT_LT(menu->itemText(i - 1), menu->itemText(i));
    EXPECT_EQ(menu->currentText(), u"EUR"_s); // the value's currency stands in

    const int usd = menu->findText(u"USD"_s);
    menu->setCurrentIndex(usd);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test sends
    // the signal itself to imitate a click in the menu.
    Q_EMIT menu->activated(usd);
    EXPECT_EQ(f.record(1).purchaseCurrency(), std::optional(u"USD"_s));

    test::typeAndReturn(field->editor(), u"19.99"_s);
    EXPECT_EQ(f.record(1).purchasePrice(), samples::decimal(u"19.99"));

    f.model().browse().setSelectedRecordID(std::nullopt);
    // Without a selection there is neither a stored currency nor a value to borrow from, so the
    // default, GBP, shows instead of the USD just written.
    EXPECT_EQ(menu->currentText(), u"GBP"_s);
    EXPECT_EQ(field->editor()->text(), QString());
}

TEST(InspectorCurrencyField, CodesAreCheckedBeforeWriting)
{
    test::InspectorFixture f;
    auto *field = f.place(new CurrencyField(u"Currency"_s, f.bindings().valueCurrency()));
    EXPECT_EQ(field->editor()->text(), u"EUR"_s);
    // The three entries fail for different reasons: four letters, three letters that are no known
    // code, and nothing at all. Unlike the number fields, this one does not take an empty entry as
    // a wish to clear the value.
    for (const QString &bad : { u"EURO"_s, u"XYZ"_s, u""_s }) {
        field->editor()->selectAll();
        field->editor()->del();
        test::typeAndReturn(field->editor(), bad);
        EXPECT_EQ(f.record(1).value().currency, u"EUR"_s) << bad.toStdString();
        EXPECT_EQ(field->message(), u"Enter a three-letter currency code such as EUR."_s);
    }
    field->editor()->selectAll();
    field->editor()->del();
    // Surrounding space and lower case are put right before the check, so " usd" is stored and
    // shown as USD.
    test::typeAndReturn(field->editor(), u" usd"_s);
    EXPECT_EQ(f.record(1).value().currency, u"USD"_s);
    EXPECT_EQ(field->editor()->text(), u"USD"_s);

    f.model().browse().setSelectedRecordID(std::nullopt);
    // The last stored code was USD, so EUR here is the fallback for no selection and not a
    // leftover of the copy.
    EXPECT_EQ(field->editor()->text(), u"EUR"_s);
}

TEST(InspectorNotesEditor, WrittenOnceWhenLeft)
{
    test::InspectorFixture f;
    auto *notes = f.place(new NotesEditor(u"Notes"_s, f.bindings().text(RecordFields::notes())));
    notes->editor()->selectAll();
    QTest::keyClicks(notes->editor(), u"Plays"_s);
    QTest::keyClick(notes->editor(), Qt::Key_Return); // a new line, not a commit
    QTest::keyClicks(notes->editor(), u"well"_s);
    EXPECT_EQ(f.saves, 0);
    // Return belongs to the text in this editor, so losing focus is the commit, and the two typed
    // lines arrive as one save with a newline between them.
    test::leave(notes->editor());
    f.settle();
    EXPECT_EQ(f.record(1).notes(), u"Plays\nwell"_s);
    EXPECT_EQ(f.saves, 1);
}

TEST(InspectorCopyBindings, DeletedCopyReadsFallbacksAndRefusesWrites)
{
    test::InspectorFixture f;
    // The fixture stores copies 1 and 2, so id 42 stands for a copy that has been deleted. Reads
    // then return the fallback handed to binding(), or an empty text, and do not fail.
    InspectorBindings gone(f.model(), samples::uuid(42));
    EXPECT_EQ(gone.binding(RecordFields::format(), MediaFormat::vinyl).read(), MediaFormat::vinyl);
    EXPECT_EQ(gone.binding(RecordFields::condition(), MediaCondition::unknown).read(), MediaCondition::unknown);
    EXPECT_EQ(gone.text(RecordFields::title()).read(), QString());
    EXPECT_TRUE(gone.binding(RecordFields::tags(), QStringList()).read().isEmpty());

    // The refusal is reported through the model's alert, since set() is called here without any
    // field that could show a message.
    gone.text(RecordFields::title()).set(samples::uuid(42), u"Anything"_s);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Change was not saved"_s);
    EXPECT_EQ(f.model().alert()->message, u"This record is no longer in the collection."_s);
}

TEST(InspectorCopyBindings, CountryShowsRegionNamesAndWritesWhatWasCommitted)
{
    test::InspectorFixture f;
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setCountry(u"xe"_s); });
    auto *field = f.place(new TextCommitField(u"Country"_s, f.bindings().country()));
    EXPECT_EQ(field->editor()->text(), u"Europe"_s);
    const int saves = f.saves;
    // The field shows "Europe" while the record holds "xe". The draft has to be compared with the
    // shown text: compared with the stored code it would look edited, and leaving the field would
    // replace the code with the name.
    test::leave(field->editor());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.saves, saves);
    EXPECT_EQ(f.record(1).country(), u"xe"_s);

    // A written text is stored as it is: nothing maps it back to a code.
    f.bindings().country().set(samples::uuid(1), u"Europe"_s);
    f.settle();
    EXPECT_EQ(f.record(1).country(), u"Europe"_s);
    field->editor()->selectAll();
    // A typed code is stored as typed and then shown by its region name, so editor and record
    // differ after a successful commit.
    test::typeAndReturn(field->editor(), u"XW"_s);
    f.settle();
    EXPECT_EQ(f.record(1).country(), u"XW"_s);
    EXPECT_EQ(field->editor()->text(), u"Worldwide"_s);
}

TEST(InspectorSelectionBindings, NoSelection)
{
    test::InspectorFixture f;
    f.model().setDefaultPaidCurrency(u"CHF"_s);
    // Cleared before the bindings are made. The two currencies fall back differently: the value's
    // to a fixed EUR, the purchase's to the default chosen in the model, CHF here.
    f.model().browse().setSelectedRecordID(std::nullopt);
    const InspectorBindings b = f.bindings();
    EXPECT_EQ(b.integer(RecordFields::releaseYear()).read(), std::nullopt);
    EXPECT_EQ(b.valueDecimal(&PriceRange::median).read(), std::nullopt);
    EXPECT_EQ(b.valueCurrency().read(), u"EUR"_s);
    EXPECT_EQ(b.purchaseCurrency().read(), u"CHF"_s);
}

TEST(InspectorChoiceField, SameChoiceSavesNothing)
{
    test::InspectorFixture f;
    ChoiceField<MediaCondition>::Options options;
    for (MediaCondition grade : allMediaConditions)
        options.append({ toString(grade), grade });
    auto *menu = f.place(new ChoiceField<MediaCondition>(
        u"Media grade"_s, f.bindings().binding(RecordFields::condition(), MediaCondition::unknown), options));
    EXPECT_EQ(menu->currentText(), toString(f.record(1).condition()));
    const qsizetype steps = f.undoSteps();
    // Choosing the entry that is already current still emits activated, so the field itself has to
    // notice that the value is unchanged and add no undo step.
    Q_EMIT menu->activated(menu->currentIndex());
    f.settle();
    EXPECT_EQ(f.undoSteps(), steps);

    // The index travels in the signal alone and the box's current index is not touched, so "Mint"
    // appears below because the field refreshes itself from the record.
    Q_EMIT menu->activated(0);
    f.settle();
    EXPECT_EQ(f.record(1).condition(), MediaCondition::mint);
    EXPECT_EQ(menu->currentText(), u"Mint"_s);
    EXPECT_EQ(f.undoSteps(), steps + 1);
}

} // namespace

namespace {

TEST(InspectorCurrencyField, ClosingWithAnUnreadableDraftWritesNothing)
{
    test::InspectorFixture f;
    auto *field = f.place(new CurrencyField(u"Currency"_s, f.bindings().valueCurrency()));
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), u"EURO"_s);
    // Destroying a field with a pending draft is its last chance to commit. "EURO" cannot be read
    // as a code, so it is dropped and EUR stays.
    delete field;
    f.settle();
    EXPECT_EQ(f.record(1).value().currency, u"EUR"_s);

    // A readable one is written when the field goes away.
    auto *second = f.place(new CurrencyField(u"Currency"_s, f.bindings().valueCurrency()));
    second->editor()->selectAll();
    QTest::keyClicks(second->editor(), u"gbp"_s);
    delete second;
    // Checked without settle(): the record must already hold the code when the destructor returns.
    EXPECT_EQ(f.record(1).value().currency, u"GBP"_s);
}

} // namespace
