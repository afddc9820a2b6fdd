/*
 * Checks how a list of copies and a set of options become numbered boxes, and how those boxes are
 * written out as text. Most tests hand both to BoxPlan::make, stop if the result is not the
 * expected success or error, and then look at box sizes, names, positions or the markdown. The
 * artist range and section letter tests fill a PackingBox by hand instead, so no sorting or option
 * check comes between the listed copies and the result.
 */
#include "library_samples.h"

#include "core/library/box_plan.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

class BoxPlanTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Values are passed on unchecked, so out-of-range ones reach make. The sort is left at its
// default, which the packing list test shows to be artist, ascending.
BoxPlanOptions planOptions(qint64 capacity, const QString &prefix = u"Move"_s, qint64 firstNumber = 1)
{
    BoxPlanOptions options;
    options.capacity = capacity;
    options.prefix = prefix;
    options.firstNumber = firstNumber;
    return options;
}

// Copies 1..count titled so that the title sort keeps their numbers' order.
QList<RecordItem> numbered(int count, MediaFormat format = MediaFormat::vinyl, int first = 1)
{
    QList<RecordItem> result;
    // The number is padded to three digits so that text order equals number order: Title 002 sorts
    // before Title 010. This holds up to 999.
    for (int n = first; n < first + count; ++n)
        result.append(record(n, u"Title %1"_s.arg(n, 3, 10, QLatin1Char('0')), u"Artist"_s, format));
    return result;
}

// Comparing the sizes as one list checks the number of boxes and the places of the cuts together.
QList<int> boxSizes(const BoxPlan &plan)
{
    QList<int> sizes;
    for (const PackingBox &box : plan.boxes())
        sizes.append(int(box.records.size()));
    return sizes;
}

TEST_F(BoxPlanTest, RefusesOptionsOutOfRange)
{
    struct Case {
        const char *name;
        std::function<void(BoxPlanOptions &, QList<RecordItem> &)> change;
    };
    // The last two rows use values that are fine on their own. The repeated id sits on a digital
    // copy, which would not be packed, yet the plan is refused, so ids are checked before digital
    // copies drop out. Three copies at two per box need boxes 99999 and 100000, and the second
    // number is too high.
    const Case cases[] = {
        { "capacity 0", [](BoxPlanOptions &o, QList<RecordItem> &) { o.capacity = 0; } },
        { "capacity 501", [](BoxPlanOptions &o, QList<RecordItem> &) { o.capacity = 501; } },
        { "first number 0", [](BoxPlanOptions &o, QList<RecordItem> &) { o.firstNumber = 0; } },
        { "first number 100000", [](BoxPlanOptions &o, QList<RecordItem> &) { o.firstNumber = 100000; } },
        { "blank prefix", [](BoxPlanOptions &o, QList<RecordItem> &) { o.prefix = u" \t\n "_s; } },
        { "61 characters", [](BoxPlanOptions &o, QList<RecordItem> &) { o.prefix = QString(61, u'p'); } },
        { "tab inside", [](BoxPlanOptions &o, QList<RecordItem> &) { o.prefix = u"Box\tA"_s; } },
        { "format character", [](BoxPlanOptions &o, QList<RecordItem> &) { o.prefix = u"Box\u200BA"_s; } },
        { "same id twice, one digital",
            [](BoxPlanOptions &, QList<RecordItem> &r) {
                r.append(record(1, u"Again"_s, u"Artist"_s, MediaFormat::digital));
            } },
        { "box number past 99999",
            [](BoxPlanOptions &o, QList<RecordItem> &) {
                o.firstNumber = 99999;
                o.capacity = 2;
            } },
    };
    for (const Case &c : cases) {
        // Each case starts from options and copies that make accepts, so the refusal comes from
        // its change alone.
        BoxPlanOptions options = planOptions(10);
        QList<RecordItem> records = numbered(3);
        c.change(options, records);
        const auto plan = BoxPlan::make(records, options);
        ASSERT_FALSE(plan.ok()) << c.name;
        EXPECT_EQ(plan.error(), BoxPlanError::invalidOptions) << c.name;
    }
    // The wording repeats the limits tested above, so changing a limit means changing this text
    // too.
    EXPECT_EQ(errorMessage(BoxPlanError::invalidOptions),
        u"Use 1-500 copies per box, a name of 1-60 characters and box numbers from 1 to 99999."_s);
}

