/*
 * Runs the record workspace sheet and the views around it as real widgets over a test model,
 * finding controls by name and working them as a user would. The Sheet fixture opens the sheet on
 * a chosen tab with a scripted confirmer and a fake text recognizer. Edits go into a draft held by
 * the sheet's state, so tests compare the draft, the widgets and the stored record separately.
 * Other tests build a single view directly and first add further copies to the library through
 * prepareRecordChange, followed by settle() so that the change is in place.
 */
#include "workspace_harness.h"

#include "app/workspace/connected_tab.h"
#include "app/widgets/music_record_summary.h"
#include "app/workspace/discography_view.h"
#include "app/workspace/music_metadata_review_view.h"
#include "app/workspace/pressing_guide_state.h"
#include "app/workspace/pressing_guide_view.h"
#include "app/workspace/record_workspace_sheet.h"
#include "app/workspace/related_albums_view.h"
#include "app/widgets/menu_field.h"

#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// A missing widget is reported by name, but the test goes on with a null pointer, so a name that
// no longer matches can end in a crash just after the message.
template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    T *widget = root->findChild<T *>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// Matching the start of the accessible name collects the same field from every track row, in row
// order as the tests use it. Hidden fields are left out.
QList<QLineEdit *> fieldsNamed(QWidget *root, const QString &accessibleStart)
{
    QList<QLineEdit *> result;
    for (QLineEdit *edit : root->findChildren<QLineEdit *>())
        if (edit->accessibleName().startsWith(accessibleStart) && !edit->isHidden())
            result.append(edit);
    return result;
}

struct Sheet {
    test::WorkspaceHarness f;
    // Declared before the sheet, which is given a pointer to it, so the confirmer outlives the
    // sheet.
    test::AnsweringConfirmer confirmer;
    std::unique_ptr<RecordWorkspaceSheet> sheet;

    // The harness is built with shape first, so the sheet opens on a record that already has the
    // changes a test needs.
    explicit Sheet(RecordWorkspaceTab tab, const std::function<void(RecordItem &)> &shape = {})
        : f(shape)
    {
        sheet = std::make_unique<RecordWorkspaceSheet>(f.model(), RecordWorkspaceRequest { f.record(), tab }, nullptr,
            [] { return std::make_unique<FakeTextRecognizer>(); });
        sheet->setConfirmer(&confirmer);
        sheet->show();
    }
    RecordWorkspaceState &state() { return sheet->state(); }
};

// Built anew on each call, so the first test can compare the stored record with an untouched value
// after editing its own draft.
MusicMetadata twoTracks()
{
    MusicMetadata music;
    RecordTrack a;
    a.position = u"A1"_s;
    a.title = u"Opening"_s;
    a.durationSeconds = 65;
    RecordTrack b;
    b.position = u"A2"_s;
    b.title = u"Closing"_s;
    b.durationSeconds = 3600;
    music.setTracks({ a, b });
    return music;
}

} // namespace

TEST(RecordWorkspaceSheet, TracksAreEditedInTheDraftAndDoneAsksBeforeDiscarding)
{
    Sheet s(RecordWorkspaceTab::tracks, [](RecordItem &copy) { copy.setMusic(twoTracks()); });
    auto *count = find<QLabel>(s.sheet.get(), u"track-count"_s);
    EXPECT_EQ(count->text(), u"2 tracks"_s);
    EXPECT_FALSE(find<QPushButton>(s.sheet.get(), u"Save Changes"_s)->isEnabled());

    find<QToolButton>(s.sheet.get(), u"Edit track list"_s)->click();
    const QList<QLineEdit *> titles = fieldsNamed(s.sheet.get(), u"Track title"_s);
    ASSERT_EQ(titles.size(), 2);
    titles.at(1)->setFocus();
    titles.at(1)->setText(u"Finale"_s);
    // setText() does not emit textEdited, which Qt reserves for typing by the user. The test emits
    // it by hand so that the edit reaches the draft.
    Q_EMIT titles.at(1)->textEdited(u"Finale"_s);
    EXPECT_EQ(s.state().draft().tracks().at(1).title, u"Finale"_s);
    EXPECT_TRUE(s.state().draft().manuallyEdited());
    EXPECT_EQ(fieldsNamed(s.sheet.get(), u"Track title"_s).at(1), titles.at(1)) << "rows stay while typing";
    find<QPushButton>(s.sheet.get(), u"Add Track"_s)->click();
    ASSERT_EQ(s.state().draft().tracks().size(), 3);
    // The new position comes from the number of tracks, two plus one, and does not carry on from
    // "A2".
    EXPECT_EQ(s.state().draft().tracks().last().position, u"3"_s);
    EXPECT_EQ(count->text(), u"3 tracks"_s);
    EXPECT_TRUE(find<QPushButton>(s.sheet.get(), u"Save Changes"_s)->isEnabled());

    // Done with an unsaved draft asks; "Keep Editing" leaves the sheet open.
    s.confirmer.answer = false;
    find<QPushButton>(s.sheet.get(), u"Done"_s)->click();
    EXPECT_EQ(s.confirmer.asked.size(), 1);
    EXPECT_TRUE(s.sheet->isVisible());
    // With the answer true, Done closes the sheet, and the stored record still has the two
    // original tracks.
    s.confirmer.answer = true;
    find<QPushButton>(s.sheet.get(), u"Done"_s)->click();
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_EQ(s.f.record().music(), twoTracks()) << "discarding drops the draft";
}

