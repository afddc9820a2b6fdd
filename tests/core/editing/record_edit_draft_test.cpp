/*
 * Checks the draft behind a copy's edit form, which holds numbers, amounts and tags as text and
 * the other fields in a record of its own. Building a draft turns a record into texts; applying()
 * parses them and returns an edited version of a target record, or the message of the first check
 * that fails. Some results depend on what was changed since the draft was built, so untouched
 * fields have to come back as they were stored. hasCurrentBaseline() tells whether the record a
 * draft started from still matches the current one.
 */
#include "core/editing/record_edit_draft.h"
#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using samples::decimal;

// This record has no year, price, tags or purchase currency, and its value is in EUR. Several
// tests below depend on those gaps.
RecordItem plain()
{
    return samples::plainRecord();
}

// The message of applying a draft onto its own record, or empty on success.
QString failure(const RecordEditDraft &draft)
{
    const auto applied = draft.applying(plain());
    return applied ? QString() : applied.error().message;
}

TEST(RecordEditDraft, MakesTextsWithoutLocaleOrGrouping)
{
    // German is the default only while the texts are built. Rendering by locale would write the
    // price as "12,5" and miss the expected "12.5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const RecordItem record = samples::fullRecord();
    const RecordEditDraft draft(record);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(draft.year, u"1959"_s);
    EXPECT_EQ(draft.count, u"1"_s);
    EXPECT_EQ(draft.paid, u"12.5"_s);
    EXPECT_EQ(draft.low, u"10"_s);
    EXPECT_EQ(draft.median, u"20.05"_s);
    EXPECT_EQ(draft.high, u"35"_s);
    EXPECT_EQ(draft.tags, u"Jazz, Favourite"_s);

    // A copy without a purchase currency is drafted with the value's.
    const RecordEditDraft derived(plain());
    EXPECT_EQ(derived.record.purchaseCurrency(), std::optional(u"EUR"_s));
    EXPECT_TRUE(derived.year.isEmpty() && derived.paid.isEmpty() && derived.tags.isEmpty());
}

TEST(RecordEditDraft, WholeNumbers)
{
    // Blank text is accepted as no value. A leading plus is allowed, so "+1990" gives 1990, but
    // zero and negative numbers are refused although they are whole numbers, because a year has to
    // be positive.
    const struct {
        QString text;
        std::optional<qint64> year; // when accepted
        bool accepted;
    } cases[] = {
        { u" 1990 "_s, 1990, true }, { u"+1990"_s, 1990, true }, { u""_s, std::nullopt, true },
        { u" \n"_s, std::nullopt, true }, { u"0"_s, {}, false }, { u"-1990"_s, {}, false }, { u"1,990"_s, {}, false },
        { u"1990.0"_s, {}, false }, { u"99999999999999999999"_s, {}, false },
        { u"\u0661\u0669\u0669\u0660"_s, {}, false }, // Arabic-Indic digits are not ASCII digits
    };
    for (const auto &c : cases) {
        RecordEditDraft draft(plain());
        draft.year = c.text;
        const auto applied = draft.applying(plain());
        ASSERT_EQ(bool(applied), c.accepted) << c.text.toStdString();
        if (applied) {
            EXPECT_EQ(applied->releaseYear(), c.year) << c.text.toStdString();
        } else {
            EXPECT_EQ(applied.error().message, u"Edition year must be a positive whole number or blank."_s);
        }
    }
    RecordEditDraft draft(plain());
    // The count follows the same rule as the year under its own message, so 0 is refused here too.
    draft.count = u"0"_s;
    EXPECT_EQ(failure(draft), u"Record count must be a positive whole number or blank."_s);
}

TEST(RecordEditDraft, AmountsReadTheSameInEveryLocale)
{
    // Comma and point both serve as the decimal sign, but not together, and digits are needed on
    // both sides of it. Signs are refused, so this is stricter than FieldText::amount, which reads
    // "-4". The long fraction has more digits than a double can hold and would come back altered
    // if the amount passed through floating point.
    const struct {
        QString text;
        std::optional<Decimal> paid;
        bool accepted;
    } cases[] = {
        { u"12,50"_s, decimal(u"12.5"), true },
        { u"12.50"_s, decimal(u"12.5"), true },
        { u"0"_s, decimal(u"0"), true },
        { u" 7 "_s, decimal(u"7"), true },
        { u""_s, std::nullopt, true },
        { u"0.123456789012345678901"_s, decimal(u"0.123456789012345678901"), true },
        { u"1.234,50"_s, {}, false },
        { u".5"_s, {}, false },
        { u"5."_s, {}, false },
        { u"-1"_s, {}, false },
        { u"+1"_s, {}, false },
        { u"12 EUR"_s, {}, false },
        { u"1e3"_s, {}, false },
        { u"€12"_s, {}, false },
    };
    for (const QLocale &locale : { QLocale(QLocale::German, QLocale::Germany), QLocale::c() }) {
        QLocale::setDefault(locale);
        for (const auto &c : cases) {
            RecordEditDraft draft(plain());
            draft.paid = c.text;
            const auto applied = draft.applying(plain());
            ASSERT_EQ(bool(applied), c.accepted) << c.text.toStdString();
            if (applied) {
                EXPECT_EQ(applied->purchasePrice(), c.paid) << c.text.toStdString();
            } else {
                EXPECT_EQ(applied.error().message, u"Paid must be zero or more, or blank."_s);
            }
        }
    }
    QLocale::setDefault(QLocale::c());
}