TEST_F(BoxPlanTest, AcceptsTheLimitsAndKeepsThePrefixTrimmed)
{
    // These are 61 code units, because the accent is a character of its own in the string. A
    // length check based on size() would wrongly refuse the name.
    const QString sixty = QString(59, u'p') + u"e\u0301"_s; // 60 user-perceived characters
    // The blanks and the line break at the ends are trimmed before the name is measured and
    // screened; a tab inside the name is still refused above.
    BoxPlanOptions options = planOptions(500, u"  "_s + sixty + u"\n"_s, 99999);
    // Exactly 500 copies fill the one box that number 99999 leaves room for; one more copy would
    // need box 100000.
    const auto plan = BoxPlan::make(numbered(500), options);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->options().prefix, sixty);
    ASSERT_EQ(plan->boxes().size(), 1);
    EXPECT_EQ(plan->boxes().at(0).id, 99999);
    EXPECT_EQ(plan->boxes().at(0).name, sixty + u" 99999"_s);
    // With the trimmed prefix put in, the whole options must be equal, so trimming is the one
    // change make applies to them here.
    options.prefix = sixty;
    EXPECT_EQ(plan->options(), options);
}

TEST_F(BoxPlanTest, CutsRunsOfCapacityNumberedFromTheFirstNumber)
{
    BoxPlanOptions options = planOptions(10, u" Shelf "_s, 7);
    options.sort = CollectionSort::title;
    const auto plan = BoxPlan::make(numbered(25), options);
    ASSERT_TRUE(plan.ok());
    // The 25 copies are cut after 10 and 20. First positions count from 1 through the whole plan,
    // giving 1, 11 and 21, and three boxes of 10 leave 30 - 25 = 5 free slots.
    ASSERT_EQ(boxSizes(*plan), (QList<int> { 10, 10, 5 }));
    const QList<PackingBox> &boxes = plan->boxes();
    EXPECT_EQ((QList<qint64> { boxes[0].id, boxes[1].id, boxes[2].id }), (QList<qint64> { 7, 8, 9 }));
    EXPECT_EQ((QStringList { boxes[0].name, boxes[1].name, boxes[2].name }),
        (QStringList { u"Shelf 7"_s, u"Shelf 8"_s, u"Shelf 9"_s }));
    EXPECT_EQ((QList<qint64> { boxes[0].firstPosition, boxes[1].firstPosition, boxes[2].firstPosition }),
        (QList<qint64> { 1, 11, 21 }));
    EXPECT_EQ(boxes[1].records.constFirst().id(), uuid(11));
    EXPECT_EQ(plan->count(), 25);
    EXPECT_EQ(plan->freeSlots(), 5);
    // The plan hands the copies back box after box; the input was already in title order, so the
    // joined list equals it.
    EXPECT_EQ(plan->records(), numbered(25));
}

TEST_F(BoxPlanTest, SortsTheCopiesBeforePacking)
{
    BoxPlanOptions options = planOptions(2);
    options.sort = CollectionSort::title;
    options.ascending = false;
    const QList<RecordItem> given = { record(1, u"B"_s), record(2, u"C"_s), record(3, u"A"_s) };
    const auto plan = BoxPlan::make(given, options);
    ASSERT_TRUE(plan.ok());
    QList<QUuid> order;
    for (const RecordItem &copy : plan->records())
        order.append(copy.id());
    // Titles descending are C, B, A, which are copies 2, 1 and 3.
    EXPECT_EQ(order, (QList<QUuid> { uuid(2), uuid(1), uuid(3) }));
}

TEST_F(BoxPlanTest, SeparatedFormatsStartNewBoxesAndNumbersContinue)
{
    // Given CDs first and mixed; vinyl still comes first, by format order.
    QList<RecordItem> given = numbered(2, MediaFormat::cd, 10) + numbered(3, MediaFormat::vinyl, 1);
    BoxPlanOptions options = planOptions(10);
    options.sort = CollectionSort::title;
    options.separateFormats = true;
    auto plan = BoxPlan::make(given, options);
    ASSERT_TRUE(plan.ok());
    // The three vinyl copies close their box at the change of format, although seven slots are
    // free. The CDs open box 2 at position 4, since positions run on across formats just as
    // numbers do.
    ASSERT_EQ(boxSizes(*plan), (QList<int> { 3, 2 }));
    EXPECT_EQ(plan->boxes()[0].formats(), u"Vinyl"_s);
    EXPECT_EQ(plan->boxes()[1].formats(), u"CD"_s);
    EXPECT_EQ(plan->boxes()[1].id, 2);
    EXPECT_EQ(plan->boxes()[1].firstPosition, 4);

    // Vinyl now needs two boxes, of 2 and 1. The free slot in the second is not given to a CD, so
    // the CDs start box 3, still at position 4.
    options.capacity = 2;
    plan = BoxPlan::make(given, options);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(boxSizes(*plan), (QList<int> { 2, 1, 2 }));
    EXPECT_EQ(plan->boxes()[2].id, 3);
    EXPECT_EQ(plan->boxes()[2].firstPosition, 4);

    // Without separation the title order alone decides, and all five copies share a box whose
    // format text names both formats.
    options.capacity = 10;
    options.separateFormats = false;
    plan = BoxPlan::make(given, options);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(boxSizes(*plan), (QList<int> { 5 }));
    EXPECT_EQ(plan->boxes()[0].formats(), u"Vinyl, CD"_s);
}

