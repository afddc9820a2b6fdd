#include "inspector_fixture.h"
#include "inspector_samples.h"

#include "app/browser/inspector_column.h"
#include "app/inspector/choice_field.h"
#include "app/inspector/field_controls.h"
#include "app/inspector/record_inspector.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/measured_label.h"
#include "core/library/saved_box.h"
#include "core/library/record_loan.h"
#include "support/manual_clock.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

template <typename W = QWidget> W *find(QWidget *root, const QString &name)
{
    W *widget = root->findChild<W *>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

QLineEdit *editorOf(QWidget *root, const QString &name)
{
    return find<QWidget>(root, name)->findChild<QLineEdit *>();
}

// Whether the widget would be on screen were its window shown.
bool shown(QWidget *widget)
{
    return widget->isVisibleTo(widget->window());
}

// The inspector column over a library of four copies, the first of them
// filled in; the column is shown in its own window.
struct ColumnFixture {
    test::ModelHarness h;
    test::ManualClock clock;
    std::unique_ptr<InspectorColumn> column;
    int saves = 0;
    QList<RecordItem> records;

    explicit ColumnFixture(bool services = false)
    {
        AppModel::Options options;
        options.servicesEnabled = services;
        options.settings = &h.settings;
        options.batchDefaults = &h.batchDefaults;
        options.secrets = &h.secrets;
        options.supportFolder = h.folder();
        options.clock = &clock;
        h.model = std::make_unique<AppModel>(options);
        records = test::sampleLibrary(4);
        records[0] = test::filledCopy(records[0], Timestamp::now(clock));
        EXPECT_TRUE(test::seed(h, records));
        QObject::connect(h.model.get(), &AppModel::changed, [this](AppModel::Member member) {
            if (member == AppModel::Member::saveStatus
                && h.model->saveStatus().kind == CollectionSaveStatus::Kind::saving)
                ++saves;
        });
        column = std::make_unique<InspectorColumn>(*h.model);
        column->resize(420, 900);
        column->show();
    }

    AppModel &model() { return *h.model; }
    void select(const QList<int> &indexes)
    {
        QSet<QUuid> ids;
        for (int index : indexes)
            ids.insert(records[index].id());
        model().browse().setSelectedRecordIDs(ids);
        model().browse().setSelectedRecordID(records[indexes.first()].id());
        column->refresh();
    }
    RecordInspector *inspector() { return column->inspector(); }
    RecordItem stored(int index) { return *model().recordEditing().record(records[index].id()); }
};

TEST(RecordInspector, SelectingACopyShowsItsFields)
{
    ColumnFixture f;
    f.select({ 0 });
    RecordInspector *inspector = f.inspector();
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(shown(find(f.column.get(), u"inspector-placeholder"_s)));
    EXPECT_EQ(find<QLabel>(inspector, u"record-title"_s)->text(), u"Arrival (US)"_s);
    EXPECT_EQ(find<QLabel>(inspector, u"record-artist"_s)->text(), u"ABBA"_s);
    EXPECT_EQ(editorOf(inspector, u"record-artist-field"_s)->text(), u"ABBA"_s);
    EXPECT_EQ(editorOf(inspector, u"record-label"_s)->text(), u"Columbia"_s);
    EXPECT_EQ(editorOf(inspector, u"record-catalog-number"_s)->text(), u"CL 1355"_s);
    EXPECT_EQ(editorOf(inspector, u"record-edition-year"_s)->text(), u"1959"_s);
    EXPECT_EQ(editorOf(inspector, u"record-matrix-runout"_s)->text(), u"XLP 47324-1A"_s);
    EXPECT_EQ(find<QComboBox>(inspector, u"record-media-grade"_s)->currentText(), u"Near Mint"_s);
    EXPECT_EQ(find<QComboBox>(inspector, u"record-storage-status"_s)->currentText(), u"Active"_s);
    auto *location = find<QComboBox>(inspector, u"record-location"_s);
    EXPECT_EQ(location->currentText(), u"Shelf A"_s);
    EXPECT_EQ(location->itemText(0), u"None"_s);
    EXPECT_EQ(editorOf(inspector, u"record-value-median"_s)->text(), u"32"_s);
    EXPECT_EQ(editorOf(inspector, u"record-paid"_s)->text(), u"24"_s);
    EXPECT_TRUE(shown(find(inspector, u"record-sale-row"_s)));
    EXPECT_TRUE(find<QLabel>(inspector, u"record-sale-listing"_s)->text().startsWith(u"Listed for sale since "_s));
    EXPECT_EQ(find<QPushButton>(inspector, u"record-listing-button"_s)->text(), u"Edit Listing"_s);
    EXPECT_EQ(find<QPushButton>(inspector, u"copy-photos-button"_s)->text(), u"Extra Photos (0)"_s);
    EXPECT_TRUE(find<QLabel>(inspector, u"record-apple-music"_s)->text().contains(u"term=ABBA%20Arrival"_s));

    // Another copy: the same kind of view, its own values; no listing.
    f.select({ 1 });
    ASSERT_NE(f.inspector(), nullptr);
    EXPECT_EQ(f.inspector()->item().id(), f.records[1].id());
    EXPECT_EQ(editorOf(f.inspector(), u"record-artist-field"_s)->text(), u"Air"_s);
    EXPECT_EQ(find<QComboBox>(f.inspector(), u"record-format"_s)->currentText(), u"CD"_s);
    EXPECT_FALSE(shown(find(f.inspector(), u"record-sale-row"_s)));
    EXPECT_EQ(find<QPushButton>(f.inspector(), u"record-listing-button"_s)->text(), u"List for Sale"_s);
}

TEST(RecordInspector, EditingAFieldChangesTheLibraryOnceAsOneUndoStep)
{
    ColumnFixture f;
    f.select({ 1 });
    QLineEdit *label = editorOf(f.inspector(), u"record-label"_s);
    const qsizetype steps = f.model().undoSnapshotCount();
    label->setFocus();
    label->selectAll();
    QTest::keyClicks(label, u"Virgin"_s);
    EXPECT_EQ(f.saves, 0);
    QTest::keyClick(label, Qt::Key_Return);
    f.h.waitForChange();
    EXPECT_EQ(f.stored(1).label(), u"Virgin"_s);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record"_s);
    for (int other : { 0, 2, 3 })
        EXPECT_EQ(f.stored(other), f.records[other]);

    // A menu choice is one more change; choosing the shown grade is none.
    auto *grade = find<QComboBox>(f.inspector(), u"record-sleeve-grade"_s);
    const int mint = grade->findText(u"Mint"_s);
    grade->setCurrentIndex(mint);
    Q_EMIT grade->activated(mint);
    f.h.waitForChange();
    EXPECT_EQ(f.stored(1).sleeveCondition(), MediaCondition::mint);
    Q_EMIT grade->activated(mint);
    f.h.waitForChange();
    EXPECT_EQ(f.saves, 2);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 2);
}