TEST(RecordEditDraft, ChecksRunInOrderAndTheFirstFailureWins)
{
    // Faults are added from the last check to the first and left in place, so each new message
    // proves that its field is tested before those broken earlier. The checks thus run as title,
    // currencies, year, count, paid, low, median, high.
    RecordEditDraft draft(plain());
    draft.high = u"x"_s;
    EXPECT_EQ(failure(draft), u"High value must be zero or more, or blank."_s);
    draft.median = u"x"_s;
    EXPECT_EQ(failure(draft), u"Median value must be zero or more, or blank."_s);
    draft.low = u"x"_s;
    EXPECT_EQ(failure(draft), u"Low value must be zero or more, or blank."_s);
    draft.paid = u"x"_s;
    EXPECT_EQ(failure(draft), u"Paid must be zero or more, or blank."_s);
    draft.count = u"x"_s;
    EXPECT_EQ(failure(draft), u"Record count must be a positive whole number or blank."_s);
    draft.year = u"x"_s;
    EXPECT_EQ(failure(draft), u"Edition year must be a positive whole number or blank."_s);
    // Lower case is refused here, not converted, although FieldText::currencyCode turns " usd "
    // into USD. The code has to be normalised before it reaches the draft.
    draft.record.setPurchaseCurrency(u"eur"_s);
    EXPECT_EQ(failure(draft), u"Choose valid currencies."_s);
    draft.record.setTitle(u" \n "_s);
    EXPECT_EQ(failure(draft), u"Enter a title."_s);
}

TEST(RecordEditDraft, Currencies)
{
    RecordEditDraft draft(plain());
    PriceRange value = draft.record.value();
    // An empty value currency is an error even though the draft has EUR as its purchase currency:
    // the fallback runs from purchase to value and not back.
    value.currency = QString();
    draft.record.setValue(value);
    EXPECT_EQ(failure(draft), u"Choose valid currencies."_s);

    // A blank purchase currency is tested through the value's currency.
    RecordEditDraft blank(plain());
    blank.record.setPurchaseCurrency(u"  "_s);
    EXPECT_EQ(failure(blank), QString());
}

TEST(RecordEditDraft, KeepsTitleAsTypedAndClearsSortNameOnNewArtist)
{
    RecordItem target = samples::fullRecord();
    RecordEditDraft draft(target);
    // Outer spaces are kept in the result. Trimming matters only for the test whether a title is
    // blank, as with " \n " above.
    draft.record.setTitle(u"  Kind of Blue  "_s);
    auto applied = draft.applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->title(), u"  Kind of Blue  "_s);
    EXPECT_EQ(applied->artistSortName(), target.artistSortName());

    // The stored sort name was made for the former artist and would sort the copy under the wrong
    // name, so a new artist clears it.
    draft.record.setArtist(u"Miles Davis Quintet"_s);
    applied = draft.applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->artistSortName(), std::nullopt);
    // Applying does not touch the date, even after a real change; setting it is left to the
    // caller.
    EXPECT_EQ(applied->updatedAt(), target.updatedAt());
}

TEST(RecordEditDraft, Tags)
{
    RecordItem target = plain();
    target.setTags({ u"rock"_s, u" rock"_s, u"Rock "_s }); // as stored, not clean
    RecordEditDraft draft(target);
    auto applied = draft.applying(target);
    ASSERT_TRUE(applied);
    // The tag text was not edited, so the stored list returns as it was, with its three near-equal
    // entries. Cleaning it here would change a copy that the user only opened.
    EXPECT_EQ(applied->tags(), target.tags());

    // Edited text is split at commas, trimmed and reduced to one spelling per tag, the first one
    // winning: rock and Rock become rock, and the line break before jazz is dropped.
    draft.tags = u"rock, Rock,\njazz"_s;
    applied = draft.applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->tags(), (QStringList { u"rock"_s, u"jazz"_s }));
}

