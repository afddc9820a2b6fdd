#include "app/widgets/window_fit.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace sleevebox;

// A window or sheet asked to be larger than the screen comes on screen with
// its frame inside the available area; one that fits keeps its size.
TEST(ScreenFit, EveryWindowComesOnScreenWithinTheAvailableArea)
{
    WindowFit::ScreenFit fit;
    qApp->installEventFilter(&fit);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *what;
        QSize asked;
        QPoint at;
        Qt::WindowType type;
    };
    const QList<Case> cases = {
        { "a sheet taller than the screen", QSize(600, available.height() + 300), QPoint(40, 40), Qt::Dialog },
        { "a window wider and taller", available.size() + QSize(200, 200), QPoint(0, 0), Qt::Window },
        { "a window poking out below", QSize(500, 400), available.bottomRight() - QPoint(100, 100), Qt::Window },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window(nullptr, c.type);
        window.setMinimumSize(200, 150);
        window.resize(c.asked);
        window.move(c.at);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(available.contains(window.frameGeometry()))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    }
    QWidget fitting;
    fitting.resize(500, 400);
    fitting.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fitting.size(), QSize(500, 400));
    qApp->removeEventFilter(&fit);
}

// The margins of a window about to come on screen are those of the program's
// framed windows, so a sheet is sized right before it is shown.
TEST(ScreenFit, AWindowNotYetFramedBorrowsTheMarginsOfAFramedOne)
{
    QWidget framed;
    framed.resize(300, 200);
    framed.show();
    QCoreApplication::processEvents();
    const QMargins margins = framed.windowHandle()->frameMargins();
    ASSERT_FALSE(margins.isNull()) << "the test platform frames its windows";
    QDialog sheet;
    EXPECT_EQ(WindowFit::frameMargins(sheet), margins);
}
