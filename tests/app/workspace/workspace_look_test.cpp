// Not a test: run under Xvfb with --gtest_also_run_disabled_tests to write
// pictures of the workspace's Tracks and Edition tabs, of the pressing guide
// and of an online discography, with a realistic copy, for a look by eye.
#include "workspace_harness.h"

#include "app/workspace/entity_discovery.h"
#include "core/library/wanted_release.h"
#include "app/workspace/entity_online_view.h"
#include "app/workspace/pressing_guide_state.h"
#include "app/workspace/pressing_guide_view.h"
#include "app/workspace/record_workspace_sheet.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QPainter>
#include <QIcon>
#include <QScrollArea>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Draws a labelled cover in memory and returns it as JPEG bytes, so the sample copy needs no image
// file on disk.
QByteArray picture(QColor colour, const QString &text)
{
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    // Rings with radii 60, 90 and so on to 270, eight in all; the widest leaves 30 pixels to each
    // edge of the 600-pixel square.
    for (int r = 60; r < 290; r += 30)
        painter.drawEllipse(QPoint(300, 300), r, r);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Painting ends here because the image is read below; the painter would otherwise stay active
    // on it until the return.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

MusicCredit credit(const QString &name, const QString &role, const QString &scope = {})
{
    return MusicCredit { name, role, std::nullopt, std::nullopt, scope };
}

// Passed to the harness as its shape function, so it runs before the copy enters the model and
// keeps the id set there. The Discogs number 1373584 comes back as the source release, the
// pressing reference and the first discography entry, which ties all of them to this copy.
void shapeCopy(RecordItem &copy)
{
    copy.setTitle(u"Rumours"_s);
    copy.setArtist(u"Fleetwood Mac"_s);
    copy.setCatalogNumber(u"K 56344"_s);
    copy.setCountry(u"UK"_s);
    copy.setReleaseYear(1977);
    copy.setDiscogsReleaseID(1373584);
    copy.setCustomCoverData(picture(QColor(0x7a, 0x5a, 0x3a), u"RUMOURS"_s));
    MusicMetadata music;
    // Position, title, length in seconds and credits: 163 is 2:43. B1 has three writers and B4 has
    // none, so both a longer and an empty credit list are covered.
    const QList<std::tuple<QString, QString, int, QList<MusicCredit>>> rows {
        { u"A1"_s, u"Second Hand News"_s, 163, { credit(u"Lindsey Buckingham"_s, u"Written-By"_s) } },
        { u"A2"_s, u"Dreams"_s, 254, { credit(u"Stevie Nicks"_s, u"Written-By"_s) } },
        { u"A3"_s, u"Never Going Back Again"_s, 134, { credit(u"Lindsey Buckingham"_s, u"Written-By"_s) } },
        { u"A4"_s, u"Don't Stop"_s, 191, { credit(u"Christine McVie"_s, u"Written-By"_s) } },
        { u"A5"_s, u"Go Your Own Way"_s, 218, { credit(u"Lindsey Buckingham"_s, u"Written-By"_s) } },
        { u"A6"_s, u"Songbird"_s, 200, { credit(u"Christine McVie"_s, u"Written-By"_s) } },
        { u"B1"_s, u"The Chain"_s, 268,
            { credit(u"Lindsey Buckingham"_s, u"Written-By"_s), credit(u"Mick Fleetwood"_s, u"Written-By"_s),
                credit(u"John McVie"_s, u"Written-By"_s) } },
        { u"B2"_s, u"You Make Loving Fun"_s, 211, { credit(u"Christine McVie"_s, u"Written-By"_s) } },
        { u"B3"_s, u"I Don't Want to Know"_s, 195, { credit(u"Stevie Nicks"_s, u"Written-By"_s) } },
        { u"B4"_s, u"Oh Daddy"_s, 234, {} },
        { u"B5"_s, u"Gold Dust Woman"_s, 296, { credit(u"Stevie Nicks"_s, u"Written-By"_s) } },
    };
    QList<RecordTrack> tracks;
    for (const auto &[position, title, seconds, credits] : rows) {
        RecordTrack track;
        track.position = position;
        track.title = title;
        track.durationSeconds = seconds;
        track.credits = credits;
        tracks.append(track);
    }
    music.setTracks(tracks);
    music.setCredits({ credit(u"Ken Caillat"_s, u"Producer"_s), credit(u"Richard Dashut"_s, u"Producer"_s) });
    music.setGenres({ u"Rock"_s, u"Pop"_s });
    music.setStyles({ u"Pop Rock"_s, u"Soft Rock"_s });
    music.setOriginalYear(1977);
    music.setVinylSize(VinylSize::twelve);
    music.setVinylSpeed(VinylSpeed::thirtyThree);
    music.setLabels(QList<MusicEntity> {
        MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, u"895"_s, u"Warner Bros. Records"_s) });
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(u"1373584"_s);
    music.setCheckedAt(Timestamp(790000000));
    copy.setMusic(music);
    copy.setPhotos({ RecordPhoto(samples::uuid(11), RecordPhotoCategory::label, u"Side A"_s, Timestamp(1),
        picture(QColor(0x20, 0x50, 0x90), u"K 56344 A"_s)) });
}

