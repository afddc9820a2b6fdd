/*
 * Exercises AudioCDView and the settings page's way to it on a real model, with MusicBrainz
 * answered by a loopback server. Opening the view looks for owned copies by the disc's name and
 * starts a lookup by itself when none fits; tests wait with idle() and then check candidates,
 * matches and the message. A reply marked hold keeps a lookup under way while the test inspects
 * the view, swaps the disc or closes the window. Buttons are found by object names that contain a
 * record or release id, and are looked up afresh because rows get rebuilt.
 */
#include "audio_cd_harness.h"

#include "app/audiocd/audio_cd_view.h"
#include "app/browser/browse_state.h"
#include "app/settings/audio_cd_settings_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Starts with a blank because it is appended to another sentence. Failed lookups end with it; a
// disc without a match has its own wording.
const QString advice
    = u" You can still search your collection below."_s;
const QString releaseID = u"5A1D2C3B-0000-4000-8000-000000000004"_s;

QString lookupPath()
{
    // The disc ID is computed from the track layout, so a disc with other offsets asks for another
    // path and gets none of the replies added here.
    return u"/ws/2/discid/"_s + fixtureDisc().discID();
}

CannedReply fixtureReply()
{
    // Adjacent literals join into one, and the leading u"" makes the whole UTF-16, which the _s
    // suffix needs to give a QString.
    return CannedReply::jsonFile(u"" SLEEVEBOX_TEST_DATA "/musicbrainz/discid_lookup.json"_s);
}

struct ViewFixture : AudioCDHarness {
    QWidget window;
    std::unique_ptr<AudioCDView> view;

    ViewFixture()
    {
        insert(firstDrive, u"Audio CD"_s);
        drives.setDiscs({ firstDrive });
        window.resize(900, 700);
        window.show();
    }
    // The window is passed to the view as its parent, so the view has to go first: a parent
    // deletes its children, and the pointer would then delete the view again.
    ~ViewFixture() { view.reset(); }

    // The name goes only into the request; the disc in the drive keeps the one from the
    // constructor. On return a lookup may still be running, since settle takes just a few turns.
    // Another call replaces the view and ends the life of the earlier reference.
    AudioCDView &open(const QString &name = u"Audio CD"_s)
    {
        AudioCDRequest request;
        request.volume = firstDrive;
        request.name = name;
        view = std::make_unique<AudioCDView>(*model, request, true, &window);
        view->open();
        settle();
        return *view;
    }
    bool idle()
    {
        // Works on the fixture's own view, so open has to come first.
        return spinUntil([this] { return !view->isBusy(); });
    }
    template <typename T> T *child(const QString &name) { return view->findChild<T *>(name); }
    QString emptyText()
    {
        settle();
        auto *label = child<QLabel>(u"cd-empty"_s);
        return label ? label->text() : QString();
    }
};

TEST(AudioCDView, ALookupListsTheReleasesAndAddsOneOnlyAfterTheConfirmation)
{
    ViewFixture f;
    CannedReply held = fixtureReply();
    // The reply stays back until releaseHeld, so the busy state can be checked without a race.
    held.hold = true;
    f.server.addReply(lookupPath(), held);
    AudioCDView &view = f.open();
    // Nothing matches the generic name, so the lookup starts by itself.
    ASSERT_TRUE(spinUntil([&] { return f.server.heldCount() == 1; }));
    EXPECT_TRUE(view.isBusy());
    EXPECT_FALSE(view.lookupButton()->isEnabled());
    EXPECT_EQ(view.lookupButton()->text(), u"Look Up on MusicBrainz"_s);
    EXPECT_EQ(f.emptyText(), u"Identifying CD…"_s);
    f.server.releaseHeld();
    ASSERT_TRUE(f.idle());

    const RecordedRequest request = f.server.requests().constLast();
    EXPECT_EQ(request.queryValue(u"fmt"_s), u"json"_s);
    EXPECT_EQ(request.queryValue(u"cdstubs"_s), u"no"_s);
    // Checked in the raw query, because the plus sign between the values is part of what has to be
    // sent.
    EXPECT_TRUE(QString::fromUtf8(request.rawQuery).contains(u"inc=artists+labels"_s));
    // The release without a valid id is left out.
    ASSERT_EQ(view.candidates().size(), 1);
    EXPECT_EQ(view.message(), u"2 audio tracks · 1 releases"_s);
    EXPECT_EQ(view.lookupButton()->text(), u"Retry Lookup"_s);
    EXPECT_EQ(f.emptyText(), u"No matching copies in your collection."_s);

    // The name is kept rather than the button, which may have been replaced by the time of the
    // second click.
    const QString addName = u"cd-add-"_s + view.candidates().first().id;
    auto *add = f.child<QPushButton>(addName);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), u"Add Copy…"_s);

    // Cancelling adds nothing.
    add->click();
    // The question does not block: click() returns with the box open, so the test can press its
    // buttons.
    ASSERT_NE(view.addConfirmation(), nullptr);
    EXPECT_EQ(view.addConfirmation()->text(), u"Add another copy to your collection?"_s);
    EXPECT_EQ(view.addConfirmation()->informativeText(),
        u"Check your existing copies above first. Nothing is added automatically."_s);
    view.addConfirmation()->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_TRUE(f.model->records().isEmpty());
    EXPECT_EQ(view.addConfirmation(), nullptr);

    f.child<QPushButton>(addName)->click();
    ASSERT_NE(view.addConfirmation(), nullptr);
    view.addConfirmation()->findChild<QPushButton *>(u"cd-add-confirm"_s)->click();
    // The copy is saved in the background, and this message tells that the save is done.
    ASSERT_TRUE(spinUntil([&] { return view.message() == u"Copy added to your collection."_s; }));
    ASSERT_EQ(f.model->records().size(), 1);
    const RecordItem added = f.model->records().first();
    EXPECT_EQ(added.title(), u"Disc Album"_s);
    EXPECT_EQ(added.format(), MediaFormat::cd);
    // The new copy is listed as the disc's, by its release id.
    ASSERT_EQ(view.matches().size(), 1);
    settle();
    EXPECT_NE(f.child<QWidget>(u"cd-match-"_s + upperCaseID(added.id())), nullptr);
}

