/*
 * Checks loans, wanted releases and sales, the three records that follow a copy out of or into the
 * collection. Each holds release data taken from a record, validates itself by returning the first
 * message that applies, and can be stored as JSON. Date rules compare calendar days in a zone
 * passed by the caller, not exact times. Wanted releases and sales also lead back to collection
 * records, through acquired and returned copies, and the tests pin which data survives that step.
 */
#include "library_samples.h"

#include "core/library/calendar_day.h"
#include "core/library/record_loan.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/library/wanted_sort_comparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// A fixed zone keeps day comparisons independent of the machine that runs the tests.
const QTimeZone berlin("Europe/Berlin");

// The loan starts at 18:00 on 5 March, late enough for a test to pick an earlier time on the same
// day. Borrower and notes both carry outer spaces to show which of them is trimmed.
RecordLoan loan(std::optional<Timestamp> due, std::optional<Timestamp> returned)
{
    return RecordLoan(uuid(50), record(1), u" \n Sam \t"_s, at(2024, 3, 5, 18, 0, berlin), due, returned, u" notes "_s);
}

TEST(RecordLoanTest, InitialiserTakesTheCopyAndTrimsOnlyTheBorrower)
{
    const RecordLoan value = loan(std::nullopt, std::nullopt);
    EXPECT_EQ(value.recordID, uuid(1));
    EXPECT_EQ(value.title, u"Title"_s);
    EXPECT_EQ(value.borrower, u"Sam"_s);
    EXPECT_EQ(value.notes, u" notes "_s);
    // The parts are joined by single spaces. The double space after Sam comes from the untrimmed
    // notes.
    EXPECT_EQ(value.searchableText(), u"Title Artist Vinyl Sam  notes "_s);
}

TEST(RecordLoanTest, ValidationComparesCalendarDays)
{
    struct Case {
        const char *name;
        std::optional<Timestamp> due;
        std::optional<Timestamp> returned;
        QString borrower;
        std::optional<QString> error;
    };
    // Due at 09:00 is earlier than the loan at 18:00 but on the same day, so it passes, while
    // 23:59 the day before fails. When both dates are wrong, the due date is reported first.
    const Case cases[] = {
        { "open", std::nullopt, std::nullopt, u"Sam"_s, std::nullopt },
        { "blank borrower", std::nullopt, std::nullopt, u" \n "_s, u"Enter a borrower."_s },
        { "due earlier on the loan day", at(2024, 3, 5, 9, 0, berlin), std::nullopt, u"Sam"_s, std::nullopt },
        { "due the day before", at(2024, 3, 4, 23, 59, berlin), std::nullopt, u"Sam"_s,
            u"The due date cannot precede the loan date."_s },
        { "returned the day before", std::nullopt, at(2024, 3, 4, 12, 0, berlin), u"Sam"_s,
            u"The return date cannot precede the loan date."_s },
        { "both before: due wins", at(2024, 3, 1, 12, 0, berlin), at(2024, 3, 1, 12, 0, berlin), u"Sam"_s,
            u"The due date cannot precede the loan date."_s },
    };
    for (const Case &c : cases) {
        RecordLoan value = loan(c.due, c.returned);
        // Setting the field directly bypasses the trimming in the constructor, so validation
        // itself has to recognise a blank name.
        value.borrower = c.borrower;
        EXPECT_EQ(value.validationError(berlin), c.error) << c.name;
    }
}