// Writes one picture into SLEEVEBOX_LOOK_DIR, or /tmp when it is unset. The folder must exist
// already, since saving a pixmap does not create it; a failed write is reported and the remaining
// pictures are still taken.
void save(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("SLEEVEBOX_LOOK_DIR", u"/tmp"_s);
    // Pending layout and state changes are handled first, or the grab could show the widget as it
    // was before.
    QApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(folder + u'/' + name));
}

} // namespace

TEST(WorkspaceLook, DISABLED_TracksEditionAndPressingPictures)
{
    QIcon::setFallbackThemeName(u"Adwaita"_s);
    test::WorkspaceHarness f(shapeCopy);
    // The last argument builds the text recogniser; this one answers with three fixed lines, so
    // recognize below needs no OCR engine.
    RecordWorkspaceSheet sheet(f.model(), { f.record(), RecordWorkspaceTab::tracks }, nullptr, [] {
        return std::make_unique<FakeTextRecognizer>(
            QList<Result<QString, TextRecognitionError>> { QString(u"WARNER BROS.\nK 56344\nSIDE 1"_s) });
    });
    sheet.resize(1060, 780);
    sheet.show();
    save(&sheet, u"workspace_tracks.png"_s);
    sheet.state().setEditingTracks(true);
    save(&sheet, u"workspace_tracks_editing.png"_s);
    // The enum value serves as tab index, so the tabs must stand in the order of
    // RecordWorkspaceTab. The bar is found by object name, and a renamed one would give a null
    // pointer here.
    sheet.findChild<QTabBar *>(u"Record information"_s)->setCurrentIndex(int(RecordWorkspaceTab::edition));
    save(&sheet, u"workspace_edition.png"_s);
    sheet.findChild<QTabBar *>(u"Record information"_s)->setCurrentIndex(int(RecordWorkspaceTab::credits));
    save(&sheet, u"workspace_credits.png"_s);

    sheet.findChild<QTabBar *>(u"Record information"_s)->setCurrentIndex(int(RecordWorkspaceTab::pressing));
    PressingGuideState &guide = sheet.pressingGuide()->state();
    guide.addSide();
    guide.addSide();
    // Read back after both sides are added, because editSide needs their ids.
    const QList<RunoutObservation> sides = guide.evidence().observations();
    guide.editSide(sides.at(0).id, [](RunoutObservation &s) {
        s.inscription = u"K 56344 A1 △ PORKY"_s;
        s.method = RunoutObservation::Method::etched;
    });
    guide.editSide(sides.at(1).id, [](RunoutObservation &s) {
        s.inscription = u"K 56344 B2"_s;
        s.method = RunoutObservation::Method::stamped;
    });
    guide.setNotes(u"Green Burbank palm-tree labels; inner sleeve with lyrics."_s);
    // Copied only after the sides and notes are filled in: setEvidence hands the whole evidence
    // back to the guide, and an earlier copy would lack those edits.
    PressingEvidence evidence = guide.evidence();
    PressingReference reference;
    reference.id = 1373584;
    reference.title = u"Fleetwood Mac - Rumours"_s;
    reference.country = u"UK"_s;
    reference.year = 1977;
    // The first two repeat text from the sides: the A1 entry is part of the longer inscription on
    // the first side, the B2 entry equals the second side's.
    reference.identifiers = { { u"K 56344 A1"_s, u"Matrix / Runout (Side A)"_s },
        { u"K 56344 B2"_s, u"Matrix / Runout (Side B)"_s }, { u"PORKY"_s, u"Mastering SID Code"_s } };
    reference.checkedAt = Timestamp(790000000);
    evidence.setReferences({ reference });
    evidence.setSelectedReferenceID(reference.id);
    guide.setEvidence(evidence);
    guide.setExpanded(reference.id, true);
    // recognize takes no photo argument, so the choice comes first. uuid(11) is the label photo
    // that shapeCopy added.
    guide.setPhotoID(samples::uuid(11));
    guide.recognize();
    test::spinUntil([&] { return !guide.busy(); });
    save(&sheet, u"workspace_pressing.png"_s);
    const QList<QScrollArea *> panes = sheet.pressingGuide()->findChildren<QScrollArea *>();
    // Saves the pane's inner widget instead of the pane, so the content beyond the visible part is
    // drawn too.
    for (QScrollArea *pane : panes)
        if (pane->widget()->findChild<QWidget *>(u"Saved label text"_s))
            save(pane->widget(), u"workspace_pressing_left.png"_s);
}