TEST(AudioCDView, UnknownDiscsBadRepliesAndSwappedDiscsEachSayWhat)
{
    ViewFixture f;
    f.server.addReply(lookupPath(), fixtureReply());
    // Status 200 with JSON cut off in the middle, so the failure has to come from parsing and not
    // from the HTTP status. Replies for one path are used in the order they were added.
    f.server.addReply(lookupPath(), CannedReply::json("{\"releases\": [", 200));
    CannedReply held = fixtureReply();
    held.hold = true;
    f.server.addReply(lookupPath(), held);
    AudioCDView &view = f.open();
    ASSERT_TRUE(f.idle());
    ASSERT_EQ(view.candidates().size(), 1);

    // A broken reply keeps the earlier releases and the retry title.
    view.lookup();
    ASSERT_TRUE(f.idle());
    EXPECT_TRUE(view.message().startsWith(u"Could not look up this CD. "_s)) << view.message().toStdString();
    EXPECT_TRUE(view.message().endsWith(advice));
    EXPECT_EQ(view.candidates().size(), 1);
    EXPECT_EQ(view.lookupButton()->text(), u"Retry Lookup"_s);

    // The disc changes while MusicBrainz answers.
    view.lookup();
    ASSERT_TRUE(spinUntil([&] { return f.server.heldCount() == 1; }));
    // Nothing announces this swap, so the view can notice it only by reading the drive again once
    // the reply is there.
    f.insert(firstDrive, u"Audio CD"_s, *AudioCD::make(1, { 150, 9000 }, 20000));
    f.server.releaseHeld();
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(view.message(),
        u"Could not look up this CD. This CD's track layout could not be identified. Find the record by artist or "
        u"title instead."_s
            + advice);
    EXPECT_EQ(view.candidates().size(), 1);
}

TEST(AudioCDView, ADiscMusicBrainzDoesNotKnowIsNoError)
{
    ViewFixture f;
    f.server.addReply(lookupPath(), CannedReply::withStatus(404));
    AudioCDView &view = f.open();
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(view.message(), u"No MusicBrainz match. You can still find your copy below."_s);
    // A 404 counts as a finished search with an empty result, not as a failure.
    EXPECT_TRUE(view.hasSearched());
    EXPECT_TRUE(view.candidates().isEmpty());
    settle();
    bool heading = false;
    // The heading must not stand above an empty list, so every label is compared by its text.
    for (QLabel *label : view.findChildren<QLabel *>())
        heading = heading || label->text() == u"MusicBrainz Releases"_s;
    EXPECT_FALSE(heading);
}

