/*
 * Checks how copies are deleted: the question asked first, the change saved to the library file,
 * the snapshot and undo that can bring copies back, and the place the selection moves to. Each
 * fixture starts with the same four copies and a confirmer that records questions and gives a
 * preset answer. Deletions finish later, so a test waits for the change before it compares
 * records, selection or messages. The last test leaves the model out and runs the real message
 * box.
 */
#include "app_model_edits_support.h"

#include "app/model/undo_manager.h"
#include "core/library/record_loan.h"
#include "core/store/library_store.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sleevebox;
using test::FakeConfirmer;

namespace {

struct DeletionFixture {
    test::ModelHarness h;
    FakeConfirmer confirmer;

    DeletionFixture()
    {
        h.start();
        h.model->setConfirmer(&confirmer);
        // Copy n is seeded at place n - 1, an order that loanOf and the expected titles depend on.
        EXPECT_TRUE(test::seed(h,
            { test::makeRecord(1, QStringLiteral("Kind of Blue")), test::makeRecord(2, QStringLiteral("Blue Train")),
                test::makeRecord(3, QStringLiteral("Giant Steps")),
                test::makeRecord(4, QStringLiteral("Mingus Ah Um")) }));
    }
    AppModel &model() { return *h.model; }

    // Takes the copy's number, counted from 1, and works only while the four seeded copies are all
    // in place. The loan's id follows from the number: copy 2 gives loan 102, so the lent and the
    // returned form of a loan share one id.
    RecordLoan loanOf(int record, std::optional<Timestamp> returnedAt) const
    {
        const RecordItem &copy = h.model->records().at(record - 1);
        return RecordLoan(samples::uuid(100 + record), copy, QStringLiteral("Ann"), Timestamp(700000000), std::nullopt,
            returnedAt, QString());
    }
};

QStringList titles(const AppModel &model)
{
    QStringList result;
    for (const RecordItem &record : model.records())
        result.append(record.title());
    return result;
}

} // namespace

TEST(RecordDeletion, AsksWithTheCopysTitleOrTheirNumberAndDeletesOnlyWhenConfirmed)
{
    struct Case {
        const char *name;
        QList<int> ids; // record numbers; 9 is not in the library
        bool answer;
        QString question; // empty: nothing is asked
        QStringList remaining;
    };
    const QStringList all = { QStringLiteral("Kind of Blue"), QStringLiteral("Blue Train"),
        QStringLiteral("Giant Steps"), QStringLiteral("Mingus Ah Um") };
    const Case cases[] = {
        { "one copy", { 2 }, true, QStringLiteral("Delete Blue Train?"),
            { QStringLiteral("Kind of Blue"), QStringLiteral("Giant Steps"), QStringLiteral("Mingus Ah Um") } },
        { "three copies", { 1, 3, 4 }, true, QStringLiteral("Delete 3 records?"), { QStringLiteral("Blue Train") } },
        { "cancelled", { 1, 3, 4 }, false, QStringLiteral("Delete 3 records?"), all },
        { "stale set", { 1, 9 }, true, QString(), all },
        { "empty set", {}, true, QString(), all },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, because a confirmed deletion changes it.
        DeletionFixture f;
        f.confirmer.answer = c.answer;
        QSet<QUuid> ids;
        for (int n : c.ids)
            ids.insert(samples::uuid(n));

        f.model().confirmDeleteRecords(ids);
        // Also called when nothing was asked or the answer was no; the checks below then show that
        // the records are untouched.
        f.h.waitForChange();

        // One unknown id stops the whole set: { 1, 9 } asks nothing and copy 1 stays, just as with
        // an empty set.
        if (c.question.isEmpty()) {
            EXPECT_TRUE(f.confirmer.asked.isEmpty());
        } else {
            ASSERT_EQ(f.confirmer.asked.size(), 1);
            const Confirmer::Request &asked = f.confirmer.asked.first();
            EXPECT_EQ(asked.text, c.question);
            EXPECT_EQ(asked.informativeText,
                QStringLiteral("This removes the selected copies from your collection. "
                               "You can undo this from the Edit menu."));
            EXPECT_EQ(asked.confirmLabel, QStringLiteral("Delete"));
            EXPECT_EQ(asked.cancelLabel, QStringLiteral("Cancel"));
            EXPECT_TRUE(asked.destructive);
        }
        EXPECT_EQ(titles(f.model()), c.remaining);
        // A second store reads the file afresh, which shows that the saved library agrees with the
        // one in memory.
        LibraryStore reader(f.h.libraryPath());
        EXPECT_EQ(reader.loadDocument()->records(), f.model().records());
    }
}