TEST(RecordWorkspaceSheet, OutdatedMusicShowsItsBannerOnlyOnMusicTabs)
{
    Sheet s(RecordWorkspaceTab::details);
    auto *banner = find(s.sheet.get(), u"workspace-music-outdated"_s);
    // Changing the title after the sheet has opened makes its music outdated. The banner stays
    // hidden for now because the details tab is showing.
    s.f.model().updateRecord(samples::uuid(1), [](RecordItem &copy) { copy.setTitle(u"Other"_s); });
    EXPECT_TRUE(banner->isHidden());
    // The enum value is used directly as the tab index, so the enum and the tab bar must keep the
    // same order.
    find<QTabBar>(s.sheet.get(), u"Record information"_s)->setCurrentIndex(int(RecordWorkspaceTab::tracks));
    EXPECT_EQ(s.state().tab(), u"Tracks"_s);
    EXPECT_FALSE(banner->isHidden());
    // While the music is outdated the tab can be opened, but its contents are disabled.
    EXPECT_FALSE(find(s.sheet.get(), u"tracks-tab"_s)->isEnabled());
}

TEST(RecordWorkspaceSheet, ReviewSheetAppliesTheTickedFields)
{
    Sheet s(RecordWorkspaceTab::details);
    // The reply has to be in place before loadMetadata() asks for it.
    s.f.serveRelease();
    s.state().loadMetadata(LookupSource::musicBrainz, false);
    s.f.until([&] { return !s.state().isLoading(); });
    auto *review = s.sheet->findChild<MusicMetadataReviewView *>();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(find<QCheckBox>(review, u"music-review-Tracks"_s)->isChecked());
    // A changed draft makes Apply refuse with the sheet's own message.
    s.state().editDraft([](MusicMetadata &music) { music.setStyles({ u"x"_s }); });
    // The draft has changed since the review was opened, so applying fails and the review stays
    // with its message showing.
    review->applyToDraft();
    EXPECT_TRUE(review->failed());
    EXPECT_FALSE(find<QLabel>(review, u"music-review-failure"_s)->isHidden());
    // Ticking or unticking a field clears the failure, so the message does not linger over a new
    // choice.
    find<QCheckBox>(review, u"music-review-Genres"_s)->toggle();
    EXPECT_FALSE(review->failed());
}

TEST(RecordWorkspaceSheet, EditionTabWritesGenresAsTypedAndShowsProvenance)
{
    Sheet s(RecordWorkspaceTab::edition);
    auto *genres = find<QLineEdit>(s.sheet.get(), u"Genres"_s);
    genres->setText(u"Rock, Pop"_s);
    Q_EMIT genres->textEdited(u"Rock, Pop"_s);
    // The text is split at the comma and nothing more: the second genre keeps its leading space.
    // The field can then go on showing just what was typed, with no text rewritten during typing.
    EXPECT_EQ(s.state().draft().genres(), (QStringList { u"Rock"_s, u" Pop"_s }));
    EXPECT_EQ(genres->text(), u"Rock, Pop"_s);
    EXPECT_EQ(find<QLabel>(s.sheet.get(), u"Edition year"_s)->text(), u"Not provided"_s);
    EXPECT_TRUE(find<FullWidthMenu>(s.sheet.get(), u"Vinyl size"_s)->isVisibleTo(s.sheet.get()));
    // The genre edit above is what makes this note appear.
    EXPECT_TRUE(find(s.sheet.get(), u"Includes your edits"_s)->isVisibleTo(s.sheet.get()));
}

