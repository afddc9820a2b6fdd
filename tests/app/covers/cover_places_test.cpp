// Covers wherever a copy or a release suggestion is shown: the inspector's
// header, the record details, the record workspace, the scan suggestions and
// owned matches, the sales list and its detail pane, and the scan queue's
// rows and review all ask the one cover cache.
#include "app/widgets/cover_view.h"
#include "app/inspector/record_detail_view.h"
#include "app/inspector/record_inspector.h"
#include "app/model/app_model.h"
#include "app/covers/cover_actions.h"
#include "app/scan/scan_services.h"
#include "app/sales/sales_list_model.h"
#include "app/sales/sales_view.h"
#include "app/widgets/candidate_row.h"
#include "app/scan/scan_queue_list_model.h"
#include "app/scan/scan_queue_window.h"
#include "app/scan/shopping_matches_view.h"
#include "app/workspace/record_workspace_sheet.h"
#include "core/capture/scan_queue.h"
#include "core/covers/cover_art_cache.h"
#include "core/library/library_document.h"
#include "core/remote/manual_scheduler.h"
#include "core/remote/network_http_transport.h"
#include "app/model/app_model_edits_support.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Full red, green and blue differ by 255 in two channels, so no pixel can come within 40 of two of
// them, even after JPEG loss.
const QColor provider(Qt::red);
const QColor own(Qt::green);
const QColor suggested(Qt::blue);

// One flat colour means the sampled point gives the same answer however a view scales or crops the
// picture. Quality 95 keeps the decoded colour close to the one filled in.
QByteArray solidJpeg(const QColor &colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The placeholder value covers every pixel that matches none of the three test colours, so
// expecting it means that no test cover is drawn at that point.
enum class Shows { placeholder, provider, own, suggested };

const char *name(Shows shows)
{
    switch (shows) {
    case Shows::placeholder:
        return "placeholder";
    case Shows::provider:
        return "provider cover";
    case Shows::own:
        return "own cover";
    case Shows::suggested:
        return "suggestion's cover";
    }
    return "";
}

// What a painted pixel in the middle of a cover frame is: one of the test
// covers (each a JPEG of one colour), else the placeholder.
Shows seen(const QColor &pixel)
{
    // Each channel may be off by at most 39. A decoded red of (254, 0, 0) still counts as red,
    // while a mid grey of (128, 128, 128) is more than 100 away from each cover in every channel
    // and ends as the placeholder.
    const auto near = [&](const QColor &colour) {
        return std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40
            && std::abs(pixel.blue() - colour.blue()) < 40;
    };
    if (near(provider))
        return Shows::provider;
    if (near(own))
        return Shows::own;
    if (near(suggested))
        return Shows::suggested;
    return Shows::placeholder;
}

Shows seen(QWidget *widget, const QPoint &at)
{
    // grab() paints the widget at once into a pixmap, so this reads its current state without
    // waiting for a paint event. The point is used as an image pixel, which equals a widget
    // coordinate at a device pixel ratio of 1.
    return seen(widget->grab().toImage().pixelColor(at));
}

// A cover view as drawn, once its load has ended.
Shows seen(CoverView *view)
{
    // A missing view and a load that does not end in time both count as the placeholder. Events
    // have to run while waiting, or the load could not report its end. The null check comes first
    // because the lambda dereferences the view.
    if (!view || !processEventsUntil([&] { return !view->isLoading(); }))
        return Shows::placeholder;
    return seen(view, view->rect().center());
}

CoverView *coverNamed(QWidget &root, const QString &name) { return root.findChild<CoverView *>(name); }

// The middle of the cover of the sales list's row for `id`.
QPoint salesRowCover(QListView *list, const QUuid &id)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(SalesListModel::IdRole).toUuid() == id) {
            // The point must land inside the cover the row paints. For a row at (0, 0) that is 60
            // high, trimming gives a left edge of 8, so x is 32; y stays at the row's middle, 29,
            // because 5 is taken from both top and bottom. A change to the row's layout needs a
            // matching change here.
            const QRect rect = list->visualRect(index).adjusted(8, 5, -8, -5);
            return { rect.left() + 24, rect.center().y() };
        }
    }
    // No row has this id. The point lies outside the grabbed image, where QImage gives an invalid
    // colour, and seen() turns that into the placeholder.
    return { -1, -1 };
}