TEST(RecordEditDraft, RecordedValueBecomesManualOnlyWhenItChanged)
{
    const RecordItem target = samples::fullRecord(); // value from Discogs with a check date
    RecordEditDraft untouched(target);
    auto applied = untouched.applying(target);
    ASSERT_TRUE(applied);
    // This equality covers the source and the check date, which survive because nothing in the
    // value was edited.
    EXPECT_EQ(applied->value(), target.value());

    RecordEditDraft currency(target);
    PriceRange value = currency.record.value();
    // The currency alone is enough to count as a change. The amounts are then no longer what the
    // lookup returned, so the source becomes manual and the check date goes.
    value.currency = u"GBP"_s;
    currency.record.setValue(value);
    applied = currency.applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->value().source, LookupSource::manual);
    EXPECT_EQ(applied->value().checkedAt, std::nullopt);
    EXPECT_EQ(applied->value().currency, u"GBP"_s);

    RecordEditDraft cleared(target);
    // With the three amounts gone there is nothing left to have a source, so it becomes nullopt
    // and not manual.
    cleared.low = cleared.median = cleared.high = QString();
    applied = cleared.applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->value().source, std::nullopt);
}

TEST(RecordEditDraft, UntouchedCurrencyStaysDerived)
{
    const RecordItem target = plain(); // no purchase currency, value in EUR
    // The draft shows EUR, borrowed from the value. It was not edited, so it is not written back
    // as if the user had chosen it.
    auto applied = RecordEditDraft(target).applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->purchaseCurrency(), std::nullopt);

    RecordEditDraft draft(target);
    PriceRange value = draft.record.value();
    // The value moves to USD while the drafted purchase currency stays EUR. EUR can no longer be
    // derived from the value, so it has to be stored; left empty, the next draft would show USD
    // for the purchase.
    value.currency = u"USD"_s;
    draft.record.setValue(value);
    applied = draft.applying(target);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->purchaseCurrency(), std::optional(u"EUR"_s));
}

TEST(RecordEditDraft, RoundTripLeavesACopyUnchanged)
{
    // The two records cover empty and filled fields, and the equality below includes the update
    // date.
    for (const RecordItem &record : { plain(), samples::fullRecord() }) {
        const auto applied = RecordEditDraft(record).applying(record);
        ASSERT_TRUE(applied);
        EXPECT_EQ(*applied, record);
    }
    RecordItem zeroYear = plain();
    // A stored zero is drafted as "0" and not as blank, so even an untouched draft of this copy
    // cannot be applied.
    zeroYear.setReleaseYear(0);
    EXPECT_EQ(failure(RecordEditDraft(zeroYear)), u"Edition year must be a positive whole number or blank."_s);
}

TEST(RecordEditDraft, Baseline)
{
    const RecordItem original = samples::fullRecord();
    // Without a current record there is nothing to match, so the answer is no.
    EXPECT_FALSE(RecordEditDraft::hasCurrentBaseline(original, std::nullopt));

    // Photos, listening log, music data and update date may change elsewhere without making the
    // draft outdated. The title, tags, location, price and ID may not, since saving the draft
    // could then overwrite a newer value or reach another copy.
    const struct {
        const char *name;
        std::function<void(RecordItem &)> change;
        bool current;
    } cases[] = {
        { "unchanged", [](RecordItem &) {}, true },
        { "photos", [](RecordItem &r) { r.setPhotos({}); }, true },
        { "listening log", [](RecordItem &r) { r.setListeningLog({}); }, true },
        { "music data", [](RecordItem &r) { r.setMusic(MusicMetadata()); }, true },
        { "update date", [](RecordItem &r) { r.setUpdatedAt(Timestamp(800000000)); }, true },
        { "title", [](RecordItem &r) { r.setTitle(u"Sketches of Spain"_s); }, false },
        { "tags", [](RecordItem &r) { r.setTags({ u"Jazz"_s }); }, false },
        { "location", [](RecordItem &r) { r.setLocation(u"Box 3"_s); }, false },
        { "paid", [](RecordItem &r) { r.setPurchasePrice(decimal(u"13")); }, false },
        { "other id", [](RecordItem &r) { r.setId(samples::uuid(77)); }, false },
    };
    for (const auto &c : cases) {
        RecordItem current = original;
        c.change(current);
        EXPECT_EQ(RecordEditDraft::hasCurrentBaseline(original, current), c.current) << c.name;
    }

    // Tags that join to the same text still differ.
    RecordItem commas = plain();
    commas.setTags({ u"a, b"_s });
    RecordItem split = commas;
    split.setTags({ u"a"_s, u"b"_s });
    EXPECT_FALSE(RecordEditDraft::hasCurrentBaseline(commas, split));

    // A draft that cannot apply falls back to full equality.
    RecordItem zeroYear = plain();
    zeroYear.setReleaseYear(0);
    RecordItem touched = zeroYear;
    // The table above accepts a difference in the date alone. Here it counts, because year 0 keeps
    // the draft from applying and the records are compared whole.
    touched.setUpdatedAt(Timestamp(800000000));
    EXPECT_TRUE(RecordEditDraft::hasCurrentBaseline(zeroYear, zeroYear));
    EXPECT_FALSE(RecordEditDraft::hasCurrentBaseline(zeroYear, touched));
}

} // namespace
} // namespace sleevebox