TEST(RecordLoanTest, AnEditChecksTheOrderOnlyOfChangedDates)
{
    // A loan whose due day reads as earlier than its loan day in this zone,
    // as a loan made in another zone can.
    const RecordLoan stored = loan(at(2024, 3, 4, 12, 0, berlin), at(2024, 3, 4, 12, 0, berlin));
    // The loan must fail the full check first, otherwise the "notes only" row below would prove
    // nothing.
    ASSERT_TRUE(stored.validationError(berlin));
    struct Case {
        const char *name;
        std::function<void(RecordLoan &)> edit;
        std::optional<QString> error;
    };
    // Unchanged dates are not judged again, so notes can be edited on a loan with an odd order.
    // Moving the loan day affects both comparisons, and the due date is reported first. The
    // borrower is checked regardless of the dates.
    const Case cases[] = {
        { "notes only", [](RecordLoan &l) { l.notes = u"new"_s; }, std::nullopt },
        { "due moved", [](RecordLoan &l) { l.dueAt = at(2024, 3, 3, 12, 0, berlin); },
            u"The due date cannot precede the loan date."_s },
        { "return moved", [](RecordLoan &l) { l.returnedAt = at(2024, 3, 3, 12, 0, berlin); },
            u"The return date cannot precede the loan date."_s },
        { "loan day moved", [](RecordLoan &l) { l.loanedAt = at(2024, 3, 6, 12, 0, berlin); },
            u"The due date cannot precede the loan date."_s },
        { "blank borrower", [](RecordLoan &l) { l.borrower = u" "_s; }, u"Enter a borrower."_s },
    };
    for (const Case &c : cases) {
        RecordLoan edited = stored;
        c.edit(edited);
        EXPECT_EQ(edited.validationError(stored, berlin), c.error) << c.name;
    }
    // With no earlier loan to compare with, every date counts as changed and the full check
    // applies.
    EXPECT_EQ(stored.validationError(std::nullopt, berlin), stored.validationError(berlin));
}

TEST(RecordLoanTest, APickedDayIsStoredAtItsNoon)
{
    const Timestamp noon = CalendarDay::noon(QDate(2024, 3, 5), berlin);
    EXPECT_EQ(noon, at(2024, 3, 5, 12, 0, berlin));
    // Noon in Berlin is 06:00 in New York, still 5 March. Midnight would have been 18:00 on 4
    // March there, so noon keeps the picked day stable between these zones.
    EXPECT_EQ(CalendarDay::of(noon, QTimeZone("America/New_York")), QDate(2024, 3, 5));
}

TEST(RecordLoanTest, Overdue)
{
    const Timestamp due = at(2024, 3, 10, 20, 0, berlin);
    // The due day counts in full: 20:00 has passed, but the loan becomes overdue at midnight, not
    // before.
    EXPECT_FALSE(loan(due, std::nullopt).isOverdue(at(2024, 3, 10, 23, 59, berlin), berlin));
    EXPECT_TRUE(loan(due, std::nullopt).isOverdue(at(2024, 3, 11, 0, 0, berlin), berlin));
    // A returned loan is not overdue, even though it came back two days late.
    EXPECT_FALSE(loan(due, at(2024, 3, 12)).isOverdue(at(2024, 4, 1), berlin));
    EXPECT_FALSE(loan(std::nullopt, std::nullopt).isOverdue(at(2030, 1, 1), berlin));
}

TEST(RecordLoanTest, JsonRoundTripAndEquality)
{
    const RecordLoan open = loan(std::nullopt, std::nullopt);
    const QByteArray json = toJson(open);
    EXPECT_FALSE(json.contains("dueAt"));
    EXPECT_FALSE(json.contains("returnedAt"));
    EXPECT_EQ(decodeJson<RecordLoan>(json).value(), open);

    RecordLoan otherNotes = open;
    otherNotes.notes = u"scratched"_s;
    EXPECT_NE(otherNotes, open);

    // "LP" is no known format name. The coding path names the failing key, so a caller can tell
    // which field was bad.
    const auto badFormat = decodeJson<RecordLoan>(QByteArray(json).replace("\"Vinyl\"", "\"LP\""));
    ASSERT_FALSE(badFormat.ok());
    EXPECT_EQ(badFormat.error().codingPath(), u"format"_s);
}

