/*
 * Walks a manual update check through the main window's menu against a local server. The feed's
 * address and public key go into the settings before the shell starts, so the check reads the
 * served feed rather than a real one. Triggering the action starts the check, a timer answers the
 * modal prompt it leads to, and the last assertions look at the menu and settings left behind.
 */
#include "update_test_support.h"

#include "app/shell/shell_harness.h"
#include "app/updates/update_actions.h"
#include "support/fixture_server.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;

// The Help menu over the model's own update flow, with the real prompt.
TEST(UpdateMenu, ACheckOffersTheVersionAndLaterKeepsItInTheMenu)
{
    FixtureServer server;
    ASSERT_TRUE(server.start());
    TestSigner signer;
    const QByteArray feed = feedJson({ u"9.0"_s, QUrl(u"https://x.example/p.tar.xz"_s), {}, QString(64, u'0'), 100 });
    // One `feed` value goes into both replies, because the signature is only good for the exact
    // bytes that were signed.
    server.addReply(u"/latest.json"_s, CannedReply::json(feed));
    server.addReply(u"/latest.json.sig"_s, rawReply(signer.sign(feed)));

    ShellHarness shell;
    shell.models.settings.setValue(UpdateFeed::addressKey, server.url(u"/latest.json"_s).toString());
    shell.models.settings.setValue(UpdateFeed::signingKeyKey, signer.publicKeyBase64());
    shell.start();
    MainWindow *window = shell.app->openMainWindow();
    QAction *check = window->action(u"checkForUpdatesAction"_s);
    QAction *updateTo = window->action(u"updateToVersionAction"_s);
    ASSERT_TRUE(check && updateTo);
    EXPECT_EQ(check->text(), u"Check for Updates…"_s);
    EXPECT_FALSE(updateTo->isVisible());

    QString prompted;
    UpdateActions &updates = shell.model().updates();
    // The test program is not an installed package; this answers as one would.
    updates.setLocationCheck([] { return std::optional<SelfUpdateError>(); });
    check->trigger();
    // No events have run since the trigger, so this shows that the action is disabled at once and
    // not when a reply arrives.
    EXPECT_FALSE(check->isEnabled());
    // The prompt is modal: answer it from the event loop it runs.
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box appears only after the replies have been handled, so until then the lambda
        // schedules itself again every 10 ms.
        if (!box) {
            QTimer::singleShot(10, answer);
            return;
        }
        // Taken before the click, which ends the prompt; a non-empty `prompted` is also half of
        // the wait condition below.
        prompted = box->text() + u'|' + box->informativeText();
        box->findChild<QPushButton *>(u"laterButton"_s)->click();
    };
    QTimer::singleShot(0, answer);
    // `prompted` is set while the box is still open, so the wait also needs the check to be over
    // before the actions are examined.
    ASSERT_TRUE(processEventsUntil([&] { return !prompted.isEmpty() && !updates.isCheckingForUpdate(); }));
    EXPECT_EQ(prompted,
        u"A new version of Sleevebox is available|Version 9.0 is ready. Sleevebox will update itself and relaunch."_s);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(updateTo->isVisible());
    EXPECT_EQ(updateTo->text(), u"Update to 9.0"_s);
    EXPECT_EQ(shell.models.settings.value(UpdateActions::promptedVersionKey).toString(), u"9.0"_s);
}

} // namespace
} // namespace sleevebox::test
