/*
 * Exercises a copy's photo gallery on three levels: the state object that imports, captions,
 * deletes and exports, the view built on it, and the widgets that decode and draw pixels. Work
 * started on the state finishes later, so tests start an action, spin until both the state and the
 * model are idle, and then read the record back from the model. Imports are all or nothing: a bad
 * source, an exceeded limit or a cancellation leaves the record as it was. Semaphores inside the
 * read callbacks hold an import at a known point, so cancelling does not depend on timing.
 */
#include "app/covers/copy_photos_state.h"
#include "app/covers/copy_photos_view.h"
#include "app/covers/photo_actions.h"
#include "app/inspector/record_editing.h"
#include "app/model/app_model_edits_support.h"
#include "app/widgets/photo_pixels.h"
#include "app/workspace/record_workspace_sheet.h"
#include "core/covers/cover_test_images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The number sets the id, the timestamp and the image width, so photos with different numbers also
// differ in their bytes: n = 1 gives id 201 and an image 41 x 30.
RecordPhoto storedPhoto(int n, RecordPhotoCategory category = RecordPhotoCategory::front)
{
    return RecordPhoto(samples::uuid(200 + n), category, QString(), Timestamp(double(n)), jpegImage(40 + n, 30));
}

// The state is declared after the harness, so it is destroyed before the model it was built on.
struct Gallery {
    ModelHarness h;
    std::unique_ptr<CopyPhotosState> state;

    explicit Gallery(const QList<RecordPhoto> &photos = {})
    {
        h.start();
        RecordItem record = makeRecord(1, u"A Love Supreme"_s);
        record.setPhotos(photos);
        EXPECT_TRUE(seed(h, { record }));
        state = std::make_unique<CopyPhotosState>(*h.model, record, true);
    }
    // Reads the record from the model anew on each call. Take it again after a change, since an
    // earlier result is a copy that does not follow.
    RecordItem record() const { return *h.model->recordEditing().record(samples::uuid(1)); }
    // The file is closed when the function returns, which flushes the bytes before the caller can
    // use the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(h.dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // Waits for the state and the model together: the import or save has to end and the change to
    // the record has to be through before record() shows the outcome. False means the wait ran
    // out.
    bool settle()
    {
        return spinUntil([&] { return !state->isBusy() && !h.model->isPreparingRecordChange(); });
    }
};

// With the transform on, a leftover orientation tag would be applied while reading, and an image
// stored sideways could pass as upright.
QImage decoded(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false); // what is stored, not what a viewer would turn
    return reader.read();
}

} // namespace

TEST(CopyPhotoImport, ARotatedCameraPhotoIsStoredUprightScaledAndWithoutMetadata)
{
    Gallery g({ storedPhoto(1) });
    // The category is taken when the import starts. Both assignments happen before the import can
    // finish, so a category read at the end would be damage instead of label.
    g.state->setImportCategory(RecordPhotoCategory::label);
    // Stored sideways (4400 x 2200) with orientation 6: shown upright it is 2200 x 4400.
    const QString path = g.writeFile(u"camera.jpg"_s, jpegImage(4400, 2200, 6, "GPS 52.1N 4.3E"));
    g.state->importFiles({ path });
    g.state->setImportCategory(RecordPhotoCategory::damage); // changed meanwhile: not taken
    ASSERT_TRUE(g.settle());
    ASSERT_FALSE(g.state->error()) << g.state->error()->toStdString();

    const QList<RecordPhoto> photos = g.record().photos();
    ASSERT_EQ(photos.size(), 2);
    const RecordPhoto &added = photos.at(1);
    EXPECT_EQ(added.category, RecordPhotoCategory::label);
    EXPECT_TRUE(added.caption.isEmpty());
    const QImage image = decoded(added.data);
    // Upright the image is 2200 x 4400. Bringing the long side to 4096 scales the short one to
    // 2200 x 4096 / 4400 = 2048.
    EXPECT_EQ(image.size(), QSize(2048, 4096)) << "upright in its pixels and scaled to 4096";
    // Orientation 6 turns the red left half to the top.
    EXPECT_GT(qRed(image.pixel(1024, 200)), 200);
    // Row 3900 of 4096 lies well inside the lower half. The colours are compared with a threshold
    // because JPEG is lossy and does not return exact values.
    EXPECT_GT(qBlue(image.pixel(1024, 3900)), 200);
    EXPECT_FALSE(added.data.contains("Exif")) << "no EXIF block, so no orientation tag or location";
    EXPECT_FALSE(added.data.contains("GPS"));
    EXPECT_EQ(g.state->selection(), added.id) << "the first new photo is selected";
    EXPECT_EQ(g.state->zoom(), 1.0);
}

