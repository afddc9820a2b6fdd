/*
 * Drives UpdateActions through whole update checks, with a loopback server playing the feed and
 * the test playing the user and the installer. The fixture points the settings at the server and
 * at its own signing key, so a check fetches and verifies real bytes. Outcomes are read from the
 * recorded prompts and installs, the model's alert and the counts of two signals. Results arrive
 * through the event loop, so a test starts a check and then processes events until a change shows.
 * The first and last tests need no fixture and call static rules directly.
 */
#include "update_test_support.h"

#include "app/model/app_model_harness.h"
#include "app/updates/update_actions.h"
#include "core/base/clock.h"
#include "core/remote/network_http_transport.h"
#include "core/remote/scheduler.h"
#include "support/fixture_server.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;
using Answer = UpdateActions::Answer;

// The update flow over the loopback feed, with the prompt and the install
// answered by the test.
struct ActionsFixture {
    // Declared ahead of updates, which refers to the model, the settings and the transport:
    // members are destroyed in reverse order, so these outlive it.
    ModelHarness harness;
    FixtureServer server;
    NetworkHttpTransport transport { SystemClock::instance(), TimerScheduler::instance() };
    TestSigner signer;
    QList<UpdateInfo> prompts;
    Answer answer = Answer::later;
    QList<UpdateInfo> installs;
    // The completion callback of the latest install. It is empty until an install was requested,
    // so tests check installs before calling it.
    std::function<void(std::optional<SelfUpdateError>)> finishInstall;
    std::unique_ptr<UpdateActions> updates;
    int quitRequests = 0;
    int changes = 0;
    // What the location check answers (read on a worker while a check runs).
    std::optional<SelfUpdateError> location;

    // The address and key are in the settings before UpdateActions is built. The callbacks and
    // signal handlers capture this, so the fixture must stay where it was constructed.
    ActionsFixture()
    {
        EXPECT_TRUE(server.start());
        harness.start();
        harness.settings.setValue(UpdateFeed::addressKey, server.url(u"/latest.json"_s).toString());
        harness.settings.setValue(UpdateFeed::signingKeyKey, signer.publicKeyBase64());
        UpdateActions::Options options;
        options.session = &transport;
        options.currentVersion = u"2.0.1"_s;
        options.prompt = [this](const UpdateInfo &update) {
            prompts.append(update);
            return answer;
        };
        // Nothing is installed: the call returns at once, and the update counts as running until
        // the test calls finishInstall with an error, or with nullopt for success.
        options.install = [this](const UpdateInfo &update, std::function<void(std::optional<SelfUpdateError>)> done) {
            installs.append(update);
            finishInstall = std::move(done);
        };
        options.checkLocation = [this] { return location; };
        updates = std::make_unique<UpdateActions>(*harness.model, harness.settings, options);
        QObject::connect(updates.get(), &UpdateActions::quitRequested, [this] { ++quitRequests; });
        QObject::connect(updates.get(), &UpdateActions::changed, [this] { ++changes; });
    }

    // Publishes a signed feed for the version and points the settings at it, so the next check
    // sees it. The digest and size only need to pass the feed's rules, as no package is downloaded
    // here.
    void offer(const QString &version)
    {
        const QByteArray feed
            = feedJson({ version, QUrl(u"https://downloads.example/p.tar.xz"_s), {}, QString(64, u'0'), 100 });
        // A path of its own: the server keeps serving a path's last reply.
        const QString path = u"/latest-"_s + version + u".json"_s;
        server.addReply(path, CannedReply::json(feed));
        // The signature covers the exact feed bytes and sits at the feed's path plus .sig: 2.1
        // gives /latest-2.1.json and /latest-2.1.json.sig.
        server.addReply(path + u".sig"_s, rawReply(signer.sign(feed)));
        harness.settings.setValue(UpdateFeed::addressKey, server.url(path).toString());
    }

    // Runs a check until its result is published (one event after the call
    // that started it, as every answer of the transport).
    void launchCheck()
    {
        // Counted before the call, so a change signalled during it would end the wait too.
        const int before = changes;
        updates->checkForUpdate();
        EXPECT_TRUE(processEventsUntil([&] { return changes > before; }));
    }
    void manualCheck()
    {
        updates->checkForUpdatesManually();
        // Counted after the call, so a change signalled while starting is not taken for the
        // result. The wait needs a further change and the check to be over.
        const int started = changes;
        EXPECT_TRUE(processEventsUntil([&] { return changes > started && !updates->isCheckingForUpdate(); }));
    }
    QString alertTitle() const { return harness.model->alert() ? harness.model->alert()->title : QString(); }
    QString alertMessage() const { return harness.model->alert() ? harness.model->alert()->message : QString(); }
};

