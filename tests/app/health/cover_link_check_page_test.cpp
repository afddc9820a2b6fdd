/*
 * Runs the health page's cover link check against a local server and follows its effect on the
 * covers count. A test registers replies by path, shows copies linked to those paths and presses
 * the check button. The fixture gathers the status lines as the check reports changes, so a test
 * can compare the whole sequence and not just the last text. The covers count joins copies without
 * a link and copies whose link was found broken.
 */
#include "core/covers/cover_art_cache.h"
#include "core/covers/cover_link_check.h"
#include "core/covers/cover_test_images.h"
#include "core/remote/manual_scheduler.h"
#include "core/remote/network_http_transport.h"
#include "health_page_support.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <QLocale>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The health page over a model whose cover downloads go to the loopback server.
struct CheckFixture {
    // The order of these members matters: the scheduler is built on the clock and the transport on
    // both. The page is destroyed first, then the model, and after them the transport it was
    // given.
    ManualClock clock;
    ManualScheduler scheduler { clock };
    FixtureServer server;
    NetworkHttpTransport network { clock, scheduler };
    ModelHarness h;
    std::unique_ptr<CollectionHealthView> page;
    QStringList lines;

    CheckFixture()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(server.start());
        // Gives the transport the cover cache's own download limit.
        network.setBodyLimit(CoverArtCache::maximumDownloadBytes);
        h.coverSession = &network;
        h.start();
    }
    ~CheckFixture() { QLocale::setDefault(QLocale::c()); }

    // Connects after the page exists and before the check starts, so that the first status line is
    // caught as well.
    void show(const QList<RecordItem> &records)
    {
        EXPECT_TRUE(seed(h, records));
        page = std::make_unique<CollectionHealthView>(*h.model, HealthIssue::covers, true);
        page->resize(1100, 800);
        page->show();
        QObject::connect(&page->coverCheck(), &CoverLinkCheck::changed, [this] {
            const QString line = page->coverCheck().status();
            // A change may come without a new text, so empty lines and repeats of the last line
            // are dropped.
            if (!line.isEmpty() && (lines.isEmpty() || lines.last() != line))
                lines.append(line);
        });
        settle();
    }
    void serve(const QString &path, int status, const QByteArray &body = {}, const QByteArray &type = "image/jpeg")
    {
        CannedReply reply;
        reply.status = status;
        reply.body = body;
        reply.header("Content-Type", type);
        server.addReply(path, reply);
    }
    // The address comes from the running server, so this needs the server that the constructor
    // started.
    RecordItem linked(int n, const QString &path) const
    {
        return healthyCopy(n, [&](RecordItem &r) { r.setCoverArtURL(server.url(path)); });
    }
    void settle() const { EXPECT_TRUE(spinUntil([this] { return page->isUpToDate(); })); }
    // Must be called with no check under way, because the same button stops a running one. The
    // wait for the check's end comes before settling, as the counts are worked out from its
    // results.
    void check()
    {
        child<QPushButton>(*page, u"health-check-covers"_s)->click();
        EXPECT_TRUE(spinUntil([this] { return !page->coverCheck().isChecking(); }));
        settle();
    }
    QString text(const QString &name) const { return textOf(*page, name); }
};

} // namespace

TEST(CoverLinkCheckPage, TwoCopiesSharingABrokenLinkCostOneRequestAndBothCountAsMissing)
{
    CheckFixture f;
    f.serve(u"/gone.jpg"_s, 404);
    f.serve(u"/front.jpg"_s, 200, jpegImage(300, 300));
    f.show({ f.linked(1, u"/gone.jpg"_s), f.linked(2, u"/front.jpg"_s), f.linked(3, u"/gone.jpg"_s),
        healthyCopy(4, [](RecordItem &r) { r.setCoverArtURL(std::nullopt); }) });
    // Before the check, only copy 4, which has no link at all, counts as missing.
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"1"_s);
    EXPECT_EQ(f.text(u"health-check-covers"_s), u"Check Cover Links"_s);
    EXPECT_TRUE(f.text(u"health-check-status"_s).isEmpty());

    f.check();
    int goneRequests = 0;
    for (const RecordedRequest &request : f.server.requests())
        goneRequests += request.path == u"/gone.jpg"_s ? 1 : 0;
    EXPECT_EQ(goneRequests, 1);
    // The total counts linked copies, not addresses: three copies share two addresses, and the
    // lines still run to 3.
    EXPECT_EQ(f.lines,
        (QStringList { u"Checked 1 of 3 covers"_s, u"Checked 2 of 3 covers"_s, u"Checked 3 of 3 covers"_s,
            u"3 covers checked"_s }));
    EXPECT_EQ(f.text(u"health-check-status"_s), u"3 covers checked"_s);
    // Copies 1 and 3 with the broken link join copy 4.
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"3"_s);
    EXPECT_EQ(f.page->table()->model()->rowCount(), 3);
    EXPECT_EQ(f.text(u"health-check-covers"_s), u"Check Cover Links"_s);
}