namespace {

// The copy after `id` in the shown list, else the one before it.
std::optional<QUuid> neighbourInList(AppModel &model, const QUuid &id)
{
    const QList<RecordItem> &shown = model.browse().filteredRecords();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i).id() != id)
            continue;
        if (i + 1 < shown.size())
            return shown.at(i + 1).id();
        return i > 0 ? std::optional(shown.at(i - 1).id()) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Another copy whose title takes more lines: the groups below the header
// are in their new places as the inspector shows it, so the window's next
// paint draws them there once, instead of at their old places first.
TEST(RecordInspector, AnotherCopyWithATallerHeaderIsLaidOutBeforeThePaint)
{
    ColumnFixture f;
    f.records[1].setTitle(u"A title long enough to wrap over several lines of the inspector's narrow header"_s);
    ASSERT_TRUE(test::seed(f.h, f.records));
    f.select({ 0 });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *release = find<QGroupBox>(f.inspector(), u"record-release-group"_s);
    const int before = release->y();

    f.select({ 1 });
    ASSERT_EQ(f.inspector()->item().id(), f.records[1].id());
    const int shown = release->y();
    EXPECT_GT(shown, before);
    // Nothing waits for a later layout pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(release->y(), shown);
}

// Another copy is measured once: the column's layouts ask the header's texts
// their heights for the same widths many times over, and a label answers a
// width it was asked before for the same text from memory.
TEST(RecordInspector, AnotherCopysHeaderTextsAreMeasuredOncePerWidth)
{
    ColumnFixture f;
    f.records[1].setTitle(u"A title long enough to wrap over several lines of the inspector's narrow header"_s);
    ASSERT_TRUE(test::seed(f.h, f.records));
    f.select({ 0 });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QList<MeasuredLabel *> header;
    for (const QString &name : { u"record-title"_s, u"record-artist"_s }) {
        auto *label = qobject_cast<MeasuredLabel *>(find<QLabel>(f.inspector(), name));
        ASSERT_NE(label, nullptr) << name.toStdString() << " measures each text again at every width asked";
        header.append(label);
    }
    f.select({ 1 });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_EQ(f.inspector()->item().id(), f.records[1].id());
    QList<int> measured;
    for (const MeasuredLabel *label : header)
        measured.append(label->measurements());
    // The column laid out again at the same width, as another part's change does.
    for (int pass = 0; pass < 2; ++pass) {
        f.inspector()->updateGeometry();
        for (QWidget *part : f.inspector()->findChildren<QWidget *>()) {
            if (part->layout())
                part->layout()->invalidate();
        }
        f.inspector()->layout()->invalidate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    for (qsizetype i = 0; i < header.size(); ++i)
        EXPECT_EQ(header.at(i)->measurements(), measured.at(i)) << header.at(i)->objectName().toStdString();
    EXPECT_TRUE(header.first()->text().startsWith(u"A title long enough"_s));
}

namespace {

// How often each named part inside `root` received events of one kind.
struct EventTally : QObject {
    QWidget *root = nullptr;
    QEvent::Type type = QEvent::None;
    QHash<QString, int> counts;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == type && watched->isWidgetType() && !watched->objectName().isEmpty()
            && root->isAncestorOf(static_cast<QWidget *>(watched)))
            ++counts[watched->objectName()];
        return false;
    }
};

} // namespace

