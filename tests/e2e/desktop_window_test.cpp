// Two launches on one home, and the main window's place on small and large
// screens, with the built application under Xvfb as a user would see them.
#include "desktop_session.h"

#include <QJsonArray>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// What tells one write of a file from another: its inode and change time.
struct FileStamp {
    ino_t inode = 0;
    timespec changed {};
    friend bool operator==(const FileStamp &a, const FileStamp &b)
    {
        return a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp { info.st_ino, info.st_ctim };
}

qsizetype recordCount(const QString &library)
{
    QFile file(library);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(file.readAll()).object().value(u"records"_s).toArray().size();
}

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.findPrograms());
    }

    // The first process with one saved copy, its library's stamp taken.
    QProcess *startFirstWithACopy()
    {
        m_session.writeSettings();
        QProcess *first = m_session.startApplication();
        if (!first)
            return nullptr;
        // New Manual Record: the first process writes the library.
        EXPECT_TRUE(m_session.xdotool({ u"key"_s, u"ctrl+n"_s }));
        EXPECT_TRUE(waitFor([&] { return recordCount(m_session.libraryPath()) == 1; })) << "Ctrl+N added no copy";
        return first;
    }

    DesktopSession m_session;
};

// A second launch on the session bus hands over to the running program, which
// brings its main window forward; the second ends at once and writes nothing.
TEST_F(DesktopWindow, ASecondLaunchRaisesTheFirstWindowAndEnds)
{
    m_session.startDisplay();
    m_session.startSessionBus();
    ASSERT_FALSE(HasFatalFailure());
    QProcess *first = startFirstWithACopy();
    ASSERT_TRUE(first && !HasFailure());
    const QString mainWindow = m_session.visibleWindow();
    const std::optional<FileStamp> written = stampOf(m_session.libraryPath());
    ASSERT_TRUE(written);

    // The Settings window takes the focus from the main window.
    ASSERT_TRUE(m_session.xdotool({ u"key"_s, u"ctrl+comma"_s }));
    ASSERT_TRUE(waitFor([&] { return !m_session.visibleWindow(u"^Settings$"_s).isEmpty(); }));
    const QString settings = m_session.visibleWindow(u"^Settings$"_s);
    ASSERT_TRUE(m_session.xdotool({ u"windowfocus"_s, u"--sync"_s, settings }));
    ASSERT_EQ(m_session.focusedWindow(), settings);

    const auto above = [&](const QString &upper, const QString &lower) {
        const QStringList stack = m_session.stackingOrder();
        return stack.contains(upper) && stack.indexOf(upper) < stack.indexOf(lower);
    };
    ASSERT_FALSE(m_session.stackingOrder().isEmpty()) << "xwininfo listed no windows";
    ASSERT_TRUE(above(settings, mainWindow));

    QProcess *second = m_session.launch();
    ASSERT_TRUE(second->waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return second->state() == QProcess::NotRunning; }, 30000))
        << "the second process did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().constData();
    // Raised over the Settings window. (Without a window manager the X server
    // keeps the keyboard focus where xdotool put it last; a desktop's window
    // manager is asked to activate the window.)
    EXPECT_TRUE(waitFor([&] { return above(mainWindow, settings); }, 20000))
        << "the first program's main window was not brought forward";
    m_session.screenshot(u"second-launch-raised"_s);

    EXPECT_EQ(stampOf(m_session.libraryPath()), written) << "the second process wrote the library";
    EXPECT_EQ(first->state(), QProcess::Running);
    // The first goes on writing its library.
    ASSERT_TRUE(m_session.xdotool({ u"windowfocus"_s, u"--sync"_s, mainWindow }));
    ASSERT_TRUE(m_session.xdotool({ u"key"_s, u"ctrl+n"_s }));
    EXPECT_TRUE(waitFor([&] { return recordCount(m_session.libraryPath()) == 2; }));
}

