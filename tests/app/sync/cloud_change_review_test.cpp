/*
 * Drives the CloudChangeReview sheet through its public calls and its named widgets, checking when
 * a choice per conflict may be applied and what the sheet shows before, during and after. Each
 * test builds a ChangeFixture, gives the sheet a review made by the helpers, picks entries in the
 * combo boxes, and then reads back label texts, enabled states or recorded calls. The apply
 * callback does not finish on its own: it records the review id with the choices and returns a
 * future that stays pending until finishApply answers it. A test that needs an outcome therefore
 * calls applyChoices first and finishApply second.
 */
#include "app/sync/cloud_change_review.h"
#include "app/widgets/photo_pixels.h"
#include "cloud_sync_sheet_support.h"
#include "core/backup/archive_samples.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPromise>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The three sides differ on purpose: baseline "Shelf A", local "Shelf B" and an empty remote, so a
// label text tells which side is on screen. Leaving out both means the conflict has no combined
// version to offer.
PhoneCloudConflict conflict(const QString &id, const QString &field, std::optional<QString> both = std::nullopt)
{
    PhoneCloudConflict c;
    c.id = id;
    c.title = u"Miles Davis - Kind of Blue"_s;
    c.field = field;
    c.baseline = u"Shelf A"_s;
    c.local = u"Shelf B"_s;
    c.remote = QString();
    c.both = std::move(both);
    return c;
}

// The default id is made anew at each call, so two reviews of equal conflicts still count as
// different ones. A test that wants the same review twice has to keep the returned object.
PhoneCloudReplica::ConflictReview review(const QList<PhoneCloudConflict> &conflicts, QUuid id = QUuid::createUuid())
{
    PhoneCloudReplica::ConflictReview r;
    r.id = id;
    r.merge = std::make_shared<ListedReview>(conflicts);
    return r;
}

struct ChangeFixture {
    QList<std::pair<QUuid, PhoneCloudChoices>> applied;
    // Empty until the first apply. It is replaced for each apply, because a finished promise
    // cannot be used for a second answer.
    std::optional<QPromise<bool>> answer;
    int refreshes = 0;
    std::unique_ptr<CloudChangeReview> sheet;

    ChangeFixture()
    {
        sheet = std::make_unique<CloudChangeReview>(
            [this](const PhoneCloudReplica::ConflictReview &r, const PhoneCloudChoices &choices) {
                // Recording the id next to the choices lets a test prove that the picks were sent
                // for the review on display.
                applied.append({ r.id, choices });
                answer.emplace();
                answer->start();
                return answer->future();
            },
            [this] { ++refreshes; });
        // Shown at once, because the tests that look at isVisible after a reject or an apply would
        // prove nothing on a sheet that was never open.
        sheet->show();
    }
    // Looked up by object name at each use, since setReview may rebuild the blocks and leave an
    // older pointer dangling. Gives null when no block has this id.
    QComboBox *picker(const QString &id) const { return sheet->findChild<QComboBox *>(u"keep:"_s + id); }
    void pick(const QString &id, const QString &title) const
    {
        QComboBox *box = picker(id);
        // A failed ASSERT leaves only this helper, not the calling test, so the test goes on with
        // its own expectations.
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(box->findText(title));
    }
    bool applyEnabled() const { return sheet->findChild<QWidget *>(u"applyChoices"_s)->isEnabled(); }
    // Needs an applyChoices call that reached the callback, since only that fills answer. The
    // result is added before finish because a finished promise takes no more results.
    void finishApply(bool result)
    {
        answer->addResult(result);
        answer->finish();
        bool ended = false;
        QObject::connect(sheet.get(), &CloudChangeReview::applyFinished, [&ended] { ended = true; });
        spinUntil([&] { return ended; });
    }
    QStringList texts() const
    {
        // Rebuilt blocks are shown from the event loop, as a layout shows them.
        QCoreApplication::processEvents();
        QStringList all;
        for (const QLabel *label : sheet->findChildren<QLabel *>()) {
            // Visibility is judged relative to the sheet, so a label inside a collapsed or hidden
            // block is left out even though it exists.
            if (label->isVisibleTo(sheet.get()))
                all.append(label->text());
        }
        return all;
    }
};

} // namespace

// No review and a review with an empty conflict list are separate states with separate texts, yet
// both keep the apply button off. The direct applyChoices call shows that the refusal does not
// rest on the disabled button.
TEST(CloudChangeReview, WithoutAReviewOrConflictsNothingCanBeApplied)
{
    ChangeFixture f;
    EXPECT_TRUE(f.texts().contains(u"No current comparison. Sync again to check for changes."_s));
    EXPECT_FALSE(f.applyEnabled());
    f.sheet->setReview(review({}));
    EXPECT_TRUE(f.texts().contains(
        u"Related history cannot yet be combined. Both versions are retained; nothing has been replaced."_s));
    EXPECT_FALSE(f.applyEnabled());
    f.sheet->applyChoices();
    EXPECT_TRUE(f.applied.isEmpty());
}

