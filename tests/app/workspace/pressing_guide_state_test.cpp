/*
 * Exercises the state behind the pressing guide without its widgets. The Guide fixture seeds one
 * record with a front and a label photo, scripts what the text recognizer will answer, and logs
 * each state change. Text read from a photo is first held for review, moves into the evidence when
 * it is kept, and reaches the record on save; the tests follow that path and check at which points
 * saving is allowed.
 */
#include "../model/app_model_edits_support.h"

#include "app/inspector/record_editing.h"
#include "app/workspace/pressing_guide_state.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

struct Guide {
    test::ModelHarness h;
    std::shared_ptr<FakeTextRecognizer> recognizer;
    // Declared after h, so it is destroyed before the model it was built on.
    std::unique_ptr<PressingGuideState> guide;
    // Each pair is dirty first, then busy, in the order the signals came.
    QList<std::pair<bool, bool>> reports;

    // Each reading answers one recognition, in the order given. Tests that never read a photo
    // leave the list empty.
    explicit Guide(QList<Result<QString, TextRecognitionError>> readings = {})
        : recognizer(std::make_shared<FakeTextRecognizer>(std::move(readings)))
    {
        h.start();
        RecordItem copy = test::makeRecord(1, u"Abbey Road"_s, u"The Beatles"_s);
        // The photo bytes are just the words "front" and "label", so the recognizer's last data
        // tells which photo was read.
        copy.setPhotos({ RecordPhoto(samples::uuid(10), RecordPhotoCategory::front, {}, Timestamp(1), "front"),
            RecordPhoto(samples::uuid(11), RecordPhotoCategory::label, u"Side A"_s, Timestamp(1), "label") });
        EXPECT_TRUE(test::seed(h, { copy }));
        // The lambda below captures this local copy, so the fake stays alive for as long as the
        // guide can ask for a recognizer.
        auto shared = recognizer;
        guide = std::make_unique<PressingGuideState>(*h.model, *h.model->recordEditing().record(samples::uuid(1)),
            [shared] { return std::make_unique<Proxy>(shared); });
        QObject::connect(guide.get(), &PressingGuideState::stateChanged,
            [this](bool dirty, bool busy) { reports.append({ dirty, busy }); });
        // Called after the signal is connected, so the initial state becomes the first entry in
        // reports.
        guide->report();
    }

    // Hands every reading to the shared fake, so the test sees the count.
    struct Proxy : TextRecognizer {
        // The guide's factory must give away a unique_ptr, while the scripted answers and the read
        // count belong to one fake. Each proxy is therefore disposable and only shares that fake.
        explicit Proxy(std::shared_ptr<FakeTextRecognizer> fake) : fake(std::move(fake)) { }
        Result<QString, TextRecognitionError> read(const QByteArray &data, const IsCancelled &c) override
        {
            return fake->read(data, c);
        }
        std::shared_ptr<FakeTextRecognizer> fake;
    };

    // Reads the label photo and returns once the guide is idle again, as recognition does not
    // finish within the call.
    void readPhoto()
    {
        guide->setPhotoID(samples::uuid(11));
        guide->recognize();
        EXPECT_TRUE(test::spinUntil([&] { return !guide->busy(); }));
    }
};

} // namespace

TEST(PressingGuideState, OnlyLabelMatrixAndBackPhotosQualify)
{
    Guide f;
    const QList<RecordPhoto> photos = f.guide->photos();
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos.first().id, samples::uuid(11));
}

TEST(PressingGuideState, RecognizedTextIsReviewedThenKept)
{
    // Three readings for three calls of readPhoto(): two with text and one without.
    Guide f({ QString(u"PARLOPHONE\nPCS 7088"_s), QString(u"STEREO"_s), QString() });
    EXPECT_EQ(f.reports, (QList<std::pair<bool, bool>> { { false, false } }));

    f.readPhoto();
    EXPECT_EQ(f.recognizer->lastData(), QByteArray("label"));
    EXPECT_EQ(f.guide->recognized(), u"PARLOPHONE\nPCS 7088"_s);
    // Text under review is unsaved work, but cannot be saved until kept.
    EXPECT_TRUE(f.guide->hasUnsavedChanges());
    EXPECT_FALSE(f.guide->canSave());
    EXPECT_TRUE(f.guide->canRevert());
    // Busy was reported while the first photo was being read, when there was no text to review and
    // hence nothing unsaved yet.
    EXPECT_TRUE(f.reports.contains(std::pair { false, true }));
    EXPECT_EQ(f.reports.last(), (std::pair { true, false }));

    f.guide->keepRecognized();
    EXPECT_EQ(f.guide->evidence().labelText(), u"PARLOPHONE\nPCS 7088"_s); // no leading line feed
    EXPECT_TRUE(f.guide->canSave());

    // A second reading replaces the text under review; keeping appends it.
    f.readPhoto();
    f.guide->keepRecognized();
    EXPECT_EQ(f.guide->evidence().labelText(), u"PARLOPHONE\nPCS 7088\nSTEREO"_s);

    // Nothing readable: the review is gone and the error line says so.
    f.guide->setRecognized(u"left over"_s);
    f.readPhoto();
    EXPECT_EQ(f.guide->recognized(), QString());
    EXPECT_EQ(f.guide->error(),
        u"No readable text found. Try a sharper label photo or enter the inscription manually."_s);
    EXPECT_EQ(f.recognizer->readCount(), 3);
}