// Another copy with a title of more lines and other links: each part of the
// header takes its new place and size once (laid out at its old size first,
// it would move twice), and the texts drawn from a document (the selectable
// title, the links) paint once, not again on the next pass for the layout
// their document does as it paints.
TEST(RecordInspector, AnotherCopysHeaderIsPlacedAndPaintedOnce)
{
    ColumnFixture f;
    f.records[1].setTitle(u"A title long enough to wrap over several lines of the inspector's narrow header"_s);
    f.records[1].setSourceURL(QUrl(u"https://musicbrainz.org/release/6a1f0fbc-1ad1-4d4c-9dc1-b2a1c5a8b0c1"_s));
    f.records[0].setSourceURL(QUrl(u"https://www.discogs.com/release/249504"_s));
    ASSERT_TRUE(test::seed(f.h, f.records));
    f.select({ 0 });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.column.get()));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    EventTally painted;
    painted.root = f.inspector();
    painted.type = QEvent::Paint;
    EventTally resized;
    resized.root = f.inspector();
    resized.type = QEvent::Resize;
    EventTally moved;
    moved.root = f.inspector();
    moved.type = QEvent::Move;
    for (EventTally *tally : { &painted, &resized, &moved })
        qApp->installEventFilter(tally);
    f.select({ 1 });
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    for (EventTally *tally : { &painted, &resized, &moved })
        qApp->removeEventFilter(tally);
    ASSERT_EQ(f.inspector()->item().id(), f.records[1].id());
    EXPECT_EQ(resized.counts.value(u"record-title"_s), 1);
    for (const QString &part : { u"record-source-link"_s, u"record-apple-music"_s, u"record-cover-menu"_s })
        EXPECT_EQ(moved.counts.value(part), 1) << part.toStdString();
    for (const QString &part : { u"record-title"_s, u"record-source-link"_s, u"record-apple-music"_s })
        EXPECT_EQ(painted.counts.value(part), 1) << part.toStdString();
}