TEST(CopyPhotoImport, BadSourcesAreRefusedWithTheirMessageAndAddNothing)
{
    Gallery g({ storedPhoto(1) });
    // Listed ahead of the damaged file in the first case, to show that one bad source also keeps
    // the good ones out.
    const QString good = g.writeFile(u"good.jpg"_s, jpegImage(100, 80));
    // A directory with an image's name, so it cannot be turned away by its extension alone.
    QDir(g.h.dir.path()).mkdir(u"folder.jpg"_s);
    const struct {
        const char *name;
        QStringList paths;
        QString message;
    } cases[] = {
        { "damaged image", { good, g.writeFile(u"damaged.jpg"_s, jpegImage(64, 64).left(40)) }, u"damaged"_s },
        { "text named like an image", { g.writeFile(u"notes.png"_s, "just some text") }, u"damaged"_s },
        { "empty file", { g.writeFile(u"empty.jpg"_s, {}) }, u"damaged"_s },
        { "a folder", { g.h.dir.filePath(u"folder.jpg"_s) }, u"not a plain file"_s },
        { "missing file", { g.h.dir.filePath(u"gone.jpg"_s) }, u"does not exist"_s },
    };
    for (const auto &c : cases) {
        // The whole record is compared afterwards, not just the number of photos, so a partial
        // change of another kind would show too.
        const RecordItem before = g.record();
        g.state->importFiles(c.paths);
        ASSERT_TRUE(g.settle()) << c.name;
        ASSERT_TRUE(g.state->error()) << c.name;
        EXPECT_TRUE(g.state->error()->contains(c.message)) << c.name << ": " << g.state->error()->toStdString();
        EXPECT_TRUE(g.state->error()->endsWith(u" No photos were added."_s)) << c.name;
        EXPECT_EQ(g.record(), before) << c.name;
        // Clears the message so that the next case cannot pass on the one left by this case.
        g.state->clearError();
    }
}

TEST(CopyPhotoImport, MoreThanAHundredSourcesAreRefusedBeforeAnyIsRead)
{
    Gallery g;
    int reads = 0;
    // One source over the limit of 100. The refusal comes before beginImport returns: the state is
    // not busy, the error is set and the callback has not run, so no waiting is needed.
    g.state->beginImport(101, [&reads](int) -> Result<QByteArray, CopyPhotoImportError> {
        ++reads;
        return QByteArray("x");
    });
    EXPECT_FALSE(g.state->isBusy());
    EXPECT_EQ(reads, 0);
    ASSERT_TRUE(g.state->error());
    EXPECT_EQ(
        *g.state->error(), u"Import up to 100 photos or 64 MB of processed images at a time. No photos were added."_s);
}

TEST(CopyPhotoImport, PreparedPhotosOverSixtyFourMebibytesAddNothing)
{
    Gallery g;
    // Each source "prepares" to 10 MiB: the seventh crosses 64 MiB.
    const QByteArray big(10 * 1024 * 1024, 'j');
    // What the callback returns counts as already prepared, so plain filler bytes will do. Six
    // sources make 60 MiB and still fit; the seventh makes 70 MiB, and the six before it are
    // dropped as well.
    g.state->beginImport(7, [big](int) -> Result<QByteArray, CopyPhotoImportError> { return big; });
    ASSERT_TRUE(g.settle());
    ASSERT_TRUE(g.state->error());
    EXPECT_EQ(*g.state->error(), CopyPhotoImportError::batchTooLarge().message());
    EXPECT_TRUE(g.record().photos().isEmpty());
}

