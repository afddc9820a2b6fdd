// The artist name review sheet: which copies it offers, what it refuses, and
// the failure line that shows its own change's failure.
#include "artists_support.h"

#include "app/artists/artist_name_actions.h"
#include "app/artists/artist_name_review_view.h"
#include "core/library/artist_name_candidates.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Covers two layers of the artist name review: the filter ArtistNameCandidates::filtered on a
// plain list of records, and the ArtistNameReviewView sheet on a seeded model. Results are
// compared as lists of ids, so their order counts as well as their members. The sheet works in the
// background: a test waits until isPreparing is false before it reads visible(), and until
// isSaving is false after a click on apply. Its widgets are found by object name, which makes
// those names part of what the tests rely on.
QList<QUuid> idsOf(const QList<RecordItem> &records)
{
    QList<QUuid> ids;
    for (const RecordItem &record : records)
        ids.append(record.id());
    return ids;
}

QList<QUuid> uuids(std::initializer_list<int> ns)
{
    QList<QUuid> ids;
    for (int n : ns)
        ids.append(samples::uuid(n));
    return ids;
}

// Copies 1 to 5 spell one name in different ways, 6 and 7 share Discogs artist 9 under different
// names, and 8 has nothing in common with the rest. Copy 7 joins the two sets, as it has both the
// common spelling and the link.
struct ReviewFixture {
    test::ModelHarness h;
    test::PinnedLocale locale;

    ReviewFixture()
    {
        h.start();
        EXPECT_TRUE(test::seed(h, {
            test::makeRecord(1, u"One"_s, u"Beyoncé"_s),
            test::makeRecord(2, u"Two"_s, u"BEYONCE"_s),
            test::makeRecord(3, u"Three"_s, u"Beyonce (2)"_s),
            test::makeRecord(4, u"Four"_s, u"Bey-oncé!"_s),
            test::makeRecord(5, u"Five"_s, u"Beyonce (1)"_s),
            test::linkedTo(test::makeRecord(6, u"Six"_s, u"Queen B"_s), 9),
            test::linkedTo(test::makeRecord(7, u"Seven"_s, u"Beyoncé"_s), 9),
            test::makeRecord(8, u"Eight"_s, u"Solange"_s),
        }));
    }
    // Opens the sheet with the given copies as seeds and returns it once its first list is ready.
    // The tests declare it after the fixture, so it is destroyed before the model it was built on.
    std::unique_ptr<ArtistNameReviewView> sheet(std::initializer_list<int> seeds, const QString &name = u"Beyoncé"_s)
    {
        QSet<QUuid> ids;
        for (int n : seeds)
            ids.insert(samples::uuid(n));
        auto view = std::make_unique<ArtistNameReviewView>(*h.model, h.model->records(), ids, name);
        EXPECT_TRUE(test::spinUntil([&] { return !view->isPreparing(); }));
        return view;
    }
};

} // namespace

