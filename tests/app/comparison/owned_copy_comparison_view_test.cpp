/*
 * Drives the owned-copy comparison window the way a user would and reads the outcome back from
 * child widgets found by object name. A harness seeds a library, the view is opened on a set of
 * copies, and helpers translate a copy's number into the column it occupies, so tests need not
 * assume an order. Edits and deletions are committed to the model while the view stays open, which
 * leaves its snapshot behind the library until a refresh takes a new one. The tests cover column
 * sizing, lazily built columns, difference filtering, sale selection, track marking and photo
 * decoding.
 */
#include "app/model/app_model_edits_support.h"

#include "app/comparison/comparison_actions.h"
#include "app/comparison/owned_copy_comparison_view.h"
#include "app/sales/bulk_sale_view.h"
#include "app/widgets/photo_pixels.h"
#include "core/values/text.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The view is declared after the harness and so is destroyed before it. Keep that order, because
// the view is constructed on the harness's model.
struct Window {
    ModelHarness h;
    std::unique_ptr<OwnedCopyComparisonView> view;

    // Problems are recorded with EXPECT because gtest's fatal ASSERT macros cannot be used in a
    // constructor.
    explicit Window(const QList<RecordItem> &records)
    {
        h.start();
        EXPECT_TRUE(seed(h, records));
    }
    // Opens the view on the copies with these numbers. They pass through a set, so their order is
    // lost and duplicates collapse; the column order comes from the comparison, and at() looks it
    // up. A second call replaces the view, which leaves references from the first one dangling.
    OwnedCopyComparisonView &open(const QList<int> &numbers, QSize size = { 940, 720 })
    {
        QSet<QUuid> ids;
        for (int n : numbers)
            ids.insert(samples::uuid(n));
        const auto comparison = h.model->comparisons().ownedCopyComparison(ids);
        EXPECT_TRUE(comparison);
        view = std::make_unique<OwnedCopyComparisonView>(*h.model, *comparison);
        view->resize(size);
        // The window has to be shown, because isVisible() is false for children of a hidden window
        // and several tests check it.
        view->show();
        return *view;
    }
    // Changes one copy through the pipeline, as another window would.
    void edit(int n, const std::function<void(RecordItem &)> &change)
    {
        // The change is made on a copy of the document and committed as a whole. Records with
        // another id are written back as they were.
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records = document.records();
        for (RecordItem &record : records) {
            if (record.id() == samples::uuid(n))
                change(record);
        }
        document.setRecords(records);
        EXPECT_TRUE(commit(h, document));
    }
    void remove(const QList<int> &numbers)
    {
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records;
        for (const RecordItem &record : document.records()) {
            // A record goes if it matches one of the numbers; the rest keep their order.
            bool gone = false;
            for (int n : numbers)
                gone = gone || record.id() == samples::uuid(n);
            if (!gone)
                records.append(record);
        }
        document.setRecords(records);
        EXPECT_TRUE(commit(h, document));
    }
    // The column index of copy n in the comparison's order.
    int at(int n) const
    {
        // Searches the comparison held by the view, not the library, so the index fits the columns
        // on screen even when the library has moved on. A copy that is not compared gives -1.
        const QList<RecordItem> &records = view->comparison().records();
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).id() == samples::uuid(n))
                return i;
        }
        return -1;
    }
    // The position is looked up on each call, since a refresh can drop a copy and shift the
    // columns after it.
    QWidget *columnOf(int n) const { return view->column(at(n)); }
    QCheckBox *saleBox(int n) const
    {
        return view->findChild<QCheckBox *>(u"compare-sale-"_s + QString::number(at(n)));
    }
    // Collects the label texts of one field in one copy's column; value widgets that are not
    // labels are skipped. A missing column gives a marker text instead of an empty list, so a
    // failure tells it apart from a cell without values.
    QStringList cellValues(int n, const QString &field) const
    {
        QStringList values;
        QWidget *c = columnOf(n);
        if (!c)
            return { u"<no column>"_s };
        for (QWidget *cell : c->findChildren<QWidget *>(u"compare-cell-"_s + field)) {
            for (QWidget *value : cell->findChildren<QWidget *>(u"compare-value"_s)) {
                if (auto *label = qobject_cast<QLabel *>(value))
                    values.append(label->text());
            }
        }
        return values;
    }
};