TEST(WantedReleaseTest, AmountParser)
{
    struct Case {
        QString text;
        std::optional<QString> amount;
    };
    // A single comma or point is the decimal mark and needs digits on both sides. Text with two
    // separators is refused instead of guessing which one groups thousands. Outer zeros do not
    // count towards the 38 digits: 37 before the point and the 8 after it just fit, and .89 is one
    // too many.
    const Case cases[] = {
        { u"12"_s, u"12"_s },
        { u" 12,50 "_s, u"12.5"_s },
        { u"0.5"_s, u"0.5"_s },
        { u""_s, std::nullopt },
        { u"-1"_s, std::nullopt },
        { u".5"_s, std::nullopt },
        { u"5."_s, std::nullopt },
        { u"1,000.50"_s, std::nullopt },
        { u"1e3"_s, std::nullopt },
        { u"12 EUR"_s, std::nullopt },
        { u"1.000,00"_s, std::nullopt },
        { u"\uFF11\uFF12"_s, std::nullopt },
        // 38 significant digits are kept exactly; one more would be rounded.
        { u"12345678901234567890123456789012345678"_s, u"12345678901234567890123456789012345678"_s },
        { u"123456789012345678901234567890123456789"_s, std::nullopt },
        { u"0001234567890123456789012345678901234567.8000"_s, u"1234567890123456789012345678901234567.8"_s },
        { u"1234567890123456789012345678901234567.89"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        const auto amount = WantedRelease::amount(c.text);
        // Comparing text also pins the normal form, where "12,50" becomes 12.5.
        EXPECT_EQ(amount ? std::optional<QString>(amount->toString()) : std::nullopt, c.amount) << c.text.toStdString();
    }
}

TEST(WantedReleaseTest, ValidationOrder)
{
    // Starts with a blank title and a lower-case currency at once, so the first message shows
    // which rule is checked first.
    WantedRelease entry { uuid(60), WantedRelease::blankRelease(Timestamp(0.0)), QString(), std::nullopt, u"usd"_s,
        QString(), Timestamp(0.0) };
    entry.release.setTitle(u"  \n"_s);
    EXPECT_EQ(entry.validationError(), u"Enter a title."_s);
    entry.release.setTitle(u"Blue"_s);
    EXPECT_EQ(entry.validationError(), u"Choose a valid currency."_s);
    entry.currency = u"USD"_s;
    // Zero is a valid target price, and so is none at all, as the price was unset until here.
    entry.targetPrice = Decimal(0);
    EXPECT_EQ(entry.validationError(), std::nullopt);
    entry.targetPrice = Decimal::fromString(u"-0.01").value();
    EXPECT_EQ(entry.validationError(), u"Enter a target price of zero or more."_s);
}

TEST(WantedReleaseTest, OwnedMatches)
{
    // The wanted release is vinyl by default, which is what rules out the CD with the same title
    // and artist below.
    RecordItem wanted = record(70, u"Kind of Blue"_s, u"Miles Davis"_s);
    wanted.setDiscogsReleaseID(1);
    wanted.setMusicBrainzReleaseID(u"mb-1"_s);

    // Title, artist, format and Discogs id all differ, so the shared MusicBrainz id is enough by
    // itself.
    RecordItem sameMusicBrainz = record(1, u"Other"_s, u"Other"_s, MediaFormat::cd);
    sameMusicBrainz.setDiscogsReleaseID(2);
    sameMusicBrainz.setMusicBrainzReleaseID(u"mb-1"_s);
    // Text matches although the Discogs ids differ, 3 against 1, so a different provider id does
    // not veto it. Case and the trailing space are ignored.
    RecordItem sameText = record(2, u"kind of blue "_s, u"MILES DAVIS"_s);
    sameText.setDiscogsReleaseID(3);
    const RecordItem otherFormat = record(3, u"Kind of Blue"_s, u"Miles Davis"_s, MediaFormat::cd);
    const WantedRelease entry { uuid(60), wanted, QString(), std::nullopt, u"EUR"_s, QString(), Timestamp(0.0) };
    // Matches keep the order of the list passed in. The stronger id match is not moved to the
    // front.
    EXPECT_EQ(entry.ownedMatches({ otherFormat, sameText, sameMusicBrainz }),
        (QList<RecordItem> { sameText, sameMusicBrainz }));

    // Accents and case fold away.
    const WantedRelease accented { uuid(61), record(71, u"Title"_s, u"\u00C9dith "_s), QString(), std::nullopt,
        u"EUR"_s, QString(), Timestamp(0.0) };
    EXPECT_EQ(accented.ownedMatches({ record(4, u"title"_s, u"edith"_s) }).size(), 1);

    // A blank wanted artist matches nothing without a provider id.
    const WantedRelease blank { uuid(62), record(72, u"Title"_s, u" "_s), QString(), std::nullopt, u"EUR"_s, QString(),
        Timestamp(0.0) };
    EXPECT_TRUE(blank.ownedMatches({ record(5, u"Title"_s, u" "_s) }).isEmpty());
}

TEST(WantedReleaseTest, AcquiredCopyKeepsReleaseDataOnly)
{
    // Fills the release with personal data as well as release data, so that each field dropped or
    // kept below had a value to begin with.
    RecordItem release = record(70);
    release.setTags({ u"Jazz"_s });
    release.setNotes(u"want it"_s);
    release.setDiscogsReleaseID(9);
    release.setDiscogsImportIdentity(uuid(77));
    release.setCondition(MediaCondition::mint);
    release.setSaleListing(SaleListing { Decimal(1), u"EUR"_s, Timestamp(0.0), QString(), QString() });
    release.setListeningLog({ ListeningEntry {} });
    PriceRange value;
    value.currency = u"USD"_s;
    value.median = Decimal(20);
    release.setValue(value);
    const WantedRelease entry { uuid(60), release, QString(), std::nullopt, u"EUR"_s, QString(), Timestamp(0.0) };

    const RecordItem copy = entry.acquiredCopy(u"Shelf"_s, Decimal(15), u"GBP"_s, Timestamp(500.0));
    // The new copy gets its own id, so the wanted entry's release and the owned record stay
    // distinct.
    EXPECT_NE(copy.id(), release.id());
    EXPECT_EQ(copy.createdAt(), Timestamp(500.0));
    EXPECT_EQ(copy.condition(), MediaCondition::unknown);
    EXPECT_TRUE(copy.tags().isEmpty());
    EXPECT_TRUE(copy.notes().isEmpty());
    EXPECT_TRUE(copy.listeningLog().isEmpty());
    EXPECT_FALSE(copy.saleListing());
    // The import identity belongs to one particular copy and is cleared, while the Discogs release
    // id and the price range describe the release and stay.
    EXPECT_FALSE(copy.discogsImportIdentity());
    EXPECT_EQ(copy.discogsReleaseID(), 9);
    EXPECT_EQ(copy.value(), value);
    EXPECT_EQ(copy.location(), u"Shelf"_s);
    EXPECT_EQ(copy.purchasePrice(), Decimal(15));
    EXPECT_EQ(copy.purchaseCurrency(), u"GBP"_s);
}

TEST(WantedReleaseTest, SortReadsTheReleaseRecords)
{
    RecordItem older = record(1, u"B"_s);
    older.setCreatedAt(Timestamp(10.0));
    RecordItem newer = record(2, u"A"_s);
    newer.setCreatedAt(Timestamp(20.0));
    // The entries' own dates run the other way round.
    const WantedRelease first { uuid(60), older, {}, {}, u"EUR"_s, {}, Timestamp(900.0) };
    const WantedRelease second { uuid(61), newer, {}, {}, u"EUR"_s, {}, Timestamp(100.0) };
    const WantedSortComparator byDate(CollectionSort::dateAdded, RecordSortComparator::Order::forward);
    // The release dates 10 and 20 put the first entry ahead. The entries' own dates, 900 and 100,
    // would give the opposite result.
    EXPECT_TRUE(byDate.compare(first, second) < 0);
    const WantedSortComparator byTitleReversed(CollectionSort::title, RecordSortComparator::Order::reverse);
    // Reversed, B comes before A, so the first entry still leads.
    EXPECT_TRUE(byTitleReversed.compare(first, second) < 0);
    EXPECT_EQ(byDate, WantedSortComparator(CollectionSort::dateAdded, RecordSortComparator::Order::forward));
}

SoldRecord sale(const QString &currency, int price, int fees)
{
    return SoldRecord { record(1), Decimal(price), Decimal(fees), currency, at(2024, 3, 5), QString(), QString() };
}

TEST(SoldRecordTest, ValidationOrder)
{
    // Currency and price are both wrong here, and the currency is reported first.
    SoldRecord value = sale(u"eur"_s, -1, 0);
    EXPECT_EQ(value.validationError(berlin), u"Choose a valid currency."_s);
    value.currency = u"EUR"_s;
    EXPECT_EQ(value.validationError(berlin), u"Enter a sale price of zero or more."_s);
    value.price = Decimal(5);
    // Not-a-number is neither negative nor zero or more, so the rule has to refuse it explicitly
    // or by asking for zero or more.
    value.fees = Decimal::nan();
    EXPECT_EQ(value.validationError(berlin), u"Enter fees of zero or more."_s);
    // Fees of 9 on a price of 5 are accepted, so a sale may end in a loss.
    value.fees = Decimal(9);
    EXPECT_EQ(value.validationError(berlin), std::nullopt);

    RecordItem listed = value.record;
    listed.setSaleListing(SaleListing { Decimal(10), u"EUR"_s, at(2024, 3, 5, 18, 0, berlin), QString(), QString() });
    value.record = listed;
    // Sold at 09:00 and listed at 18:00 on the same day is fine, because days are compared and not
    // times.
    value.soldAt = at(2024, 3, 5, 9, 0, berlin);
    EXPECT_EQ(value.validationError(berlin), std::nullopt);
    value.soldAt = at(2024, 3, 4, 23, 59, berlin);
    EXPECT_EQ(value.validationError(berlin), u"The sale date cannot precede the listing date."_s);

    // A sale after the listing day satisfies the date rule, which leaves the negative asking price
    // as the remaining error.
    value.soldAt = at(2024, 3, 6, 9, 0, berlin);
    listed.setSaleListing(SaleListing { Decimal(-1), u"EUR"_s, at(2024, 3, 5), QString(), QString() });
    value.record = listed;
    EXPECT_EQ(value.validationError(berlin), u"Enter an asking price of zero or more."_s);
}

TEST(SoldRecordTest, NetTotalsAndReturnedCopy)
{
    const auto totals = SoldRecord::netTotals({ sale(u"USD"_s, 10, 2), sale(u"EUR"_s, 5, 1), sale(u"USD"_s, 1, 4) });
    // USD adds 10 - 2 = 8 and 1 - 4 = -3 to give 5, and EUR gives 4. Currencies are not mixed, and
    // the list is ordered by currency code rather than by input.
    EXPECT_EQ(totals, (QList<SoldRecord::NetTotal> { { u"EUR"_s, Decimal(4) }, { u"USD"_s, Decimal(5) } }));
    EXPECT_TRUE(SoldRecord::netTotals({}).isEmpty());

    SoldRecord value = sale(u"EUR"_s, 10, 0);
    RecordItem copy = value.record;
    // The sale tag has outer spaces and lower case to show that its removal ignores both, while
    // the other tags keep their order.
    copy.setTags({ u"Blue"_s, u" for sale "_s, u"Gift"_s });
    copy.setSaleListing(SaleListing { Decimal(10), u"EUR"_s, Timestamp(0.0), QString(), QString() });
    value.record = copy;
    const RecordItem returned = value.returnedCopy(Timestamp(99.0));
    EXPECT_EQ(returned.tags(), (QStringList { u"Blue"_s, u"Gift"_s }));
    EXPECT_FALSE(returned.saleListing());
    EXPECT_EQ(returned.updatedAt(), Timestamp(99.0));
    // The sale uses the id of its record, so a returned copy is the same record again, unlike an
    // acquired copy.
    EXPECT_EQ(returned.id(), value.id());
}

TEST(SoldRecordTest, JsonRoundTripRequiresEveryKey)
{
    const SoldRecord value = sale(u"EUR"_s, 12, 1);
    const QByteArray json = toJson(value);
    EXPECT_EQ(decodeJson<SoldRecord>(json).value(), value);
    // Renaming the key keeps the JSON well formed, so the error comes from the missing channel and
    // not from parsing. An empty channel is still written, since the sale here has none.
    const auto missing = decodeJson<SoldRecord>(QByteArray(json).replace("\"channel\"", "\"channel_\""));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), CodingError::Kind::keyNotFound);
}

} // namespace