// Of the values tried for the last argument only "1" disables the check; "0" and "true" leave it
// allowed.
TEST(UpdateActions, LaunchCheckAllowedOnlyWithServicesOutsidePreviewsAndUnlessDisabled)
{
    EXPECT_TRUE(UpdateActions::launchCheckAllowed(true, false, QString()));
    EXPECT_TRUE(UpdateActions::launchCheckAllowed(true, false, u"0"_s));
    EXPECT_TRUE(UpdateActions::launchCheckAllowed(true, false, u"true"_s));
    EXPECT_FALSE(UpdateActions::launchCheckAllowed(true, false, u"1"_s));
    EXPECT_FALSE(UpdateActions::launchCheckAllowed(false, false, QString()));
    EXPECT_FALSE(UpdateActions::launchCheckAllowed(true, true, QString()));
}

TEST(UpdateActions, LaterIsAskedOncePerVersionAtLaunch)
{
    ActionsFixture f;
    f.offer(u"2.1"_s);
    f.launchCheck();
    ASSERT_EQ(f.prompts.size(), 1);
    EXPECT_EQ(f.harness.settings.value(UpdateActions::promptedVersionKey).toString(), u"2.1"_s);
    ASSERT_TRUE(f.updates->availableUpdate());
    EXPECT_EQ(f.updates->availableUpdate()->version, u"2.1"_s);

    // The remembered version silences the second prompt only; the update itself stays available.
    f.launchCheck();
    EXPECT_EQ(f.prompts.size(), 1);
    EXPECT_EQ(f.updates->availableUpdate()->version, u"2.1"_s);

    // 2.2 differs from the remembered 2.1, so the user is asked again.
    f.offer(u"2.2"_s);
    f.launchCheck();
    EXPECT_EQ(f.prompts.size(), 2);
    EXPECT_EQ(f.prompts.last().version, u"2.2"_s);
    EXPECT_FALSE(f.harness.model->alert());
}

TEST(UpdateActions, AFailedLaunchCheckIsSilentAndAManualOneSaysWhy)
{
    ActionsFixture f;
    // Listening and closing again yields a port number where nothing answers, so the connection
    // fails.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = u"http://127.0.0.1:%1/latest.json"_s.arg(closed.serverPort());
    closed.close();
    f.harness.settings.setValue(UpdateFeed::addressKey, address);

    f.launchCheck();
    EXPECT_FALSE(f.harness.model->alert());
    EXPECT_FALSE(f.updates->availableUpdate());

    // Called directly instead of through manualCheck, to see that the checking state is set before
    // the call returns.
    f.updates->checkForUpdatesManually();
    EXPECT_TRUE(f.updates->isCheckingForUpdate());
    ASSERT_TRUE(processEventsUntil([&f] { return f.harness.model->alert().has_value(); }));
    EXPECT_FALSE(f.updates->isCheckingForUpdate());
    EXPECT_EQ(f.alertTitle(), u"Sleevebox could not check for updates"_s);
    EXPECT_TRUE(f.alertMessage().startsWith(u"The update feed could not be reached: "_s));
}

TEST(UpdateActions, AManualCheckNamesAForgedFeed)
{
    ActionsFixture f;
    const QByteArray feed = feedJson({ u"9.0"_s, QUrl(u"https://x.example/p"_s), {}, QString(64, u'0'), 100 });
    f.server.addReply(u"/latest.json"_s, CannedReply::json(feed));
    // A new TestSigner has a key of its own, so the signature is well formed but does not match
    // the key in the settings.
    f.server.addReply(u"/latest.json.sig"_s, rawReply(TestSigner().sign(feed)));
    f.manualCheck();
    EXPECT_EQ(f.alertTitle(), u"Sleevebox could not check for updates"_s);
    EXPECT_EQ(f.alertMessage(), u"The update feed was not signed by ZQ8 Digital."_s);
    EXPECT_TRUE(f.prompts.isEmpty());
    EXPECT_FALSE(f.updates->availableUpdate());
}

TEST(UpdateActions, AManualCheckSaysUpToDateOrAlwaysPrompts)
{
    ActionsFixture f;
    f.offer(u"2.0.1"_s);
    f.manualCheck();
    EXPECT_EQ(f.alertTitle(), u"You're up to date"_s);
    EXPECT_EQ(f.alertMessage(), u"Sleevebox 2.0.1 is the latest version."_s);

    f.harness.model->setAlert(std::nullopt);
    // With 9.0 already remembered a launch check would stay silent; a manual check has to prompt
    // regardless.
    f.harness.settings.setValue(UpdateActions::promptedVersionKey, u"9.0"_s);
    f.offer(u"9.0"_s);
    f.manualCheck();
    ASSERT_EQ(f.prompts.size(), 1);
    EXPECT_EQ(f.prompts.first().version, u"9.0"_s);
}

