/*
 * Puts the CD strip into a real window over faked drives and checks what a user would see and
 * click. A test seeds the collection if it needs copies, gives a drive its disc name, then
 * announces the discs. The strip reacts to that announcement at once, while the matching of the
 * name against the collection ends later through the event loop. So the tests wait for that answer
 * before they look at copies or labels. One test leaves the widgets out and races two matchings
 * against each other.
 */
#include "audio_cd_harness.h"

#include "app/audiocd/audio_cd_bar.h"
#include "app/audiocd/audio_cd_collection_bar.h"
#include "app/audiocd/audio_cd_controls.h"
#include "app/audiocd/audio_cd_view.h"
#include "app/browser/browse_state.h"

#include <QFrame>
#include <QLabel>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The harness is the base, so its model is built before the strip and outlives it. The window is
// the strip's parent and deletes it, which is why the strip is held by a plain pointer.
struct BarFixture : AudioCDHarness {
    QWidget window;
    AudioCDBar *strip = nullptr;
    QList<QUuid> quickViews;

    BarFixture()
    {
        // The callback records the IDs it is asked to preview, so a test can compare them with the
        // copy it clicked.
        strip = new AudioCDBar(
            *model, [this](const QUuid &id) { quickViews.append(id); }, &window);
        window.resize(1200, 200);
        window.show();
    }
    // Ask for the bar again after each change of discs: the strip replaces it when another disc
    // takes over and has none when no disc is to be shown.
    AudioCDCollectionBar *bar() const { return strip->collectionBar(); }
    // Waits until the bar shows the answer of its newest matching.
    bool matched()
    {
        // All three must hold, as a bar without a key has no answer yet. A disc named exactly
        // "Audio CD" could not pass this wait, so a test with a generic name needs another
        // spelling.
        return spinUntil(
            [this] { return bar() && bar()->name() != u"Audio CD"_s && bar()->matches().key().has_value(); });
    }
    // Null both without a bar and when the bar has no button of that object name. A null result
    // therefore says something about the button only if the bar is known to exist.
    QToolButton *button(const QString &name) const { return bar() ? bar()->findChild<QToolButton *>(name) : nullptr; }
};

TEST(AudioCDBar, ShowsTheFirstUndismissedDiscAndTakesNoRoomWithout)
{
    BarFixture f;
    EXPECT_FALSE(f.strip->isVisible());
    EXPECT_EQ(f.bar(), nullptr);

    f.insert(firstDrive, u"First"_s);
    f.insert(secondDrive, u"Second"_s);
    f.drives.setDiscs({ firstDrive, secondDrive });
    // There is no waiting here: the strip must have its bar by the time setDiscs returns.
    ASSERT_TRUE(f.strip->isVisible());
    ASSERT_NE(f.bar(), nullptr);
    EXPECT_EQ(f.bar()->volume(), firstDrive);
    ASSERT_TRUE(f.matched());
    EXPECT_EQ(f.bar()->status()->label()->nameLine()->text(), u"First"_s);
    for (const QString &name : { u"cd-find"_s, u"cd-dismiss"_s, u"cd-previous"_s, u"cd-eject"_s })
        EXPECT_NE(f.button(name), nullptr) << name.toStdString();
    EXPECT_EQ(f.button(u"cd-find"_s)->toolTip(), u"Find CD"_s);
    EXPECT_EQ(f.button(u"cd-dismiss"_s)->toolTip(), u"Dismiss this CD"_s);

    // Dismissing brings up the other disc with a fresh bar.
    f.button(u"cd-dismiss"_s)->click();
    // The swap may need the event loop and leave a moment without a bar, hence the null check
    // before volume().
    ASSERT_TRUE(spinUntil([&] { return f.bar() && f.bar()->volume() == secondDrive; }));
    ASSERT_TRUE(f.matched());
    EXPECT_EQ(f.bar()->status()->label()->nameLine()->text(), u"Second"_s);
    f.button(u"cd-dismiss"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return f.bar() == nullptr; }));
    EXPECT_FALSE(f.strip->isVisible());

    // A dismissed disc that leaves and comes back shows again.
    f.drives.setDiscs({ secondDrive });
    // The second disc stayed in its drive, so its dismissal still holds. The first one is absent
    // now, which makes the strip forget that it was dismissed.
    EXPECT_EQ(f.bar(), nullptr);
    f.drives.setDiscs({ firstDrive, secondDrive });
    ASSERT_NE(f.bar(), nullptr);
    EXPECT_EQ(f.bar()->volume(), firstDrive);

    // Detection off: no strip.
    f.monitor().setEnabled(false);
    EXPECT_EQ(f.bar(), nullptr);
    EXPECT_FALSE(f.strip->isVisible());
}