TEST(PressingGuideState, FailedReadingKeepsTheReviewAndShowsTheError)
{
    Guide f({ QString(u"PCS 7088"_s), TextRecognitionError { TextRecognitionError::Kind::corruptFile, {} } });
    f.readPhoto();
    f.readPhoto();
    // Unlike a reading that finds no text, a failed one leaves the earlier text under review.
    EXPECT_EQ(f.guide->recognized(), u"PCS 7088"_s);
    EXPECT_EQ(f.guide->error(), TextRecognitionError { TextRecognitionError::Kind::corruptFile }.description());
}

TEST(PressingGuideState, KeepingBeyondTheLimitIsRefused)
{
    Guide f;
    // Keeping joins the texts with a line feed: 39,999 + 1 + 2 makes 40,002, which is over the
    // limit. The refused text stays under review, so nothing is lost.
    f.guide->setLabelText(QString(39999, u'x'));
    f.guide->setRecognized(u"yy"_s);
    f.guide->keepRecognized();
    EXPECT_EQ(f.guide->error(), u"Label text is limited to 40,000 characters."_s);
    EXPECT_EQ(f.guide->recognized(), u"yy"_s);
    f.guide->setRecognized(QString()); // 39999 + line feed: exactly 40000
    f.guide->setRecognized(u""_s);
    // Now 39,998 + 1 + 1 makes exactly 40,000, which is accepted: the limit itself is still
    // allowed.
    f.guide->setLabelText(QString(39998, u'x'));
    f.guide->setRecognized(u"y"_s);
    f.guide->keepRecognized();
    EXPECT_EQ(f.guide->evidence().labelText().size(), 40000);
}

TEST(PressingGuideState, SidesAreAddedAsAThenBAndRemovedById)
{
    Guide f;
    f.guide->addSide();
    f.guide->addSide();
    f.guide->addSide();
    const QList<RunoutObservation> sides = f.guide->evidence().observations();
    ASSERT_EQ(sides.size(), 3);
    EXPECT_EQ(sides[0].side, u"A"_s);
    EXPECT_EQ(sides[1].side, u"B"_s);
    // Only the first side gets A; a third one is B again. Sides can share a letter, which is why
    // they are removed by id.
    EXPECT_EQ(sides[2].side, u"B"_s);
    f.guide->removeSide(sides[1].id);
    EXPECT_EQ(f.guide->evidence().observations(), (QList { sides[0], sides[2] }));
    f.guide->removeSide(sides[0].id);
    f.guide->removeSide(sides[2].id);
    // With the list empty again, the next side starts over at A.
    f.guide->addSide();
    EXPECT_EQ(f.guide->evidence().observations().first().side, u"A"_s);
}

TEST(PressingGuideState, SavedGuideIsCleanAndAStaleOneShowsTheAlertMessage)
{
    Guide f;
    f.guide->addSide();
    f.guide->editSide(f.guide->evidence().observations().first().id,
        [](RunoutObservation &side) { side.inscription = u"YEX 749-1"_s; });
    f.guide->save();
    f.h.waitForChange();
    EXPECT_FALSE(f.guide->hasUnsavedChanges());
    EXPECT_FALSE(f.guide->canSave());
    EXPECT_EQ(f.reports.last(), (std::pair { false, false }));

    // The copy changes elsewhere; this guide's save is refused.
    f.h.model->recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setCatalogNumber(u"PCS 7088"_s); });
    // The save above left the guide clean, so a new edit is needed to have something to save.
    f.guide->setNotes(u"Matt label"_s);
    f.guide->save();
    f.h.waitForChange();
    // The refusal keeps the draft, so the notes typed here are still in the guide and still count
    // as unsaved.
    EXPECT_TRUE(f.guide->hasUnsavedChanges());
    EXPECT_EQ(f.guide->error(), u"The record changed or the evidence is incomplete. Reopen the guide before saving. "
                                u"Your collection has not been changed."_s);
}
