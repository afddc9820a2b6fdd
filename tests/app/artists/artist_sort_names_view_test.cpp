// The artist sort names sheet: its rows, its proposal, and a confirmation
// that names the artist it will change.
#include "artists_support.h"

#include "app/artists/artist_sort_names_view.h"
#include "app/model/confirmer.h"
#include "app/model/undo_manager.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Checks the artist sort names sheet from its rows to the saved change. RecordingConfirmer takes
// the place of the dialog: it keeps each Request and gives the prepared answer, so a test can read
// the question without anything waiting for a click. A selected artist and the text in the edit
// field go through applyToArtist to the confirmer, and a yes leads on to one change of the model.
// That change ends later, so waitForChange has to come before the records are read.
struct RecordingConfirmer final : Confirmer {
    QList<Request> asked;
    bool answer = true;
    bool confirm(const Request &request) override
    {
        asked.append(request);
        return answer;
    }
};

// Works on its own copy of the record, so that an override can be added within the seed list.
RecordItem overriding(RecordItem record, const QString &sortName)
{
    record.setArtistSortNameOverride(sortName);
    return record;
}

// Six of the seven copies form three artists: The Band in three spellings with one override,
// Prince in two with overrides that differ in case, and Abba with a blank override. Copy 7 has a
// blank artist and gets no row.
struct SheetFixture {
    test::ModelHarness h;
    test::PinnedLocale locale;
    RecordingConfirmer confirmer;

    SheetFixture()
    {
        h.start();
        EXPECT_TRUE(test::seed(h, {
            test::makeRecord(1, u"A"_s, u"The Band"_s),
            overriding(test::makeRecord(2, u"B"_s, u" the band "_s), u"Band, The"_s),
            test::makeRecord(3, u"C"_s, u"THE BAND"_s),
            overriding(test::makeRecord(4, u"D"_s, u"Prince"_s), u"Prince"_s),
            overriding(test::makeRecord(5, u"E"_s, u"prince"_s), u"PRINCE"_s),
            overriding(test::makeRecord(6, u"F"_s, u"Abba"_s), u"  "_s),
            test::makeRecord(7, u"G"_s, u"  "_s),
        }));
    }
};

} // namespace

TEST(ArtistSortNamesView, RowsGroupSpellingsAndShowSharedOrConflictingNames)
{
    SheetFixture f;
    // The confirmer is passed by address; it lives in the fixture, which is declared first and so
    // outlives the sheet.
    ArtistSortNamesView sheet(*f.h.model, nullptr, &f.confirmer);
    QAbstractItemModelTester tester(sheet.findChild<QTableView *>()->model());
    using Row = ArtistSortNamesModel::ArtistRow;
    // A row holds the artist, the shared sort name, the conflict flag and the number of copies.
    // One override is enough for a shared name, as copies without one do not contradict it, while
    // "Prince" and "PRINCE" are a conflict. The rows follow the artist's name: ordered by "Band,
    // The", the last one would stand before Prince.
    EXPECT_EQ(sheet.artists(), (QList<Row> {
                                   Row { u"Abba"_s, std::nullopt, false, 1 },
                                   Row { u"Prince"_s, std::nullopt, true, 2 },
                                   Row { u"The Band"_s, u"Band, The"_s, false, 3 },
                               }));
    QAbstractItemModel *table = sheet.findChild<QTableView *>()->model();
    EXPECT_EQ(table->index(0, 1).data().toString(), u"Not set"_s);
    EXPECT_EQ(table->index(1, 1).data().toString(), u"Conflicting names"_s);

    // A shared name is proposed as it is. A conflict or a missing name gives an empty proposal, so
    // neither of two competing names is picked.
    const struct {
        QString artist;
        QString proposal;
    } proposals[] = { { u"Prince"_s, QString() }, { u"The Band"_s, u"Band, The"_s }, { u"Abba"_s, QString() } };
    for (const auto &p : proposals) {
        sheet.setSelectedArtist(p.artist);
        EXPECT_EQ(sheet.proposedName(), p.proposal) << p.artist.toStdString();
    }
    // This text is found in the sort name "Band, The" and not in "The Band", so it shows that the
    // search covers sort names and ignores case.
    sheet.setSearch(u"band, THE"_s);
    EXPECT_EQ(sheet.artists().size(), 1);
    EXPECT_EQ(sheet.artists().first().artist, u"The Band"_s);
}

TEST(ArtistSortNamesView, AnArtistThatLeavesTheTableIsNoLongerTheTarget)
{
    SheetFixture f;
    ArtistSortNamesView sheet(*f.h.model, nullptr, &f.confirmer);
    sheet.setSelectedArtist(u"Prince"_s);
    // The name is filled in first, so that the button is enabled and can be lost only with the
    // selection.
    sheet.findChild<QLineEdit *>(u"artist-sort-name"_s)->setText(u"Prince"_s);
    auto *apply = sheet.findChild<QPushButton *>(u"apply-artist-sort-name"_s);
    EXPECT_TRUE(apply->isEnabled());
    sheet.setSearch(u"band"_s);
    EXPECT_EQ(sheet.selectedArtist(), std::nullopt);
    EXPECT_FALSE(apply->isEnabled());
    // Called past the disabled button, it still has to stop before the confirmer is asked.
    sheet.applyToArtist();
    EXPECT_TRUE(f.confirmer.asked.isEmpty());
}

TEST(ArtistSortNamesView, TheConfirmationNamesTheArtistAndTheChangeIsOneUndoStep)
{
    SheetFixture f;
    ArtistSortNamesView sheet(*f.h.model, nullptr, &f.confirmer);
    sheet.setSelectedArtist(u"The Band"_s);
    // The spaces around the name have to be gone in the stored override and in the row.
    sheet.findChild<QLineEdit *>(u"artist-sort-name"_s)->setText(u" Band "_s);
    const qint64 revision = f.h.model->historyRevision();
    sheet.applyToArtist();
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked.first().text, u"Update sort name for all matching records?"_s);
    EXPECT_EQ(f.confirmer.asked.first().informativeText,
        u"Existing sort-name overrides for “The Band” (3 copies), including stored records, will be replaced. You can "
        "undo this change."_s);
    f.h.waitForChange();
    // Copy 2 loses its old "Band, The", and copies 1 and 3, which had no override, get the new
    // name as well.
    for (int n : { 1, 2, 3 })
        EXPECT_EQ(f.h.model->records().at(n - 1).artistSortNameOverride(), u"Band"_s) << n;
    EXPECT_EQ(f.h.model->historyRevision(), revision + 1);
    EXPECT_EQ(f.h.model->undoManager().undoMenuItemTitle(), u"Undo Update Artist Sort Names"_s);
    EXPECT_EQ(sheet.artists().last().sortName, std::optional<QString>(u"Band"_s));

    // With a no from the confirmer, the revision has to stay at the one change made above.
    f.confirmer.answer = false;
    sheet.findChild<QLineEdit *>(u"artist-sort-name"_s)->setText(u"Other"_s);
    sheet.applyToArtist();
    f.h.waitForChange();
    EXPECT_EQ(f.h.model->historyRevision(), revision + 1);
}