TEST(CopyPhotoImport, CancelAddsNothingAndASecondImportWhileBusyIsIgnored)
{
    Gallery g;
    const QByteArray jpeg = jpegImage(50, 50);
    // Atomic because the callback runs off the test's thread; it could not block on the gate
    // otherwise without stopping the test itself.
    std::atomic<int> reads = 0;
    // The third read blocks in acquire(), which keeps the import busy while the second request and
    // the cancellation are tried. The gate is shared with the callback, so it lives as long as
    // either needs it.
    auto gate = std::make_shared<QSemaphore>(2); // two reads may finish
    g.state->beginImport(5, [&reads, jpeg, gate](int) -> Result<QByteArray, CopyPhotoImportError> {
        gate->acquire();
        ++reads;
        return CopyPhotoImage::prepare(jpeg);
    });
    EXPECT_TRUE(g.state->isBusy());
    g.state->beginImport(1, [](int) -> Result<QByteArray, CopyPhotoImportError> { return QByteArray("y"); });
    EXPECT_EQ(g.state->total(), 5) << "the second request did nothing";
    ASSERT_TRUE(spinUntil([&] { return g.state->completed() >= 2; }));
    g.state->cancel(); // while the third read waits
    // Gives a permit to each of the three remaining reads, so no worker stays blocked. An import
    // that ignored the cancellation would then run all five reads and fail the last check.
    gate->release(3);
    ASSERT_TRUE(g.settle());
    EXPECT_FALSE(g.state->error());
    EXPECT_TRUE(g.record().photos().isEmpty());
    EXPECT_LT(reads.load(), 5);
}

// A gallery that leaves the screen ends its import; shown again it holds
// nothing of that import. The sheet itself refuses Escape while busy.
TEST(CopyPhotoImport, LeavingTheScreenCancelsTheImportAndNothingHalfImportedShows)
{
    // Hides how a gallery is left and shown again, so one loop body can test both ways. The window
    // owns the widgets; the view pointer is only borrowed from it.
    struct Host {
        std::unique_ptr<QWidget> window;
        CopyPhotosView *view = nullptr;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    struct Way {
        const char *what;
        std::function<Host(AppModel &, const RecordItem &)> host;
    };
    const QList<Way> ways {
        { "sheet closed",
            [](AppModel &model, const RecordItem &record) {
                Host host;
                QDialog *sheet = CopyPhotosView::sheet(model, record, true, std::nullopt, nullptr);
                host.window.reset(sheet);
                host.view = sheet->findChild<CopyPhotosView *>();
                // Rejecting the dialog, which is what Escape does, must leave it open during an
                // import. Hiding it directly gets past that refusal and takes the gallery off the
                // screen.
                host.leave = [sheet] {
                    sheet->reject();
                    EXPECT_TRUE(sheet->isVisible()) << "Escape is refused while busy";
                    sheet->hide();
                };
                host.comeBack = [sheet] { sheet->show(); };
                return host;
            } },
        { "workspace tab switched",
            [](AppModel &model, const RecordItem &record) {
                Host host;
                auto *workspace = new RecordWorkspaceSheet(model, { record, RecordWorkspaceTab::photos });
                host.window.reset(workspace);
                host.view = workspace->findChild<CopyPhotosView *>();
                QTabBar *tabs = workspace->findChild<QTabBar *>();
                host.leave = [tabs] { tabs->setCurrentIndex(int(RecordWorkspaceTab::tracks)); };
                host.comeBack = [tabs] { tabs->setCurrentIndex(int(RecordWorkspaceTab::photos)); };
                return host;
            } },
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        Gallery g;
        // Declared after the gallery fixture, so the window is destroyed before the model it uses.
        Host host = way.host(*g.h.model, g.record());
        ASSERT_TRUE(host.view);
        host.window->show();
        ASSERT_TRUE(host.view->isVisible());
        auto gate = std::make_shared<QSemaphore>(1); // the first read may finish
        const QByteArray jpeg = jpegImage(50, 50);
        host.view->state().beginImport(3, [jpeg, gate](int) -> Result<QByteArray, CopyPhotoImportError> {
            gate->acquire();
            return CopyPhotoImage::prepare(jpeg);
        });
        // One read is through and the second waits at the gate, so the gallery is left in the
        // middle of an import that already holds a prepared photo.
        ASSERT_TRUE(spinUntil([&] { return host.view->state().completed() == 1; }));
        host.leave();
        EXPECT_FALSE(host.view->isVisible());
        // Lets the other two of the three reads go on, so the worker can end instead of waiting
        // forever.
        gate->release(2);
        ASSERT_TRUE(spinUntil([&] { return !host.view->state().isBusy() && !g.h.model->isPreparingRecordChange(); }));
        EXPECT_FALSE(host.view->state().error()) << "a cancellation ends silently";
        host.comeBack();
        EXPECT_TRUE(host.view->isVisible());
        // Checked in the library, in the state and in the visible text, since a half-finished
        // import could linger in one of them alone.
        EXPECT_TRUE(g.record().photos().isEmpty());
        EXPECT_TRUE(host.view->state().photos().isEmpty());
        EXPECT_EQ(host.view->findChild<QLabel *>(u"photos-empty"_s)->text(), u"No extra photos"_s);
    }
}

TEST(CopyPhotosState, CaptionDraftsFollowTheTextAndSurviveSelection)
{
    Gallery g({ storedPhoto(1), storedPhoto(2) });
    // Records the dirty flag sent with each signal. The first edit must report exactly once, with
    // true.
    QSignalSpy reported(g.state.get(), &CopyPhotosState::stateChanged);
    const RecordPhoto first = g.record().photos().at(0);
    g.state->setCaptionText(first, u"Side A"_s);
    EXPECT_TRUE(g.state->hasCaptionDraft(first.id));
    EXPECT_TRUE(g.state->isDirty());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last().at(0).toBool(), true);

    g.state->select(g.record().photos().at(1).id);
    g.state->select(first.id);
    EXPECT_EQ(g.state->captionText(first), u"Side A"_s) << "the draft is kept across selection";

    // The stored caption is empty, so clearing the text matches it again and the draft no longer
    // counts as a change.
    g.state->setCaptionText(first, QString());
    EXPECT_FALSE(g.state->isDirty()) << "typed back to the stored caption";
    EXPECT_EQ(reported.last().at(0).toBool(), false);

    // The trailing space is deliberate: the caption must be stored exactly as typed, untrimmed. A
    // successful save also drops the draft.
    g.state->setCaptionText(first, u"Side B "_s);
    g.state->saveCaption(first, u"Side B "_s);
    ASSERT_TRUE(g.settle());
    EXPECT_EQ(g.record().photos().at(0).caption, u"Side B "_s);
    EXPECT_FALSE(g.state->hasCaptionDraft(first.id));
}