// A model of the real kind whose every download (covers and rates) goes to
// the loopback server.
struct NetworkModel {
    // The scheduler and the transport are built from references to the clock, so it has to be
    // declared before them.
    ManualClock clock;
    ManualScheduler scheduler { clock };
    FixtureServer server;
    NetworkHttpTransport network { clock, scheduler };
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    // Declared last so that it is destroyed first, while the stores and the transport it was given
    // pointers to still exist.
    std::unique_ptr<AppModel> model;

    NetworkModel()
    {
        EXPECT_TRUE(server.start());
        network.setBodyLimit(CoverArtCache::maximumDownloadBytes);
        AppModel::Options options;
        options.servicesEnabled = true;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.supportFolder = dir.path() + u"/"_s;
        options.currencySession = &network;
        options.coverSession = &network;
        model = std::make_unique<AppModel>(options);
    }
    qsizetype requestsFor(const QString &path) const
    {
        // Taking the list once makes both iterators belong to the same container. The path must
        // match exactly.
        const QList<RecordedRequest> all = server.requests();
        return std::count_if(all.cbegin(), all.cend(), [&](const RecordedRequest &r) { return r.path == path; });
    }
};

RecordItem listed(int n, const QString &title)
{
    // The sale listing is there because the tests look for the record's row in the sales list. The
    // number picks the record's id, so records in one library need different numbers.
    RecordItem record = makeRecord(n, title);
    record.setSaleListing(SaleListing(Decimal(20), u"EUR"_s, Timestamp(700000000), u"Market"_s, {}));
    return record;
}

TEST(CoverPlaces, EveryPlaceOfOneCoverIsServedByOneDownloadAndAFailureShowsThePlaceholder)
{
    NetworkModel f;
    CannedReply held;
    held.body = solidJpeg(provider);
    // The server keeps this reply back until releaseHeld(), so all the places below can be built
    // while the single download is still open.
    held.hold = true;
    held.header("Content-Type", "image/jpeg");
    f.server.addReply(u"/front.jpg"_s, held);
    f.server.addReply(u"/broken.jpg"_s, CannedReply::withStatus(500));
    RecordItem shown = listed(1, u"Blue Train"_s);
    shown.setCoverArtURL(f.server.url(u"/front.jpg"_s));
    RecordItem failing = listed(2, u"Giant Steps"_s);
    failing.setCoverArtURL(f.server.url(u"/broken.jpg"_s));
    // The edit is made on a copy of the document and reaches the model through
    // prepareRecordChange(). That finishes later, so the test waits for it to end and only then
    // reads what the callback stored in saved.
    LibraryDocument document = f.model->libraryDocument();
    document.setRecords({ shown, failing });
    bool saved = false;
    f.model->prepareRecordChange(document, u"Add"_s, false, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return !f.model->isPreparingRecordChange(); }));
    ASSERT_TRUE(saved);

    RecordInspector inspector(*f.model, shown, {});
    RecordDetailView details(shown, *f.model, {}, std::nullopt);
    LookupCandidate candidate;
    candidate.id = u"discogs:1"_s;
    candidate.title = shown.title();
    // Sharing the record's address is what lets the suggestion join the same download as the saved
    // copy.
    candidate.coverArtURL = shown.coverArtURL();
    CandidateRow suggestion(*f.model, candidate, false);
    SalesView sales(*f.model);
    sales.resize(1200, 800);
    sales.show();
    // The detail pane follows the selection, so its cover can be checked against this record.
    sales.setSelectedID(shown.id());
    auto *list = sales.findChild<QListView *>(u"sales-list"_s);
    ASSERT_TRUE(list);

    // Every place is waiting on the one request.
    ASSERT_TRUE(processEventsUntil([&] { return f.server.heldCount() == 1; }));
    // With the reply still held there are no bytes to draw, so the row has to show the
    // placeholder. This also shows that the later red comes from the released reply.
    EXPECT_EQ(seen(list->viewport(), salesRowCover(list, shown.id())), Shows::placeholder);
    f.server.releaseHeld();
    for (const auto &[place, view] : { std::pair { "inspector", coverNamed(inspector, u"record-cover"_s) },
             { "details", coverNamed(details, u"record-detail-cover"_s) },
             { "suggestion", coverNamed(suggestion, u"cover-thumbnail"_s) },
             { "sales detail", coverNamed(sales, u"sales-detail-cover"_s) } })
        EXPECT_EQ(seen(view), Shows::provider) << place;
    // The list paints its rows itself, with no CoverView whose loading state could be waited on,
    // so the row is grabbed again and again until the colour arrives.
    EXPECT_TRUE(processEventsUntil(
        [&] { return seen(list->viewport(), salesRowCover(list, shown.id())) == Shows::provider; }))
        << "sales row";
    // Counted only after all five places have shown the cover, so a second request made by any of
    // them on the way would be seen here.
    EXPECT_EQ(f.requestsFor(u"/front.jpg"_s), 1);

    // A failed download leaves the placeholder and is asked for once per showing.
    RecordInspector other(*f.model, failing, {});
    // seen() waits for the load to end, so this looks at the view after the 500 reply and not
    // merely before it. The sales list holds this record too, which is why the count below is a
    // lower bound and not an exact number.
    EXPECT_EQ(seen(coverNamed(other, u"record-cover"_s)), Shows::placeholder);
    EXPECT_TRUE(processEventsUntil([&] { return f.requestsFor(u"/broken.jpg"_s) >= 1; }));
    EXPECT_EQ(seen(list->viewport(), salesRowCover(list, failing.id())), Shows::placeholder);
}

