// The greeting of a new, empty library: when the window offers it, and what
// each of its choices opens once it has closed.
#include "shell_harness.h"

#include "app/model/alert_message.h"
#include "app/scan/scan_session_view.h"
#include "app/shell/export_menu.h"
#include "app/shell/welcome_sheet.h"
#include "app/wantlist/wantlist_fixture.h"
#include "support/fixture_server.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Lets the window's deferred turns run (the offer comes a turn after showing).
void settle()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool welcomeShownFlag(test::ShellHarness &h)
{
    return h.models.settings.value(WelcomeSheet::shownKey, false).toBool();
}

WelcomeSheet *offeredWelcome(MainWindow *window)
{
    test::processEventsUntil([window] { return window->welcomeSheet() != nullptr; }, 2000);
    return window->welcomeSheet();
}

} // namespace

TEST(WelcomeSheet, ANewEmptyLibraryIsGreetedOnceAndStartScanningOpensTheScanSessionAfterwards)
{
    test::ShellHarness h;
    MainWindow *window = h.start(true).openMainWindow();
    WelcomeSheet *sheet = offeredWelcome(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->width(), 400);
    EXPECT_TRUE(welcomeShownFlag(h));
    QStringList buttons;
    for (QPushButton *button : sheet->findChildren<QPushButton *>())
        buttons.append(button->text());
    EXPECT_EQ(buttons,
        (QStringList { u"Import from Discogs"_s, u"Import CSV"_s, u"Start Scanning"_s, u"Not Now"_s }));

    sheet->findChild<QPushButton *>(u"welcome-scan"_s)->click();
    // The scan session waits until the greeting has gone.
    EXPECT_EQ(window->scanSessionSheet(), nullptr);
    test::processEventsUntil([window] { return window->scanSessionSheet() != nullptr; }, 2000);
    ASSERT_NE(window->scanSessionSheet(), nullptr);
    EXPECT_EQ(window->welcomeSheet(), nullptr);
    EXPECT_EQ(h.model().browse().workspace(), CollectionWorkspace::collection);

    // Closing the scan session asks for the scanner field again.
    const QUuid before = h.model().focusScannerNonce();
    window->scanSessionSheet()->reject();
    settle();
    EXPECT_NE(h.model().focusScannerNonce(), before);

    // Another window, and a restart over the same settings, greet no more.
    MainWindow *second = h.app->openMainWindow();
    settle();
    EXPECT_EQ(second->welcomeSheet(), nullptr);
    h.app.reset();
    h.models.model.reset();
    MainWindow *restarted = h.start(true).openMainWindow();
    settle();
    EXPECT_EQ(restarted->welcomeSheet(), nullptr);
}

TEST(WelcomeSheet, EachChoiceOpensItsToolOnlyAfterTheSheetHasClosed)
{
    struct Case {
        const char *name;
        std::function<void(WelcomeSheet *)> close;
        bool opensCSV;
        bool opensScan;
    };
    const auto press = [](const QString &name) {
        return [name](WelcomeSheet *sheet) { sheet->findChild<QPushButton *>(name)->click(); };
    };
    const QList<Case> cases {
        { "Import CSV", press(u"welcome-csv"_s), true, false },
        { "Start Scanning", press(u"welcome-scan"_s), false, true },
        // The Discogs window is opened by `openDiscogsImport`; nothing else opens.
        { "Import from Discogs", press(u"welcome-discogs"_s), false, false },
        { "Not Now", press(u"welcome-not-now"_s), false, false },
        { "Escape", [](WelcomeSheet *sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ShellHarness h;
        MainWindow *window = h.start(true).openMainWindow();
        WelcomeSheet *sheet = offeredWelcome(window);
        ASSERT_NE(sheet, nullptr);
        c.close(sheet);
        EXPECT_EQ(window->exportMenu()->importSheet(), nullptr);
        EXPECT_EQ(window->scanSessionSheet(), nullptr);
        settle();
        EXPECT_EQ(window->welcomeSheet(), nullptr);
        EXPECT_EQ(window->exportMenu()->importSheet() != nullptr, c.opensCSV);
        EXPECT_EQ(window->scanSessionSheet() != nullptr, c.opensScan);
        // However it closed, it is never offered again.
        EXPECT_TRUE(welcomeShownFlag(h));
        MainWindow *second = h.app->openMainWindow();
        settle();
        EXPECT_EQ(second->welcomeSheet(), nullptr);
    }
}

TEST(WelcomeSheet, NoGreetingWhileTheLibraryIsNotNewOrServicesAreOff)
{
    struct Case {
        const char *name;
        bool servicesEnabled;
        std::function<void(test::ShellHarness &)> prepare;
    };
    const QList<Case> cases {
        { "a wanted release only", true,
            [](test::ShellHarness &h) { h.model().setWantlist({ test::wanted(1, u"Kind of Blue"_s) }); } },
        { "one copy", true, [](test::ShellHarness &h) { h.models.addRecord(1); } },
        { "services off", false, [](test::ShellHarness &) {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ShellHarness h;
        h.start(c.servicesEnabled);
        c.prepare(h);
        MainWindow *window = h.app->openMainWindow();
        settle();
        EXPECT_EQ(window->welcomeSheet(), nullptr);
        // Not marked as shown: it stays on offer for when the library is new.
        EXPECT_FALSE(welcomeShownFlag(h));
        MainWindow *second = h.app->openMainWindow();
        settle();
        EXPECT_EQ(second->welcomeSheet(), nullptr);
    }
}

TEST(WelcomeSheet, AnAlertOnTheFirstShowingDefersTheGreetingToTheNextOne)
{
    test::ShellHarness h;
    h.start(true);
    h.model().setAlert(AlertMessage::make(u"Collection could not be loaded"_s, u"The file is damaged."_s));
    MainWindow *window = h.app->openMainWindow();
    settle();
    EXPECT_EQ(window->welcomeSheet(), nullptr);
    EXPECT_FALSE(welcomeShownFlag(h));

    // The alert dismissed, the next window that comes on screen greets.
    h.model().setAlert(std::nullopt);
    MainWindow *next = h.app->openMainWindow();
    ASSERT_NE(offeredWelcome(next), nullptr);
    EXPECT_TRUE(welcomeShownFlag(h));
}