TEST(AudioCDView, AnOwnedCopyOfTheDiscNameIsOfferedWithoutALookup)
{
    ViewFixture f;
    // Only copy 1 fits the disc: copy 2 has the title but is vinyl, and copy 3 is a CD with
    // another title.
    ASSERT_TRUE(f.seed({ AudioCDHarness::copy(1, u"Disc Album"_s),
        AudioCDHarness::copy(2, u"Disc Album"_s, MediaFormat::vinyl), AudioCDHarness::copy(3, u"Band Live"_s) }));
    AudioCDView &view = f.open(u"Disc Album"_s);
    EXPECT_FALSE(view.isBusy());
    // The match by name alone has to keep the view from asking the server.
    EXPECT_EQ(f.server.requestCount(), 0);
    ASSERT_EQ(view.matches().size(), 1);
    const QList<QLabel *> caption = view.findChildren<QLabel *>();
    bool shown = false;
    for (QLabel *label : caption)
        shown = shown
            || (label->text() == u"Suggested from the CD name. Confirm your copy below."_s && label->isVisible());
    EXPECT_TRUE(shown);

    // Blanks keep the name's matches; a search finds CDs only, by artist and title.
    view.searchField()->setText(u"   "_s);
    EXPECT_EQ(view.matches().size(), 1);
    // Case does not matter, but one word is not enough: copy 1 has "Band" in its artist and no
    // "live", so only copy 3 is left.
    view.searchField()->setText(u"band live"_s);
    ASSERT_EQ(view.matches().size(), 1);
    EXPECT_EQ(view.matches().first().id(), samples::uuid(3));
    view.searchField()->setText(u"disc album"_s);
    ASSERT_EQ(view.matches().size(), 1);
    EXPECT_EQ(view.matches().first().id(), samples::uuid(1));
    // An empty field brings the name's matches back, so copy 1 has its row and buttons again for
    // the steps below.
    view.searchField()->clear();

    // A listening is logged once per window.
    settle();
    const QString logName = u"cd-log-"_s + upperCaseID(samples::uuid(1));
    f.child<QPushButton>(logName)->click();
    // The button is looked up on each turn and may be missing for a moment, as the rows are built
    // again once the log entry is saved.
    ASSERT_TRUE(spinUntil([&] {
        auto *button = f.child<QPushButton>(logName);
        return button && button->text() == u"Logged"_s;
    }));
    EXPECT_FALSE(f.child<QPushButton>(logName)->isEnabled());
    EXPECT_EQ(f.model->records().first().listeningLog().size(), 1);

    // Rows built again after a saved change give the keyboard back to the same button.
    const QString quickName = u"cd-quick-view-"_s + upperCaseID(samples::uuid(1));
    // A widget reports focus only inside the active window, so the view is made active by hand.
    QApplication::setActiveWindow(&view);
    f.child<QPushButton>(quickName)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(f.child<QPushButton>(quickName)->hasFocus());
    // Copy 1 keeps its id and so its button's name, by which the focus can be found again although
    // the button itself is new.
    ASSERT_TRUE(f.seed({ AudioCDHarness::copy(1, u"Disc Album"_s), AudioCDHarness::copy(3, u"Band Live"_s) }));
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), quickName);

    // Quick View leaves the window open; Open in Collection closes it once shown.
    f.child<QPushButton>(u"cd-quick-view-"_s + upperCaseID(samples::uuid(1)))->click();
    ASSERT_TRUE(f.model->systemNavigation().has_value());
    EXPECT_EQ(f.model->systemNavigation()->recordID, samples::uuid(1));
    EXPECT_TRUE(view.isVisible());
    f.child<QPushButton>(u"cd-open-in-collection-"_s + upperCaseID(samples::uuid(1)))->click();
    // No events run between the click and these checks, so the click itself has to close the view.
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(f.model->browse().selectedRecordID(), samples::uuid(1));
}

TEST(AudioCDView, ClosingDuringALookupLeavesNothingBehind)
{
    ViewFixture f;
    CannedReply held = fixtureReply();
    held.hold = true;
    f.server.addReply(lookupPath(), held);
    AudioCDView &view = f.open();
    ASSERT_TRUE(spinUntil([&] { return f.server.heldCount() == 1; }));
    view.reject();
    // Closing ends the busy state at once, without waiting for the server. The fixture still owns
    // the view, so it can be checked after the late reply is let go.
    EXPECT_FALSE(view.isBusy());
    f.server.releaseHeld();
    settle();
    EXPECT_TRUE(view.message().isEmpty());
    EXPECT_TRUE(view.candidates().isEmpty());
}

TEST(AudioCDSettingsFind, AnOrdinaryFileSaysItHoldsNoAudio)
{
    ViewFixture f;
    // Finding a disc by hand has to work even with detection switched off.
    f.monitor().setEnabled(false);
    AudioCDSettingsPage page(*f.model);
    page.show();
    EXPECT_EQ(page.findButton()->text(), u"Find CD in Drive…"_s);
    EXPECT_TRUE(page.findButton()->isEnabled());
    // The fake reader has contents for the first drive only, so this path gives a disc without
    // audio; the file itself is not needed.
    page.identify(f.dir.path() + u"/notes.txt"_s);
    AudioCDView *view = page.identification();
    ASSERT_NE(view, nullptr);
    // The page made this view itself, so the fixture's idle(), which looks at its own view, cannot
    // be used here.
    ASSERT_TRUE(spinUntil([&] { return !view->message().isEmpty(); }));
    EXPECT_EQ(view->message(), u"Could not look up this CD. No audio tracks were found on this disc."_s + advice);
    // Without audio tracks there is no disc ID to ask for, so nothing may be sent.
    EXPECT_EQ(f.server.requestCount(), 0);
}

} // namespace