// Which cover a copy shows, in every place that shows one copy: its own cover
// when it decodes, else the provider's (here from the "Covers" folder, the
// network being off), else the placeholder.
TEST(CoverPlaces, EachPlaceShowsTheOwnCoverFirstThenTheProviderCoverThenThePlaceholder)
{
    ModelHarness h;
    AppModel &model = h.start(); // services off: only cached covers show
    const QUrl cached(u"https://covers.example/cached.jpg"_s);
    const QUrl uncached(u"https://covers.example/uncached.jpg"_s);
    ASSERT_TRUE(QDir().mkpath(model.coverCache().folder()));
    // Writing to the path the cache itself gives for the address makes the picture count as
    // already downloaded.
    QFile file(model.coverCache().cacheFilePath(cached));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(solidJpeg(provider));
    // The file object lives until the end of the test, so it must be closed here for the bytes to
    // be flushed before a view reads them.
    file.close();

    struct Case {
        const char *what;
        // An empty optional means the copy has no cover of its own, which differs from holding
        // bytes that cannot be decoded. The second case below has such bytes and must fall through
        // to the provider's cover, just like the third, which has none.
        std::optional<QByteArray> ownCover;
        std::optional<QUrl> url;
        Shows expected;
    };
    const QList<Case> cases {
        { "own and provider", solidJpeg(own), cached, Shows::own },
        { "own bytes that do not decode", QByteArray("not an image"), cached, Shows::provider },
        { "provider only", std::nullopt, cached, Shows::provider },
        { "provider not cached", std::nullopt, uncached, Shows::placeholder },
        { "neither", std::nullopt, std::nullopt, Shows::placeholder },
    };
    QList<RecordItem> records;
    for (const Case &c : cases) {
        // The ids run from 1 to 5 in the order of the cases, so records[i] always belongs to
        // cases[i] in the loops below.
        RecordItem record = listed(int(records.size()) + 1, QString::fromLatin1(c.what));
        record.setCustomCoverData(c.ownCover);
        record.setCoverArtURL(c.url);
        records.append(record);
    }
    ASSERT_TRUE(seed(h, records));

    SalesView sales(model);
    sales.resize(1200, 900);
    sales.show();
    auto *list = sales.findChild<QListView *>(u"sales-list"_s);
    ASSERT_TRUE(list);
    // Passes only when all rows are right in the same sweep, because the rows may receive their
    // covers at different moments.
    const auto rowsAsExpected = [&] {
        for (qsizetype i = 0; i < cases.size(); ++i) {
            if (seen(list->viewport(), salesRowCover(list, records[i].id())) != cases[i].expected)
                return false;
        }
        return true;
    };
    // The result is left unchecked on purpose of the loop that follows: if the wait runs out, the
    // checks there name the case and the place that differ.
    processEventsUntil(rowsAsExpected);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const RecordItem &record = records[i];
        RecordInspector inspector(model, record, {});
        EXPECT_EQ(seen(coverNamed(inspector, u"record-cover"_s)), c.expected) << c.what << " in the inspector";
        RecordDetailView details(record, model, {}, std::nullopt);
        EXPECT_EQ(seen(coverNamed(details, u"record-detail-cover"_s)), c.expected) << c.what << " in the details";
        ShoppingMatchesView matches(model, false);
        matches.present({ ShoppingMatch { record, ShoppingMatch::Kind::barcode } }, std::nullopt);
        EXPECT_EQ(seen(coverNamed(matches, u"shopping-match-cover"_s)), c.expected)
            << c.what << " in the owned matches";
        RecordWorkspaceSheet workspace(model, { record, RecordWorkspaceTab::details });
        EXPECT_EQ(seen(coverNamed(workspace, u"record-workspace-cover"_s)), c.expected)
            << c.what << " in the record workspace";
        // This one view serves all the cases, so the selection has to move to the record before
        // its detail cover is looked up. The other widgets are built anew for each case.
        sales.setSelectedID(record.id());
        EXPECT_EQ(seen(coverNamed(sales, u"sales-detail-cover"_s)), c.expected) << c.what << " in the sales detail";
        EXPECT_EQ(seen(list->viewport(), salesRowCover(list, record.id())), c.expected)
            << c.what << " in the sales list: " << name(c.expected);
    }
}