TEST(CoverLinkCheckPage, LinksThatCannotBeVerifiedAreCountedInTheLastLine)
{
    CheckFixture f;
    f.serve(u"/text.jpg"_s, 200, "not an image", "text/plain");
    f.serve(u"/fails.jpg"_s, 500);
    // A text body, a server error and an address expected to refuse the connection: none of them
    // shows that the cover is gone, so these copies are reported as unverified and stay out of the
    // missing count.
    f.show({ f.linked(1, u"/text.jpg"_s), f.linked(2, u"/fails.jpg"_s),
        healthyCopy(3, [&](RecordItem &r) { r.setCoverArtURL(QUrl(u"http://127.0.0.1:1/none.jpg"_s)); }) });
    f.check();
    EXPECT_EQ(f.lines.last(), u"3 covers checked; 3 could not be verified"_s);
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"0"_s);
}

TEST(CoverLinkCheckPage, StopKeepsTheLastLineAndPreviewWaitsForTheCheck)
{
    CheckFixture f;
    f.serve(u"/gone.jpg"_s, 404);
    // The held reply stops the check at copy 2, which gives the test a steady moment to look at
    // the page in mid-check.
    CannedReply held;
    held.hold = true;
    held.status = 404;
    f.server.addReply(u"/slow.jpg"_s, held);
    f.show({ f.linked(1, u"/gone.jpg"_s), f.linked(2, u"/slow.jpg"_s), f.linked(3, u"/gone.jpg"_s),
        healthyCopy(4, [](RecordItem &r) { r.setCoverArtURL(std::nullopt); }) });
    f.page->table()->selectAll();
    f.settle();
    EXPECT_TRUE(child<QPushButton>(*f.page, u"health-primary"_s)->isEnabled());

    QPushButton *button = child<QPushButton>(*f.page, u"health-check-covers"_s);
    button->click();
    // The second request has reached the server, so copy 1 is done and copy 2 is waiting.
    ASSERT_TRUE(spinUntil([&] { return f.server.heldCount() == 1; }));
    f.settle();
    EXPECT_EQ(button->text(), u"Stop Checking"_s);
    EXPECT_TRUE(child<QProgressBar>(*f.page, u"health-checking"_s)->isVisible());
    EXPECT_EQ(f.text(u"health-check-status"_s), u"Checked 1 of 3 covers"_s);
    EXPECT_FALSE(child<QPushButton>(*f.page, u"health-primary"_s)->isEnabled());

    button->click();
    // Released after the stop: this late 404 must not add copy 2 to the missing covers.
    f.server.releaseHeld();
    QCoreApplication::processEvents();
    f.settle();
    EXPECT_EQ(button->text(), u"Check Cover Links"_s);
    EXPECT_EQ(f.text(u"health-check-status"_s), u"Checked 1 of 3 covers"_s);
    // Copy 3 has the same broken link as copy 1, but the check was stopped before its turn, so it
    // is not recorded.
    EXPECT_EQ(f.page->coverCheck().missingCovers().keys(), QList<QUuid> { samples::uuid(1) });
    // Copy 1 from the check and copy 4 without a link.
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"2"_s);
    EXPECT_TRUE(child<QPushButton>(*f.page, u"health-primary"_s)->isEnabled());
}

TEST(CoverLinkCheckPage, ACopyGivenACustomCoverLeavesMissingCoversWithoutANewCheck)
{
    CheckFixture f;
    f.serve(u"/gone.jpg"_s, 404);
    f.show({ f.linked(1, u"/gone.jpg"_s), f.linked(2, u"/gone.jpg"_s) });
    f.check();
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"2"_s);

    QList<RecordItem> records = f.h.model->records();
    // Copy 1 keeps its broken link but now has a picture of its own; copy 2 gets another address,
    // which has not been checked. Either change is enough to take the copy off the list.
    records[0].setCustomCoverData(jpegImage(20, 20));
    records[1].setCoverArtURL(f.server.url(u"/other.jpg"_s));
    EXPECT_TRUE(seed(f.h, records));
    f.settle();
    EXPECT_EQ(f.text(u"health-category-covers-count"_s), u"0"_s);
    // The check's findings are still held for both copies; they just no longer apply to the
    // records as they are now.
    EXPECT_EQ(f.page->coverCheck().missingCovers().size(), 2);
}
