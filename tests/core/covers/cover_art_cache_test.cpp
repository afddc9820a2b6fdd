/*
 * Runs a CoverArtCache against a fixture HTTP server and a temporary folder, and checks where each
 * image comes from: the caller's own bytes, memory, disk or the network. Answers arrive through
 * callbacks, so tests process events until a flag is set. Files are written in the background, so
 * tests that look into the cache's folder after a download call waitForDiskWork first. The
 * server's request count is the evidence for which source answered. Trimming old files is tested
 * both directly on a folder and through a stored download.
 */
#include "core/covers/cover_art_cache.h"
#include "core/remote/manual_scheduler.h"
#include "core/remote/network_http_transport.h"
#include "cover_test_images.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Members are built in the order they are declared, and later ones take earlier ones: the
// scheduler needs the clock, the network needs both, and the folder path needs the temporary
// directory. Reordering them would use objects that are not built yet. The folder itself is only
// named here, not created.
struct Harness {
    ManualClock clock;
    ManualScheduler scheduler { clock };
    FixtureServer server;
    NetworkHttpTransport network { clock, scheduler };
    QTemporaryDir home;
    QString folder = home.filePath(QStringLiteral("Covers"));

    // EXPECT and not ASSERT, because gtest's fatal checks return from the function and do not
    // compile in a constructor.
    Harness() { EXPECT_TRUE(server.start()); }

    void serveImage(const QString &path, const QByteArray &bytes, const QByteArray &type = "image/jpeg", int status = 200)
    {
        CannedReply reply;
        reply.status = status;
        reply.body = bytes;
        reply.header("Content-Type", type);
        server.addReply(path, reply);
    }
};

// Two fields, because an answer without an image is a valid result: done tells it apart from an
// answer that has not come yet.
struct Shown {
    bool done = false;
    std::optional<QImage> image;
};

std::shared_ptr<Shown> show(CoverArtCache &cache, const std::optional<QUrl> &url,
    const std::optional<QByteArray> &local = std::nullopt, bool allowNetwork = true, const Cancellation &cancel = {})
{
    // Shared with the callback, so the result outlives this call however late the answer comes.
    auto shown = std::make_shared<Shown>();
    cache.image(url, local, allowNetwork, cancel, [shown](std::optional<QImage> image) {
        shown->done = true;
        shown->image = std::move(image);
    });
    return shown;
}

CoverArtCache::FetchResult fetchNow(CoverArtCache &cache, const QUrl &url)
{
    bool done = false;
    CoverArtCache::FetchResult result;
    cache.fetch(url, {}, [&](CoverArtCache::FetchResult r) {
        result = std::move(r);
        done = true;
    });
    // Turns the callback into a plain return value by processing events here. If the wait fails,
    // the test is marked as failed and the caller gets a default result.
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
    return result;
}

} // namespace

TEST(CoverArtCache, NamesFilesBySha256OfTheAddress)
{
    Harness h;
    CoverArtCache cache(h.folder, h.network);
    const QString name = QFileInfo(cache.cacheFilePath(QUrl(QStringLiteral("https://example.com/a.jpg")))).fileName();
    EXPECT_EQ(name,
        QString::fromLatin1(QCryptographicHash::hash("https://example.com/a.jpg", QCryptographicHash::Sha256).toHex())
            + QStringLiteral(".image"));
    EXPECT_TRUE(QFileInfo(h.folder).isDir()) << "the folder is made at start";
}