TEST(AudioCDBar, OneCopyTitledLikeTheDiscIsSuggestedWithItsCoverAndButtons)
{
    BarFixture f;
    const RecordItem placeless = AudioCDHarness::copy(
        1, u"Disc Album"_s, MediaFormat::cd, [](RecordItem::Init &fields) { fields.location = QString(); });
    // Copy 2 has the right title but is vinyl, and copy 3 has another title, so copy 1 alone may
    // be suggested. The disc name below differs from its title in case and spacing and must match
    // all the same.
    ASSERT_TRUE(f.seed({ placeless, AudioCDHarness::copy(2, u"Disc Album"_s, MediaFormat::vinyl),
        AudioCDHarness::copy(3, u"Something Else"_s) }));
    f.insert(firstDrive, u"disc  ALBUM"_s);
    f.drives.setDiscs({ firstDrive });
    ASSERT_TRUE(f.matched());
    const QList<RecordItem> copies = f.bar()->copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().id(), samples::uuid(1));
    QToolButton *open = f.button(u"cd-open-copy"_s);
    ASSERT_NE(open, nullptr);
    // Neither a box place nor a location: the help text ends with ". ".
    EXPECT_EQ(open->toolTip(), u"Open in Collection. Suggested by CD name: The Example Band - Disc Album. "_s);
    EXPECT_EQ(open->accessibleDescription(), u"Open in Collection: Disc Album"_s);
    EXPECT_EQ(f.bar()->status()->label()->detailLine()->text(), u"The Example Band"_s);
    EXPECT_EQ(f.bar()->findChild<QLabel *>(u"cd-status-detail"_s)->toolTip(), u"Suggested artist: The Example Band"_s);

    QToolButton *preview = f.button(u"cd-preview-"_s + upperCaseID(samples::uuid(1)));
    ASSERT_NE(preview, nullptr);
    preview->click();
    EXPECT_EQ(f.quickViews, QList<QUuid> { samples::uuid(1) });

    // Unlike the preview, opening shows up as the selected record in the model's browse state.
    open->click();
    EXPECT_EQ(f.model->browse().selectedRecordID(), samples::uuid(1));
}

TEST(AudioCDBar, SeveralCopiesOpenAPickerThatASavedChangeCloses)
{
    BarFixture f;
    // The exclamation mark must not stop the match with "Disc Album". Without a country, the row
    // has the catalogue number left to show.
    const RecordItem catalogued
        = AudioCDHarness::copy(2, u"Disc Album!"_s, MediaFormat::cd, [](RecordItem::Init &fields) {
              fields.country = QString();
              fields.catalogNumber = u"EX-4"_s;
          });
    ASSERT_TRUE(f.seed({ AudioCDHarness::copy(1, u"Disc Album"_s), catalogued, AudioCDHarness::copy(3, u"Other"_s) }));
    f.insert(firstDrive, u"Disc Album"_s);
    f.drives.setDiscs({ firstDrive });
    ASSERT_TRUE(f.matched());
    QToolButton *several = f.button(u"cd-matching-copies"_s);
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(several->text(), u"2 matching copies"_s);
    EXPECT_EQ(f.button(u"cd-open-copy"_s), nullptr);
    // With two candidates no artist is suggested, and the line then holds one space instead of an
    // empty text.
    EXPECT_EQ(f.bar()->status()->label()->detailLine()->text(), u" "_s);

    several->click();
    ASSERT_TRUE(f.bar()->isShowingCopies());
    QFrame *picker = f.bar()->copyPicker();
    EXPECT_EQ(picker->findChild<QLabel *>(u"cd-copy-count"_s)->text(), u"2"_s);
    const QList<QWidget *> rows = picker->findChildren<QWidget *>(u"cd-copy-row"_s);
    ASSERT_EQ(rows.size(), 2);
    // The collection's order; the catalogue number alone without a separator.
    QStringList second;
    for (QLabel *label : rows.at(1)->findChildren<QLabel *>())
        second.append(label->text());
    EXPECT_TRUE(second.contains(u"Disc Album!"_s));
    EXPECT_TRUE(second.contains(u"EX-4"_s));
    EXPECT_TRUE(second.contains(u"Copy "_s + upperCaseID(samples::uuid(2)).left(8)));
    EXPECT_NE(picker->findChild<QToolButton *>(u"cd-open-"_s + upperCaseID(samples::uuid(1))), nullptr);

    // A saved change closes the picker and hides the answer until the new matching ends.
    std::optional<qsizetype> atChange;
    // Qt calls slots in the order of their connection, so this late one runs after any handler the
    // bar connected while it was built. Just the first history change is kept, since a later one
    // might already see the new answer.
    QObject::connect(f.model.get(), &AppModel::changed, f.bar(), [&](AppModel::Member member) {
        if (member == AppModel::Member::historyRevision && !atChange)
            atChange = f.bar()->copies().size();
    });
    ASSERT_TRUE(f.seed({ AudioCDHarness::copy(1, u"Disc Album"_s), catalogued }));
    // An empty optional is not equal to 0, so this also proves that the signal came.
    EXPECT_EQ(atChange, 0);
    EXPECT_FALSE(f.bar()->isShowingCopies());
    ASSERT_TRUE(f.matched());
    EXPECT_EQ(f.bar()->copies().size(), 2);
}