TEST(CopyPhotosState, ACaptionChangedElsewhereKeepsTheDraftAndShowsTheMessage)
{
    Gallery g({ storedPhoto(1) });
    const RecordPhoto shown = g.record().photos().at(0);
    g.state->setCaptionText(shown, u"mine"_s);
    // Changes the stored caption after the draft was begun, as an edit from elsewhere would.
    g.h.model->updateRecord(samples::uuid(1), [](RecordItem &r) {
        QList<RecordPhoto> photos = r.photos();
        photos[0].caption = u"theirs"_s;
        r.setPhotos(photos);
    });
    // The photo passed in already carries "theirs", yet the save must be refused. The conflict is
    // therefore not judged by this argument alone, and a draft begun on the old caption cannot
    // overwrite the new one.
    g.state->saveCaption(g.record().photos().at(0), u"mine"_s);
    ASSERT_TRUE(g.settle());
    ASSERT_TRUE(g.state->error());
    EXPECT_EQ(*g.state->error(), PhotoActions::staleCaptionMessage());
    EXPECT_TRUE(g.state->hasCaptionDraft(shown.id));
    // Dropping the draft lets the stored caption show through again.
    g.state->revertCaption(shown.id);
    EXPECT_EQ(g.state->captionText(g.record().photos().at(0)), u"theirs"_s);
}

// The gallery shows its own change's failure, handed back with the outcome,
// also when the app's shared alert was taken away (shown and dismissed)
// before the gallery heard of it.
TEST(CopyPhotosState, ARefusedCaptionShowsItsOwnFailureWhateverTheSharedAlertHolds)
{
    Gallery g({ storedPhoto(1) });
    const RecordPhoto shown = g.record().photos().at(0);
    g.h.model->updateRecord(samples::uuid(1), [](RecordItem &r) {
        QList<RecordPhoto> photos = r.photos();
        photos[0].caption = u"theirs"_s;
        r.setPhotos(photos);
    });
    // Clears the shared alert as soon as it is set. Clearing changes the same member, so the check
    // that an alert is present keeps the handler from calling itself again.
    QObject::connect(g.h.model.get(), &AppModel::changed, g.h.model.get(), [&](AppModel::Member member) {
        if (member == AppModel::Member::alert && g.h.model->alert())
            g.h.model->setAlert(std::nullopt);
    });
    // No draft exists here. The photo passed in still has the old empty caption while the library
    // holds "theirs", and that mismatch is what makes the save stale.
    g.state->saveCaption(shown, u"mine"_s);
    ASSERT_TRUE(g.settle());
    ASSERT_TRUE(g.state->error());
    EXPECT_EQ(*g.state->error(), PhotoActions::staleCaptionMessage());
}