namespace {

// What a window shows: the pixels last painted into it, not a fresh drawing,
// so a part left unpainted after a change shows its old look.
QImage onScreen(QWidget *window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Until nothing is left to do: covers decoded, copy counts indexed, paints done.
void settleColumn(InspectorColumn &column, AppModel &model)
{
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const RecordInspector *inspector = column.inspector();
        if (!inspector || !model.scan().ownedCopies().isReady())
            return false;
        // A cover of the copy's own is decoded on the pool; without one the
        // placeholder stays.
        const auto *cover = inspector->findChild<CoverView *>(u"record-cover"_s);
        return !inspector->item().customCoverData() || (cover && !cover->isLoading());
    }));
    // Both windows as the user sees them with the pointer elsewhere: no part focused.
    if (QWidget *focused = column.window()->focusWidget())
        focused->clearFocus();
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
}

} // namespace

// Another copy shown by the same controls looks exactly as an inspector built
// for that copy alone: copies that show different parts (a cover and a
// listing, photos and a long title with links, a loan and a box's address,
// other copies of its album, none of these) follow each other in every
// order, at two widths of the column.
TEST(RecordInspector, AnotherCopyLooksAsAnInspectorBuiltForIt)
{
    const RecordInspector::HostActions actions { [] {}, [](const RecordItem &, RecordWorkspaceTab) {},
        [](const RecordItem &) {} };
    for (const int width : { 340, 420 }) {
        ColumnFixture f;
        // 0 is filled in: a cover, a Discogs value, a listing, tags and notes.
        f.records[0].setSourceURL(QUrl(u"https://www.discogs.com/release/249504"_s));
        f.records[1].setTitle(u"A title long enough to wrap over several lines of the inspector's narrow header"_s);
        f.records[1].setSourceURL(QUrl(u"https://musicbrainz.org/release/6a1f0fbc-1ad1-4d4c-9dc1-b2a1c5a8b0c1"_s));
        f.records[1].setPhotos({ RecordPhoto(QUuid::createUuid(), RecordPhotoCategory::back, u"Back"_s,
            Timestamp(700000000), test::sampleCover(Qt::darkGreen)) });
        f.records[2].setLocation(u"Box A"_s);
        f.records[2].setStorageStatus(RecordStorageStatus::inStorage);
        f.records[2].setTags({ u"loaned"_s });
        // Another copy of 0's album, on its own shelf.
        RecordItem again = test::makeRecord(20, f.records[0].title(), f.records[0].artist());
        again.setLocation(u"Shelf B"_s);
        LibraryDocument document = f.model().libraryDocument();
        document.setRecords(f.records + QList<RecordItem> { again });
        const SavedBox box { QUuid::createUuid(), u"Box A"_s, 10, {}, {}, CollectionSort::title, true };
        document.setSavedBoxes({ box });
        document.setBoxAddress(BoxAddress(box.id, { u"Attic"_s, u"Rack 2"_s }), box, std::nullopt);
        document.setLoans({ RecordLoan(
            QUuid::createUuid(), f.records[2], u"Sam"_s, Timestamp(700000000), std::nullopt, std::nullopt, QString()) });
        ASSERT_TRUE(test::commit(f.h, document));
        f.records.append(again);
        // The stored copy shows with the others.
        f.model().browse().setStorageFilter(CollectionStorageFilter::all);
        f.column->setHostActions(actions);
        f.column->resize(width, 900);

        // The inspector is built for the first copy, then shows the others.
        QApplication::setActiveWindow(f.column.get());
        f.select({ 3 });
        settleColumn(*f.column, f.model());
        RecordInspector *const inPlace = f.inspector();
        ASSERT_NE(inPlace, nullptr);
        for (const int copy : { 0, 1, 2, 3, 4, 1, 0, 2, 4, 3, 1, 2, 0 }) {
            // Each column is drawn in the active window, as the user sees it.
            QApplication::setActiveWindow(f.column.get());
            f.select({ copy });
            settleColumn(*f.column, f.model());
            ASSERT_EQ(f.inspector(), inPlace);
            ASSERT_EQ(f.inspector()->item().id(), f.records[copy].id());
            InspectorColumn built(f.model());
            built.setHostActions(actions);
            built.resize(f.column->size());
            built.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&built));
            settleColumn(built, f.model());
            ASSERT_NE(built.inspector(), f.inspector());
            const QImage shown = onScreen(f.column.get());
            const QImage fresh = onScreen(&built);
            ASSERT_EQ(shown.size(), fresh.size());
            EXPECT_TRUE(shown == fresh) << "copy " << copy << " at width " << width;
        }
    }
}

