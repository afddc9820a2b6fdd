#include "app/model/app_model_edits_support.h"

#include "app/comparison/comparison_actions.h"
#include "app/model/undo_manager.h"
#include "core/judgement/edition_selection.h"

#include <QSemaphore>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

LookupCandidate suggestion()
{
    LookupCandidate c;
    c.source = LookupSource::discogs;
    c.id = u"discogs:77"_s;
    c.artist = u"Miles Davis"_s;
    c.title = u"Kind of Blue"_s;
    c.label = u"Columbia"_s;
    c.catalogNumber = u"CS 8163"_s;
    c.country = u"US"_s;
    c.releaseYear = 1959;
    c.format = MediaFormat::vinyl;
    c.discogsReleaseID = 77;
    c.musicBrainzReleaseID = u"0a1b2c3d-0000-4000-8000-000000000077"_s;
    c.sourceURL = QUrl(u"https://www.discogs.com/release/77"_s);
    return c;
}

struct Fixture {
    test::ModelHarness h;
    Fixture(const QList<RecordItem> &records)
    {
        h.start();
        EXPECT_TRUE(test::seed(h, records));
    }
    ComparisonActions &actions() { return h.model->comparisons(); }
    RecordItem record(int n) const
    {
        for (const RecordItem &r : h.model->records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        return {};
    }
    bool apply(const RecordItem &shown, const QSet<EditionField> &fields)
    {
        return test::runAction(
            h, [&](std::function<void(bool)> done) { actions().applyEditionSuggestion(suggestion(), shown, fields, done); });
    }
};

RecordItem withOldMusic(RecordItem record)
{
    MusicMetadata music;
    music.setGenres({ u"Jazz"_s });
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(u"5"_s);
    record.setDiscogsReleaseID(5);
    record.setMusic(music);
    return record;
}

} // namespace

TEST(ComparisonActions, AChangedOrRemovedCopyIsRefusedAndNothingChanges)
{
    const struct {
        const char *name;
        std::function<LibraryDocument(const LibraryDocument &)> elsewhere;
    } cases[] = {
        { "only the modification date", [](LibraryDocument d) {
              QList<RecordItem> records = d.records();
              records[0].setUpdatedAt(Timestamp(records[0].updatedAt().secondsSinceReferenceDate() + 1));
              d.setRecords(records);
              return d;
          } },
        { "removed", [](LibraryDocument d) {
              QList<RecordItem> records = d.records();
              records.removeFirst();
              d.setRecords(records);
              return d;
          } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({ test::makeRecord(1, u"Blue"_s), test::makeRecord(2, u"Other"_s) });
        const RecordItem shown = f.record(1);
        ASSERT_TRUE(test::commit(f.h, c.elsewhere(f.h.model->libraryDocument())));
        const LibraryDocument before = f.h.model->libraryDocument();
        const qsizetype steps = f.h.model->undoSnapshotCount();
        EXPECT_FALSE(f.apply(shown, { EditionField::title }));
        EXPECT_EQ(test::alertTitle(*f.h.model), u"Record changed"_s);
        EXPECT_EQ(f.h.model->alert()->message,
            u"This copy was edited or removed during review. Reopen the comparison to review its current metadata."_s);
        EXPECT_EQ(f.h.model->libraryDocument().records(), before.records());
        EXPECT_EQ(f.h.model->undoSnapshotCount(), steps);
    }
}

TEST(ComparisonActions, AnEmptyFieldSetStillRelinksAndOneUndoRestoresTheCopy)
{
    RecordItem original = test::makeRecord(1, u"Blue"_s);
    original.setCatalogNumber(u"OLD 1"_s);
    Fixture f({ original });
    const RecordItem shown = f.record(1);
    EXPECT_TRUE(f.apply(shown, {}));
    const RecordItem after = f.record(1);
    EXPECT_EQ(after.discogsReleaseID(), 77);
    EXPECT_EQ(after.musicBrainzReleaseID(), u"0a1b2c3d-0000-4000-8000-000000000077"_s);
    EXPECT_EQ(after.sourceURL(), QUrl(u"https://www.discogs.com/release/77"_s));
    EXPECT_EQ(after.catalogNumber(), u"OLD 1"_s);
    EXPECT_EQ(after.title(), u"Blue"_s);
    EXPECT_EQ(f.h.model->statusMessage(), u"Saved the selected edition suggestion for Blue."_s);
    EXPECT_EQ(f.h.model->undoManager().undoActionName(), u"Select Edition"_s);

    f.h.model->prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.record(1), shown);
}