TEST_F(BoxPlanTest, DigitalCopiesAreNeverPacked)
{
    const QList<RecordItem> given = numbered(15) + numbered(4, MediaFormat::digital, 100);
    auto plan = BoxPlan::make(given, planOptions(10));
    ASSERT_TRUE(plan.ok());
    // Were the digital copies counted, this would be 19, with 1 slot free instead of 5.
    EXPECT_EQ(plan->count(), 15);
    EXPECT_EQ(plan->freeSlots(), 5);
    for (const RecordItem &copy : plan->records())
        EXPECT_NE(copy.format(), MediaFormat::digital);

    // A list with nothing to pack is a valid plan without boxes, not an error, so callers must not
    // take ok() to mean that a first box exists.
    plan = BoxPlan::make(numbered(4, MediaFormat::digital), planOptions(10));
    ASSERT_TRUE(plan.ok());
    EXPECT_TRUE(plan->boxes().isEmpty());
    EXPECT_EQ(plan->freeSlots(), 0);
}

TEST_F(BoxPlanTest, ArtistRange)
{
    // A blank sort name falls back to the credited artist, so both are set.
    auto named = [](int n, const QString &sortName) {
        RecordItem copy = record(n, u"Title"_s, sortName);
        copy.setArtistSortNameOverride(sortName);
        return copy;
    };
    struct Case {
        QList<RecordItem> records;
        QString range;
    };
    // The range is read from the first and last copy as they stand, not from the lowest and
    // highest name: Abba, Zappa, Abba gives just Abba. Equal ends collapse to one name, a blank
    // name is shown as Unknown artist, and an empty box gives empty text.
    const Case cases[] = {
        { {}, QString() },
        { { named(1, u"Abba"_s) }, u"Abba"_s },
        { { named(1, u"Abba"_s), named(2, u"Zappa"_s), named(3, u"Abba"_s) }, u"Abba"_s },
        { { named(1, u"Abba"_s), named(2, u"Can"_s) }, u"Abba - Can"_s },
        { { named(1, u"  "_s), named(2, u"Can"_s) }, u"Unknown artist - Can"_s },
        { { named(1, QString()), named(2, QString()) }, u"Unknown artist"_s },
    };
    for (const Case &c : cases) {
        PackingBox box;
        box.records = c.records;
        EXPECT_EQ(box.artistRange().toStdString(), c.range.toStdString());
    }
}

TEST_F(BoxPlanTest, SectionLetters)
{
    PackingBox box;
    box.records = { record(1, u"apple"_s, u"Abba"_s), record(2, u"  \u00E9t\u00E9"_s, u"Air"_s),
        record(3, u"1984"_s, u"Bj\u00F6rk"_s), record(4, QString(), u"\u00C4rzte"_s) };
    EXPECT_EQ(box.sectionLetters(CollectionSort::artist),
        (QMap<qsizetype, QString> { { 0, u"A"_s }, { 2, u"B"_s }, { 3, u"A"_s } }));
    EXPECT_EQ(box.sectionLetters(CollectionSort::title),
        (QMap<qsizetype, QString> { { 0, u"A"_s }, { 1, u"\u00C9"_s }, { 2, u"#"_s } }));
    // Sorts other than artist and title give no letters, which is why the list under a year sort
    // has no letter headings.
    EXPECT_TRUE(box.sectionLetters(CollectionSort::year).isEmpty());
    EXPECT_TRUE(box.sectionLetters(CollectionSort::location).isEmpty());
}

