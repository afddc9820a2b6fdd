/*
 * Drives the cloud backups browser against a fake server held in memory and checks what it lists,
 * shows and asks for. The browser calls the server's authorize function to get a reader, then
 * fetches pages by cursor and single backups through it, while the server logs the requests. Tests
 * fill the page map first, start an action, wait for it to end and compare the list, cursor,
 * placard and error line. Pages are looked up at the moment of reading, so a test can swap one
 * between two actions.
 */
#include "app/sync/cloud_backups_browser.h"
#include "app/sync/cloud_recovery_review.h"
#include "app/widgets/empty_state_panel.h"
#include "cloud_sync_sheet_support.h"
#include "core/backup/archive_samples.h"

#include <QLabel>
#include <QListWidget>
#include <QMap>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

using Page = PgRecoveryResult<PhoneCloudRecoveryPage>;

// Points keep the order given, which the tests write newest first. The result of make() is
// unwrapped here, so the arguments must be ones it accepts.
Page page(const QList<int> &points, const std::optional<QByteArray> &cursor)
{
    QList<PhoneCloudRecoveryPoint> list;
    for (int n : points)
        list.append(recoveryPoint(n));
    return PhoneCloudRecoveryPage::make(list, cursor).value();
}

// The server's side: pages by cursor ("" for the newest) and what each read
// and authorisation was asked.
struct FakeServer {
    // A cursor without an entry is answered with an "invalid" failure, so a test has to insert
    // each page it expects to be read.
    QMap<QByteArray, Page> pages;
    std::optional<PgRecoveryRefusal> refuseAuthorization;
    int authorizations = 0;
    // Keeps the cursor as it was passed, so a read of the newest page is logged as nullopt and not
    // as the empty key used in the map.
    QList<std::optional<QByteArray>> pagesAsked;
    QList<QString> backupsAsked;
    // Returned for whichever point is opened; backupsAsked tells which one was requested.
    CollectionBackup backup { samples::documentOf({ samples::copy(1) }), {}, Timestamp(700000001) };

    // The returned function and the reader's callbacks capture this server, so it must outlive the
    // browser that uses them.
    CloudBackupsBrowser::Authorize authorize()
    {
        return [this]() -> QFuture<PgRecoveryResult<CloudBackupsBrowser::Reader>> {
            ++authorizations;
            if (refuseAuthorization)
                return QtFuture::makeReadyFuture(PgRecoveryResult<CloudBackupsBrowser::Reader>(*refuseAuthorization));
            CloudBackupsBrowser::Reader reader;
            reader.page = [this](const std::optional<QByteArray> &cursor) {
                pagesAsked.append(cursor);
                // A missing cursor is folded into the empty key, which is where the newest page is
                // stored.
                return QtFuture::makeReadyFuture(pages.value(cursor.value_or(QByteArray()),
                    Page(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::invalid)))));
            };
            reader.backup = [this](const PhoneCloudRecoveryPoint &point) {
                backupsAsked.append(point.head());
                return QtFuture::makeReadyFuture(PgRecoveryResult<CollectionBackup>(backup));
            };
            return QtFuture::makeReadyFuture(PgRecoveryResult<CloudBackupsBrowser::Reader>(reader));
        };
    }
};

struct BrowserFixture {
    ModelHarness h;
    FakeServer server;
    FakeConfirmer confirmer;
    std::unique_ptr<CloudBackupsBrowser> browser;
    QList<CloudRecoveryPreview> shown;

    BrowserFixture()
    {
        h.start();
        browser = std::make_unique<CloudBackupsBrowser>(*h.model, server.authorize(), nullptr, &confirmer);
        // Replaces the browser's own way of showing a review, so previews are collected in a list
        // and no review is opened.
        browser->setShowReview([this](const CloudRecoveryPreview &preview) { shown.append(preview); });
        browser->show();
    }
    // Destroys the browser while the preview list its callback appends to still exists. That list
    // is declared after the browser, so default member order would destroy it first.
    ~BrowserFixture() { browser.reset(); }

    // Runs one action of the sheet to its end.
    void run(const std::function<void()> &action)
    {
        bool ended = false;
        // Connected before the action runs, so that a finish signalled during the call itself is
        // not missed.
        const auto connection
            = QObject::connect(browser.get(), &CloudBackupsBrowser::actionFinished, [&ended] { ended = true; });
        action();
        // An action that ends without the signal also stops the wait, as soon as the browser is no
        // longer busy.
        spinUntil([&] { return ended || !browser->isBusy(); });
        // The connected lambda refers to a local flag, so the connection must not outlive this
        // call.
        QObject::disconnect(connection);
    }
    QList<QString> heads() const
    {
        QList<QString> heads;
        for (const auto &point : browser->points())
            heads.append(point.head());
        return heads;
    }
    QString placard() const
    {
        auto *panel = browser->findChild<EmptyStatePanel *>(u"backupsPlacard"_s);
        // An empty string means that the panel is hidden or absent. Visibility is judged relative
        // to the browser, so it does not depend on the window being on screen.
        return panel && panel->isVisibleTo(browser.get()) ? panel->titleLabel()->text() : QString();
    }
    QString errorText() const
    {
        auto *line = browser->findChild<QLabel *>(u"backupsError"_s);
        return line && line->isVisibleTo(browser.get()) ? line->text() : QString();
    }
};