TEST(CloudChangeReview, ApplyWaitsForAPickForEveryConflict)
{
    ChangeFixture f;
    const auto pending = review({ conflict(u"copy:1"_s, u"Location"_s), conflict(u"copy:2"_s, u"Notes"_s) });
    f.sheet->setReview(pending);
    EXPECT_EQ(f.picker(u"copy:1"_s)->currentText(), u"Choose..."_s);
    f.pick(u"copy:1"_s, u"This Computer"_s);
    EXPECT_FALSE(f.applyEnabled());
    // A missing pick is refused even when asked directly.
    f.sheet->applyChoices();
    EXPECT_TRUE(f.applied.isEmpty());
    f.pick(u"copy:2"_s, u"Cloud"_s);
    EXPECT_TRUE(f.applyEnabled());
    // Going back to the placeholder has to remove the entry from choices, not store some neutral
    // value; otherwise a count of the picks would still look complete.
    f.pick(u"copy:1"_s, u"Choose..."_s);
    EXPECT_FALSE(f.applyEnabled());
    EXPECT_FALSE(f.sheet->choices().contains(u"copy:1"_s));
    f.pick(u"copy:1"_s, u"This Computer"_s);

    f.sheet->applyChoices();
    ASSERT_EQ(f.applied.size(), 1);
    // The id must be that of the review set above, and "This Computer" maps to local while "Cloud"
    // maps to remote.
    EXPECT_EQ(f.applied[0].first, pending.id);
    EXPECT_EQ(f.applied[0].second,
        (PhoneCloudChoices { { u"copy:1"_s, PhoneCloudChoice::local }, { u"copy:2"_s, PhoneCloudChoice::remote } }));
}

TEST(CloudChangeReview, WhileAnApplyRunsTheSheetIsDisabledAndARefusalKeepsThePicks)
{
    ChangeFixture f;
    f.sheet->setReview(review({ conflict(u"copy:1"_s, u"Location"_s) }));
    f.pick(u"copy:1"_s, u"Cloud"_s);
    f.sheet->applyChoices();
    EXPECT_TRUE(f.sheet->isSaving());
    EXPECT_TRUE(f.sheet->findChild<QProgressBar *>(u"reviewProgress"_s)->isVisibleTo(f.sheet.get()));
    for (const QString &name : { u"reviewDone"_s, u"reviewRefresh"_s, u"applyChoices"_s })
        EXPECT_FALSE(f.sheet->findChild<QWidget *>(name)->isEnabled()) << qPrintable(name);
    EXPECT_FALSE(f.picker(u"copy:1"_s)->isEnabled());
    // Closing is refused while the answer is pending, so the sheet is still there to show the
    // result.
    f.sheet->reject();
    EXPECT_TRUE(f.sheet->isVisible());

    // A false answer ends the saving state but leaves the sheet open with its pick, so the same
    // choice can be sent again without picking anew. Only the true answer further down closes it.
    f.finishApply(false);
    EXPECT_FALSE(f.sheet->isSaving());
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_EQ(f.sheet->choices().value(u"copy:1"_s), PhoneCloudChoice::remote);
    EXPECT_TRUE(f.applyEnabled());

    f.sheet->applyChoices();
    f.finishApply(true);
    EXPECT_FALSE(f.sheet->isVisible());
}

// Sameness goes by the review's id, not by its content: the third setReview passes an equal
// conflict under a new id and loses the pick.
TEST(CloudChangeReview, ANewReviewDropsThePicksAndTheSameOneKeepsThem)
{
    ChangeFixture f;
    const auto first = review({ conflict(u"copy:1"_s, u"Location"_s) });
    f.sheet->setReview(first);
    f.pick(u"copy:1"_s, u"Cloud"_s);
    f.sheet->setReview(first);
    EXPECT_EQ(f.picker(u"copy:1"_s)->currentText(), u"Cloud"_s);
    f.sheet->setReview(review({ conflict(u"copy:1"_s, u"Location"_s) }));
    EXPECT_TRUE(f.sheet->choices().isEmpty());
    EXPECT_EQ(f.picker(u"copy:1"_s)->currentText(), u"Choose..."_s);
    f.pick(u"copy:1"_s, u"This Computer"_s);
    f.sheet->setReview(std::nullopt);
    EXPECT_TRUE(f.sheet->choices().isEmpty());
    EXPECT_FALSE(f.applyEnabled());
}