// The queue's rows show the saved copy's cover, else the suggestion's.
TEST(CoverPlaces, QueueRowsShowTheSavedCopysCoverElseTheSuggestions)
{
    // The folder and the stores come before the model so that they outlive it; the model's options
    // hold pointers to the stores.
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    const QUrl front(u"https://covers.example/front.jpg"_s);
    const QUrl other(u"https://covers.example/other.jpg"_s);
    // The id doubles as the title, and the barcode is the scanned one. The lookup below captures
    // this lambda by reference, so it must stay alive as long as the model can look something up.
    const auto release = [](const QString &id, const QString &barcode, std::optional<QUrl> cover) {
        LookupCandidate c;
        c.id = id;
        c.title = id;
        c.artist = u"John Coltrane"_s;
        c.country = u"US"_s;
        c.releaseYear = 1957;
        c.barcode = barcode;
        c.format = MediaFormat::vinyl;
        c.coverArtURL = cover;
        return c;
    };
    ScanServices services;
    // One barcode is a single hit that saves at once; the others wait for review.
    services.barcodeLookup = [&](const QString &barcode, RemoteCallback<QList<LookupCandidate>> done) {
        // The three answers set up the three rows: one release with the front cover, two releases
        // of which only the first has a cover, and two with none. The callback is called before
        // the lookup returns, so no network takes part.
        if (barcode == u"5099902894225"_s)
            done(QList<LookupCandidate> { release(u"discogs:1"_s, barcode, front) });
        else if (barcode == u"4006381333931"_s)
            done(QList<LookupCandidate> { release(u"discogs:2"_s, barcode, other), release(u"discogs:3"_s, barcode, {}) });
        else
            done(QList<LookupCandidate> { release(u"discogs:4"_s, barcode, {}), release(u"discogs:5"_s, barcode, {}) });
    };
    AppModel::Options options;
    options.servicesEnabled = false;
    options.settings = &settings;
    options.batchDefaults = &batchDefaults;
    options.secrets = &secrets;
    options.supportFolder = dir.path() + u"/"_s;
    options.scanServices = services;
    AppModel model(options);
    ASSERT_TRUE(QDir().mkpath(model.coverCache().folder()));
    // The front address gets the red picture and the other address the blue one, so the colour
    // tells which address a row used. Each file is closed, and so flushed, when its turn of the
    // loop ends.
    for (const auto &[url, colour] : { std::pair { front, provider }, { other, suggested } }) {
        QFile file(model.coverCache().cacheFilePath(url));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(solidJpeg(colour));
    }
    ScanQueueWindow window(model, model.scanQueue());
    window.resize(1000, 700);
    window.show();
    ScanQueue &queue = model.scanQueue();
    // All three kinds of work must be idle in the same check, since a lookup can lead to a save
    // and a save to file work. Waiting for one alone could stop between two steps.
    const auto settle = [&] {
        processEventsUntil([&] {
            return !queue.isWorking() && !queue.hasPendingFileWork() && !model.isPreparingRecordChange();
        }, 20000);
    };
    settle(); // showing loads the queue
    // Settling after each code finishes one scan before the next begins, which keeps the entries
    // in the order of the codes for the indexes used below.
    for (const QString &code : { u"5099902894225"_s, u"4006381333931"_s, u"9780201633610"_s }) {
        window.submitCode(code);
        settle();
    }
    ASSERT_EQ(queue.entries().size(), 3);
    ASSERT_EQ(queue.entries()[0].status, QueuedScan::Status::saved);
    auto *list = window.findChild<QListView *>(u"scan-queue-list"_s);
    ASSERT_TRUE(list);
    // The entry is found by id, so the list may sort its rows differently from the queue. The
    // sampled point is 28 to the right of and 25 below the row's corner: a row at (0, 50) is read
    // at (28, 75), which must lie inside its cover.
    const auto row = [&](int entry) {
        const QueuedScan &e = queue.entries()[entry];
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex index = list->model()->index(r, 0);
            if (index.data(ScanQueueListModel::idRole).toUuid() == e.id)
                return seen(list->viewport(), list->visualRect(index).topLeft() + QPoint(10 + 18, 7 + 18));
        }
        return Shows::placeholder;
    };
    // The expected values are in the order of the queue's entries. All of them must hold in one
    // pass before the wait ends; false means it ran out.
    const auto rowsShow = [&](const QList<Shows> &expected) {
        return processEventsUntil([&] {
            for (int i = 0; i < expected.size(); ++i) {
                if (row(i) != expected[i])
                    return false;
            }
            return true;
        });
    };
    // The saved copy's provider cover; the suggestion's, or the placeholder.
    EXPECT_TRUE(rowsShow({ Shows::provider, Shows::suggested, Shows::placeholder }));
    // The review of an entry shows each suggestion's cover.
    window.setSelectedID(queue.entries()[1].id);
    // findChildren() also returns covers that are hidden, so only those visible within the window
    // are collected. The order matters: the first release of this entry has the blue cover and the
    // second has no address.
    QList<Shows> review;
    for (CoverView *cover : window.findChildren<CoverView *>(u"review-cover"_s)) {
        if (cover->isVisibleTo(&window))
            review.append(seen(cover));
    }
    EXPECT_EQ(review, (QList<Shows> { Shows::suggested, Shows::placeholder }));

    // The saved copy's own cover wins; without a provider address of its own
    // it falls back to its suggestion's.
    const QUuid savedID = queue.entries()[0].id;
    // The entry's id is also the id of the record saved from it, which is how both this call and
    // the edit below reach that copy.
    model.covers().setCover(solidJpeg(own), savedID);
    settle();
    EXPECT_TRUE(rowsShow({ Shows::own, Shows::suggested, Shows::placeholder }));
    LibraryDocument document = model.libraryDocument();
    QList<RecordItem> records = document.records();
    // Both the own cover and the provider address are cleared, which leaves the suggestion kept
    // with the entry as the only source of a cover.
    for (RecordItem &record : records) {
        if (record.id() == savedID) {
            record.setCustomCoverData(std::nullopt);
            record.setCoverArtURL(std::nullopt);
        }
    }
    document.setRecords(records);
    model.prepareRecordChange(document, u"Edit"_s, false, [](bool) { });
    settle();
    // Red is expected again, but now by way of the suggestion: its address is the same front cover
    // the record had before its own address was cleared.
    EXPECT_TRUE(rowsShow({ Shows::provider, Shows::suggested, Shows::placeholder }));
}

} // namespace