TEST(RecordDeletion, SnapshotsTheFileFirstAndUndoBringsTheCopiesBack)
{
    DeletionFixture f;
    AppModel &model = f.model();
    model.browse().setSelectedRecordID(samples::uuid(1));
    const QList<RecordItem> before = model.records();
    // Taken before the deletion, so that a new snapshot can be matched byte for byte with the file
    // as it was.
    const QByteArray fileBefore = test::readFile(f.h.libraryPath());
    const QStringList snapshotsBefore = model.store().automaticBackupURLs();

    model.confirmDeleteRecords({ samples::uuid(1), samples::uuid(3), samples::uuid(4) });
    f.h.waitForChange();

    EXPECT_EQ(titles(model), QStringList { QStringLiteral("Blue Train") });
    // Copies 1, 3 and 4 are gone, so the selection passes from copy 1 to the only one left.
    EXPECT_EQ(model.browse().selectedRecordID(), samples::uuid(2));
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Delete Records saved."));
    EXPECT_EQ(model.undoManager().undoMenuItemTitle(), QStringLiteral("Undo Delete Records"));
    EXPECT_TRUE(test::hasNewSnapshotOf(model, snapshotsBefore, fileBefore));

    // False goes back a step, as the redo title below shows.
    model.prepareHistoryChange(false);
    f.h.waitForChange();
    // Whole records are compared, in order, so the copies must come back unchanged and in their
    // old places.
    EXPECT_EQ(model.records(), before);
    // Undoing is itself a saved change and reports the name of the action it undoes.
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Delete Records saved."));
    EXPECT_EQ(model.undoManager().redoMenuItemTitle(), QStringLiteral("Redo Delete Records"));
}

TEST(RecordDeletion, ALentCopyStopsTheWholeDeletionUntilItIsReturned)
{
    DeletionFixture f;
    AppModel &model = f.model();
    LibraryDocument lent = model.libraryDocument();
    lent.setLoans({ f.loanOf(2, std::nullopt) });
    ASSERT_TRUE(test::commit(f.h, lent));
    // Kept to show that a refused deletion adds no step to the history.
    const qint64 revision = model.historyRevision();

    // Only copy 2 is lent, but copy 1 must stay as well: the set is deleted whole or not at all.
    model.confirmDeleteRecords({ samples::uuid(1), samples::uuid(2) });
    f.h.waitForChange();
    EXPECT_EQ(f.confirmer.asked.size(), 1); // asked first, refused after the answer
    ASSERT_TRUE(model.alert().has_value());
    EXPECT_EQ(model.alert()->title, QStringLiteral("Copy is on loan"));
    EXPECT_EQ(model.alert()->message,
        QStringLiteral("Mark loaned copies as returned before deleting them. No copies were deleted."));
    EXPECT_EQ(model.records().size(), 4);
    EXPECT_EQ(model.historyRevision(), revision);

    LibraryDocument returned = model.libraryDocument();
    // The same loan id, now with a return time later than the loan time, replaces the active loan.
    returned.setLoans({ f.loanOf(2, Timestamp(700100000)) });
    ASSERT_TRUE(test::commit(f.h, returned));
    // Goes straight to the deletion, without the question that confirmDeleteRecords asks.
    model.deleteRecordsInBackground({ samples::uuid(1), samples::uuid(2) });
    f.h.waitForChange();
    EXPECT_EQ(titles(model), (QStringList { QStringLiteral("Giant Steps"), QStringLiteral("Mingus Ah Um") }));
    // The returned loan outlives its copy and still carries the copy's id.
    ASSERT_EQ(model.loans().size(), 1);
    EXPECT_EQ(model.loans().first().recordID, samples::uuid(2));
}

TEST(RecordDeletion, DeletesTheSelectedCopyAndLeavesNothingSelectedWhenAllAreGone)
{
    DeletionFixture f;
    AppModel &model = f.model();
    // With nothing selected the call must end before the question.
    model.browse().setSelectedRecordID(std::nullopt);
    model.deleteSelectedRecord();
    EXPECT_TRUE(f.confirmer.asked.isEmpty());

    // Leaves copy 4 as the last one, so that deleting it empties the library and no neighbour is
    // left to select.
    model.deleteRecordsInBackground({ samples::uuid(1), samples::uuid(2), samples::uuid(3) });
    f.h.waitForChange();
    model.browse().setSelectedRecordID(samples::uuid(4));
    model.deleteSelectedRecord();
    f.h.waitForChange();
    // The count covers the whole test: neither the call without a selection nor the background
    // deletion asked anything.
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked.first().text, QStringLiteral("Delete Mingus Ah Um?"));
    EXPECT_TRUE(model.records().isEmpty());
    EXPECT_FALSE(model.browse().selectedRecordID().has_value());
}

