/*
 * Checks how edits to a record's photos are saved, refused and undone through the app model. The
 * Photos fixture seeds a library with two records, starts a change, and turns the event loop until
 * the change has answered and the pipeline is idle. Tests then compare the photo order, the number
 * of undo steps and the alert with what they were before. The last two tests call editPhotos
 * directly instead, because they need another change to arrive before the first has answered.
 */
#include "app/model/app_model_edits_support.h"

#include "app/covers/photo_actions.h"
#include "app/inspector/record_editing.h"

#include <QSemaphore>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The same number gives the same id, date and bytes, so a test can call this again to name or
// match a photo already in the library. For example, photo(2) has uuid(102) and the bytes "jpeg
// bytes 2".
RecordPhoto photo(int n, RecordPhotoCategory category = RecordPhotoCategory::front, const QString &caption = {})
{
    return RecordPhoto(samples::uuid(100 + n), category, caption, Timestamp(double(n)),
        QByteArray("jpeg bytes ") + QByteArray::number(n));
}

// Holds a started model with the photos under test on record 1. Record 2 is there so that a test
// can change something else in the same library.
struct Photos {
    test::ModelHarness h;
    Photos(const QList<RecordPhoto> &photos = { photo(1), photo(2), photo(3) })
    {
        h.start();
        RecordItem record = test::makeRecord(1, u"Blue Train"_s);
        record.setPhotos(photos);
        EXPECT_TRUE(test::seed(h, { record, test::makeRecord(2, u"Giant Steps"_s) }));
    }
    // Reads the record from the model at each call, so a result kept in a variable is a snapshot
    // from before later edits. Record 1 must exist, as the lookup is dereferenced unchecked.
    RecordItem record() const { return *h.model->recordEditing().record(samples::uuid(1)); }
    QList<QUuid> order() const
    {
        QList<QUuid> ids;
        for (const RecordPhoto &p : record().photos())
            ids.append(p.id);
        return ids;
    }

    // Runs one photo change to its end; nothing when `done` was never called.
    std::optional<bool> run(const std::function<void(PhotoActions::Done)> &start)
    {
        std::optional<bool> result;
        start([&](bool ok) { result = ok; });
        // Waiting for the answer alone is not enough: a pipeline still at work would refuse the
        // next change a test makes.
        test::spinUntil([&] { return result.has_value() && !h.model->isPreparingRecordChange(); });
        return result;
    }
    // Goes through run, so an edit that never answers gives an empty optional and fails a
    // comparison with true as well as one with false.
    std::optional<bool> edit(const QString &action, PhotoActions::PhotoEdit change, const QUuid &id = samples::uuid(1))
    {
        return run([&](PhotoActions::Done done) { h.model->photos().editPhotos(id, action, change, done); });
    }
    QString alertMessage() const { return h.model->alert() ? h.model->alert()->message : QString(); }
};

} // namespace

TEST(PhotoActions, AddedPhotosFollowTheExistingOnesAsOneUndoStep)
{
    Photos f;
    // Counts are compared with this starting value, so the tests do not depend on how many steps
    // seeding leaves behind.
    const qsizetype steps = f.h.model->undoSnapshotCount();
    EXPECT_EQ(f.edit(u"Add Photos"_s, PhotoActions::appending({ photo(4), photo(5) })), true);
    EXPECT_EQ(f.order(), (QList<QUuid> { photo(1).id, photo(2).id, photo(3).id, photo(4).id, photo(5).id }));
    EXPECT_EQ(f.h.model->undoSnapshotCount(), steps + 1);
    // The library file holds them.
    EXPECT_EQ(f.h.model->lastSavedDocument().records().first().photos().size(), 5);

    // Undo is prepared in the background like other changes, hence the wait before the photos are
    // counted.
    f.h.model->prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.record().photos().size(), 3) << "undo takes the whole addition back";
}

