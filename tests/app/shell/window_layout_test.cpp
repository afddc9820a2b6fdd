// Where the main window opens: fitted to the screen, kept as the user left it
// across a restart and never off-screen, and brought forward for a later launch.
#include "shell_harness.h"

#include "app/shell/window_placement.h"
#include "app/widgets/window_fit.h"
#include "platform/fake_instance_handover.h"

#include <QApplication>
#include <QScreen>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Frames on a laptop's screen (a 32-pixel panel at the top) and a large one.
TEST(WindowPlacement, AFrameIsFittedIntoTheAvailableArea)
{
    const QRect laptop(0, 32, 1366, 736);
    const QRect large(0, 0, 1600, 1000);
    const QRect rightScreen(1600, 0, 1920, 1080);
    const QSize minimum(1100, 620);
    struct Case {
        const char *what;
        QRect frame;
        QRect available;
        QRect expected;
    };
    const QList<Case> cases = {
        { "the default size on a laptop shrinks to its area", QRect(0, 0, 1380, 820), laptop, laptop },
        { "the default size on a large screen stays", QRect(100, 80, 1380, 820), large, QRect(100, 80, 1380, 820) },
        { "a frame poking out on the right and below moves in", QRect(400, 300, 1380, 820), large,
            QRect(220, 180, 1380, 820) },
        { "a frame left on a screen now gone comes back", QRect(3000, 200, 1200, 700), rightScreen,
            QRect(2320, 200, 1200, 700) },
        { "a frame above the panel moves below it", QRect(10, -40, 1200, 700), laptop, QRect(10, 32, 1200, 700) },
        { "a screen smaller than the minimum keeps the top left corner in it", QRect(50, 50, 1380, 820),
            QRect(0, 0, 1024, 600), QRect(0, 0, 1100, 620) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowFit::fitted(c.frame, minimum, c.available), c.expected);
    }
    // Centred over another window, then fitted.
    EXPECT_EQ(WindowPlacement::centred(QSize(760, 620), QRect(100, 80, 1380, 820), large), QRect(410, 180, 760, 620));
    EXPECT_EQ(WindowPlacement::centred(QSize(760, 620), QRect(0, 32, 1366, 736), laptop).top(), 90);
}

// Settings are outside data: only what the window wrote is taken back.
TEST(WindowPlacement, StoredValuesAreReadStrictly)
{
    const QByteArray geometry = QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6);
    EXPECT_EQ(WindowPlacement::geometryFrom(WindowPlacement::geometryValue(geometry)), geometry);
    EXPECT_FALSE(WindowPlacement::geometryFrom(u"not base64!"_s));
    EXPECT_FALSE(WindowPlacement::geometryFrom(QString(4096, u'A')));
    EXPECT_FALSE(WindowPlacement::geometryFrom(42));

    EXPECT_EQ(WindowPlacement::widthsFrom(WindowPlacement::widthsValue({ 320, 1060 }), 2), (QList<int> { 320, 1060 }));
    // As a settings file gives them back: whole numbers of either kind.
    EXPECT_EQ(WindowPlacement::widthsFrom(QVariantList { qlonglong(300), 900.0 }, 2), (QList<int> { 300, 900 }));
    const QList<QVariant> refused = {
        QVariantList { 320 },
        QVariantList { 320, 1060, 5 },
        QVariantList { u"320"_s, 1060 },
        QVariantList { -1, 1060 },
        QVariantList { 320.5, 1060 },
        QVariantList { 320, 1e12 },
        u"320,1060"_s,
    };
    for (const QVariant &value : refused)
        EXPECT_FALSE(WindowPlacement::widthsFrom(value, 2)) << value.toString().toStdString();
}

// What the window kept at quit comes back in the next run's first window;
// a kept frame off every screen comes back on one.
TEST(MainWindowLayout, TheFrameAndTheSidebarWidthComeBackAfterARestart)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    QCoreApplication::processEvents();
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()) || window->minimumSize().width() > available.width()
        || window->minimumSize().height() > available.height());
    window->splitter()->setSizes({ 340, window->splitter()->width() - 340 });
    QCoreApplication::processEvents();
    const QList<int> widths = window->splitter()->sizes();
    const QRect frame = window->geometry();
    ASSERT_TRUE(app.requestQuit());
    const SettingsStore &settings = h.model().settings();
    ASSERT_TRUE(settings.contains(MainWindow::geometryKey));
    ASSERT_TRUE(settings.contains(MainWindow::splitWidthsKey));

    // The next run: a new application over the same settings.
    h.app.reset();
    h.app = std::make_unique<SleeveboxApp>(h.model());
    h.app->setExit([] {});
    MainWindow *again = h.app->openMainWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(again->geometry().size(), frame.size());
    EXPECT_EQ(again->splitter()->sizes(), widths);

    // A frame kept on a screen that is gone comes back within this one.
    const QSize minimum = again->minimumSize();
    h.app.reset();
    h.model().settings().remove(MainWindow::geometryKey);
    QWidget far;
    far.setMinimumSize(minimum);
    far.setGeometry(available.right() + 4000, available.bottom() + 3000, 1200, 700);
    h.model().settings().setValue(MainWindow::geometryKey, WindowPlacement::geometryValue(far.saveGeometry()));
    h.app = std::make_unique<SleeveboxApp>(h.model());
    h.app->setExit([] {});
    MainWindow *returned = h.app->openMainWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(returned->frameGeometry().intersects(available));
    EXPECT_TRUE(available.contains(returned->frameGeometry().topLeft()));

    // Unreadable kept values leave the default place and widths.
    h.app.reset();
    h.model().settings().setValue(MainWindow::geometryKey, u"garbage"_s);
    h.model().settings().setValue(MainWindow::splitWidthsKey, QVariantList { u"a"_s, u"b"_s });
    h.app = std::make_unique<SleeveboxApp>(h.model());
    h.app->setExit([] {});
    MainWindow *plain = h.app->openMainWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(plain->frameGeometry().topLeft()));
}

// A later launch without a link brings the front window forward, restored
// from the taskbar; one with a link leaves the windows to the link.
TEST(MainWindowLayout, ALaterLaunchBringsTheFrontWindowForward)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    FakeInstanceHandover::Bus bus;
    FakeInstanceHandover running(bus);
    ASSERT_EQ(running.claim(QString()), InstanceHandover::Role::primary);
    app.followHandover(running, QString());
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    window->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::activeWindow(), window);

    FakeInstanceHandover later(bus);
    EXPECT_EQ(later.claim(QString()), InstanceHandover::Role::handedOver);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), window);
}

} // namespace