namespace {

// Not a test: run under Xvfb with --gtest_also_run_disabled_tests to write
// pictures of the scan suggestions and the scan queue with their covers.
TEST(CoverPlacesLook, DISABLED_SuggestionAndQueuePictures)
{
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    const QStringList titles { u"Blue Train"_s, u"Giant Steps"_s, u"Ballads"_s, u"Crescent"_s };
    // Hex digits give each title an address of its own without spaces: "Ballads" becomes
    // 42616c6c616473. The same function names the cache files further down, so the two always
    // agree.
    const auto coverOf = [](const QString &title) {
        return QUrl(u"https://coverartarchive.org/release/"_s + QString::fromLatin1(title.toUtf8().toHex())
            + u"/front-500"_s);
    };
    // The number picks the title and varies the other details. For 1 that is "Giant Steps", 1958
    // and "BLP 1501"; numbers past the last title wrap round.
    const auto release = [&](int n, const QString &barcode, bool cover) {
        LookupCandidate c;
        c.id = u"discogs:"_s + QString::number(n);
        c.source = LookupSource::discogs;
        c.title = titles[n % titles.size()];
        c.artist = u"John Coltrane"_s;
        c.country = u"US"_s;
        c.releaseYear = 1957 + n;
        c.catalogNumber = u"BLP "_s + QString::number(1500 + n);
        c.label = u"Blue Note"_s;
        c.barcode = barcode;
        c.format = MediaFormat::vinyl;
        if (cover)
            c.coverArtURL = coverOf(c.title);
        return c;
    };
    ScanServices services;
    // The first barcode has a single hit, while any other gets three releases, the middle one
    // without a cover so that the placeholder appears in the picture too.
    services.barcodeLookup = [&](const QString &barcode, RemoteCallback<QList<LookupCandidate>> done) {
        if (barcode == u"5099902894225"_s)
            done(QList<LookupCandidate> { release(0, barcode, true) });
        else
            done(QList<LookupCandidate> { release(1, barcode, true), release(2, barcode, false),
                release(3, barcode, true) });
    };
    AppModel::Options options;
    options.servicesEnabled = false;
    options.settings = &settings;
    options.batchDefaults = &batchDefaults;
    options.secrets = &secrets;
    options.supportFolder = dir.path() + u"/"_s;
    options.scanServices = services;
    AppModel model(options);
    QDir().mkpath(model.coverCache().folder());
    // Colours and titles are paired by index, so this list needs at least as many entries as there
    // are titles.
    const QList<QColor> colours { QColor(0x1e, 0x5f, 0x8b), QColor(0x8b, 0x1e, 0x3f), QColor(0xd9, 0xa4, 0x00),
        QColor(0x2e, 0x7d, 0x32) };
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QImage image(500, 500, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient shade(0, 0, 0, 500);
        shade.setColorAt(0, colours[i]);
        shade.setColorAt(1, Qt::black);
        painter.fillRect(image.rect(), shade);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(56);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, titles[i]);
        // Painting has to end before the image is saved and before it goes out of scope, as the
        // painter works directly on it.
        painter.end();
        image.save(model.coverCache().cacheFilePath(coverOf(titles[i])), "JPEG");
    }