// Goes through recoveryPoint() as page() does, so expected and listed heads come from the same
// source.
QList<QString> headsOf(const QList<int> &numbers)
{
    QList<QString> heads;
    for (int n : numbers)
        heads.append(recoveryPoint(n).head());
    return heads;
}

} // namespace

TEST(CloudBackupsBrowser, OpeningReadsNothingAndTheFirstReadIsConfirmed)
{
    BrowserFixture f;
    f.server.pages.insert(QByteArray(), page({ 3, 2 }, QByteArray("older")));
    EXPECT_EQ(f.placard(), u"Cloud Backups"_s);
    EXPECT_EQ(buttonText(f.browser.get(), u"readBackups"_s), u"Read Cloud Backups"_s);
    EXPECT_FALSE(shownAndEnabled(f.browser.get(), u"olderBackups"_s));
    EXPECT_EQ(f.server.authorizations, 0);

    f.confirmer.answer = false;
    // Called without run(), because the question is expected to have been asked by the time read()
    // returns.
    f.browser->read();
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.confirmer.asked[0].text, u"Read backups from your cloud account?"_s);
    EXPECT_EQ(f.confirmer.asked[0].informativeText,
        u"This only reads backups. It does not enable sync, upload this collection or disconnect folder sync."_s);
    EXPECT_EQ(f.confirmer.asked[0].confirmLabel, u"Read Cloud Backups"_s);
    // Declining must stop before the server is contacted, not just before a page is read.
    EXPECT_EQ(f.server.authorizations, 0);

    f.confirmer.answer = true;
    f.run([&] { f.browser->read(); });
    EXPECT_EQ(f.server.authorizations, 1);
    EXPECT_EQ(f.heads(), headsOf({ 3, 2 }));
    EXPECT_EQ(f.placard(), QString());
    EXPECT_EQ(buttonText(f.browser.get(), u"readBackups"_s), u"Refresh"_s);
    EXPECT_TRUE(shownAndEnabled(f.browser.get(), u"olderBackups"_s));
    EXPECT_EQ(f.browser->findChild<QListWidget *>(u"recoveryPoints"_s)->count(), 2);
}

TEST(CloudBackupsBrowser, OlderPagesExtendTheListWithoutRepeatsAndRefreshStartsOver)
{
    BrowserFixture f;
    f.server.pages.insert(QByteArray(), page({ 5, 4 }, QByteArray("a")));
    // The next page overlaps the first; the one after adds nothing new.
    f.server.pages.insert(QByteArray("a"), page({ 4, 3 }, QByteArray("b")));
    f.server.pages.insert(QByteArray("b"), page({ 5, 3 }, std::nullopt));
    f.run([&] { f.browser->read(); });

    f.run([&] { f.browser->readOlder(); });
    // Point 4 comes in both pages but is listed once: 5, 4 plus 4, 3 gives 5, 4, 3.
    EXPECT_EQ(f.heads(), headsOf({ 5, 4, 3 }));
    EXPECT_EQ(f.browser->cursor(), QByteArray("b"));
    EXPECT_TRUE(shownAndEnabled(f.browser.get(), u"olderBackups"_s));

    f.run([&] { f.browser->readOlder(); });
    EXPECT_EQ(f.heads(), headsOf({ 5, 4, 3 }));
    // The last page brings no new point, yet its missing cursor still counts: it ends the paging
    // and disables the button.
    EXPECT_EQ(f.browser->cursor(), std::nullopt);
    EXPECT_FALSE(shownAndEnabled(f.browser.get(), u"olderBackups"_s));

    // "Refresh" reads the newest page again with the same reader, unasked.
    f.server.pages.insert(QByteArray(), page({ 6, 5 }, QByteArray("a")));
    f.run([&] { f.browser->read(); });
    // The new page replaces the list and is not merged into it, so 4 and 3 are gone although they
    // were shown before.
    EXPECT_EQ(f.heads(), headsOf({ 6, 5 }));
    EXPECT_EQ(f.server.authorizations, 1);
    EXPECT_EQ(f.confirmer.asked.size(), 1);
    EXPECT_EQ(f.server.pagesAsked,
        (QList<std::optional<QByteArray>> { std::nullopt, QByteArray("a"), QByteArray("b"), std::nullopt }));
}