TEST(ArtistNameCandidates, SeedsOfferTheirSpellingsAndIdentitiesAndNothingElse)
{
    ReviewFixture f;
    const QList<RecordItem> &all = f.h.model->records();
    // Seed 1 brings in copies by spelling. Seed 7 also brings in copy 6 through link 9, although
    // "Queen B" is spelled quite differently.
    const QSet<QUuid> seeds { samples::uuid(1), samples::uuid(7) };
    // A request holds the search text, the flag for all artists and the ticked ids. Ticked copies
    // are added to the candidates, so 8 joins the list, while a search narrows them, so "queen"
    // leaves 6 alone.
    const struct {
        const char *label;
        ArtistNameCandidates::Request request;
        QList<QUuid> expected;
    } cases[] = {
        // Case, accents, punctuation and a " (2)" suffix meet; " (1)" is no disambiguation.
        // By sort name (accents before case, digits by value), then by id.
        { "seeds", {}, uuids({ 4, 2, 1, 7, 3, 6 }) },
        { "all artists", { {}, true, {} }, uuids({ 4, 2, 1, 7, 5, 3, 6, 8 }) },
        { "ticked", { {}, false, { samples::uuid(8) } }, uuids({ 4, 2, 1, 7, 3, 6, 8 }) },
        { "search", { u"queen"_s, false, {} }, uuids({ 6 }) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(idsOf(ArtistNameCandidates::filtered(all, seeds, c.request)), c.expected);
    }
    // When a stop was requested beforehand, the answer is an empty list and not a partial one.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(ArtistNameCandidates::filtered(all, seeds, {}, stopped.get_token()).isEmpty());
}

TEST(ArtistNameReviewView, ABlankNameOrNoCopyIsExplainedAndCannotBeApplied)
{
    ReviewFixture f;
    auto view = f.sheet({ 1, 2 }, u"   "_s);
    // Watches the model for the rest of the test and reports broken model rules, such as rows that
    // change without being announced.
    QAbstractItemModelTester tester(view->findChild<QTableView *>()->model());
    auto *apply = view->findChild<QPushButton *>(u"apply-artist-name-review"_s);
    // Confirmed first, so that the blank name is the one thing left to hold back the apply.
    view->findChild<QCheckBox *>(u"artist-name-confirm-identity"_s)->setChecked(true);
    EXPECT_EQ(view->failureText(), u"Enter a preferred artist name of 1 to 200 characters."_s);
    EXPECT_FALSE(apply->isEnabled());

    auto *name = view->findChild<QLineEdit *>(u"preferred-artist-name"_s);
    name->setText(u"Beyoncé"_s);
    // In Qt setText does not emit textEdited, so the signal that typing would send is emitted by
    // hand.
    Q_EMIT name->textEdited(name->text());
    // Typing withdraws the confirmation.
    EXPECT_FALSE(view->findChild<QCheckBox *>(u"artist-name-confirm-identity"_s)->isChecked());
    view->findChild<QCheckBox *>(u"artist-name-confirm-identity"_s)->setChecked(true);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(view->failureText(), QString());

    // Unticking both seeds leaves a valid name without a copy, so the explanation changes from the
    // name to the choice of copies.
    view->setTicked(samples::uuid(1), false);
    view->setTicked(samples::uuid(2), false);
    EXPECT_EQ(view->failureText(), u"Choose at least one copy."_s);
    EXPECT_EQ(apply->text(), u"Apply to 0 Copies"_s);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(view->findChild<QPushButton *>(u"restore-credited-names"_s)->isEnabled());
}

TEST(ArtistNameReviewView, OnlyTheNewestFilterResultIsShown)
{
    ReviewFixture f;
    auto view = f.sheet({ 1 });
    view->setTicked(samples::uuid(8), true);
    view->setTicked(samples::uuid(5), true);
    view->setTicked(samples::uuid(5), false); // overtakes the two runs before it
    ASSERT_TRUE(test::spinUntil([&] { return !view->isPreparing(); }));
    // Copy 8 stays because it is ticked, and copy 5 went with its tick. Copy 6 is missing because
    // its link leads to 7, which was found by spelling here and is not a seed.
    EXPECT_EQ(idsOf(view->visible()), uuids({ 4, 2, 1, 7, 3, 8 }));
}

TEST(ArtistNameReviewView, AFailedApplyShowsItsOwnFailureAndLeavesOtherAlerts)
{
    ReviewFixture f;
    auto view = f.sheet({ 1, 2 });
    // Changes copy 2 behind the open sheet, which still holds the older state, so its apply has to
    // be refused.
    f.h.model->updateRecord(samples::uuid(2), [](RecordItem &r) { r.setNotes(u"edited elsewhere"_s); });
    view->findChild<QCheckBox *>(u"artist-name-confirm-identity"_s)->setChecked(true);
    const qint64 revision = f.h.model->historyRevision();
    view->findChild<QPushButton *>(u"apply-artist-name-review"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return !view->isSaving(); }));
    EXPECT_EQ(view->failureText(), u"The reviewed copies changed. Reopen the artist-name review before applying."_s);
    // Shown here, so the app's alert no longer repeats it.
    EXPECT_FALSE(f.h.model->alert());
    EXPECT_EQ(f.h.model->historyRevision(), revision);
    // Being hidden proves nothing alone; hidden together with Accepted would mean that the sheet
    // had closed as if the change was saved.
    EXPECT_FALSE(view->isHidden() && view->result() == QDialog::Accepted);
}