    ScanQueueWindow window(model, model.scanQueue());
    window.resize(1000, 640);
    window.show();
    ScanQueue &queue = model.scanQueue();
    // The window's queue work has to finish before the first code is submitted.
    processEventsUntil([&] { return !queue.hasPendingFileWork(); }, 20000);
    for (const QString &code : { u"5099902894225"_s, u"4006381333931"_s, u"9780201633610"_s }) {
        window.submitCode(code);
        processEventsUntil([&] {
            return !queue.isWorking() && !queue.hasPendingFileWork() && !model.isPreparingRecordChange();
        }, 20000);
    }
    window.setSelectedID(queue.entries()[1].id);
    // The condition is never true, so this simply runs the event loop for the whole time limit and
    // lets the covers load and paint before the grab.
    processEventsUntil([] { return false; }, 300);
    window.grab().save(u"/tmp/covers_queue.png"_s);

    // The layout and the rows are children of this widget on the stack and are deleted with it.
    // The second row is built without a cover.
    QWidget rows;
    auto *column = new QVBoxLayout(&rows);
    for (int n = 1; n <= 3; ++n)
        column->addWidget(new CandidateRow(model, release(n, u"4006381333931"_s, n != 2), n == 1, &rows));
    rows.resize(640, 260);
    rows.show();
    processEventsUntil([] { return false; }, 300);
    rows.grab().save(u"/tmp/covers_suggestions.png"_s);

    ShoppingMatchesView matches(model, true);
    // Gathers the copies saved from the first barcode, the one with a single hit. The call to
    // first() below needs the library to hold at least one record by then.
    QList<ShoppingMatch> owned;
    for (const RecordItem &record : model.records())
        if (record.barcodeNormalized() == u"5099902894225"_s)
            owned.append({ record, ShoppingMatch::Kind::barcode });
    matches.present(owned, model.records().first().id());
    matches.resize(640, 120);
    matches.show();
    processEventsUntil([] { return false; }, 300);
    matches.grab().save(u"/tmp/covers_matches.png"_s);
}

} // namespace
