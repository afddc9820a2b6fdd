#pragma once

// A virtual X display with a private home for the built application, started
// as a user would start it, driven with xdotool and looked at with import.

#include "support/fixture_server.h"
#include "support/private_bus.h"
#include "support/programs.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace sleevebox::test {

// Polls `condition` while the event loop runs (a fixture server answers in
// this process); the deadline only keeps a broken run from hanging.
inline bool waitFor(const std::function<bool()> &condition, int deadlineMs = 60000)
{
    return processEventsUntil(condition, deadlineMs);
}

inline void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

class DesktopSession {
public:
    DesktopSession() = default;
    ~DesktopSession()
    {
        for (const std::unique_ptr<QProcess> &app : m_apps)
            stopProcess(*app);
        stopProcess(m_bus);
        stopProcess(m_display);
    }

    // Finds Xvfb, xdotool and ImageMagick's import; false (the test failed,
    // naming the packages) when one is missing.
    bool findPrograms()
    {
        m_xvfb = requiredProgram(QStringLiteral("Xvfb"), "xvfb");
        m_xdotool = requiredProgram(QStringLiteral("xdotool"), "xdotool");
        m_import = requiredProgram(QStringLiteral("import"), "imagemagick");
        return !m_xvfb.isEmpty() && !m_xdotool.isEmpty() && !m_import.isEmpty();
    }

    // Starts Xvfb with one screen of that size on a display of its own. The
    // number is drawn from a wide range: a display number a test just let go
    // of may still lose its socket to the server that is shutting down.
    void startDisplay(const QString &screen = QStringLiteral("1600x1000x24"))
    {
        ASSERT_TRUE(m_home.isValid());
        for (int attempt = 0; attempt < 8 && m_displayName.isEmpty(); ++attempt) {
            const QString name
                = QStringLiteral(":") + QString::number(1000 + QRandomGenerator::global()->bounded(30000));
            // Xvfb writes the number to standard output once it takes connections.
            m_display.start(m_xvfb,
                { name, QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp") });
            ASSERT_TRUE(m_display.waitForStarted(10000));
            QByteArray out;
            waitFor(
                [&] {
                    out += m_display.readAllStandardOutput();
                    return out.contains('\n') || m_display.state() == QProcess::NotRunning;
                },
                20000);
            // A client must get through before the program is started on it.
            if (out.contains('\n') && m_display.state() == QProcess::Running) {
                m_displayName = name;
                if (waitFor([&] { return xdotool({ QStringLiteral("getdisplaygeometry") }); }, 20000))
                    break;
                m_displayName.clear();
            }
            stopProcess(m_display); // that display was taken or never answered: another number
        }
        ASSERT_FALSE(m_displayName.isEmpty()) << "Xvfb started on no display";
    }

    // A private session bus that starts no services, so the programs can find
    // each other on it and nothing else.
    void startSessionBus()
    {
        const QString dbus = requiredProgram(QStringLiteral("dbus-daemon"), "dbus-daemon");
        ASSERT_FALSE(dbus.isEmpty());
        // Its socket lies in the session's home, so it goes with the home.
        const QString socketFolder = path(QStringLiteral("bus"));
        ASSERT_TRUE(QDir().mkpath(socketFolder));
        const QString config = path(QStringLiteral("session-bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>")
            + busAddressIn(socketFolder).toHtmlEscaped().toUtf8()
            + QByteArrayLiteral("</listen>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"));
        file.close();
        m_bus.start(dbus,
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        ASSERT_TRUE(m_bus.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(waitFor(
            [&] {
                out += m_bus.readAllStandardOutput();
                return out.contains('\n') || m_bus.state() == QProcess::NotRunning;
            },
            20000));
        m_busAddress = QString::fromUtf8(out.trimmed());
        ASSERT_FALSE(m_busAddress.isEmpty()) << "dbus-daemon gave no address";
    }

    QString path(const QString &relative) const { return m_home.path() + u'/' + relative; }
    QString libraryPath() const { return path(QStringLiteral(".local/share/ZQ8 Sleevebox/collection.json")); }

    // The settings file the program reads at start; the greeting of a new
    // library counts as seen, so keys go to the window.
    void writeSettings(QJsonObject settings = {})
    {
        settings.insert(QStringLiteral("zq8.sleevebox.welcomeShown"), true);
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral(".config/ZQ8"))));
        QFile file(path(QStringLiteral(".config/ZQ8/Sleevebox.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
    }

    // Starts the program on the display (with the session bus when one was
    // started); standard error is kept in the returned process.
    QProcess *launch(const QStringList &arguments = {})
    {
        for (const QString &folder : { QStringLiteral(".config"), QStringLiteral(".local/share"),
                 QStringLiteral(".cache"), QStringLiteral("runtime") })
            QDir().mkpath(path(folder));
        QFile::setPermissions(
            path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DISPLAY"), m_displayName);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Never the maker's update feed from a test.
        environment.insert(QStringLiteral("ZQ8_DISABLE_AUTO_UPDATE"), QStringLiteral("1"));
        // Without a bus of the test's own, no desktop session: the keychain
        // finds no bus instead of the host's.
        if (m_busAddress.isEmpty())
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        auto *app = m_apps.emplace_back(std::make_unique<QProcess>()).get();
        app->setProcessEnvironment(environment);
        app->setProcessChannelMode(QProcess::SeparateChannels);
        app->start(QString::fromUtf8(SLEEVEBOX_EXECUTABLE), arguments);
        return app;
    }

    // Starts the program and waits for its main window, which takes the
    // focus; none (with the failure recorded) when it did not come.
    QProcess *startApplication()
    {
        QProcess *app = nullptr;
        QByteArray errors;
        // A loaded machine's X server now and then refuses a connection just
        // after it answered one: the program is started once more on it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            app = launch();
            if (!app->waitForStarted(10000)) {
                ADD_FAILURE() << "the program did not start";
                return nullptr;
            }
            if (waitFor([&] { return !visibleWindow().isEmpty() || app->state() == QProcess::NotRunning; })
                && app->state() == QProcess::Running)
                break;
            errors = app->readAllStandardError();
            if (!errors.contains("could not connect to display"))
                break;
            waitFor([&] { return xdotool({ QStringLiteral("getdisplaygeometry") }); }, 20000);
        }
        if (app->state() != QProcess::Running || visibleWindow().isEmpty()) {
            ADD_FAILURE() << "the main window did not appear: "
                          << QByteArray(errors + app->readAllStandardError()).constData();
            return nullptr;
        }
        if (!xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), visibleWindow() })) {
            ADD_FAILURE() << "the main window took no focus";
            return nullptr;
        }
        return app;
    }

    std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_displayName);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return std::nullopt;
        // A server of the test may answer the application meanwhile: keep the loop turning.
        if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
            return std::nullopt;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    bool xdotool(const QStringList &arguments) { return run(m_xdotool, arguments).has_value(); }
    std::optional<QByteArray> xdotoolOutput(const QStringList &arguments) { return run(m_xdotool, arguments); }