TEST(WorkspaceLook, DISABLED_OnlineDiscographyPicture)
{
    QIcon::setFallbackThemeName(u"Adwaita"_s);
    test::WorkspaceHarness f(shapeCopy);
    WantedRelease wanted;
    wanted.id = samples::uuid(21);
    // The wanted release is the owned copy with another Discogs number. 2002 is the entry n = 2
    // below, so the list holds an owned edition, a wanted one and several that are neither.
    wanted.release = f.record();
    wanted.release.setDiscogsReleaseID(2002);
    wanted.currency = u"EUR"_s;
    f.model().setWantlist({ wanted });
    QList<EntityDiscographyEntry> entries;
    const QStringList titles { u"Rumours"_s, u"Tusk"_s, u"Then Play On"_s,
        u"Fleetwood Mac (a self-titled album whose title runs long enough to wrap onto a second line)"_s,
        u"Tango in the Night"_s, u"Mirage"_s };
    for (int n = 0; n < 12; ++n) {
        LookupCandidate candidate;
        candidate.source = LookupSource::discogs;
        const qint64 release = n == 0 ? 1373584 : 2000 + n;
        candidate.discogsReleaseID = release;
        candidate.id = u"discogs:"_s + QString::number(release);
        candidate.title = titles.at(n % titles.size());
        candidate.artist = u"Fleetwood Mac"_s;
        candidate.format = MediaFormat::vinyl;
        candidate.country = n % 2 ? u"UK"_s : u"US"_s;
        // Entries 3, 7 and 11 stay without a year; the others run from 1968 to 1988.
        if (n % 4 != 3)
            candidate.releaseYear = 1968 + n * 2;
        candidate.sourceURL = QUrl(u"https://www.discogs.com/release/"_s + QString::number(release));
        entries.append(EntityDiscographyEntry(
            candidate, n == 5 ? std::optional<qint64>(500) : std::nullopt, n % 3 == 1 ? u"Main"_s : QString()));
    }
    // Declared before the view, which is given its address and so has to be destroyed first.
    EntityDiscovery discovery;
    EntityOnlineView view(f.model(),
        MusicEntity(MusicEntity::Kind::artist, LookupSource::discogs, u"9"_s, u"Fleetwood Mac"_s), std::nullopt,
        &discovery);
    // Unchecked so that the owned edition, n = 0, stays in the list.
    view.findChild<QCheckBox *>(u"hide-owned-editions"_s)->setChecked(false);
    view.resize(1200, 900);
    view.show();
    // The loader calls done at once with the prepared entries, so the picture needs no network.
    discovery.load([&](qint64, const Cancellation &, RemoteCallback<EntityDiscographyPage> done) {
        done(EntityDiscographyPage(entries, std::nullopt));
    });
    test::spinUntil([&] { return !discovery.isLoading(); });
    save(&view, u"online_discography.png"_s);
}