// The user keeps their place: a deleted selection gives way to the copy that
// followed it in the shown list, else the one before it.
TEST(RecordDeletion, TheSelectionMovesToTheDeletedCopysNeighbourInTheShownList)
{
    // Places count from 0 in the list as shown before the deletion, so with a search they differ
    // from places in the library.
    struct Case {
        const char *name;
        QString search;
        QList<int> deleted; // places in the shown list
        int selected; // the place of the selected copy
        int expected; // the place selected afterwards, in the list before the deletion
    };
    // With two copies together, places 1 and 2 go and place 3 takes over. With the last two,
    // nothing follows and place 2 goes as well, so the selection falls back to place 1.
    const Case cases[] = {
        { "a copy in the middle", QString(), { 1 }, 1, 2 },
        { "the first copy", QString(), { 0 }, 0, 1 },
        { "the last copy", QString(), { 3 }, 3, 2 },
        { "two copies together", QString(), { 1, 2 }, 1, 3 },
        { "the last two copies", QString(), { 2, 3 }, 3, 1 },
        { "copies apart", QString(), { 0, 2 }, 2, 1 },
        { "another copy than the selected one", QString(), { 0 }, 2, 2 },
        { "a search showing two copies", QStringLiteral("Blue"), { 0 }, 0, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeletionFixture f;
        AppModel &model = f.model();
        model.browse().setSearchText(c.search);
        // Taken before the deletion and kept, because the expected place refers to this list.
        const QList<RecordItem> shown = model.browse().filteredRecords();
        // Guards the at() calls below. The search "Blue" shows two of the four copies, Kind of
        // Blue and Blue Train.
        ASSERT_EQ(shown.size(), c.search.isEmpty() ? 4 : 2);
        model.browse().setSelectedRecordID(shown.at(c.selected).id());
        QSet<QUuid> ids;
        for (int place : c.deleted)
            ids.insert(shown.at(place).id());
        model.confirmDeleteRecords(ids);
        f.h.waitForChange();
        ASSERT_EQ(model.records().size(), 4 - c.deleted.size());
        EXPECT_EQ(model.browse().selectedRecordID(), shown.at(c.expected).id())
            << qPrintable(shown.at(c.expected).title());
        // The set of selected copies must shrink to the same single copy, with no deleted id left
        // in it.
        EXPECT_EQ(model.browse().selectedRecordIDs(), QSet<QUuid> { shown.at(c.expected).id() });
    }
}

TEST(RecordDeletion, NothingHappensWhileAChangeIsPrepared)
{
    DeletionFixture f;
    AppModel &model = f.model();
    // Starts a change with the document as it is, so the model is busy when the deletion is
    // requested.
    model.prepareRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"), false, {});
    model.confirmDeleteRecords({ samples::uuid(1) });
    f.h.waitForChange();
    // The question is still asked and answered, but the deletion is dropped without an alert.
    EXPECT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(model.records().size(), 4);
    EXPECT_FALSE(model.alert().has_value());
}

TEST(MessageBoxConfirmer, ShowsTheQuestionAndAnswersByTheButtonChosen)
{
    const struct {
        const char *button;
        bool expected;
    } cases[] = { { "confirm", true }, { "cancel", false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        MessageBoxConfirmer confirmer;
        QString shownText, shownInformative;
        QStringList buttons;
        // confirm() blocks in the box's own event loop, so the timer has to be set first; it fires
        // inside that loop, once the box is open.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The box is gone by the time confirm() returns, so its texts are copied out here.
            shownText = box->text();
            shownInformative = box->informativeText();
            for (QAbstractButton *button : box->buttons())
                buttons.append(button->text());
            // The button is found by its object name, not by its label, and the click is what ends
            // confirm().
            box->findChild<QPushButton *>(QString::fromLatin1(c.button))->click();
        });
        const bool answer = confirmer.confirm({ QStringLiteral("Delete <b>3</b> records?"), QStringLiteral("Undoable."),
            QStringLiteral("Delete"), QStringLiteral("Cancel"), true });
        EXPECT_EQ(answer, c.expected);
        // The tags come back exactly as they were passed in, neither stripped nor escaped.
        EXPECT_EQ(shownText, QStringLiteral("Delete <b>3</b> records?"));
        EXPECT_EQ(shownInformative, QStringLiteral("Undoable."));
        // Sorted, so that the order in which the box lists its buttons does not matter.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList { QStringLiteral("Cancel"), QStringLiteral("Delete") }));
    }
}