TEST(CloudChangeReview, BlocksShowTheirSidesAndOfferBothOnlyWhereItExists)
{
    ChangeFixture f;
    f.sheet->setReview(review(
        { conflict(u"purchases:1"_s, u"Purchase"_s, u"Both purchases stay"_s), conflict(u"copy:2"_s, QString()) }));
    auto items = [&](const QString &id) {
        QStringList titles;
        for (int i = 0; i < f.picker(id)->count(); ++i)
            titles.append(f.picker(id)->itemText(i));
        return titles;
    };
    EXPECT_EQ(
        items(u"purchases:1"_s), (QStringList { u"Choose..."_s, u"This Computer"_s, u"Cloud"_s, u"Both Purchases"_s }));
    EXPECT_EQ(items(u"copy:2"_s), (QStringList { u"Choose..."_s, u"This Computer"_s, u"Cloud"_s }));
    const QStringList texts = f.texts();
    EXPECT_TRUE(texts.contains(u"Miles Davis - Kind of Blue - Purchase"_s));
    // An empty field text keeps the separator.
    EXPECT_TRUE(texts.contains(u"Miles Davis - Kind of Blue - "_s));
    // texts reads labels only, so the "Both Purchases" entry inside the combo box is not counted
    // and the single hit is the heading in the purchase block. The two "Empty" labels below come
    // from two blocks with one empty cloud side each.
    EXPECT_EQ(texts.count(u"Both Purchases"_s), 1);
    EXPECT_TRUE(texts.contains(u"Both purchases stay"_s));
    // The cloud side is empty; the baseline waits behind its disclosure.
    EXPECT_EQ(texts.count(u"Empty"_s), 2);
    EXPECT_FALSE(texts.contains(u"Shelf A"_s));
    // Set through the property system, so the test needs to know only the object name and not the
    // widget's class.
    f.sheet->findChild<QWidget *>(u"previouslySynced:copy:2"_s)->setProperty("checked", true);
    EXPECT_TRUE(f.texts().contains(u"Shelf A"_s));

    f.pick(u"purchases:1"_s, u"Both Purchases"_s);
    EXPECT_EQ(f.sheet->choices().value(u"purchases:1"_s), PhoneCloudChoice::both);
}

TEST(CloudChangeReview, TheControllersMessageAndBusyFlagAreShown)
{
    ChangeFixture f;
    f.sheet->setReview(review({ conflict(u"copy:1"_s, u"Location"_s) }));
    f.sheet->setStatusMessage(u"Cloud sync needs attention."_s);
    EXPECT_TRUE(f.texts().contains(u"Cloud sync needs attention."_s));
    f.pick(u"copy:1"_s, u"Cloud"_s);
    // A busy controller blocks applying and refreshing like a running apply does, but the progress
    // bar stays hidden, as it belongs to the sheet's own saving.
    f.sheet->setControllerBusy(true);
    EXPECT_FALSE(f.applyEnabled());
    f.sheet->refreshReview();
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_FALSE(f.sheet->findChild<QProgressBar *>(u"reviewProgress"_s)->isVisibleTo(f.sheet.get()));
    f.sheet->setControllerBusy(false);
    EXPECT_TRUE(f.applyEnabled());
    f.sheet->refreshReview();
    EXPECT_EQ(f.refreshes, 1);
}

TEST(CloudChangeReview, ACustomCoverIsShownOnlyWhenItDecodes)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    PhoneCloudConflict cover = conflict(u"copy:1"_s, u"Custom cover"_s);
    RecordItem local = samples::copy(1);
    local.setCustomCoverData(png);
    RecordItem remote = samples::copy(1);
    // Bytes that are present but no image: the picture widget is still created for this side and
    // has to end up hidden.
    remote.setCustomCoverData(QByteArray("not an image"));
    cover.localRecord = local;
    cover.remoteRecord = remote;

    ChangeFixture f;
    f.sheet->setReview(review({ cover }));
    QWidget *block = f.sheet->findChild<QWidget *>(u"conflict:copy:1"_s);
    ASSERT_NE(block, nullptr);
    // Index 0 is taken as the local side and index 1 as the remote side, which relies on the block
    // creating them in that order.
    QList<PhotoPixels *> pictures = block->findChildren<PhotoPixels *>();
    ASSERT_EQ(pictures.size(), 2);
    // Decoding ends later than setReview returns, so visibility is checked only once both widgets
    // are done and the events that follow have run.
    spinUntil([&] { return !pictures[0]->isDecoding() && !pictures[1]->isDecoding(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(pictures[0]->isVisibleTo(f.sheet.get()));
    EXPECT_FALSE(pictures[1]->isVisibleTo(f.sheet.get()));
}
