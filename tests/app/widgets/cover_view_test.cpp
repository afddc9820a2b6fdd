/*
 * Runs the cover widgets against a real app model and a loopback HTTP server, so that a request
 * passes through the view, the shared cover cache, the network transport and the disk folder. The
 * tests count the server's requests to tell a cached cover from a downloaded one, and hold replies
 * back to fix the order in which things happen. Loading is asynchronous: a test sets a request,
 * runs the event loop until the load has ended, and only then looks at the image or the folder.
 */
#include "app/covers/cover_pixmaps.h"
#include "app/widgets/cover_view.h"
#include "app/covers/custom_cover_editor.h"
#include "app/model/app_model_edits_support.h"
#include "core/covers/cover_art_cache.h"
#include "core/remote/manual_scheduler.h"
#include "core/remote/network_http_transport.h"
#include "core/covers/cover_test_images.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// An app model whose cover downloads go to the loopback server, through a
// session capped like the application's own.
struct CoverHarness {
    ManualClock clock;
    ManualScheduler scheduler { clock };
    FixtureServer server;
    NetworkHttpTransport network { clock, scheduler };
    // Declared after the transport and so destroyed before it, because the harness keeps a pointer
    // to it.
    ModelHarness h;

    CoverHarness()
    {
        EXPECT_TRUE(server.start());
        network.setBodyLimit(CoverArtCache::maximumDownloadBytes);
        // Has to be set before start(), so that the model is made with this transport.
        h.coverSession = &network;
        h.start();
    }