TEST(CloudBackupsBrowser, AnAccountChangeEmptiesTheListAndAsksAgain)
{
    BrowserFixture f;
    f.server.pages.insert(QByteArray(), page({ 2, 1 }, QByteArray("a")));
    f.run([&] { f.browser->read(); });
    ASSERT_EQ(f.heads().size(), 2);

    f.server.pages.insert(QByteArray("a"), Page(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::accountChanged))));
    f.run([&] { f.browser->readOlder(); });
    // Unlike other failures, this one drops the points, reader and cursor together, since they
    // belong to the previous account.
    EXPECT_TRUE(f.browser->points().isEmpty());
    EXPECT_FALSE(f.browser->hasReader());
    EXPECT_FALSE(f.browser->isLoaded());
    EXPECT_EQ(f.browser->cursor(), std::nullopt);
    EXPECT_EQ(f.placard(), u"Cloud Backups"_s);
    EXPECT_EQ(f.errorText(),
        u"The cloud account changed. Sync is paused; your local collection has not been "
        "uploaded to the new account."_s);
    EXPECT_EQ(buttonText(f.browser.get(), u"readBackups"_s), u"Read Cloud Backups"_s);

    // With the reader gone, this read goes through the question and the authorization a second
    // time, and it also clears the error line.
    f.run([&] { f.browser->read(); });
    EXPECT_EQ(f.confirmer.asked.size(), 2);
    EXPECT_EQ(f.server.authorizations, 2);
    EXPECT_EQ(f.errorText(), QString());
}

TEST(CloudBackupsBrowser, OtherFailuresKeepTheListAndShowTheirText)
{
    BrowserFixture f;
    f.server.pages.insert(QByteArray(), page({ 2 }, QByteArray("a")));
    f.run([&] { f.browser->read(); });
    f.server.pages.insert(QByteArray("a"), Page(PgRecoveryRefusal(PhoneCloudRetryWait { Timestamp(800000000) })));
    f.run([&] { f.browser->readOlder(); });
    EXPECT_EQ(f.heads(), headsOf({ 2 }));
    // Only the start is compared; what follows "until" is left unchecked.
    EXPECT_TRUE(f.errorText().startsWith(u"Cloud requests are paused until "_s));
    EXPECT_TRUE(f.browser->hasReader());
}

TEST(CloudBackupsBrowser, AnAccountWithoutPointsSaysSo)
{
    BrowserFixture f;
    f.server.pages.insert(QByteArray(), page({}, std::nullopt));
    f.run([&] { f.browser->read(); });
    // The title differs from the "Cloud Backups" shown before a read, so an empty result can be
    // told from an unread one.
    EXPECT_EQ(f.placard(), u"No Cloud Backups Found"_s);
    EXPECT_FALSE(shownAndEnabled(f.browser.get(), u"olderBackups"_s));
}

TEST(CloudBackupsBrowser, ARefusedAuthorizationReadsNothing)
{
    BrowserFixture f;
    f.server.refuseAuthorization = PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::notEnabled));
    f.run([&] { f.browser->read(); });
    EXPECT_FALSE(f.browser->hasReader());
    // Pages can only be requested through a reader, and a refusal hands none out.
    EXPECT_TRUE(f.server.pagesAsked.isEmpty());
    EXPECT_EQ(f.errorText(), u"Cloud sync is not enabled for this collection."_s);
}

TEST(CloudBackupsBrowser, AnOpenedPointIsReviewedAgainstTheLibraryOpenWhenItArrived)
{
    BrowserFixture f;
    f.server.pages.insert(QByteArray(), page({ 2, 1 }, std::nullopt));
    f.run([&] { f.browser->read(); });
    f.run([&] { f.browser->openPoint(recoveryPoint(1)); });
    EXPECT_EQ(f.server.backupsAsked, headsOf({ 1 }));
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_TRUE(f.shown[0].backup == f.server.backup);
    EXPECT_EQ(f.shown[0].expected, f.h.model->libraryDocument());
    // Each opening is a new preview.
    f.run([&] { f.browser->openPoint(recoveryPoint(1)); });
    ASSERT_EQ(f.shown.size(), 2);
    // Holds even though both openings use the same point and receive the same backup.
    EXPECT_NE(f.shown[0].id, f.shown[1].id);
}

TEST(CloudBackupsBrowser, ByDefaultAnOpenedPointShowsItsReviewOverTheBrowser)
{
    // Built by hand because BrowserFixture replaces the default review display, which is what this
    // test is about. The browser is declared last, so it is destroyed before the server and
    // confirmer it uses.
    ModelHarness h;
    h.start();
    FakeServer server;
    FakeConfirmer confirmer;
    server.pages.insert(QByteArray(), page({ 1 }, std::nullopt));
    CloudBackupsBrowser browser(*h.model, server.authorize(), nullptr, &confirmer);
    browser.show();
    browser.read();
    spinUntil([&] { return !browser.isBusy(); });
    browser.openPoint(recoveryPoint(1));
    spinUntil([&] { return browser.review() != nullptr; });
    ASSERT_NE(browser.review(), nullptr);
    EXPECT_EQ(browser.review()->parentWidget(), &browser);
    // The fake backup holds a single copy, and the review counts one as missing.
    EXPECT_EQ(browser.review()->missing().size(), 1);
    browser.review()->reject();
    // Rejecting the review also clears the preview, possibly a little later, hence the wait. The
    // list of points stays.
    spinUntil([&] { return !browser.preview().has_value(); });
    EXPECT_FALSE(browser.preview().has_value());
    EXPECT_EQ(browser.points().size(), 1);
}