TEST(CopyPhotosState, DeletingTheSelectedPhotoFallsBackToTheFirst)
{
    Gallery g({ storedPhoto(1), storedPhoto(2), storedPhoto(3) });
    const RecordPhoto second = g.record().photos().at(1);
    // Selects the middle photo, so landing on the first one after the deletion is a real change of
    // selection.
    g.state->select(second.id);
    g.state->requestDelete(second);
    // Requesting only marks the photo; confirming starts the deletion and clears the mark at once,
    // before the change has settled.
    g.state->confirmDelete();
    EXPECT_FALSE(g.state->deleting());
    ASSERT_TRUE(g.settle());
    EXPECT_EQ(g.record().photos().size(), 2);
    EXPECT_EQ(g.state->selected()->id, g.record().photos().first().id);
}

TEST(CopyPhotosState, ExportNamesAndWritesTheStoredBytes)
{
    Gallery g({ storedPhoto(1, RecordPhotoCategory::matrix) });
    const RecordPhoto photo = g.record().photos().first();
    // The name joins a fixed prefix, the category and the first eight hex digits of the photo's id
    // in upper case.
    const QString name = CopyPhotosState::exportFileName(photo);
    EXPECT_EQ(
        name, u"Sleevebox-Matrix - Runout-"_s + photo.id.toString(QUuid::WithoutBraces).toUpper().left(8) + u".jpg"_s);
    const QString path = g.h.dir.filePath(name);
    ASSERT_TRUE(g.state->exportPhoto(photo, path));
    // The file must match the stored data byte for byte, so an export may not encode the image
    // again.
    EXPECT_EQ(readFile(path), photo.data);
    // The folder does not exist, so the write fails; the call returns false and leaves an error in
    // the state.
    EXPECT_FALSE(g.state->exportPhoto(photo, g.h.dir.filePath(u"no/such/folder/x.jpg"_s)));
    EXPECT_TRUE(g.state->error());
}

TEST(CopyPhotosState, OnlyDropsOfLocalFilesAreTaken)
{
    Gallery g;
    const QUrl file = QUrl::fromLocalFile(g.h.dir.filePath(u"a.jpg"_s));
    EXPECT_TRUE(g.state->acceptsDrop({ file }));
    // One URL that is not a local file refuses the whole drop, not just that item. An empty drop
    // is refused as well, and so is a valid one when the state is not editable.
    EXPECT_FALSE(g.state->acceptsDrop({ file, QUrl(u"https://example.com/a.jpg"_s) }));
    EXPECT_FALSE(g.state->acceptsDrop({}));
    CopyPhotosState readOnly(*g.h.model, g.record(), false);
    EXPECT_FALSE(readOnly.acceptsDrop({ file }));
}

TEST(CopyPhotosView, ReadOnlyShowsNoEditingButStillExports)
{
    Gallery g({ storedPhoto(1), storedPhoto(2, RecordPhotoCategory::back) });
    CopyPhotosView::Options options;
    options.editable = false;
    options.embedded = false;
    // Opens on the second photo, which tells a working option apart from a default selection of
    // the first.
    options.initialPhotoID = g.record().photos().at(1).id;
    CopyPhotosView view(*g.h.model, g.record(), options);
    view.resize(900, 660);
    view.show();
    // findChild also returns hidden widgets, so this proves the editing buttons were not created
    // at all.
    EXPECT_FALSE(view.findChild<QWidget *>(u"photo-add"_s));
    EXPECT_FALSE(view.findChild<QWidget *>(u"photo-delete"_s));
    EXPECT_TRUE(view.findChild<QToolButton *>(u"photo-export"_s));
    EXPECT_EQ(view.findChild<QLabel *>(u"photo-category-title"_s)->text(), u"Back"_s) << "opens on the given photo";
    EXPECT_EQ(view.findChild<QLabel *>(u"photo-zoom-text"_s)->text(), u"100%"_s);
    EXPECT_EQ(view.findChild<QLabel *>(u"photo-count"_s)->text(), u"2 photos"_s);
    // Set on the state, not through a control: the label has to follow the state's signal without
    // the event loop running.
    view.state().setZoom(4.0);
    EXPECT_EQ(view.findChild<QLabel *>(u"photo-zoom-text"_s)->text(), u"400%"_s);
}