TEST(PhotoActions, EditsThatChangeNothingSaveNothing)
{
    Photos f;
    const qsizetype steps = f.h.model->undoSnapshotCount();
    // Two moves past either end, a move of an id the record lacks, and a category set to the value
    // it already has. All of them answer true, since having nothing to save is no failure.
    const struct {
        const char *name;
        PhotoActions::PhotoEdit edit;
    } cases[] = {
        { "first photo earlier", PhotoActions::moving(photo(1).id, -1) },
        { "last photo later", PhotoActions::moving(photo(3).id, 1) },
        { "unknown photo", PhotoActions::moving(samples::uuid(999), 1) },
        { "same category", PhotoActions::editing(photo(2), [](RecordPhoto &p) { p.category = RecordPhotoCategory::front; }) },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(f.edit(u"Reorder Photos"_s, c.edit), true) << c.name;
        EXPECT_EQ(f.h.model->undoSnapshotCount(), steps) << c.name;
    }
    bool saved = false;
    // No event loop turns between this call and the check, so an unchanged caption has to answer
    // before the call returns.
    f.h.model->photos().savePhotoCaption(QString(), samples::uuid(1), photo(2), [&](bool ok) { saved = ok; });
    EXPECT_TRUE(saved) << "a caption set to its current text";
    EXPECT_EQ(f.h.model->undoSnapshotCount(), steps);
}

TEST(PhotoActions, MovesSwapWithTheNeighbourAndDeletesRemove)
{
    Photos f;
    // An offset of -1 turns 1, 2, 3 into 2, 1, 3. Removing photo 1 then leaves 2, 3, which shows
    // that the second edit worked on the result of the first.
    EXPECT_EQ(f.edit(u"Reorder Photos"_s, PhotoActions::moving(photo(2).id, -1)), true);
    EXPECT_EQ(f.order(), (QList<QUuid> { photo(2).id, photo(1).id, photo(3).id }));
    EXPECT_EQ(f.edit(u"Delete Photo"_s, PhotoActions::removing(photo(1).id)), true);
    EXPECT_EQ(f.order(), (QList<QUuid> { photo(2).id, photo(3).id }));
}

TEST(PhotoActions, CaptionSaveIsRefusedWhenTheCaptionChangedButNotForANewCategory)
{
    Photos f({ photo(1), photo(2, RecordPhotoCategory::back, u"sleeve"_s) });
    // Plays the part of the photo a caption draft was opened on. It keeps the category "back" and
    // the caption "sleeve" while the stored photo moves on.
    const RecordPhoto shown = f.record().photos().at(1);

    // Only the category changed elsewhere: the caption still saves.
    ASSERT_EQ(f.edit(u"Edit Photo"_s,
                  PhotoActions::editing(shown, [](RecordPhoto &p) { p.category = RecordPhotoCategory::damage; })),
        true);
    EXPECT_EQ(f.run([&](PhotoActions::Done done) {
        f.h.model->photos().savePhotoCaption(u"  corner wear "_s, samples::uuid(1), shown, done);
    }),
        true);
    EXPECT_EQ(f.record().photos().at(1).caption, u"  corner wear "_s) << "stored exactly as typed";

    // Now the caption differs from what the draft began with.
    EXPECT_EQ(f.run([&](PhotoActions::Done done) {
        // The draft began with "sleeve" but the first save has stored "  corner wear ", so saving
        // now would overwrite a caption its writer had not seen.
        f.h.model->photos().savePhotoCaption(u"ring wear"_s, samples::uuid(1), shown, done);
    }),
        false);
    EXPECT_EQ(f.h.model->alert()->title, u"Photos could not be saved"_s);
    EXPECT_EQ(f.alertMessage(), PhotoActions::staleCaptionMessage());
    EXPECT_EQ(f.record().photos().at(1).caption, u"  corner wear "_s);
}

TEST(PhotoActions, AnEditOfAPhotoThatChangedIsRefused)
{
    Photos f;
    // Differs from the stored photo in its caption alone. That is enough for a refusal, although
    // the edit would touch just the category: unlike a caption save, a general edit needs the
    // whole photo to match.
    RecordPhoto stale = photo(2);
    stale.caption = u"seen before"_s;
    const RecordItem before = f.record();
    EXPECT_EQ(f.edit(u"Edit Photo"_s,
                  PhotoActions::editing(stale, [](RecordPhoto &p) { p.category = RecordPhotoCategory::other; })),
        false);
    EXPECT_EQ(f.alertMessage(), PhotoActions::stalePhotoMessage());
    EXPECT_EQ(f.record(), before);
}

TEST(PhotoActions, ACaptionOverTheLimitIsRefusedByValidation)
{
    Photos f;
    const RecordItem before = f.record();
    EXPECT_EQ(f.run([&](PhotoActions::Done done) {
        // One character over the limit of 2000. The photo passed in matches the stored one, so the
        // refusal comes from validation and not from the check for a stale caption.
        f.h.model->photos().savePhotoCaption(QString(2001, u'a'), samples::uuid(1), photo(1), done);
    }),
        false);
    EXPECT_TRUE(f.alertMessage().contains(u"2000"_s)) << f.alertMessage().toStdString();
    EXPECT_EQ(f.record(), before);
}