TEST_F(BoxPlanTest, EscapeKeepsOneLineAndQuotesMarkup)
{
    EXPECT_EQ(BoxPlan::escape(u"Live\nat *the* | Bar"_s), u"Live at \\*the\\* \\| Bar"_s);
    // Carriage return and line feed each become a space, so the pair leaves two.
    EXPECT_EQ(BoxPlan::escape(u"a\r\nb"_s), u"a  b"_s);
    // Every character here gains one backslash, the backslash itself included. Escaping the
    // backslash after the others would double the ones just added.
    EXPECT_EQ(BoxPlan::escape(u"\\`*_{}[]<>#|"_s), u"\\\\\\`\\*\\_\\{\\}\\[\\]\\<\\>\\#\\|"_s);
    // Characters outside that set stay as they are, so ordinary titles remain readable.
    EXPECT_EQ(BoxPlan::escape(u"Plain & (simple) - text!"_s), u"Plain & (simple) - text!"_s);
}

TEST_F(BoxPlanTest, PackingListText)
{
    RecordItem abba = record(1, u"Arrival"_s, u"Abba"_s);
    // Abba alone gets a barcode, so the expected lines show the entry both with that part and
    // without it.
    abba.setBarcodeNormalized(u"5012345678900"_s);
    const QList<RecordItem> given
        = { record(4, u"Tago Mago"_s, u"Can"_s), record(2, u"Moon_Safari [Deluxe]"_s, u"Air"_s, MediaFormat::cd), abba,
              record(3, u"Post"_s, u"Bj\u00F6rk"_s), record(5, u"Stream"_s, u"Aaa"_s, MediaFormat::digital) };
    const auto plan = BoxPlan::make(given, planOptions(3, u" Move "_s));
    ASSERT_TRUE(plan.ok());
    // Entries are numbered afresh in each box, so Can is 1 in Move 2 although it is the fourth
    // copy. A letter heading follows the previous entry without a blank line, while a box heading
    // has one before it.
    const QString expected = u"# Packing List\n"
                             "\n"
                             "4 copies in 2 boxes. Capacity: 3 album copies per box.\n"
                             "\n"
                             "Order: Artist, ascending.\n"
                             "\n"
                             "## Move 1\n"
                             "\n"
                             "3 / 3 copies | Vinyl, CD\n"
                             "\n"
                             "### A\n"
                             "\n"
                             "- [ ] 1. Abba - Arrival | 5012345678900 | Copy 00000000-0000-4000-8000-000000000001\n"
                             "- [x] 2. Air - Moon\\_Safari \\[Deluxe\\] | Copy 00000000-0000-4000-8000-000000000002\n"
                             "### B\n"
                             "\n"
                             "- [ ] 3. Bj\u00F6rk - Post | Copy 00000000-0000-4000-8000-000000000003\n"
                             "\n"
                             "## Move 2\n"
                             "\n"
                             "1 / 3 copies | Vinyl\n"
                             "\n"
                             "### C\n"
                             "\n"
                             "- [x] 1. Can - Tago Mago | Copy 00000000-0000-4000-8000-000000000004\n"_s;
    // The set decides which entries are ticked: copies 2 and 4 get [x], and id 99, which is in no
    // box, leaves no trace in the text.
    EXPECT_EQ(plan->markdown({ uuid(2), uuid(4), uuid(99) }).toStdString(), expected.toStdString());
}

TEST_F(BoxPlanTest, PackingListOfAPlanWithoutBoxes)
{
    BoxPlanOptions options = planOptions(10);
    options.sort = CollectionSort::originalYear;
    options.ascending = false;
    const auto plan = BoxPlan::make({}, options);
    ASSERT_TRUE(plan.ok());
    // Without boxes the text ends right after the order line, with no blank line behind it.
    EXPECT_EQ(plan->markdown({}),
        u"# Packing List\n\n0 copies in 0 boxes. Capacity: 10 album copies per box.\n\n"
        "Order: Original year, descending.\n"_s);
}

TEST_F(BoxPlanTest, PackingListWithoutLetterHeadingsUnderAYearSort)
{
    // The prefix contains a # of its own. The plan appends the box number to give Box #1 1, and
    // the heading must escape that inner # while its own ## stays markup.
    BoxPlanOptions options = planOptions(5, u"Box #1"_s);
    options.sort = CollectionSort::year;
    const auto plan = BoxPlan::make({ record(1, u"Title"_s, u"A*B"_s, MediaFormat::cassette) }, options);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->markdown({}).toStdString(),
        u"# Packing List\n\n1 copies in 1 boxes. Capacity: 5 album copies per box.\n\nOrder: Year, ascending.\n\n"
        "## Box \\#1 1\n\n1 / 5 copies | Cassette\n\n"
        "- [ ] 1. A\\*B - Title | Copy 00000000-0000-4000-8000-000000000001\n"_s.toStdString());
}

} // namespace