TEST(CopyPhotosView, MoveButtonsFollowThePositionAndAnEmptyCopySaysSo)
{
    Gallery g({ storedPhoto(1), storedPhoto(2) });
    CopyPhotosView view(*g.h.model, g.record(), {});
    view.show();
    // These pointers are used again after the move, so the test needs the view to update its
    // buttons rather than build new ones.
    auto *earlier = view.findChild<QToolButton *>(u"photo-earlier"_s);
    auto *later = view.findChild<QToolButton *>(u"photo-later"_s);
    EXPECT_FALSE(earlier->isEnabled());
    EXPECT_TRUE(later->isEnabled());
    later->click();
    // The view has a state of its own, separate from the fixture's, so the wait looks at that one.
    ASSERT_TRUE(spinUntil([&] { return !view.state().isBusy() && !g.h.model->isPreparingRecordChange(); }));
    // Id 201 belongs to storedPhoto(1), which began in first place. It is now last and still
    // selected, so the two buttons swap their enabled states.
    EXPECT_EQ(g.record().photos().at(1).id, samples::uuid(201)) << "moved later";
    EXPECT_TRUE(earlier->isEnabled());
    EXPECT_FALSE(later->isEnabled()) << "the moved photo stays selected";

    Gallery empty;
    CopyPhotosView none(*empty.h.model, empty.record(), {});
    EXPECT_EQ(none.findChild<QLabel *>(u"photos-empty"_s)->text(), u"No extra photos"_s);
}

// A thousand copies share one photo: the library stores it once, a text
// backup would hold it a thousand times. A caption edit there ends with the
// limit's text (measured, never built) and the typed caption stays.
TEST(CopyPhotosState, ACaptionInALibraryTooLargeToBackUpFailsWithTheLimitAndKeepsTheDraft)
{
    ModelHarness h;
    h.start();
    // The raw photo data alone would come to 1000 MiB if written once per copy. QByteArray shares
    // its buffer between copies, so the test itself holds it only once.
    const QByteArray photo(1'048'576, 'p');
    QList<RecordItem> records;
    for (int n = 1; n <= 1000; ++n) {
        RecordItem record = makeRecord(n, u"Album %1"_s.arg(n));
        // Each photo has its own id, so what the copies have in common is the content and not the
        // photo entry.
        record.setPhotos({ RecordPhoto(
            samples::uuid(10'000 + n), RecordPhotoCategory::front, QString(), Timestamp(double(n)), photo) });
        records.append(record);
    }
    ASSERT_TRUE(seed(h, records));
    const RecordItem first = *h.model->recordEditing().record(samples::uuid(1));
    CopyPhotosState state(*h.model, first, true);
    const RecordPhoto shown = first.photos().first();
    state.setCaptionText(shown, u"Side A"_s);
    state.saveCaption(shown, u"Side A"_s);
    ASSERT_TRUE(spinUntil([&] { return !state.isBusy() && !h.model->isPreparingRecordChange(); }));
    EXPECT_EQ(state.error(), CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge).message());
    // One alert: the gallery's, not the app's as well.
    EXPECT_FALSE(h.model->alert()) << qPrintable(h.model->alert()->message);
    // The draft stays for another try while the library keeps its empty caption, so the failed
    // save has written nothing.
    EXPECT_EQ(state.captionText(shown), u"Side A"_s);
    EXPECT_EQ(h.model->recordEditing().record(samples::uuid(1))->photos().first().caption, QString());
}

// A progressive JPEG whose last scan repeats and a GIF of a few bytes claiming
// 5792 x 5792 are refused by the checked reader off the main thread: the
// window shows them as the placeholder.
TEST(CopyPhotosView, PhotosTheCheckedReaderRefusesShowThePlaceholder)
{
    // Both are put into the record by seeding, not through an import, so they reach the view
    // without passing the import's checks.
    for (const QByteArray &bytes : { repeatedScanJpeg(200, 150, 100), gifCanvas(5792, 5792, true) }) {
        Gallery g({ RecordPhoto(samples::uuid(301), RecordPhotoCategory::label, QString(), Timestamp(1.0), bytes) });
        CopyPhotosView view(*g.h.model, g.record(), {});
        view.show();
        const auto pixels = view.findChildren<PhotoPixels *>();
        // With no widgets, the wait and the loop below would pass without checking anything.
        ASSERT_FALSE(pixels.isEmpty());
        // qWaitFor runs the event loop, which lets results from the background reach the widgets.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::none_of(pixels.cbegin(), pixels.cend(), [](const PhotoPixels *p) { return p->isDecoding(); });
        }));
        for (const PhotoPixels *photo : pixels)
            EXPECT_TRUE(photo->image().isNull());
    }
}