// Photos make the library large; a change after which it could no longer be
// written as a complete backup saves nothing. The limit is lowered to just
// above the library as it is.
TEST(PhotoActions, AChangeThatWouldOutgrowTheBackupLimitIsRefused)
{
    Photos f;
    const RecordItem before = f.record();
    const qsizetype steps = f.h.model->undoSnapshotCount();
    // Measures the backup as it would be written now, to place the limit relative to the real size
    // instead of guessing one.
    const auto now = CollectionBackup(f.h.model->libraryDocument(), {}, Timestamp(800000000)).payload();
    ASSERT_TRUE(now);
    // Leaves room for 2000 more bytes. The photo of 3000 bytes cannot fit, while photo(4) with its
    // 12 bytes and its other fields can.
    f.h.model->photos().setBackupLimit(now->size() + 2000);
    const RecordPhoto large(samples::uuid(150), RecordPhotoCategory::back, QString(), Timestamp(4.0),
        QByteArray(3000, 'x'));
    EXPECT_EQ(f.edit(u"Add Photos"_s, PhotoActions::appending({ large })), false);
    ASSERT_TRUE(f.h.model->alert());
    EXPECT_EQ(f.h.model->alert()->title, u"Photos could not be saved"_s);
    EXPECT_EQ(f.alertMessage(), CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge).message());
    EXPECT_EQ(f.record(), before);
    EXPECT_EQ(f.h.model->undoSnapshotCount(), steps);

    // The refusal must leave nothing behind that blocks a later, smaller change.
    EXPECT_EQ(f.edit(u"Add Photos"_s, PhotoActions::appending({ photo(4) })), true) << "a small photo still fits";
    EXPECT_EQ(f.record().photos().size(), before.photos().size() + 1);
}

TEST(PhotoActions, AGoneCopyAnswersFalseWithoutAnAlert)
{
    Photos f;
    // No record has uuid(77). The caller still gets its answer, so it is not left waiting.
    EXPECT_EQ(f.edit(u"Add Photos"_s, PhotoActions::appending({ photo(9) }), samples::uuid(77)), false);
    EXPECT_FALSE(f.h.model->alert());
}

TEST(PhotoActions, AChangeCommittedDuringTheBackupCheckIsNeverOverwritten)
{
    Photos f;
    std::optional<bool> result;
    // Called without run, which would turn the event loop to the end and leave no moment for the
    // second change to slip in.
    f.h.model->photos().editPhotos(
        samples::uuid(1), u"Add Photos"_s, PhotoActions::appending({ photo(4) }), [&](bool ok) { result = ok; });
    // Another window saves before the check comes back.
    f.h.model->updateRecord(samples::uuid(2), [](RecordItem &r) { r.setTitle(u"Giant Steps (Remaster)"_s); });
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(f.alertMessage(), PhotoActions::collectionChangedMessage());
    EXPECT_EQ(f.record().photos().size(), 3);
    EXPECT_EQ(f.h.model->records().at(1).title(), u"Giant Steps (Remaster)"_s);
}

TEST(PhotoActions, AChangeReachingABusyPipelineIsRefused)
{
    Photos f;
    std::optional<bool> result;
    f.h.model->photos().editPhotos(
        samples::uuid(1), u"Add Photos"_s, PhotoActions::appending({ photo(4) }), [&](bool ok) { result = ok; });
    // Another change enters the pipeline while the check runs, and stays there.
    auto release = std::make_shared<QSemaphore>();
    f.h.model->prepareRecordChange(f.h.model->libraryDocument(), u"Other"_s, false, {}, false,
        [release](const LibraryDocument &document) {
            release->acquire();
            return document;
        },
        {}, [](bool) { });
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // This title differs from the one for refused photo edits, which tells that the busy pipeline
    // turned the change down.
    EXPECT_EQ(f.h.model->alert()->title, u"Change was not saved"_s);
    // Lets the held change finish, so that the pipeline is idle before the photos are counted and
    // the fixture is torn down.
    release->release();
    f.h.waitForChange();
    EXPECT_EQ(f.record().photos().size(), 3);
}