TEST(CoverArtCache, ADownloadedCoverServesEveryViewAndSurvivesARestart)
{
    Harness h;
    const QByteArray jpeg = jpegImage(1200, 600);
    h.serveImage(QStringLiteral("/cover.jpg"), jpeg);
    const QUrl url = h.server.url(QStringLiteral("/cover.jpg"));
    {
        CoverArtCache cache(h.folder, h.network);
        const auto first = show(cache, url);
        ASSERT_TRUE(processEventsUntil([&] { return first->done; }));
        ASSERT_TRUE(first->image);
        // The decoded image is scaled down to 800 on its longer side: 1200x600 times 2/3 is
        // 800x400.
        EXPECT_EQ(first->image->size(), QSize(800, 400));
        const auto second = show(cache, url);
        ASSERT_TRUE(processEventsUntil([&] { return second->done; }));
        EXPECT_TRUE(second->image);
        // The stored file is read below, so its write has to be finished first.
        cache.waitForDiskWork();
    }
    EXPECT_EQ(h.server.requestCount(), 1);
    QFile stored(CoverArtCache(h.folder, h.network).cacheFilePath(url));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The folder keeps the download byte for byte, not the 800x400 image that was shown.
    EXPECT_EQ(stored.readAll(), jpeg);

    // A new process: empty memory, the folder still holds the bytes.
    CoverArtCache restarted(h.folder, h.network);
    // With the network off and nothing in memory, only the stored file can supply this image.
    const auto again = show(restarted, url, std::nullopt, /*allowNetwork*/ false);
    ASSERT_TRUE(processEventsUntil([&] { return again->done; }));
    EXPECT_TRUE(again->image);
    EXPECT_EQ(restarted.cachedData(url), jpeg);
    EXPECT_EQ(h.server.requestCount(), 1);
}

TEST(CoverArtCache, TwoViewsAskingForOneAddressMakeOneRequest)
{
    Harness h;
    CannedReply reply;
    reply.body = jpegImage(100, 100);
    reply.header("Content-Type", "image/jpeg");
    // The server keeps its answer back, so all three views ask while the one download is still
    // running.
    reply.hold = true;
    h.server.addReply(QStringLiteral("/joined.jpg"), reply);
    const QUrl url = h.server.url(QStringLiteral("/joined.jpg"));
    CoverArtCache cache(h.folder, h.network);

    Cancellation gone;
    const auto a = show(cache, url);
    const auto b = show(cache, url);
    const auto leaving = show(cache, url, std::nullopt, true, gone);
    // The request must have reached the server before the cancel, and the cancel must come before
    // the release; otherwise the third view would not be leaving in the middle of a download.
    ASSERT_TRUE(processEventsUntil([&] { return h.server.heldCount() == 1; }));
    gone.cancel();
    h.server.releaseHeld();
    // The cancelled view is waited for as well: its callback still runs, only without an image.
    ASSERT_TRUE(processEventsUntil([&] { return a->done && b->done && leaving->done; }));
    EXPECT_TRUE(a->image);
    EXPECT_TRUE(b->image);
    EXPECT_FALSE(leaving->image) << "a view that went away gets nothing";
    EXPECT_EQ(h.server.requestCount(), 1);
    EXPECT_TRUE(cache.cachedData(url)) << "the download still filled the cache";
}