TEST(ComparisonActions, CheckedFieldsAreWrittenAndTheStatusNamesTheNewTitle)
{
    RecordItem original = test::makeRecord(1, u""_s);
    Fixture f({ original });
    EXPECT_TRUE(f.apply(f.record(1), { EditionField::title, EditionField::catalogNumber }));
    EXPECT_EQ(f.record(1).title(), u"Kind of Blue"_s);
    EXPECT_EQ(f.record(1).catalogNumber(), u"CS 8163"_s);
    EXPECT_EQ(f.h.model->statusMessage(), u"Saved the selected edition suggestion for Kind of Blue."_s);
}

TEST(ComparisonActions, RemovedMusicDataIsToldAndUndoBringsItBack)
{
    Fixture f({ withOldMusic(test::makeRecord(1, u"Blue"_s)) });
    const RecordItem shown = f.record(1);
    ASSERT_TRUE(EditionSelection::dropsMusicData(suggestion(), shown));
    EXPECT_TRUE(f.apply(shown, {}));
    EXPECT_TRUE(f.record(1).music().isEmpty());
    EXPECT_EQ(f.h.model->statusMessage(),
        u"Saved the selected edition suggestion for Blue. Its tracks and credits from the previous release were "
        "removed; Undo restores them."_s);
    f.h.model->prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.record(1).music(), shown.music());
}

TEST(ComparisonActions, OwnedComparisonTakesTheShownOrderThenTheHiddenCopies)
{
    RecordItem a = test::makeRecord(1, u"Alpha"_s);
    RecordItem b = test::makeRecord(2, u"Bravo"_s);
    RecordItem c = test::makeRecord(3, u"Charlie"_s);
    a.setFormat(MediaFormat::vinyl);
    b.setFormat(MediaFormat::cd);
    c.setFormat(MediaFormat::vinyl);
    Fixture f({ a, b, c });
    BrowseState &browse = f.h.model->browse();
    browse.setFormatFilter(CollectionFormatFilter::vinyl);
    browse.setCollectionSort(CollectionSort::title);
    browse.setSortAscending(false);
    ASSERT_EQ(browse.filteredRecords().size(), 2);

    const auto comparison = f.actions().ownedCopyComparison({ a.id(), b.id(), c.id(), samples::uuid(99) });
    ASSERT_TRUE(comparison);
    QList<QUuid> order;
    for (const RecordItem &r : comparison->records())
        order.append(r.id());
    EXPECT_EQ(order, (QList<QUuid> { c.id(), a.id(), b.id() }));
    EXPECT_FALSE(f.actions().ownedCopyComparison({ a.id(), samples::uuid(99) }));
}

TEST(ComparisonActions, SaleRequestOnlyForAChoiceInsideACurrentComparison)
{
    Fixture f({ test::makeRecord(1, u"Alpha"_s), test::makeRecord(2, u"Bravo"_s), test::makeRecord(3, u"C"_s) });
    const auto comparison = f.actions().ownedCopyComparison({ samples::uuid(1), samples::uuid(2) });
    ASSERT_TRUE(comparison);
    EXPECT_FALSE(f.actions().comparisonSaleRequest(*comparison, {}));
    EXPECT_FALSE(f.actions().comparisonSaleRequest(*comparison, { samples::uuid(1), samples::uuid(3) }));
    const auto request = f.actions().comparisonSaleRequest(*comparison, { samples::uuid(2), samples::uuid(1) });
    ASSERT_TRUE(request);
    ASSERT_EQ(request->records.size(), 2);
    EXPECT_EQ(request->records.at(0).id(), comparison->records().at(0).id());

    LibraryDocument edited = f.h.model->libraryDocument();
    QList<RecordItem> records = edited.records();
    records[1].setNotes(u"changed"_s);
    edited.setRecords(records);
    ASSERT_TRUE(test::commit(f.h, edited));
    EXPECT_FALSE(f.actions().comparisonSaleRequest(*comparison, { samples::uuid(1) }));
}

TEST(ComparisonActions, ABusyPipelineRefusesTheChoiceAndLaterTakesIt)
{
    Fixture f({ test::makeRecord(1, u"Blue"_s) });
    const RecordItem shown = f.record(1);
    // Another change stays in the pipeline until released.
    auto release = std::make_shared<QSemaphore>();
    f.h.model->prepareRecordChange(f.h.model->libraryDocument(), u"Other"_s, false, {}, false,
        [release](const LibraryDocument &document) {
            release->acquire();
            return document;
        },
        {}, [](bool) { });
    std::optional<bool> refused;
    f.actions().applyEditionSuggestion(suggestion(), shown, {}, [&](bool ok) { refused = ok; });
    EXPECT_EQ(refused, false);
    EXPECT_EQ(test::alertTitle(*f.h.model), u"Change was not saved"_s);
    release->release();
    f.h.waitForChange();
    EXPECT_EQ(f.record(1), shown);
    EXPECT_TRUE(f.apply(shown, {}));
}
