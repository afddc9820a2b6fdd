/*
 * Applies fetched music data to the copies in a model and checks what is saved, what can be undone
 * and what is refused. The fixture first saves three linked copies as an ordinary change and then
 * makes one entry per copy with a fetched result in it. Each test adjusts the entries and sends
 * them through one helper, which waits for the change to end and returns its outcome. Records,
 * undo steps and the alert are then read back from the model.
 */
#include "app/model/app_model_harness.h"
#include "app/model/undo_manager.h"
#include "app/workspace/music_data_actions.h"
#include "core/reviews/bulk_music_samples.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;
using namespace sleevebox::test;

namespace {

class BulkMusicApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppModel &model = m_harness.start();
        LibraryDocument document = model.libraryDocument();
        document.setRecords(linkedCopies(3));
        // The copies take the model's normal change path, so the records may only be read after
        // the wait below.
        model.prepareRecordChange(document, u"Add Records"_s, false, [](bool) { });
        m_harness.waitForChange();
        ASSERT_EQ(model.records().size(), 3);
        for (const RecordItem &record : model.records()) {
            BulkMusicEntry entry(record);
            // receive() gives back something true only when it refuses the data, so false means
            // that the entry took it.
            ASSERT_FALSE(entry.receive(fetchedMusic(*record.discogsReleaseID())));
            m_entries.append(entry);
        }
    }

    AppModel &model() { return *m_harness.model; }

    // The callback writes to a local variable by reference, so the change has to end before this
    // returns. If the callback did not run, the test fails and a default outcome is returned.
    ChangeOutcome apply(const QList<BulkMusicEntry> &entries)
    {
        std::optional<ChangeOutcome> outcome;
        model().musicData().applyBulkMusic(entries, [&](const ChangeOutcome &o) { outcome = o; });
        m_harness.waitForChange();
        EXPECT_TRUE(outcome) << "the completion always runs";
        return outcome.value_or(ChangeOutcome());
    }

    ModelHarness m_harness;
    QList<BulkMusicEntry> m_entries;
};

} // namespace

TEST_F(BulkMusicApplyTest, ReadyEntriesBecomeOneUndoableChange)
{
    // Narrows the second entry to genres while its fetched data also holds tracks, so the checks
    // can tell chosen fields from fetched ones.
    m_entries[1].fields = { MusicMetadataField::genres };
    ASSERT_TRUE(apply(m_entries).saved);
    EXPECT_EQ(model().undoManager().undoActionName(), u"Update Missing Music Data"_s);
    EXPECT_EQ(model().records()[0].music().tracks().size(), 2);
    EXPECT_EQ(model().records()[1].music().genres(), QStringList { u"Jazz"_s });
    EXPECT_TRUE(model().records()[1].music().tracks().isEmpty()) << "only the chosen fields";
    EXPECT_FALSE(model().alert());
}

TEST_F(BulkMusicApplyTest, ApplyingAgainAfterALostMarkingIsHarmless)
{
    ASSERT_TRUE(apply(m_entries).saved);
    // Counted after the first apply, so an equal count later means that the repeat added no step.
    const qsizetype steps = model().undoSnapshotCount();
    const QList<RecordItem> after = model().records();
    // The window ended between the commit and marking the entries applied.
    const ChangeOutcome again = apply(m_entries);
    EXPECT_TRUE(again.saved);
    EXPECT_FALSE(model().alert());
    EXPECT_EQ(model().undoSnapshotCount(), steps) << "nothing to change, no new step";
    EXPECT_EQ(model().records(), after);
}

TEST_F(BulkMusicApplyTest, ACopyAlreadyHoldingItsResultJoinsTheOthers)
{
    // The first copy now holds its result, so the batch below mixes one entry without any change
    // with two that have some.
    ASSERT_TRUE(apply({ m_entries[0] }).saved);
    ASSERT_TRUE(apply(m_entries).saved);
    EXPECT_EQ(model().records()[2].music().tracks().size(), 2);
    EXPECT_EQ(model().records()[0].music().tracks().size(), 2);
}

TEST_F(BulkMusicApplyTest, AChangedOrMissingCopyRefusesTheWholeBatch)
{
    const QList<RecordItem> before = model().records();
    QList<BulkMusicEntry> entries = m_entries;
    // No copy has this id, while the other two entries are still valid. Unchanged records
    // afterwards show that a batch is applied whole or not at all.
    entries[2].id = uuid(42); // its copy was deleted
    const ChangeOutcome refused = apply(entries);
    EXPECT_FALSE(refused.saved);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->title, u"Music review is out of date"_s);
    EXPECT_EQ(refused.failure->message,
        u"A selected record or its music metadata changed. No changes were applied. Start a new review to use the "
        "current collection."_s);
    EXPECT_EQ(model().alert(), refused.failure);
    EXPECT_EQ(model().records(), before);

    // Cleared first, so an alert seen in the loop below could only come from the calls made there.
    model().clearAlert(*refused.failure);
    // An empty batch and one that names the same entry twice are turned down quietly: not saved,
    // but with no failure and no alert.
    for (const QList<BulkMusicEntry> &silent : { QList<BulkMusicEntry> {}, QList<BulkMusicEntry> { m_entries[0], m_entries[0] } }) {
        const ChangeOutcome outcome = apply(silent);
        EXPECT_FALSE(outcome.saved);
        EXPECT_FALSE(outcome.failure);
        EXPECT_FALSE(model().alert());
    }
}