TEST(CoverArtCache, FailedOrRefusedDownloadsGiveNothingAndLeaveNoFile)
{
    struct Case {
        const char *name;
        int status;
        QByteArray type;
        QByteArray body;
        CoverArtCache::Availability availability;
    };
    const QByteArray jpeg = jpegImage(32, 32);
    // Only 404 and 410 mean that the cover is missing. The other failures, even a 500 that carries
    // a good JPEG, say nothing certain about it and count as unavailable.
    const Case cases[] = {
        { "not found", 404, "text/plain", "no", CoverArtCache::Availability::missing },
        { "gone", 410, "text/plain", "", CoverArtCache::Availability::missing },
        { "server error", 500, "image/jpeg", jpeg, CoverArtCache::Availability::unavailable },
        { "html page", 200, "text/html", "<html></html>", CoverArtCache::Availability::unavailable },
        { "over 20 MiB", 200, "image/jpeg", QByteArray(CoverArtCache::maximumDownloadBytes + 1, 'x'),
            CoverArtCache::Availability::unavailable },
        { "image type, damaged bytes", 200, "image/png", "garbage", CoverArtCache::Availability::unavailable },
    };
    for (const Case &c : cases) {
        // A new server and folder for each case, so the request count and the file list start from
        // nothing.
        Harness h;
        h.serveImage(QStringLiteral("/c"), c.body, c.type, c.status);
        const QUrl url = h.server.url(QStringLiteral("/c"));
        CoverArtCache cache(h.folder, h.network);
        const auto shown = show(cache, url);
        ASSERT_TRUE(processEventsUntil([&] { return shown->done; })) << c.name;
        EXPECT_FALSE(shown->image) << c.name;
        std::optional<CoverArtCache::Availability> availability;
        // Asks about the same address a second time, after the view has had its answer; this is
        // the second request counted below.
        cache.availability(url, [&](CoverArtCache::Availability a) { availability = a; });
        ASSERT_TRUE(processEventsUntil([&] { return availability.has_value(); })) << c.name;
        EXPECT_EQ(*availability, c.availability) << c.name;
        cache.waitForDiskWork();
        // An image type with damaged bytes is stored as downloaded; it only fails to decode.
        if (c.status != 200 || c.type != "image/png") {
            // Hidden files are listed too, so a half-written temporary file would also be found.
            EXPECT_TRUE(QDir(h.folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.name;
        }
        // Stored image bytes serve the second ask; every other failure asks again.
        EXPECT_EQ(h.server.requestCount(), c.status == 200 && c.type == "image/png" ? 1 : 2) << c.name;
    }
}

TEST(CoverArtCache, AcceptsExactlyTwentyMebibytes)
{
    Harness h;
    // These bytes are no picture, yet the fetch succeeds: it judges the size and the declared type
    // and does not decode. One byte more is refused in the table above.
    const QByteArray body(CoverArtCache::maximumDownloadBytes, 'x');
    h.serveImage(QStringLiteral("/big"), body);
    CoverArtCache cache(h.folder, h.network);
    const auto result = fetchNow(cache, h.server.url(QStringLiteral("/big")));
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->size(), body.size());
}

TEST(CoverArtCache, WithoutTheNetworkAnUncachedAddressGivesNothing)
{
    Harness h;
    h.serveImage(QStringLiteral("/x"), jpegImage(10, 10));
    CoverArtCache cache(h.folder, h.network);
    const auto shown = show(cache, h.server.url(QStringLiteral("/x")), std::nullopt, false);
    ASSERT_TRUE(processEventsUntil([&] { return shown->done; }));
    EXPECT_FALSE(shown->image);
    // The server had the image ready, so a count of zero shows that it was not asked.
    EXPECT_EQ(h.server.requestCount(), 0);
}

TEST(CoverArtCache, OwnBytesWinAndUndecodableOwnBytesFallBackToTheAddress)
{
    Harness h;
    h.serveImage(QStringLiteral("/p"), pngImage(40, 20), "image/png");
    const QUrl url = h.server.url(QStringLiteral("/p"));
    CoverArtCache cache(h.folder, h.network);
    // The two sources differ in size, 30x30 for the own bytes and 40x20 on the server, so the size
    // of the result tells which one was used.
    const auto own = show(cache, url, jpegImage(30, 30));
    ASSERT_TRUE(processEventsUntil([&] { return own->done; }));
    ASSERT_TRUE(own->image);
    EXPECT_EQ(own->image->size(), QSize(30, 30));
    EXPECT_EQ(h.server.requestCount(), 0);

    const auto fallback = show(cache, url, QByteArray("not a picture"));
    ASSERT_TRUE(processEventsUntil([&] { return fallback->done; }));
    ASSERT_TRUE(fallback->image);
    EXPECT_EQ(fallback->image->size(), QSize(40, 20));
}

// Own bytes of many megabytes are hashed for their key on a worker, never
// inside the call; the image is the same, and the second view gets it at once.
// A custom cover over the stored limits shows the placeholder.
TEST(CoverArtCache, LargeOwnBytesAreKeyedOffTheCallAndOversizedCanvasesRefused)
{
    Harness h;
    CoverArtCache cache(h.folder, h.network);
    const QByteArray large = jpegImage(30, 20) + QByteArray(3 * 1024 * 1024, '\0'); // trailing bytes are ignored
    const auto first = show(cache, std::nullopt, large);
    EXPECT_FALSE(first->done) << "answered inside the call";
    ASSERT_TRUE(processEventsUntil([&] { return first->done; }));
    ASSERT_TRUE(first->image);
    EXPECT_EQ(first->image->size(), QSize(30, 20));
    const auto again = show(cache, std::nullopt, large);
    // No events are processed between the call and this check, so the callback must have run
    // inside the call.
    EXPECT_TRUE(again->done) << "the key is known and the image cached";
    ASSERT_TRUE(again->image);

    const auto claiming = show(cache, std::nullopt, gifCanvas(5792, 5792, true));
    ASSERT_TRUE(processEventsUntil([&] { return claiming->done; }));
    EXPECT_FALSE(claiming->image);
}

TEST(CoverArtCache, RefusesAddressesThatAreNotWebAddresses)
{
    Harness h;
    // A real, decodable image is behind the file address, so the refusal cannot come from a file
    // that is absent or damaged.
    QFile secret(h.home.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(pngImage(5, 5));
    secret.close();
    CoverArtCache cache(h.folder, h.network);
    const auto result = fetchNow(cache, QUrl::fromLocalFile(secret.fileName()));
    EXPECT_FALSE(result.data);
}

TEST(CoverArtCache, TrimKeepsTheNewestFiles)
{
    QTemporaryDir dir;
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 6; ++i) {
        QFile file(dir.filePath(QStringLiteral("f%1.image").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Bytes still in the buffer would be written on close and would replace the modification
        // time set below.
        file.flush();
        // f3 is the oldest, then f0, f1 ...
        ASSERT_TRUE(file.setFileTime(base.addSecs(i == 3 ? -100 : i), QFileDevice::FileModificationTime));
    }
    QFile hidden(dir.filePath(QStringLiteral(".tmp-write")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // From oldest to newest the order is f3, f0, f1, f2, f4, f5. Keeping four removes f3 and f0;
    // the hidden file does not use up one of the four places.
    trimCoverFolder(dir.path(), 4);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({ QStringLiteral("f1.image"), QStringLiteral("f2.image"), QStringLiteral("f4.image"),
                        QStringLiteral("f5.image") }));
    EXPECT_TRUE(QFile::exists(hidden.fileName())) << "a write in progress is not touched";
}

TEST(CoverArtCache, TheFiveHundredAndFirstStoredDownloadDeletesTheOldestFile)
{
    Harness h;
    // The files must be there before the cache is, and the harness has not created the folder.
    QDir().mkpath(h.folder);
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < CoverArtCache::keptFiles; ++i) {
        QFile file(QDir(h.folder).filePath(QStringLiteral("%1.image").arg(i, 3, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        // File 7 gets -1 and the others 1 and up, so it is the oldest without being first by name.
        // Deleting in name order would take 000 and fail the test.
        ASSERT_TRUE(file.setFileTime(base.addSecs(i == 7 ? -1 : i + 1), QFileDevice::FileModificationTime));
    }
    h.serveImage(QStringLiteral("/new.jpg"), jpegImage(20, 20));
    CoverArtCache cache(h.folder, h.network);
    const QUrl url = h.server.url(QStringLiteral("/new.jpg"));
    ASSERT_TRUE(fetchNow(cache, url).data);
    // Both the write of the new file and the deletion of the oldest must be over before the folder
    // is listed.
    cache.waitForDiskWork();
    const QStringList left = QDir(h.folder).entryList(QDir::Files);
    // The folder was full, so one file came in and exactly one went out.
    EXPECT_EQ(left.size(), CoverArtCache::keptFiles);
    EXPECT_FALSE(left.contains(QStringLiteral("007.image"))) << "the oldest by modification date went";
    EXPECT_TRUE(QFile::exists(cache.cacheFilePath(url)));
}