namespace {

// Takes the addresses the app asks the desktop to open.
struct OpenedLinks : QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;
    OpenedLinks() { QDesktopServices::setUrlHandler(u"https"_s, this, "open"); }
    ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(u"https"_s); }
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The link of another copy, shown by the same label under the same title,
// opens that copy's own address.
TEST(RecordInspector, AnotherCopysLinkOpensItsOwnAddress)
{
    ColumnFixture f;
    f.select({ 0 });
    QCoreApplication::processEvents();
    RecordInspector *inspector = f.inspector();
    f.select({ 1 });
    QCoreApplication::processEvents();
    ASSERT_EQ(f.inspector(), inspector);
    auto *link = find<QLabel>(inspector, u"record-apple-music"_s);
    ASSERT_TRUE(shown(link));
    OpenedLinks links;
    const QPoint onTitle(link->fontMetrics().horizontalAdvance(u"Find"_s) / 2, link->height() / 2);
    QTest::mouseClick(link, Qt::LeftButton, {}, onTitle);
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_TRUE(links.opened.first().toString(QUrl::FullyEncoded).contains(u"term=Air"_s))
        << links.opened.first().toString().toStdString();
}

// The deleted copy leaves the inspector, which shows the copy that took its
// place in the list.
TEST(RecordInspector, ACopyDeletedWhileShownGivesWayToItsNeighbour)
{
    ColumnFixture f;
    f.select({ 2 });
    ASSERT_NE(f.inspector(), nullptr);
    const std::optional<QUuid> neighbour = neighbourInList(f.model(), f.records[2].id());
    ASSERT_TRUE(neighbour);
    f.model().deleteRecordsInBackground({ f.records[2].id() });
    f.h.waitForChange();
    ASSERT_FALSE(f.model().recordEditing().record(f.records[2].id()));
    EXPECT_EQ(f.model().browse().selectedRecordID(), neighbour);
    ASSERT_NE(f.inspector(), nullptr);
    EXPECT_FALSE(shown(find(f.column.get(), u"inspector-placeholder"_s)));
}

TEST(RecordInspector, MultipleSelectionShowsTheCountInsteadOfOneCopy)
{
    ColumnFixture f;
    f.select({ 0 });
    f.select({ 0, 1, 3 });
    EXPECT_EQ(f.inspector(), nullptr);
    EXPECT_TRUE(shown(find(f.column.get(), u"inspector-selection"_s)));
    EXPECT_EQ(find<QLabel>(f.column.get(), u"inspector-selection-count"_s)->text(), u"3 records selected"_s);
    EXPECT_FALSE(shown(find(f.column.get(), u"inspector-placeholder"_s)));
    // Back to one copy: its inspector, no count.
    f.select({ 3 });
    ASSERT_NE(f.inspector(), nullptr);
    EXPECT_FALSE(shown(find(f.column.get(), u"inspector-selection"_s)));
}