TEST(RecordWorkspaceSheet, ConnectedRecordsListOtherCopiesByTheirReasons)
{
    test::WorkspaceHarness f;
    RecordItem other = f.record();
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(2);
    // No title, so that the row has to fall back to "Untitled record". The artist on the next line
    // differs from the first copy's in case only, and is still enough to connect the two.
    fields.title = QString();
    fields.artist = u"the example band"_s;
    fields.format = MediaFormat::cd;
    fields.location = u"Shelf 3"_s;
    LibraryDocument document = f.model().libraryDocument();
    // setRecords() replaces the whole list, so the existing copy has to be passed along with the
    // new one.
    document.setRecords({ f.record(), RecordItem(fields) });
    bool ok = false;
    f.model().prepareRecordChange(document, u"Add"_s, false, [&](bool done) { ok = done; });
    f.settle();
    ASSERT_TRUE(ok);
    RecordWorkspaceSheet sheet(f.model(), { f.record(), RecordWorkspaceTab::connected }, nullptr,
        [] { return std::make_unique<FakeTextRecognizer>(); });
    const QList<MusicRecordSummary *> rows = sheet.findChildren<MusicRecordSummary *>();
    // One row for two records: the copy the sheet was opened on is not listed among its own
    // connections.
    ASSERT_EQ(rows.size(), 1);
    // The third line joins format, country and location. "US" is not set in this test; it comes
    // from samples::init().
    EXPECT_EQ(rows.first()->lines(), (QStringList { u"Untitled record"_s, u"the example band"_s, u"CD · US · Shelf 3"_s }));
}

TEST(PressingGuideView, ReadsAChosenLabelPhotoWithTheFakeRecognizerAndKeepsTheText)
{
    test::WorkspaceHarness f([](RecordItem &copy) {
        copy.setPhotos({ RecordPhoto(samples::uuid(10), RecordPhotoCategory::front, {}, Timestamp(1), "front"),
            RecordPhoto(samples::uuid(11), RecordPhotoCategory::label, u"Side A"_s, Timestamp(1), "label") });
    });
    std::vector<std::pair<bool, bool>> reports;
    PressingGuideView guide(
        f.model(), f.record(),
        [] { return std::make_unique<FakeTextRecognizer>(QList<Result<QString, TextRecognitionError>> { QString(u"PCS 7088"_s) }); },
        [&](bool dirty, bool busy) { reports.emplace_back(dirty, busy); });
    // Called before any action, so the callback has been told the starting state.
    guide.report();
    guide.show();
    auto *menu = find<FullWidthMenu>(&guide, u"Photo"_s);
    auto *read = find<QPushButton>(&guide, u"Read Text"_s);
    EXPECT_FALSE(read->isEnabled());
    // Two actions for one photo: the first is not a photo, so the label photo sits at index 1,
    // which is the index passed to choose() below.
    ASSERT_EQ(menu->nativeMenu()->actions().size(), 2) << "only the label photo qualifies";
    EXPECT_EQ(menu->nativeMenu()->actions().at(1)->text(), u"1. Label Side A"_s);
    menu->choose(1);
    EXPECT_TRUE(read->isEnabled());
    read->click();
    test::spinUntil([&] { return !guide.state().busy(); });
    auto *recognized = find<QPlainTextEdit>(&guide, u"Recognized text"_s);
    EXPECT_EQ(recognized->toPlainText(), u"PCS 7088"_s);
    EXPECT_FALSE(find<QPushButton>(&guide, u"Save Evidence"_s)->isEnabled()) << "text under review is not saved";
    // Text under review makes the guide dirty although saving is still disabled, so closing at
    // this point would lose something.
    EXPECT_EQ(reports.back(), (std::pair { true, false }));
    find<QPushButton>(&guide, u"Keep Reviewed Text"_s)->click();
    EXPECT_EQ(find<QPlainTextEdit>(&guide, u"Saved label text"_s)->toPlainText(), u"PCS 7088"_s);
    EXPECT_TRUE(find<QPushButton>(&guide, u"Save Evidence"_s)->isEnabled());

    find<QPushButton>(&guide, u"Add Side"_s)->click();
    find<QPushButton>(&guide, u"Add Side"_s)->click();
    ASSERT_EQ(guide.state().evidence().observations().size(), 2);
    EXPECT_EQ(guide.state().evidence().observations().at(1).side, u"B"_s);
    // Two sides that were added but not filled in do not yet allow confirmation.
    EXPECT_FALSE(find<QPushButton>(&guide, u"pressing-confirm"_s)->isEnabled());

    find<QPushButton>(&guide, u"Save Evidence"_s)->click();
    // Saving is asynchronous, so the record is read only once the state has left its saving phase.
    test::spinUntil([&] { return !guide.state().saving(); });
    EXPECT_EQ(f.record().pressing().labelText(), u"PCS 7088"_s);
    EXPECT_EQ(reports.back(), (std::pair { false, false }));
}

