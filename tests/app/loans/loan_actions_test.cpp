/*
 * Tests lending, editing, returning and removing loans through the model, without widgets. A
 * fixture is filled with copies and loans, an action is started with a completion callback, and
 * the checks then read the loan list, the alert, the undo name and the undo count. A new loan is
 * saved with the copy being lent, an edit with the loan it replaces, so that the action can be
 * refused when the stored data no longer allows it. The last test covers the filtered, searched
 * and ordered list.
 */
#include "loans_fixture.h"

#include "app/model/undo_manager.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// A valid loan of the copy, lent on day 10, due on day 24 and not yet returned. The id is fixed at
// uuid 80, so a test that saves a second loan must give it another id or it is refused as already
// in use.
RecordLoan newLoan(const RecordItem &copy, const QString &borrower = u"Ann"_s)
{
    return RecordLoan(samples::uuid(80), copy, borrower, dayAt(10), dayAt(24), std::nullopt, u"first"_s);
}

TEST(LoanActions, LendEditReturnAndRemoveAreOneUndoStepEach)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordItem train = makeRecord(2, u"Blue Train"_s);
    const RecordLoan older = loanOf(70, train, u"Bo"_s, dayAt(1));
    LoansFixture f({ blue, train }, { older });
    ASSERT_TRUE(f.ok);
    UndoManager &undo = f.model().undoManager();
    // The undo count is compared with this starting value, so the checks hold whatever the fixture
    // itself has put on the undo stack.
    const qsizetype steps = f.model().undoSnapshotCount();

    // Lend: first in the list and in the active loans, borrower trimmed.
    ASSERT_TRUE(f.run([&](auto done) { f.loans().saveLoan(newLoan(blue, u" Ann \n"_s), blue, std::nullopt, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Lend Copy"_s);
    EXPECT_EQ(f.model().statusMessage(), u"Lend Copy saved."_s);
    EXPECT_EQ(ids(f.model().loans()), QList<QUuid>({ samples::uuid(80), samples::uuid(70) }));
    EXPECT_EQ(ids(f.loans().activeLoans()), QList<QUuid>({ samples::uuid(80), samples::uuid(70) }));
    const RecordLoan lent = f.model().loans().first();
    EXPECT_EQ(lent.borrower, u"Ann"_s);

    // Lending it again is refused.
    f.model().setAlert(std::nullopt);
    RecordLoan again = newLoan(blue);
    // A fresh id, so the refusal can come only from the active loan on this copy and not from
    // reusing uuid 80.
    again.id = samples::uuid(81);
    EXPECT_FALSE(f.run([&](auto done) { f.loans().saveLoan(again, blue, std::nullopt, done); }));
    EXPECT_EQ(f.alertTitle(), u"Copy unavailable"_s);
    EXPECT_EQ(f.alertMessage(), u"The copy changed or is already on loan. Open it again before continuing."_s);

    // A notes change is an edit in place.
    RecordLoan noted = lent;
    noted.notes = u"Careful with the sleeve"_s;
    // An edit passes no copy. It passes the loan as last read, which must still match the stored
    // one.
    ASSERT_TRUE(f.run([&](auto done) { f.loans().saveLoan(noted, std::nullopt, lent, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Edit Loan"_s);
    EXPECT_EQ(f.model().loans().first(), noted);

    // The return keeps the loan's place and ends it.
    RecordLoan returned = noted;
    // Setting returnedAt on an active loan is what turns the save into a return, with its own undo
    // name. Day 10 is also the loan day, so a same-day return is accepted.
    returned.returnedAt = dayAt(10);
    ASSERT_TRUE(f.run([&](auto done) { f.loans().saveLoan(returned, std::nullopt, noted, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Return Loan"_s);
    EXPECT_EQ(ids(f.model().loans()), QList<QUuid>({ samples::uuid(80), samples::uuid(70) }));
    EXPECT_EQ(ids(f.loans().activeLoans()), QList<QUuid>({ samples::uuid(70) }));

    // A returned loan never becomes active again.
    f.model().setAlert(std::nullopt);
    RecordLoan reopened = returned;
    reopened.returnedAt.reset();
    // The loan being replaced is current here, so the refusal is about clearing the return date
    // and not about a stale original.
    EXPECT_FALSE(f.run([&](auto done) { f.loans().saveLoan(reopened, std::nullopt, returned, done); }));
    EXPECT_EQ(f.alertTitle(), u"Loan changed"_s);
    EXPECT_EQ(f.alertMessage(), u"Open the loan again before saving your changes."_s);

    // Removing an entry that changed since it was shown says nothing.
    f.model().setAlert(std::nullopt);
    // The stored entry now has a return date and noted does not, so the two no longer match. The
    // action fails without an alert, unlike a refused save.
    EXPECT_FALSE(f.run([&](auto done) { f.loans().removeLoan(noted, done); }));
    EXPECT_FALSE(f.model().alert());
    // Lend, edit and return made one step each; the two refused saves and the refused removal
    // added none.
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 3);

    ASSERT_TRUE(f.run([&](auto done) { f.loans().removeLoan(returned, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Remove Loan"_s);
    EXPECT_EQ(ids(f.model().loans()), QList<QUuid>({ samples::uuid(70) }));
    EXPECT_EQ(f.model().records().size(), 2);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 4);

    // Undo brings the entry back; the copy can be lent again after its return.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.model().loans().first(), returned);
    RecordLoan second = newLoan(blue, u"Cy"_s);
    // Uuid 80 is back in the list with its return date set. It no longer blocks the copy, but its
    // id is taken, so the new loan needs another.
    second.id = samples::uuid(82);
    EXPECT_TRUE(f.run([&](auto done) { f.loans().saveLoan(second, blue, std::nullopt, done); }));
}

// Runs a table of saves that must fail and checks that the loan list and the undo count stay as
// they were. Each case differs from a valid lend or edit in the one respect its name gives.
TEST(LoanActions, RefusalsWriteNothing)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordItem train = makeRecord(2, u"Blue Train"_s);
    const RecordLoan existing = loanOf(70, train, u"Bo"_s, dayAt(1), dayAt(5));
    const QString unavailable = u"Copy unavailable"_s;
    // A case with a copy and no replacing is a lend; one with replacing and no copy is an edit. An
    // empty message means that only the alert title is checked.
    struct Case {
        const char *name;
        RecordLoan loan;
        std::optional<RecordItem> copy;
        std::optional<RecordLoan> replacing;
        QString title;
        QString message;
    };
    RecordLoan spaces = newLoan(blue, u"  \n "_s);
    RecordLoan wrongCopy = newLoan(blue);
    // The loan now names train while the copy handed over with it is blue, so the two disagree.
    wrongCopy.recordID = train.id();
    RecordLoan alreadyReturned = newLoan(blue);
    alreadyReturned.returnedAt = dayAt(10);
    RecordLoan takenID = newLoan(blue);
    takenID.id = existing.id;
    RecordLoan dueEarly = newLoan(blue);
    // The loan day is 10, so a due day of 9 is one day too early.
    dueEarly.dueAt = dayAt(9);
    RecordLoan otherID = existing;
    otherID.id = samples::uuid(99);
    RecordLoan staleEdit = existing;
    staleEdit.notes = u"x"_s;
    // The edit itself would be acceptable, but the loan it claims to replace has a borrower that
    // differs from the stored one, as if the entry had changed since it was read.
    RecordLoan staleOriginal = existing;
    staleOriginal.borrower = u"Someone else"_s;
    const Case cases[] = {
        { "blank borrower", spaces, blue, std::nullopt, u"Loan could not be saved"_s, u"Enter a borrower."_s },
        { "due before the loan day", dueEarly, blue, std::nullopt, u"Loan could not be saved"_s,
            u"The due date cannot precede the loan date."_s },
        { "no copy", newLoan(blue), std::nullopt, std::nullopt, unavailable, {} },
        { "another copy's id", wrongCopy, blue, std::nullopt, unavailable, {} },
        { "already returned", alreadyReturned, blue, std::nullopt, unavailable, {} },
        { "an id in use", takenID, blue, std::nullopt, unavailable, {} },
        { "a copy no longer stored", newLoan(makeRecord(3, u"Gone"_s)), makeRecord(3, u"Gone"_s), std::nullopt,
            unavailable, {} },
        { "an edit changing the id", otherID, std::nullopt, existing, u"Loan changed"_s, {} },
        { "an edit of a changed loan", staleEdit, std::nullopt, staleOriginal, u"Loan changed"_s, {} },
    };
    for (const Case &c : cases) {
        // A fresh fixture for each case, so an alert or a write from one case cannot affect the
        // next.
        LoansFixture f({ blue, train }, { existing });
        ASSERT_TRUE(f.ok);
        const qsizetype steps = f.model().undoSnapshotCount();
        std::optional<ChangeOutcome> outcome;
        f.loans().saveLoan(c.loan, c.copy, c.replacing, [&](const ChangeOutcome &o) { outcome = o; });
        // There is no wait between the call and this check: a refusal must reach the callback
        // before saveLoan returns. The ASSERT also guards the dereferences below.
        ASSERT_TRUE(outcome) << c.name << ": refused before returning";
        EXPECT_FALSE(outcome->saved) << c.name;
        // The callback's failure must equal the model's alert, so a caller can show the reason
        // without reading the shared alert, which something else may replace.
        EXPECT_EQ(outcome->failure, f.model().alert()) << c.name << ": the refusal hands its own alert on";
        EXPECT_EQ(f.alertTitle(), c.title) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(f.alertMessage(), c.message) << c.name;
        }
        EXPECT_EQ(f.model().loans(), QList<RecordLoan>({ existing })) << c.name;
        EXPECT_EQ(f.model().undoSnapshotCount(), steps) << c.name;
    }
}

TEST(LoanActions, ABackgroundWriteIntoTheCopyDoesNotRefuseTheLoan)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    LoansFixture f({ blue });
    ASSERT_TRUE(f.ok);
    // The copy as the sheet read it, then a value written into it meanwhile.
    f.model().updateRecord(blue.id(), [](RecordItem &record) { record.setTitle(u"Kind of Blue (Remaster)"_s); });
    // Makes sure the write reached the stored copy. If it still equalled blue, the save below
    // would prove nothing about an outdated copy.
    ASSERT_NE(f.stored(1), blue);
    ASSERT_TRUE(f.run([&](auto done) { f.loans().saveLoan(newLoan(blue), blue, std::nullopt, done); }));
    // Title, artist and format come from the stored copy.
    EXPECT_EQ(f.model().loans().first().title, u"Kind of Blue (Remaster)"_s);
}

TEST(LoanActions, ASecondChangeWhileOneIsPreparedIsRefused)
{
    const RecordItem blue = makeRecord(1, u"Kind of Blue"_s);
    const RecordItem train = makeRecord(2, u"Blue Train"_s);
    LoansFixture f({ blue, train });
    ASSERT_TRUE(f.ok);
    std::optional<bool> first;
    // Started without f.run, which would wait for the end; the first change has to be still in
    // preparation when the second arrives.
    f.loans().saveLoan(newLoan(blue), blue, std::nullopt, [&](bool ok) { first = ok; });
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    RecordLoan other = newLoan(train);
    other.id = samples::uuid(81);
    std::optional<bool> second;
    f.loans().saveLoan(other, train, std::nullopt, [&](bool ok) { second = ok; });
    // Checked before the wait, so the second save is turned down at once and is not queued. Train
    // is free and uuid 81 is unused, so the pending change is the only obstacle.
    EXPECT_EQ(second, false);
    EXPECT_EQ(f.alertTitle(), u"Change was not saved"_s);
    f.h.waitForChange();
    // The refusal leaves the first change alone: it completes, and its loan is the only one
    // stored.
    EXPECT_EQ(first, true);
    EXPECT_EQ(ids(f.model().loans()), QList<QUuid>({ samples::uuid(80) }));
}

TEST(LoanActions, ShownLoansFilterSearchAndOrder)
{
    // A copy has at most one active loan, so each active loan has its own.
    QList<RecordItem> copies;
    // Odd numbers are vinyl and even ones cassette, so copies[1] and copies[3] are the cassettes
    // that the search case looks for.
    for (int n = 1; n <= 5; ++n)
        copies.append(formatRecord(n, u"Night Lights %1"_s.arg(n), n % 2 ? MediaFormat::vinyl : MediaFormat::cassette));
    // The dates after the borrower are loan, due and return day. Loans 75 and 76 reuse copies that
    // are on loan again, which is allowed because both have been returned.
    const QList<RecordLoan> loans = {
        loanOf(71, copies[0], u"Ann"_s, dayAt(3), dayAt(9)),
        loanOf(72, copies[1], u"Bo"_s, dayAt(2)),
        loanOf(73, copies[2], u"Cy"_s, dayAt(1), dayAt(5)),
        loanOf(74, copies[3], u"Di"_s, dayAt(1)),
        loanOf(75, copies[0], u"Ed"_s, dayAt(1), dayAt(4), dayAt(6)),
        loanOf(76, copies[1], u"Fa"_s, dayAt(1), std::nullopt, dayAt(8)),
        loanOf(77, copies[4], u"Gu"_s, dayAt(2), dayAt(10)),
    };
    LoansFixture f(copies, loans);
    ASSERT_TRUE(f.ok);
    // Overdue is judged against this moment and not the system clock. Its day is 10: loan 73 (due
    // 5) and loan 71 (due 9) are overdue, loan 77 (due 10) is not.
    const Timestamp now = Timestamp::fromDateTime(loansNow());
    struct Case {
        LoanFilter filter;
        QString search;
        QList<int> expected;
    };
    // The searches show that text is matched against the format as well as the borrower, and
    // without regard to case: "ED" finds Ed. With "cassette", loan 74 (lent day 1) comes before
    // loan 72 (lent day 2), as neither has a due date.
    const Case cases[] = {
        // Due 5th before 9th before 10th; undated last, by loan date.
        { LoanFilter::active, {}, { 73, 71, 77, 74, 72 } },
        // Due yesterday and before; due today is not overdue.
        { LoanFilter::overdue, {}, { 73, 71 } },
        // Newest return first.
        { LoanFilter::returned, {}, { 76, 75 } },
        { LoanFilter::active, u"cassette"_s, { 74, 72 } },
        { LoanFilter::returned, u"ED"_s, { 75 } },
        { LoanFilter::active, u"nothing like it"_s, {} },
    };
    for (const Case &c : cases) {
        QList<QUuid> expected;
        for (int id : c.expected)
            expected.append(samples::uuid(id));
        EXPECT_EQ(ids(f.loans().shownLoans(c.filter, c.search, now)), expected)
            << toString(c.filter).toStdString() << " " << c.search.toStdString();
    }
}

} // namespace