TEST(RecordInspector, SortNameEditorStoresTheTextAsTypedAndReverts)
{
    ColumnFixture f;
    f.model().recordEditing().editNow(f.records[1].id(), [](RecordItem &r) { r.setArtistSortName(u"Air (band)"_s); });
    f.select({ 1 });
    QLineEdit *sortName = editorOf(f.inspector(), u"artist-sort-name"_s);
    EXPECT_EQ(sortName->text(), u"Air (band)"_s);
    auto *revert = find<QToolButton>(f.inspector(), u"record-revert-sort-name"_s);
    EXPECT_EQ(sortName->placeholderText(), u"Air"_s);
    EXPECT_FALSE(revert->isEnabled());

    // Cleared and confirmed: an empty override, and the revert button wakes.
    sortName->clear();
    Q_EMIT sortName->textEdited(QString());
    QTest::keyClick(sortName, Qt::Key_Return);
    f.h.waitForChange();
    EXPECT_EQ(f.stored(1).artistSortNameOverride(), std::optional(QString()));
    EXPECT_TRUE(revert->isEnabled());

    revert->click();
    f.h.waitForChange();
    EXPECT_EQ(f.stored(1).artistSortNameOverride(), std::nullopt);
    EXPECT_FALSE(revert->isEnabled());
}

TEST(RecordInspector, SourceLineFollowsTheTokenAndTheValueSource)
{
    ColumnFixture f(true);
    f.select({ 0 });
    RecordInspector *inspector = f.inspector();
    const auto state = [&] {
        QStringList parts;
        for (const QString &name : { u"record-value-token-row"_s, u"record-value-source"_s, u"record-value-discogs"_s })
            parts.append(shown(find(inspector, name)) ? u"1"_s : u"0"_s);
        return parts.join(QString());
    };
    EXPECT_EQ(state(), u"100"_s); // no token: the token row, whatever the source
    f.model().setDiscogsToken(u"abc123"_s);
    ASSERT_TRUE(f.model().hasDiscogsToken());
    EXPECT_EQ(state(), u"001"_s);
    auto *freshness = find<QLabel>(inspector, u"record-value-freshness"_s);
    EXPECT_EQ(freshness->text(), u"Checked within the last six hours"_s);
    EXPECT_TRUE(shown(find(inspector, u"record-value-attribution-link"_s)));
    EXPECT_FALSE(shown(find(inspector, u"record-value-attribution"_s)));

    // Exactly six hours is fresh; a second more is stale.
    f.clock.advance(std::chrono::seconds(21600));
    inspector->refresh();
    EXPECT_EQ(freshness->text(), u"Checked within the last six hours"_s);
    f.clock.advance(std::chrono::seconds(1));
    inspector->refresh();
    EXPECT_EQ(freshness->text(), u"Stored estimate - refresh before relying on it"_s);

    // Typing a median makes it the user's own value.
    QLineEdit *median = editorOf(inspector, u"record-value-median"_s);
    median->setText(u"40"_s);
    Q_EMIT median->textEdited(u"40"_s);
    QTest::keyClick(median, Qt::Key_Return);
    f.h.waitForChange();
    EXPECT_EQ(f.stored(0).value().source, LookupSource::manual);
    EXPECT_EQ(state(), u"010"_s);
    EXPECT_EQ(find(inspector, u"record-value-source"_s)->findChildren<QLabel *>().last()->text(), u"Manual value"_s);
}