// All three share one title. The differences-only test relies on the first two comparing as equal
// in what the overview shows.
QList<RecordItem> three()
{
    return { makeRecord(1, u"Blue"_s), makeRecord(2, u"Blue"_s), makeRecord(3, u"Blue"_s) };
}

// The position is the same for each track, so tracks made here differ only in title and heading
// flag.
RecordTrack track(const QString &title, bool heading = false)
{
    RecordTrack t;
    t.title = title;
    t.position = u"A1"_s;
    t.isHeading = heading;
    return t;
}

RecordItem withTracks(int n, const QList<RecordTrack> &tracks)
{
    RecordItem record = makeRecord(n, u"Blue"_s);
    MusicMetadata music;
    music.setTracks(tracks);
    record.setMusic(music);
    return record;
}

QByteArray jpeg(const QColor &colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

TEST(OwnedCopyComparisonView, ColumnWidthsFollowTheWorkedExamples)
{
    // Three columns of 320 and two of 480 both take 960 of the 1000 available. Five copies keep
    // the width of three, and 5 x 320 = 1600 then has to scroll. At 500, two columns at the
    // minimum of 280 need 560, so they overflow rather than shrink.
    const struct {
        int available;
        qsizetype copies;
        int width;
    } cases[] = {
        { 1000, 5, 320 }, // three fill the width, the rest scroll
        { 500, 2, 280 }, // never below the minimum
        { 1000, 2, 480 },
        { 1000, 3, 320 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(OwnedCopyComparisonView::columnWidth(c.available, c.copies), c.width) << c.available << " " << c.copies;
}

TEST(OwnedCopyComparisonView, FiveCopiesShowThreeColumnsAndBuildTheOthersOnScrolling)
{
    QList<RecordItem> five;
    for (int n = 1; n <= 5; ++n)
        five.append(makeRecord(n, u"Blue"_s));
    Window w(five);
    OwnedCopyComparisonView &view = w.open({ 1, 2, 3, 4, 5 });
    // Read from the live viewport, so the expected width does not depend on the window's margins
    // or the style's frame.
    const int available = view.columnsArea()->viewport()->width();
    EXPECT_EQ(view.currentColumnWidth(), OwnedCopyComparisonView::columnWidth(available, 5));
    EXPECT_LT(view.builtColumnCount(), 5);
    // Moving the bar to its end brings the last columns into view. The count is checked without
    // spinning the event loop, so the missing columns have to be built while the scroll value
    // changes.
    view.columnsArea()->horizontalScrollBar()->setValue(view.columnsArea()->horizontalScrollBar()->maximum());
    EXPECT_EQ(view.builtColumnCount(), 5);
    EXPECT_EQ(view.column(4)->width(), view.currentColumnWidth());
}

TEST(OwnedCopyComparisonView, LongValuesOfferTheirFullTextFromSixtyOneCharacters)
{
    // The limit sits between 60 and 61 characters: 60 gives no tip, 61 gives one that names the
    // field.
    EXPECT_FALSE(OwnedCopyComparisonView::readFullTip(OwnedCopyField::notes, QString(60, u'x')));
    EXPECT_EQ(OwnedCopyComparisonView::readFullTip(OwnedCopyField::notes, QString(61, u'x')), u"Read full copy notes"_s);

    QList<RecordItem> records = three();
    records[0].setNotes(QString(61, u'n'));
    records[1].setNotes(QString(60, u'n'));
    Window w(records);
    OwnedCopyComparisonView &view = w.open({ 1, 2 });
    // Looks only inside the copy notes cell, so a button offered by another field cannot affect
    // the count.
    const auto buttons = [&](int n) {
        return w.columnOf(n)->findChild<QWidget *>(u"compare-cell-Copy notes"_s)->findChildren<QPushButton *>(
            u"compare-read-full"_s);
    };
    EXPECT_TRUE(buttons(2).isEmpty());
    ASSERT_EQ(buttons(1).size(), 1);
    buttons(1).first()->click();
    ASSERT_NE(view.detailSheet(), nullptr);
    EXPECT_EQ(view.detailSheet()->findChild<QLabel *>(u"comparison-detail-title"_s)->text(), u"Copy notes"_s);
    EXPECT_EQ(view.detailSheet()->findChild<QLabel *>(u"comparison-detail-text"_s)->text(), QString(61, u'n'));
}

TEST(OwnedCopyComparisonView, DifferencesOnlyWithNothingDifferentSaysSoAndSurvivesATabChange)
{
    Window w(three());
    OwnedCopyComparisonView &view = w.open({ 1, 2 });
    // The message is expected in both columns, not once for the window.
    view.differencesOnlyBox()->click();
    for (int column = 0; column < 2; ++column)
        EXPECT_NE(view.column(column)->findChild<QLabel *>(u"comparison-no-differences"_s), nullptr);
    // The box is hidden on the tracks tab, but the setting behind it must stay on, so that
    // returning to the overview finds it still checked.
    view.setTab(OwnedCopyComparisonView::Tab::tracks);
    EXPECT_FALSE(view.differencesOnlyBox()->isVisible());
    EXPECT_TRUE(view.differencesOnly());
    view.setTab(OwnedCopyComparisonView::Tab::overview);
    EXPECT_TRUE(view.differencesOnlyBox()->isChecked());
}

TEST(OwnedCopyComparisonView, EmptyTextsAndMissingAmountsShowTheirPlaceholders)
{
    QList<RecordItem> records = three();
    // Cleared explicitly, so the case does not depend on what makeRecord puts there. The asking
    // price below does rely on makeRecord leaving it unset.
    records[0].setEditionNotes(QString());
    Window w(records);
    w.open({ 1, 2 });
    EXPECT_EQ(w.cellValues(1, u"Edition notes"_s), QStringList { u"Not provided"_s });
    EXPECT_EQ(w.cellValues(1, u"Asking price"_s), QStringList { u"-"_s });
}

TEST(OwnedCopyComparisonView, ColumnsFollowTheShownListAndCarryTheirIdentifiers)
{
    Window w(three());
    OwnedCopyComparisonView &view = w.open({ 1, 2 });
    // Object names count the columns from 0, while the accessible names a screen reader speaks
    // count from 1.
    auto *first = view.findChild<QCheckBox *>(u"compare-sale-0"_s);
    auto *second = view.findChild<QCheckBox *>(u"compare-sale-1"_s);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->accessibleName(), u"Select copy 1 for sale"_s);
    EXPECT_EQ(second->accessibleName(), u"Select copy 2 for sale"_s);
    EXPECT_EQ(view.priceButton()->objectName(), u"comparison-price-copies"_s);
    EXPECT_FALSE(view.priceButton()->isEnabled());
    EXPECT_EQ(view.footerLabel()->text(), u"0 selected for sale"_s);
    EXPECT_EQ(view.findChild<QLabel *>(u"comparison-copy-count"_s)->text(), u"2 copies"_s);
}

TEST(OwnedCopyComparisonView, AnEditElsewhereStalesTheSnapshotUntilRefresh)
{
    Window w(three());
    OwnedCopyComparisonView &view = w.open({ 1, 2, 3 });
    // Copies 1 and 3 are chosen, but copy 2 is edited below: a change to a compared copy blocks
    // pricing even when that copy is not selected for sale.
    w.saleBox(1)->click();
    w.saleBox(3)->click();
    EXPECT_TRUE(view.priceButton()->isEnabled());
    EXPECT_FALSE(view.warningRow()->isVisible());

    w.edit(2, [](RecordItem &r) { r.setNotes(u"Edited elsewhere"_s); });
    EXPECT_TRUE(view.warningRow()->isVisible());
    EXPECT_FALSE(view.priceButton()->isEnabled());
    EXPECT_FALSE(w.saleBox(1)->isEnabled());

    view.refreshButton()->click();
    EXPECT_FALSE(view.warningRow()->isVisible());
    // The selection has to outlive the refresh by id, and the boxes are then checked again from
    // it.
    EXPECT_EQ(view.saleIDs(), (QSet<QUuid> { samples::uuid(1), samples::uuid(3) }));
    EXPECT_TRUE(w.saleBox(1)->isChecked());
    EXPECT_EQ(w.cellValues(2, u"Copy notes"_s), QStringList { u"Edited elsewhere"_s });
    EXPECT_TRUE(view.priceButton()->isEnabled());
}

TEST(OwnedCopyComparisonView, RefreshAfterDeletionsKeepsTwoOrTellsWhyNot)
{
    Window w(three());
    OwnedCopyComparisonView &view = w.open({ 1, 2, 3 });
    w.saleBox(1)->click();
    w.saleBox(2)->click();
    // Two of three copies remain, which is enough, so the refresh succeeds and the deleted copy
    // also leaves the sale selection: {1, 2} becomes {1}.
    w.remove({ 2 });
    view.refresh();
    EXPECT_EQ(view.comparison().records().size(), 2);
    EXPECT_EQ(view.saleIDs(), QSet<QUuid> { samples::uuid(1) });
    EXPECT_FALSE(view.errorLabel()->isVisible());

    // Now only copy 1 is left. The refresh is refused with a message and the previous comparison
    // of two records stays on screen, still flagged as out of date.
    w.remove({ 3 });
    view.refresh();
    EXPECT_EQ(view.errorLabel()->text(), u"Fewer than two compared copies remain in the collection."_s);
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.comparison().records().size(), 2);
    EXPECT_TRUE(view.warningRow()->isVisible());
}

TEST(OwnedCopyComparisonView, PricingOpensTheBulkSaleSheetForTheChosenCopies)
{
    Window w(three());
    OwnedCopyComparisonView &view = w.open({ 1, 2, 3 });
    // Clicked in reverse column order, to show that pricing does not need the copies chosen from
    // left to right.
    w.saleBox(3)->click();
    w.saleBox(1)->click();
    view.priceButton()->click();
    ASSERT_NE(view.saleSheet(), nullptr);
    EXPECT_FALSE(view.error());

    // A stale snapshot refuses with the message instead.
    view.saleSheet()->close();
    w.edit(1, [](RecordItem &r) { r.setNotes(u"changed"_s); });
    // Called directly, because the button is disabled while the snapshot is stale and a click on
    // it would do nothing.
    view.priceSelectedCopies();
    EXPECT_EQ(view.error(), u"The copies changed. Refresh the comparison before pricing."_s);
}

TEST(OwnedCopyComparisonView, ExtraTracksAreMarkedAfterTheSharedOccurrencesAndNeverOnHeadings)
{
    // Copy 2 has one track to pair with, so copy 1's track at offset 1 is shared and the one at
    // offset 2 is left over. Offsets count the heading at 0, but the track count does not: three
    // entries read as 2 recorded tracks.
    Window w({ withTracks(1, { track(u"Side A"_s, true), track(u"So What"_s), track(u"so  what"_s) }),
        withTracks(2, { track(u"Side A"_s, true), track(u"So What"_s) }) });
    OwnedCopyComparisonView &view = w.open({ 1, 2 });
    view.setTab(OwnedCopyComparisonView::Tab::tracks);
    const auto marked = [&](int n, int offset) {
        QWidget *row = w.columnOf(n)->findChild<QWidget *>(u"compare-track-"_s + QString::number(offset));
        return row && row->findChild<QWidget *>(u"compare-track-extra"_s) != nullptr;
    };
    ASSERT_TRUE(view.comparison().trackListsComparable());
    QWidget *first = w.columnOf(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QLabel *>(u"compare-track-count"_s)->text(), u"2 recorded tracks"_s);
    EXPECT_FALSE(marked(1, 0));
    EXPECT_FALSE(marked(1, 1));
    EXPECT_TRUE(marked(1, 2));
    EXPECT_FALSE(marked(2, 1));
    EXPECT_EQ(w.columnOf(2)->findChild<QLabel *>(u"compare-track-count"_s)->text(), u"1 recorded track"_s);
}

TEST(OwnedCopyComparisonView, MusicDataOfAnotherReleaseWarnsAndMarksNothing)
{
    // The music data says release 5 while the record says release 6, so the track list belongs to
    // another pressing. Copy 1 gets that warning, copy 2 the incomplete notice, and the track
    // "Extra" stays unmarked although copy 2 lacks it.
    RecordItem foreign = withTracks(1, { track(u"So What"_s), track(u"Extra"_s) });
    MusicMetadata music = foreign.music();
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(u"5"_s);
    foreign.setMusic(music);
    foreign.setDiscogsReleaseID(6);
    Window w({ foreign, withTracks(2, { track(u"So What"_s) }) });
    OwnedCopyComparisonView &view = w.open({ 1, 2 });
    view.setTab(OwnedCopyComparisonView::Tab::tracks);
    EXPECT_NE(w.columnOf(1)->findChild<QWidget *>(u"compare-tracks-other-release"_s), nullptr);
    EXPECT_NE(w.columnOf(2)->findChild<QWidget *>(u"compare-tracks-incomplete"_s), nullptr);
    for (int column = 0; column < 2; ++column)
        EXPECT_EQ(view.column(column)->findChild<QWidget *>(u"compare-track-extra"_s), nullptr);
}

TEST(OwnedCopyComparisonView, StoredPhotosDecodeOffTheMainThreadAndBadBytesShowThePlaceholder)
{
    RecordItem a = makeRecord(1, u"Blue"_s);
    a.setPhotos({ RecordPhoto(samples::uuid(101), RecordPhotoCategory::front, u"Front"_s, Timestamp(1), jpeg(Qt::red)) });
    RecordItem b = makeRecord(2, u"Blue"_s);
    b.setPhotos({ RecordPhoto(samples::uuid(102), RecordPhotoCategory::damage, {}, Timestamp(2),
        QByteArray("not an image")) });
    Window w({ a, b });
    // The library as read back from its file, where the photos are blobs.
    ASSERT_TRUE(readFile(w.h.libraryPath()).contains("sha256"));
    // Dropping the model and starting again forces a load from disk; otherwise the view could be
    // working on the photo bytes that were seeded in memory. The view is opened only afterwards,
    // as it has to be built on the new model.
    w.h.model.reset();
    w.h.start();
    ASSERT_EQ(w.h.model->records().size(), 2);

    OwnedCopyComparisonView &view = w.open({ 1, 2 });
    view.setTab(OwnedCopyComparisonView::Tab::photos);
    // Filled in copy order, so index 0 is the valid JPEG and index 1 the unreadable bytes.
    QList<PhotoPixels *> pixels;
    for (int n : { 1, 2 })
        pixels += w.columnOf(n)->findChildren<PhotoPixels *>(u"compare-photo-pixels"_s);
    ASSERT_EQ(pixels.size(), 2);
    // Decoding ends in the background. A null image means failure only once isDecoding() is false,
    // so both have to finish before the images are checked.
    ASSERT_TRUE(spinUntil([&] { return !pixels[0]->isDecoding() && !pixels[1]->isDecoding(); }));
    EXPECT_FALSE(pixels[0]->image().isNull());
    EXPECT_TRUE(pixels[1]->image().isNull()); // drawn as "Image unavailable"
    EXPECT_EQ(w.columnOf(1)->findChild<QLabel *>(u"compare-photo-count"_s)->text(), u"1 copy photo"_s);

    w.columnOf(1)->findChild<QPushButton *>(u"compare-photo-"_s + Text::uuidString(samples::uuid(101)))->click();
    EXPECT_NE(view.photoSheet(), nullptr);
}