    // The first visible window of that title (the main window by default) or,
    // given a process, the first visible window of that process.
    QString visibleWindow(const QString &title = QStringLiteral("^Sleevebox$"), const QProcess *of = nullptr)
    {
        const auto out = of
            ? run(m_xdotool,
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(of->processId()) })
            : run(m_xdotool,
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title });
        if (!out)
            return {};
        const QList<QByteArray> ids = out->trimmed().split('\n');
        return ids.isEmpty() ? QString() : QString::fromLatin1(ids.first().trimmed());
    }

    // The top-level windows from the top of the stack down (no window
    // manager reparents them under Xvfb); empty when xwininfo failed.
    QStringList stackingOrder()
    {
        const QString xwininfo = requiredProgram(QStringLiteral("xwininfo"), "x11-utils");
        const auto out = xwininfo.isEmpty() ? std::nullopt
                                            : run(xwininfo, { QStringLiteral("-root"), QStringLiteral("-children") });
        QStringList windows;
        if (!out)
            return windows;
        for (const QByteArray &line : out->split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.startsWith("0x"))
                continue;
            bool ok = false;
            const qulonglong id = trimmed.left(trimmed.indexOf(' ')).toULongLong(&ok, 16);
            if (ok)
                windows.append(QString::number(id));
        }
        return windows;
    }

    // The window that has the keyboard focus.
    QString focusedWindow()
    {
        const auto out = run(m_xdotool, { QStringLiteral("getwindowfocus") });
        return out ? QString::fromLatin1(out->trimmed()) : QString();
    }

    // Where a window lies on the screen, as the X server has it.
    std::optional<QRect> windowGeometry(const QString &window)
    {
        const auto out = run(m_xdotool, { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
        if (!out)
            return std::nullopt;
        QHash<QByteArray, int> values;
        for (const QByteArray &line : out->split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    // The whole screen; with SLEEVEBOX_E2E_SCREENSHOT naming a folder, kept
    // there as `name`.png.
    std::optional<QByteArray> screenshot(const QString &name = QString())
    {
        const auto png = run(m_import, { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-") });
        const QString folder = qEnvironmentVariable("SLEEVEBOX_E2E_SCREENSHOTS");
        if (png && !folder.isEmpty() && !name.isEmpty()) {
            QFile file(QDir(folder).filePath(name + QStringLiteral(".png")));
            if (file.open(QIODevice::WriteOnly))
                file.write(*png);
        }
        return png;
    }

private:
    QTemporaryDir m_home;
    QProcess m_display;
    QProcess m_bus;
    QString m_busAddress;
    std::vector<std::unique_ptr<QProcess>> m_apps;
    QString m_xvfb;
    QString m_xdotool;
    QString m_import;
    QString m_displayName;
};

} // namespace sleevebox::test