TEST(RecordInspector, LoanIsShownAsStoredAndRelatedCopiesAreCounted)
{
    ColumnFixture f;
    // Two more copies of the first album make two related copies.
    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    for (int n : { 10, 11 }) {
        RecordItem copy = test::makeRecord(n, f.records[0].title(), f.records[0].artist());
        records.append(copy);
    }
    document.setRecords(records);
    document.setLoans({ RecordLoan(
        QUuid::createUuid(), f.records[0], u"Sam"_s, Timestamp(700000000), std::nullopt, std::nullopt, QString()) });
    ASSERT_TRUE(test::commit(f.h, document));
    f.select({ 0 });
    // The copy counts follow once the worker has indexed the library.
    auto *related = find<QPushButton>(f.inspector(), u"related-albums-button"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(related); }));
    auto *loan = find<QLabel>(f.inspector(), u"loan-controls-borrower"_s);
    EXPECT_TRUE(shown(loan));
    EXPECT_EQ(loan->text(), u"On loan to Sam"_s);
    EXPECT_FALSE(shown(find(f.inspector(), u"loan-controls-lend"_s)));
    // A lent copy can be listed but not sold.
    auto *sell = find<QPushButton>(f.inspector(), u"record-sale-button"_s);
    EXPECT_FALSE(sell->isEnabled());
    EXPECT_EQ(sell->toolTip(), u"Mark this copy as returned before selling it"_s);
    EXPECT_TRUE(find<QPushButton>(f.inspector(), u"record-listing-button"_s)->isEnabled());
    EXPECT_TRUE(shown(related));
    EXPECT_EQ(related->text(), u"Other copies / editions (2)"_s);
    auto *shared = find<QPushButton>(f.inspector(), u"apply-artist-sort-name"_s);
    EXPECT_EQ(shared->text(), u"Use sort name for 2 other records"_s);

    f.select({ 1 });
    EXPECT_FALSE(shown(find(f.inspector(), u"loan-controls-borrower"_s)));
    EXPECT_TRUE(shown(find(f.inspector(), u"loan-controls-lend"_s)));
    EXPECT_TRUE(find<QPushButton>(f.inspector(), u"record-sale-button"_s)->isEnabled());
    EXPECT_EQ(find<QPushButton>(f.inspector(), u"record-sale-button"_s)->toolTip(), u"Record a sale"_s);
    EXPECT_FALSE(shown(find(f.inspector(), u"related-albums-button"_s)));
    EXPECT_FALSE(shown(find(f.inspector(), u"apply-artist-sort-name"_s)));
}

TEST(RecordInspector, AnEditThatLeavesNoOtherCopyKeepsTheFieldsInPlace)
{
    struct Case {
        const char *field;
        const char *sharedSortName; // after the edit
    };
    const Case cases[] = {
        { "record-title-field", "Use sort name for 2 other records" },
        { "record-artist-field", "Use sort name for 0 other records" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        ColumnFixture f;
        LibraryDocument document = f.model().libraryDocument();
        QList<RecordItem> records = document.records();
        for (int n : { 10, 11 })
            records.append(test::makeRecord(n, f.records[0].title(), f.records[0].artist()));
        document.setRecords(records);
        ASSERT_TRUE(test::commit(f.h, document));
        f.select({ 0 });
        const auto related = [&] { return find<QPushButton>(f.inspector(), u"related-albums-button"_s); };
        const auto shared = [&] { return find<QPushButton>(f.inspector(), u"apply-artist-sort-name"_s); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(related()) && shown(shared()); }));
        const auto edited = [&] { return editorOf(f.inspector(), QString::fromLatin1(c.field)); };
        // Where the edited field and the one below it are.
        const auto places = [&] {
            QCoreApplication::sendPostedEvents();
            return std::pair(edited()->mapTo(f.inspector(), QPoint()),
                find(f.inspector(), u"record-format"_s)->mapTo(f.inspector(), QPoint()));
        };
        const auto before = places();
        const auto edit = [&](Qt::Key key) {
            edited()->setFocus();
            QTest::keyClick(edited(), Qt::Key_End);
            QTest::keyClick(edited(), key);
            QTest::keyClick(edited(), Qt::Key_Return);
            f.h.waitForChange();
        };

        // No other copy shares the album now: its row says so, in its place.
        edit(Qt::Key_X);
        EXPECT_EQ(places(), before);
        EXPECT_TRUE(shown(related()));
        EXPECT_FALSE(related()->isEnabled());
        EXPECT_EQ(related()->text(), u"Other copies / editions (0)"_s);
        EXPECT_TRUE(shown(shared()));
        EXPECT_EQ(shared()->text(), QString::fromLatin1(c.sharedSortName));

        edit(Qt::Key_Backspace);
        EXPECT_EQ(places(), before);
        EXPECT_TRUE(related()->isEnabled());
        EXPECT_EQ(related()->text(), u"Other copies / editions (2)"_s);
        EXPECT_EQ(shared()->text(), u"Use sort name for 2 other records"_s);
    }
}

} // namespace