// With no session bus there is no handover: the lock in the support folder
// refuses the second process with a message, and its library stays untouched.
TEST_F(DesktopWindow, WithoutASessionBusTheLockRefusesASecondProcess)
{
    m_session.startDisplay();
    ASSERT_FALSE(HasFatalFailure());
    QProcess *first = startFirstWithACopy();
    ASSERT_TRUE(first && !HasFailure());
    const std::optional<FileStamp> written = stampOf(m_session.libraryPath());
    ASSERT_TRUE(written);

    QProcess *second = m_session.launch();
    ASSERT_TRUE(second->waitForStarted(10000));
    QByteArray errors;
    ASSERT_TRUE(waitFor([&] {
        errors += second->readAllStandardError();
        return errors.contains("already running") || second->state() == QProcess::NotRunning;
    })) << "the second process said nothing";
    EXPECT_TRUE(errors.contains("Sleevebox is already running")) << errors.constData();
    QString refusal;
    ASSERT_TRUE(waitFor([&] {
        refusal = m_session.visibleWindow(QString(), second);
        return !refusal.isEmpty() || second->state() == QProcess::NotRunning;
    })) << "the refusal was not shown";
    ASSERT_FALSE(refusal.isEmpty());
    m_session.screenshot(u"second-launch-refused"_s);
    EXPECT_EQ(stampOf(m_session.libraryPath()), written) << "the refused process wrote the library";

    // The refusal's OK ends the second process; the first goes on.
    ASSERT_TRUE(m_session.xdotool({ u"windowfocus"_s, u"--sync"_s, refusal }));
    ASSERT_TRUE(m_session.xdotool({ u"key"_s, u"Return"_s }));
    ASSERT_TRUE(waitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_EQ(stampOf(m_session.libraryPath()), written);
    EXPECT_EQ(first->state(), QProcess::Running);
    ASSERT_TRUE(m_session.xdotool({ u"windowfocus"_s, u"--sync"_s, m_session.visibleWindow() }));
    ASSERT_TRUE(m_session.xdotool({ u"key"_s, u"ctrl+n"_s }));
    EXPECT_TRUE(waitFor([&] { return recordCount(m_session.libraryPath()) == 2; }));
}

// On a laptop screen the whole window shows; a window resized and moved comes
// back the same after a restart.
TEST_F(DesktopWindow, TheWindowFitsASmallScreenAndComesBackWhereItWasLeft)
{
    m_session.startDisplay(u"1366x768x24"_s);
    ASSERT_FALSE(HasFatalFailure());
    m_session.writeSettings();
    QProcess *app = m_session.startApplication();
    ASSERT_NE(app, nullptr);
    const QRect screen(0, 0, 1366, 768);
    QString window = m_session.visibleWindow();
    const std::optional<QRect> first = m_session.windowGeometry(window);
    ASSERT_TRUE(first);
    EXPECT_TRUE(screen.contains(*first)) << "the window lies at " << first->x() << "," << first->y() << " "
                                         << first->width() << "x" << first->height();
    m_session.screenshot(u"first-start-1366x768"_s);

    const QRect chosen(60, 40, 1180, 660);
    ASSERT_TRUE(m_session.xdotool(
        { u"windowsize"_s, u"--sync"_s, window, QString::number(chosen.width()), QString::number(chosen.height()) }));
    ASSERT_TRUE(m_session.xdotool(
        { u"windowmove"_s, u"--sync"_s, window, QString::number(chosen.x()), QString::number(chosen.y()) }));
    ASSERT_TRUE(waitFor([&] { return m_session.windowGeometry(window) == chosen; }));
    ASSERT_TRUE(m_session.xdotool({ u"key"_s, u"ctrl+q"_s }));
    ASSERT_TRUE(waitFor([&] { return app->state() == QProcess::NotRunning; }, 30000)) << "Quit did not end the program";

    app = m_session.startApplication();
    ASSERT_NE(app, nullptr);
    window = m_session.visibleWindow();
    EXPECT_EQ(m_session.windowGeometry(window), chosen);
    m_session.screenshot(u"restart-1366x768"_s);
}

} // namespace
} // namespace sleevebox::test