TEST(AudioCDBar, AGenericDiscNameSuggestsNothing)
{
    BarFixture f;
    // Both titles equal the generic name, so an empty result can't come from a lack of candidates.
    // The disc is spelt with a hyphen, which lets matched() succeed.
    ASSERT_TRUE(f.seed({ AudioCDHarness::copy(1, u"Audio CD"_s), AudioCDHarness::copy(2, u"Audio CD"_s) }));
    f.insert(firstDrive, u"Audio-CD"_s);
    f.drives.setDiscs({ firstDrive });
    ASSERT_TRUE(f.matched());
    EXPECT_TRUE(f.bar()->copies().isEmpty());
    EXPECT_EQ(f.button(u"cd-matching-copies"_s), nullptr);
    EXPECT_EQ(f.button(u"cd-open-copy"_s), nullptr);
}

TEST(AudioCDCollectionMatches, OnlyTheNewestMatchingPublishes)
{
    AudioCDCollectionMatches matches;
    QSemaphore gate;
    const AudioCDMatchKey older { firstDrive, 1 };
    const AudioCDMatchKey newer { firstDrive, 2 };
    const QList<RecordItem> stale { AudioCDHarness::copy(1, u"Old"_s) };
    // The older loader blocks on the gate until the test releases it, so the newer one must be
    // able to run beside it instead of queueing behind it.
    matches.load(older, [&gate, stale] {
        gate.acquire();
        return stale;
    });
    EXPECT_FALSE(matches.key().has_value());
    bool newerDone = false;
    matches.load(newer, [&newerDone] {
        newerDone = true;
        return QList<RecordItem> {};
    });
    ASSERT_TRUE(spinUntil([&] { return matches.key().has_value(); }));
    EXPECT_EQ(*matches.key(), newer);
    // The older one finishes last and is dropped.
    gate.release();
    // Waiting for the pool lets the old loader return, and settle() then handles what it posted to
    // this thread. Without both steps the checks below could pass before the stale result had its
    // chance to arrive.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_EQ(*matches.key(), newer);
    // The newer matching found nothing, so a stale result would show here as the copy titled
    // "Old".
    EXPECT_TRUE(matches.records().isEmpty());
}

TEST(AudioCDBar, FindOpensTheWindowThatClosesWhenTheDiscLeaves)
{
    BarFixture f;
    ASSERT_TRUE(f.seed({ AudioCDHarness::copy(1, u"Disc Album"_s) }));
    f.insert(firstDrive, u"Disc Album"_s);
    f.drives.setDiscs({ firstDrive });
    ASSERT_TRUE(f.matched());
    f.button(u"cd-find"_s)->click();
    // QPointer turns null when the window is deleted, so the wait below proves deletion and not
    // mere hiding.
    QPointer<AudioCDView> view = f.strip->identification();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->request().volume, firstDrive);
    EXPECT_EQ(view->request().name, u"Disc Album"_s);
    // A copy matches the name, so no lookup starts by itself.
    EXPECT_FALSE(view->isBusy());

    f.drives.setDiscs({});
    ASSERT_TRUE(spinUntil([&] { return view.isNull(); }));
    EXPECT_EQ(f.bar(), nullptr);
}

TEST(AudioCDBar, ABigOrOddDiscNameLeavesTheBarWorking)
{
    BarFixture f;
    // This makes 1,048,576 characters without a single space, so there is no word boundary to
    // break the line at.
    const QString huge(1024 * 1024, u'x');
    f.insert(firstDrive, huge);
    f.drives.setDiscs({ firstDrive });
    ASSERT_TRUE(f.matched());
    EXPECT_TRUE(f.bar()->copies().isEmpty());
    // The label keeps the full text, yet the width the bar asks for must not follow the length of
    // the name.
    EXPECT_EQ(f.bar()->status()->label()->nameLine()->text().size(), huge.size());
    EXPECT_LE(f.bar()->sizeHint().width(), 2000);
    f.button(u"cd-dismiss"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return f.bar() == nullptr; }));
}

} // namespace