namespace {

TEST(RecordInspector, CoverMenuAndDropOfferTheCoverActions)
{
    ColumnFixture f;
    f.select({ 1 });
    auto *menuButton = find<QToolButton>(f.inspector(), u"record-cover-menu"_s);
    const auto items = [&] {
        QMenu *menu = menuButton->menu();
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction *action : menu->actions())
            titles.append(action->text());
        return titles;
    };
    EXPECT_EQ(items(), QStringList { u"Choose Image…"_s });
    f.select({ 0 }); // has its own cover
    menuButton = find<QToolButton>(f.inspector(), u"record-cover-menu"_s);
    EXPECT_EQ(items(), (QStringList { u"Choose Image…"_s, u"Use Provider Cover"_s }));
    menuButton->menu()->actions().last()->trigger();
    f.h.waitForChange();
    EXPECT_FALSE(f.stored(0).customCoverData().has_value());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Change Cover"_s);

    // A web link dropped on the cover is refused; a file is taken.
    QWidget *cover = find(f.inspector(), u"record-cover"_s);
    const auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(cover, &enter);
        return enter.isAccepted();
    };
    EXPECT_FALSE(drop({ QUrl(u"https://example.com/cover.jpg"_s) }));
    EXPECT_FALSE(drop({}));
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(u"/tmp/cover.jpg"_s), QUrl(u"https://example.com/x.jpg"_s) }));
}

TEST(RecordInspector, SharedSortNameAsksThenAppliesToTheOtherCopiesOfTheArtist)
{
    ColumnFixture f;
    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    RecordItem other = test::makeRecord(10, u"Voulez-Vous"_s, u" abba "_s);
    records.append(other);
    records[0].setArtistSortName(u"ABBA (group)"_s);
    document.setRecords(records);
    ASSERT_TRUE(test::commit(f.h, document));
    f.select({ 0 });
    test::FakeConfirmer confirmer;
    f.inspector()->setConfirmer(&confirmer);
    auto *shared = find<QPushButton>(f.inspector(), u"apply-artist-sort-name"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.model().scan().ownedCopies().isReady(); }));
    EXPECT_EQ(shared->text(), u"Use sort name for 1 other records"_s);
    ASSERT_TRUE(shared->isEnabled());

    confirmer.answer = false;
    shared->click();
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked.first().text, u"Apply shared artist sort name?"_s);
    EXPECT_EQ(confirmer.asked.first().confirmLabel, u"Apply to 1 Records"_s);
    EXPECT_EQ(f.model().recordEditing().record(other.id())->artistSortNameOverride(), std::nullopt);

    // The change goes through the pipeline: nothing is written in place while
    // it is prepared, and the copy changes once it is saved.
    confirmer.answer = true;
    shared->click();
    EXPECT_TRUE(f.model().isPreparingRecordChange());
    EXPECT_EQ(f.model().records().last().artistSortNameOverride(), std::nullopt);
    f.h.waitForChange();
    EXPECT_EQ(f.model().recordEditing().record(other.id())->artistSortNameOverride(), std::optional(u"ABBA (group)"_s));
    EXPECT_EQ(f.model().statusMessage(), u"Updated sort name on 1 records."_s);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Apply Artist Sort Name"_s);
}

TEST(RecordInspector, DeleteRecordAsksAndCancelChangesNothing)
{
    ColumnFixture f;
    test::FakeConfirmer confirmer;
    f.model().setConfirmer(&confirmer);
    f.select({ 3 });
    const std::optional<QUuid> neighbour = neighbourInList(f.model(), f.records[3].id());
    confirmer.answer = false;
    find<QPushButton>(f.inspector(), u"record-delete"_s)->click();
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked.first().text, u"Delete "_s + f.records[3].title() + u"?"_s);
    EXPECT_EQ(f.model().records().size(), 4);
    confirmer.answer = true;
    find<QPushButton>(f.inspector(), u"record-delete"_s)->click();
    f.h.waitForChange();
    EXPECT_EQ(f.model().records().size(), 3);
    EXPECT_EQ(f.model().browse().selectedRecordID(), neighbour);
}

} // namespace

#include "record_inspector_test.moc"