TEST(PhotoZoom, GrowsTheFrameByTheFactorAndPixelsRefuseJunk)
{
    PhotoZoom zoom;
    zoom.resize(500, 400);
    zoom.setPhoto(jpegImage(600, 400));
    zoom.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !zoom.pixels()->isDecoding(); }));
    // At zoom 1 the frame fills the 500 x 400 viewport. The photo's 3:2 shape is limited by the
    // width, so it is drawn 500 wide and about 333 high.
    EXPECT_EQ(zoom.pixels()->size(), QSize(500, 400));
    EXPECT_EQ(zoom.pixels()->photoRect().width(), 500) << "the view scales up; the decode does not";
    zoom.setZoom(2.0);
    // Doubling gives 1000 x 800, larger than the viewport both ways, so both scroll bars get a
    // range.
    EXPECT_EQ(zoom.pixels()->size(), QSize(1000, 800));
    EXPECT_GT(zoom.horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(zoom.verticalScrollBar()->maximum(), 0);

    PhotoPixels junk;
    junk.setPhotoInBackground("not an image", 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !junk.isDecoding(); }));
    EXPECT_TRUE(junk.image().isNull());
    PhotoPixels sideways;
    // Orientation 6 is a quarter turn, so 80 x 40 comes out as 40 x 80.
    sideways.setPhotoInBackground(jpegImage(80, 40, 6), 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sideways.isDecoding(); }));
    EXPECT_EQ(sideways.image().size(), QSize(40, 80)) << "drawn upright";
}

TEST(PhotoPixels, APhotoDecodedForItsFrameIsDrawnAtTheSizeDecoded)
{
    PhotoPixels frame;
    frame.setFixedSize(420, 180);
    frame.setPhotoInBackground(jpegImage(1600, 1200), frame.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isDecoding(); }));
    // The height is the tighter limit: 180 / 1200 = 0.15 against 420 / 1600 = 0.2625, and 1600 x
    // 0.15 = 240. The device-independent size is compared so that the numbers also hold on
    // high-density screens.
    EXPECT_EQ(frame.image().deviceIndependentSize().toSize(), QSize(240, 180)) << "decoded at the size shown";
    // The free width is 420 - 240 = 180, half of it on each side, which puts the left edge at 90.
    EXPECT_EQ(frame.photoRect(), QRect(90, 0, 240, 180)) << "centred, not scaled";
}

TEST(CopyPhotosView, ReturnInTheDeleteAlertKeepsThePhoto)
{
    Gallery g({ storedPhoto(1), storedPhoto(2) });
    CopyPhotosView view(*g.h.model, g.record(), {});
    view.show();
    // The alert must open without blocking: a nested dialog loop would keep click() from returning
    // and the test would never reach the lines below.
    view.findChild<QToolButton *>(u"photo-delete"_s)->click();
    auto *alert = view.findChild<QMessageBox *>(u"photo-delete-alert"_s);
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isVisible());
    // Return on the box and on the focused Delete button alike.
    auto *remove = alert->findChild<QPushButton *>(u"photo-delete-confirm"_s);
    remove->setFocus();
    // Sent to the Delete button while it has the focus, the case where Return would normally press
    // it. The alert must still report Cancel.
    QTest::keyClick(remove, Qt::Key_Return);
    EXPECT_EQ(alert->clickedButton(), alert->button(QMessageBox::Cancel));
    // Gives a deletion started by mistake time to finish, so the count below would reveal it.
    ASSERT_TRUE(g.settle());
    EXPECT_FALSE(view.state().deleting());
    EXPECT_EQ(g.record().photos().size(), 2);
}