TEST(UpdateActions, AManualCheckSaysAtOnceWhenTheProgramCannotUpdateItself)
{
    // A program run from its build folder, with an update on offer.
    ActionsFixture f;
    f.location = SelfUpdateError { SelfUpdateError::Kind::readOnlyLocation, u"not an installed package"_s };
    f.offer(u"9.0"_s);
    f.manualCheck();
    EXPECT_EQ(f.alertTitle(), u"Sleevebox cannot update itself"_s);
    EXPECT_EQ(f.alertMessage(),
        u"Sleevebox cannot update itself where it is installed. Update it with your system's package manager."_s);
    EXPECT_TRUE(f.prompts.isEmpty());
    EXPECT_TRUE(f.installs.isEmpty());
    // The location is judged before the feed is fetched: even with 9.0 on offer, the server sees
    // no request.
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_FALSE(f.updates->isCheckingForUpdate());
}

TEST(UpdateActions, ASecondCheckWhileOneRunsDoesNothing)
{
    ActionsFixture f;
    const QByteArray feed = feedJson({ u"9.0"_s, QUrl(u"https://x.example/p"_s), {}, QString(64, u'0'), 100 });
    CannedReply held = CannedReply::json(feed);
    held.hold = true;
    f.server.addReply(u"/latest.json"_s, held);
    f.server.addReply(u"/latest.json.sig"_s, rawReply(f.signer.sign(feed)));
    f.updates->checkForUpdatesManually();
    // Waits until the server holds the first request, so that the second call surely falls into a
    // running check.
    ASSERT_TRUE(processEventsUntil([&f] { return f.server.heldCount() == 1; }));
    f.updates->checkForUpdatesManually();
    // Gives a wrongly started second check the chance to send its request before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.server.requestCount(), 1);
    f.server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&f] { return !f.updates->isCheckingForUpdate(); }));
    EXPECT_EQ(f.prompts.size(), 1);
}

TEST(UpdateActions, UpdateNowInstallsAndQuitsOrShowsWhyNot)
{
    ActionsFixture f;
    f.answer = Answer::updateNow;
    f.offer(u"9.0"_s);
    f.manualCheck();
    ASSERT_EQ(f.installs.size(), 1);
    EXPECT_TRUE(f.updates->isUpdating());
    // Neither a check nor a prompt while the install runs.
    f.updates->checkForUpdatesManually();
    // The default flow would prompt again here; the running install is what stops it.
    f.updates->promptForUpdate();
    EXPECT_FALSE(f.updates->isCheckingForUpdate());
    EXPECT_EQ(f.prompts.size(), 1);

    // A failed install ends the updating state and raises an alert, but keeps the update
    // available.
    f.finishInstall(SelfUpdateError { SelfUpdateError::Kind::readOnlyLocation, {} });
    EXPECT_FALSE(f.updates->isUpdating());
    EXPECT_EQ(f.alertTitle(), u"The update could not be installed"_s);
    EXPECT_EQ(f.alertMessage(),
        u"Sleevebox cannot update itself where it is installed. Update it with your system's package manager."_s);
    EXPECT_EQ(f.quitRequests, 0);

    // Prompts again without a new check. The answer is still updateNow, so a second install starts
    // and finishInstall now holds its callback.
    f.updates->promptForUpdate();
    ASSERT_EQ(f.installs.size(), 2);
    f.finishInstall(std::nullopt);
    EXPECT_EQ(f.quitRequests, 1);
    // Success leaves the updating state on while the program is asked to quit, so no check or
    // prompt starts in between.
    EXPECT_TRUE(f.updates->isUpdating());
}

TEST(UpdateActions, InstallMessagesNameSleevebox)
{
    using Kind = SelfUpdateError::Kind;
    // The detail text is dropped for an unpack error, but for the kind other it is the whole
    // message.
    const std::pair<SelfUpdateError, QString> cases[] = {
        { { Kind::download, {} }, u"The update could not be downloaded."_s },
        { { Kind::checksum, {} }, u"The downloaded update did not match its published checksum."_s },
        { { Kind::unpack, u"detail"_s }, u"The downloaded update could not be opened."_s },
        { { Kind::notFound, {} }, u"The downloaded package did not contain Sleevebox."_s },
        { { Kind::badSignature, {} }, u"The update was not signed by ZQ8 Digital."_s },
        { { Kind::wrongApp, {} }, u"The downloaded update is for a different app or version."_s },
        { { Kind::other, u"Connection refused"_s }, u"Connection refused"_s },
    };
    for (const auto &[error, message] : cases)
        EXPECT_EQ(UpdateActions::updateInstallMessage(error), message);
}

} // namespace
} // namespace sleevebox::test