    // With hold set, the reply waits at the server until releaseHeld(), which lets a test act
    // while a download is under way.
    void serve(const QString &path, const QByteArray &body, const QByteArray &type = "image/jpeg", int status = 200,
        bool hold = false)
    {
        CannedReply reply;
        reply.status = status;
        reply.body = body;
        reply.hold = hold;
        reply.header("Content-Type", type);
        server.addReply(path, reply);
    }
    QString coversFolder() const { return h.folder() + u"Covers"_s; }
    // Hidden files are listed too, so that a leftover of any name in the folder counts.
    QStringList coverFiles() const
    {
        return QDir(coversFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// True once loading has ended, whether or not there is a cover: a failed download ends it too,
// with a null image. Callers therefore check the image separately.
bool loaded(const CoverView &view) { return processEventsUntil([&] { return !view.isLoading(); }); }

} // namespace

TEST(CoverView, ADownloadedCoverServesEveryViewAndSurvivesARestart)
{
    CoverHarness f;
    f.serve(u"/front.jpg"_s, jpegImage(1000, 500));
    const QUrl url = f.server.url(u"/front.jpg"_s);
    {
        // The views and the shelf live in a block of their own, so that they are gone before the
        // model they were given is reset below.
        CoverView first(*f.h.model);
        // The request holds the provider's address, the copy's own cover bytes if it has any, and
        // whether the network may be used.
        first.setRequest({ url, std::nullopt, true });
        ASSERT_TRUE(loaded(first));
        // The longer side is brought down to 800 with the proportions kept: 1000 by 500 becomes
        // 800 by 400.
        EXPECT_EQ(first.image().size(), QSize(800, 400));

        CoverView second(*f.h.model);
        second.setRequest({ url, std::nullopt, true });
        ASSERT_TRUE(loaded(second));
        EXPECT_FALSE(second.image().isNull());

        CoverPixmaps shelf(f.h.model->coverCache());
        int announced = 0;
        // Connected before the first pixmap() call, so that the announcement cannot be missed.
        // That call may return a null pixmap and load in the background, in which case the tile is
        // asked for again after the signal.
        QObject::connect(&shelf, &CoverPixmaps::loaded, [&](const QString &) { ++announced; });
        QPixmap tile = shelf.pixmap(u"copy"_s, { url, std::nullopt, true }, 120);
        if (tile.isNull()) {
            ASSERT_TRUE(processEventsUntil([&] { return announced > 0; }));
            tile = shelf.pixmap(u"copy"_s, { url, std::nullopt, true }, 120);
        }
        EXPECT_EQ(tile.size(), QSize(120, 120));
        // The write to the folder runs in the background; without this wait the second run could
        // start before the file is there.
        f.h.model->coverCache().waitForDiskWork();
    }
    EXPECT_EQ(f.server.requestCount(), 1);

    // A new run: cold memory, the "Covers" folder still holds the bytes.
    f.h.model.reset();
    f.h.start();
    CoverView again(*f.h.model);
    // With the network refused, only the bytes on disk can supply this image.
    again.setRequest({ url, std::nullopt, /*allowNetwork*/ false });
    ASSERT_TRUE(loaded(again));
    EXPECT_FALSE(again.image().isNull());
    EXPECT_EQ(f.server.requestCount(), 1);
}

TEST(CoverView, TwoViewsAskingForOneAddressMakeOneRequest)
{
    CoverHarness f;
    f.serve(u"/held.jpg"_s, jpegImage(300, 300), "image/jpeg", 200, /*hold*/ true);
    const QUrl url = f.server.url(u"/held.jpg"_s);
    CoverView a(*f.h.model);
    CoverView b(*f.h.model);
    a.setRequest({ url, std::nullopt, true });
    b.setRequest({ url, std::nullopt, true });
    // Both views have asked by now, yet one request is waiting at the server. The total is checked
    // again at the end, in case a second one follows the release.
    ASSERT_TRUE(processEventsUntil([&] { return f.server.heldCount() == 1; }));
    EXPECT_TRUE(a.isLoading());
    f.server.releaseHeld();
    ASSERT_TRUE(loaded(a));
    ASSERT_TRUE(loaded(b));
    EXPECT_FALSE(a.image().isNull());
    EXPECT_FALSE(b.image().isNull());
    EXPECT_EQ(f.server.requestCount(), 1);
}

// Painted cells keep only the pixmap of the size they draw: another size
// loads again (the old pixmap stands in meanwhile), and a cover that could
// not be had is not asked for again because a cell changed its size.
TEST(CoverPixmaps, ANewSizeShowsTheOldPixmapUntilItsOwnIsMadeAndAFailureIsNotAskedAgain)
{
    CoverHarness f;
    f.serve(u"/front.jpg"_s, jpegImage(600, 600));
    f.serve(u"/gone.jpg"_s, "missing", "text/plain", 404);
    const CoverRequest front { f.server.url(u"/front.jpg"_s), std::nullopt, true };
    const CoverRequest gone { f.server.url(u"/gone.jpg"_s), std::nullopt, true };
    CoverPixmaps cells(f.h.model->coverCache());
    // A slot counts as loaded once its request has an answer, and a 404 is an answer too.
    const auto settled = [&](const QString &slot, const CoverRequest &request) {
        return processEventsUntil([&] { return cells.isLoaded(slot, request); });
    };
    // The first call only starts the load, so its result is not looked at.
    cells.pixmap(u"a"_s, front, 100);
    ASSERT_TRUE(settled(u"a"_s, front));
    EXPECT_EQ(cells.pixmap(u"a"_s, front, 100).size(), QSize(100, 100));
    const QPixmap meanwhile = cells.pixmap(u"a"_s, front, 160);
    EXPECT_FALSE(meanwhile.isNull()) << "the old size stands in while the new one is made";
    ASSERT_TRUE(processEventsUntil([&] { return cells.pixmap(u"a"_s, front, 160).size() == QSize(160, 160); }));

    EXPECT_TRUE(cells.pixmap(u"b"_s, gone, 100).isNull());
    ASSERT_TRUE(settled(u"b"_s, gone));
    const qsizetype asked = f.server.requestCount();
    EXPECT_TRUE(cells.pixmap(u"b"_s, gone, 160).isNull());
    // Still settled right after another size was asked for, so the failed cover has not started to
    // load again.
    EXPECT_TRUE(cells.isLoaded(u"b"_s, gone));
    EXPECT_EQ(f.server.requestCount(), asked);
    EXPECT_EQ(asked, 2) << "one request for each address";
}

TEST(CoverView, AFailedOrOversizedDownloadShowsThePlaceholderAndLeavesNothingWritten)
{
    struct Case {
        const char *name;
        int status;
        QByteArray type;
        QByteArray body;
    };
    // The server error carries a valid JPEG, so the status alone has to rule it out.
    const Case cases[] = {
        { "not found", 404, "text/plain", "missing" },
        { "server error", 500, "image/jpeg", jpegImage(40, 40) },
        { "a web page", 200, "text/html", "<html></html>" },
        { "one byte over 20 MiB", 200, "image/jpeg", QByteArray(CoverArtCache::maximumDownloadBytes + 1, 'x') },
    };
    for (const Case &c : cases) {
        // A fresh harness for each case, so that files or cached answers of one case cannot affect
        // the next.
        CoverHarness f;
        f.serve(u"/c.jpg"_s, c.body, c.type, c.status);
        CoverView view(*f.h.model);
        view.resize(100, 100);
        view.setRequest({ f.server.url(u"/c.jpg"_s), std::nullopt, true });
        ASSERT_TRUE(loaded(view)) << c.name;
        EXPECT_TRUE(view.image().isNull()) << c.name;
        // The placeholder is drawn: the frame is not left blank.
        const QImage drawn = view.grab().toImage();
        // Looks for one pixel that differs from the top left corner; a frame of a single colour
        // has none.
        bool marked = false;
        for (int y = 0; y < drawn.height() && !marked; ++y)
            for (int x = 0; x < drawn.width() && !marked; ++x)
                marked = drawn.pixel(x, y) != drawn.pixel(0, 0);
        EXPECT_TRUE(marked) << c.name;
        // A file written late would escape the check of the folder, so pending disk work is
        // finished first.
        f.h.model->coverCache().waitForDiskWork();
        EXPECT_TRUE(f.coverFiles().isEmpty()) << c.name << ": " << f.coverFiles().join(u' ').toStdString();
    }
}

TEST(CoverView, OwnCoverWinsAndUndecodableOwnBytesShowTheProviderCover)
{
    CoverHarness f;
    f.serve(u"/p.png"_s, pngImage(200, 100), "image/png");
    const QUrl url = f.server.url(u"/p.png"_s);
    CoverView view(*f.h.model);
    view.setRequest({ url, jpegImage(60, 60), true });
    ASSERT_TRUE(loaded(view));
    EXPECT_EQ(view.image().size(), QSize(60, 60)) << "the custom cover wins";
    EXPECT_EQ(f.server.requestCount(), 0);

    // The address was not needed while the own bytes could be decoded; now it is asked for the
    // first time.
    view.setRequest({ url, QByteArray("not an image"), true });
    ASSERT_TRUE(loaded(view));
    EXPECT_EQ(view.image().size(), QSize(200, 100)) << "the provider cover stands in";
}

TEST(CoverView, ChangingOnlyTheNetworkPermissionReloads)
{
    CoverHarness f;
    f.serve(u"/n.jpg"_s, jpegImage(50, 50));
    const QUrl url = f.server.url(u"/n.jpg"_s);
    CoverView view(*f.h.model);
    // The address stays the same in both requests, so the view has to compare the permission as
    // well or it would keep the empty result.
    view.setRequest({ url, std::nullopt, false });
    ASSERT_TRUE(loaded(view));
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(f.server.requestCount(), 0) << "no request without the network";

    view.setRequest({ url, std::nullopt, true });
    EXPECT_TRUE(view.isLoading());
    ASSERT_TRUE(loaded(view));
    EXPECT_FALSE(view.image().isNull());
    EXPECT_EQ(f.server.requestCount(), 1);
}

TEST(CoverView, AnAnswerForAnEarlierRequestNeverLands)
{
    CoverHarness f;
    f.serve(u"/slow.jpg"_s, jpegImage(300, 300), "image/jpeg", 200, /*hold*/ true);
    CoverView view(*f.h.model);
    view.setRequest({ f.server.url(u"/slow.jpg"_s), std::nullopt, true });
    ASSERT_TRUE(processEventsUntil([&] { return f.server.heldCount() == 1; }));
    // The new request has no address, only own bytes of 30 by 20, a size that cannot be confused
    // with the held 300 by 300 image.
    view.setRequest({ std::nullopt, jpegImage(30, 20), true });
    ASSERT_TRUE(loaded(view));
    f.server.releaseHeld();
    f.h.model->coverCache().waitForDiskWork();
    // Waits until the late answer is in the cache, which shows that it did arrive; the events run
    // next give it the chance to reach the view wrongly.
    ASSERT_TRUE(processEventsUntil([&] { return f.h.model->coverCache().cachedData(f.server.url(u"/slow.jpg"_s)).has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.image().size(), QSize(30, 20));
}

TEST(CustomCoverEditor, ChoosingAndRemovingGoThroughTheCoverActions)
{
    CoverHarness f;
    ASSERT_TRUE(seed(f.h, { makeRecord(1, u"Kind of Blue"_s) }));
    CustomCoverEditor editor(*f.h.model, 120);
    editor.setRecord(f.h.model->records().first());
    EXPECT_FALSE(editor.findChild<QPushButton *>(u"cover-remove"_s)->isEnabled());

    QString offered;
    // Stands in for the file panel. It reads the variable at each call, so an empty path acts as a
    // cancelled panel and a later one as a choice.
    editor.setChooseFile([&](QWidget *) { return offered; });
    editor.chooseCover(); // cancelled panel
    EXPECT_FALSE(f.h.model->isPreparingRecordChange());
    EXPECT_FALSE(f.h.model->records().first().customCoverData());

    const QString path = f.h.folder() + u"cover.jpg"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegImage(2000, 1000, 6));
    // Closed before the editor reads the path, so that all bytes have reached the file.
    file.close();
    offered = path;
    editor.chooseCover();
    f.h.waitForChange();
    const RecordItem changed = f.h.model->records().first();
    ASSERT_TRUE(changed.customCoverData());
    // The editor shows the record it was last given, so the changed one is handed over again.
    editor.setRecord(changed);
    ASSERT_TRUE(loaded(*editor.cover()));
    // The file is stored as 2000 by 1000; turned upright it is 1000 by 2000, and the longer side
    // then comes down to 800.
    EXPECT_EQ(editor.cover()->image().size(), QSize(400, 800)) << "upright, shown at the display size";

    editor.findChild<QPushButton *>(u"cover-remove"_s)->click();
    f.h.waitForChange();
    EXPECT_FALSE(f.h.model->records().first().customCoverData());
}