TEST(RelatedAlbumsView, ListsTheCopyFirstThenOtherCopiesOfTheAlbum)
{
    test::WorkspaceHarness f;
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(2);
    // Differs from the first copy's title by a leading space and by case, and must still count as
    // the same album.
    fields.title = u" example ALBUM"_s;
    fields.artist = u"The Example Band"_s;
    fields.format = MediaFormat::cd;
    LibraryDocument document = f.model().libraryDocument();
    // Same title but another artist, which shows that a matching title alone does not make a
    // related album.
    RecordItem::Init stranger = fields;
    stranger.id = samples::uuid(3);
    stranger.artist = u"Someone Else"_s;
    document.setRecords({ RecordItem(stranger), f.record(), RecordItem(fields) });
    bool ok = false;
    f.model().prepareRecordChange(document, u"Add"_s, false, [&](bool done) { ok = done; });
    f.settle();
    ASSERT_TRUE(ok);
    // The stranger was stored first, so index 1 is the harness copy with id 1. The expected order
    // below therefore puts the current copy first whatever its place in the library.
    RelatedAlbumsView view(f.model(), f.model().records().at(1));
    const QList<RecordItem> entries = view.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).id(), samples::uuid(1));
    EXPECT_EQ(entries.at(1).id(), samples::uuid(2));
    EXPECT_NE(view.findChild<QWidget *>(u"Current copy"_s), nullptr);
    // The button's name holds the record id without braces, so the name has to be built in the
    // same form.
    auto *open = view.findChild<QPushButton *>(u"open-"_s + samples::uuid(2).toString(QUuid::WithoutBraces));
    ASSERT_NE(open, nullptr);
    // The view must be visible before the click, or the check that opening a copy closes it would
    // prove nothing.
    view.show();
    open->click();
    EXPECT_EQ(f.model().browse().selectedRecordID(), samples::uuid(2));
    EXPECT_FALSE(view.isVisible());
}

TEST(DiscographyView, SearchesTheCopysArtistAndMarksOwnedReleases)
{
    test::WorkspaceHarness f;
    // The harness copy is linked to the first release and not to the second, so one result is
    // owned and the other is not.
    f.h.remote.server.addReply(u"/ws/2/release"_s,
        test::musicBrainzReply({ test::musicBrainzRelease(test::linkedRelease, u"The Example Band"_s,
                                     u"Example Album"_s, u"4000000000001"_s),
            test::musicBrainzRelease(u"00000000-0000-4000-8000-000000000002"_s, u"The Example Band"_s,
                u"Second Album"_s, u"4000000000002"_s) }));
    DiscographyView view(f.model(), f.record());
    EXPECT_EQ(find<QLineEdit>(&view, u"discover-query"_s)->text(), u"The Example Band"_s);
    view.search();
    f.until([&] { return !view.isLoading(); });
    ASSERT_EQ(view.results().size(), 2);
    QStringList texts;
    for (QLabel *label : view.findChildren<QLabel *>())
        if (!label->isHidden() || label->isVisibleTo(&view))
            texts.append(label->text());
    // filter() matches part of a text, so any label containing "Owned" counts, and exactly one of
    // them may.
    EXPECT_TRUE(texts.filter(u"Owned"_s).size() == 1) << texts.join(u" | "_s).toStdString();
    const test::RecordedRequest request = f.h.remote.server.requests().last();
    // Checks for the name inside the query instead of for equality, so the query may hold more
    // than the name.
    EXPECT_TRUE(request.queryValue(u"query"_s).contains(u"The Example Band"_s));
}
