// The built application under Xvfb with a private home, its release services
// pointed at a loopback stand-in of MusicBrainz and Discogs, barcodes typed
// into its scanner field with xdotool, and the library file read afterwards.
#include "support/fixture_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

const QString kBarcode = u"4006381333931"_s; // a valid EAN-13

// MusicBrainz's barcode search answer with the one release, as its web service
// documents it; Discogs knows nothing.
QByteArray musicBrainzAnswer(const QString &barcode = kBarcode, const QString &title = u"Example Album"_s,
    const QString &id = u"7c3d5e1a-8f1b-4a4e-9d55-0a1b2c3d4e5f"_s)
{
    const QJsonObject release {
        { u"id"_s, id },
        { u"score"_s, 100 },
        { u"title"_s, title },
        { u"barcode"_s, barcode },
        { u"country"_s, u"GB"_s },
        { u"date"_s, u"1998"_s },
        { u"artist-credit"_s,
            QJsonArray { QJsonObject { { u"name"_s, u"The Example Band"_s },
                { u"artist"_s,
                    QJsonObject { { u"id"_s, u"1b2c3d4e-0000-4000-8000-0000000000a1"_s },
                        { u"name"_s, u"The Example Band"_s }, { u"sort-name"_s, u"Example Band, The"_s } } } } } },
        { u"media"_s, QJsonArray { QJsonObject { { u"format"_s, u"12\" Vinyl"_s } } } },
    };
    return QJsonDocument(
        QJsonObject { { u"count"_s, 1 }, { u"offset"_s, 0 }, { u"releases"_s, QJsonArray { release } } })
        .toJson(QJsonDocument::Compact);
}

QByteArray musicBrainzNothing()
{
    return R"({"count":0,"offset":0,"releases":[]})";
}

QByteArray discogsAnswer()
{
    return R"({"pagination":{"page":1,"pages":1,"per_page":10,"items":0,"urls":{}},"results":[]})";
}

// Polls `condition` while the event loop runs (the fixture server answers in
// this process); the deadline only keeps a broken run from hanging.
bool waitFor(const std::function<bool()> &condition, int deadlineMs = 60000)
{
    return processEventsUntil(condition, deadlineMs);
}

class ScanEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        m_xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
        if (m_xvfb.isEmpty() || m_xdotool.isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed to drive the application";
        m_import = QStandardPaths::findExecutable(u"import"_s);
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_server.start());
        startDisplay();
    }

    void TearDown() override
    {
        for (QProcess *process : { &m_app, &m_display }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    void startDisplay()
    {
        // Xvfb picks a free display and writes its number to standard output.
        m_display.start(
            m_xvfb, { u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1600x1000x24"_s, u"-nolisten"_s, u"tcp"_s });
        ASSERT_TRUE(m_display.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(waitFor(
            [&] {
                out += m_display.readAllStandardOutput();
                return out.contains('\n') || m_display.state() == QProcess::NotRunning;
            },
            20000));
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        ASSERT_TRUE(ok) << "Xvfb gave no display: " << out.constData();
        m_displayName = u":"_s + QString::number(number);
    }

    QString path(const QString &relative) const { return m_home.path() + u'/' + relative; }
    QString libraryPath() const { return path(u".local/share/ZQ8 Sleevebox/collection.json"_s); }

    void writeSettings()
    {
        const QString base = m_server.baseUrl().toString();
        const QJsonObject settings {
            { u"zq8.sleevebox.musicBrainzBaseURL"_s, base },
            { u"zq8.sleevebox.musicBrainzWebsiteURL"_s, base },
            { u"zq8.sleevebox.coverArtArchiveBaseURL"_s, base },
            { u"zq8.sleevebox.discogsAPIBaseURL"_s, base },
            { u"zq8.sleevebox.discogsWebsiteURL"_s, base },
            // The greeting of a new library was seen: the keys go to the scanner field.
            { u"zq8.sleevebox.welcomeShown"_s, true },
        };
        ASSERT_TRUE(QDir().mkpath(path(u".config/ZQ8"_s)));
        QFile file(path(u".config/ZQ8/Sleevebox.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
    }

    void startApplication()
    {
        writeSettings();
        for (const QString &folder : { u".config"_s, u".local/share"_s, u".cache"_s, u"runtime"_s })
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        QFile::setPermissions(
            path(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u".config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, path(u".local/share"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, path(u".cache"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        environment.insert(u"DISPLAY"_s, m_displayName);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // No desktop session: the keychain finds no bus instead of the host's.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QString::fromUtf8(SLEEVEBOX_EXECUTABLE), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return !visibleWindow().isEmpty() || m_app.state() == QProcess::NotRunning; }))
            << "the main window did not appear";
        ASSERT_EQ(m_app.state(), QProcess::Running);
        // Focus goes to the window; its scanner field holds the keyboard focus.
        ASSERT_TRUE(xdotool({ u"windowfocus"_s, visibleWindow() }));
    }

    std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_displayName);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return std::nullopt;
        // The server answers the application in this process, so keep the loop turning.
        if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
            return std::nullopt;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    bool xdotool(const QStringList &arguments) { return run(m_xdotool, arguments).has_value(); }

    QString visibleWindow()
    {
        const auto out = run(m_xdotool, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Sleevebox$"_s });
        if (!out)
            return {};
        const QList<QByteArray> ids = out->trimmed().split('\n');
        return ids.isEmpty() ? QString() : QString::fromLatin1(ids.first().trimmed());
    }

    // Types into the focused field and presses Return, as a keyboard scanner does.
    void scan(const QString &text)
    {
        ASSERT_TRUE(xdotool({ u"key"_s, u"ctrl+a"_s }));
        ASSERT_TRUE(xdotool({ u"type"_s, u"--delay"_s, u"30"_s, text }));
        ASSERT_TRUE(xdotool({ u"key"_s, u"Return"_s }));
    }

    // A hand-held scanner's burst: the code and Return, fast, into whatever
    // the field holds.
    void burst(const QString &code)
    {
        ASSERT_TRUE(xdotool({ u"type"_s, u"--delay"_s, u"8"_s, code }));
        ASSERT_TRUE(xdotool({ u"key"_s, u"Return"_s }));
    }

    std::optional<QJsonObject> copyWithBarcode(const QString &code) const
    {
        for (const QJsonValue &value : records()) {
            if (value.toObject().value(u"barcodeOriginal"_s).toString() == code)
                return value.toObject();
        }
        return std::nullopt;
    }

    qsizetype requestsWith(const QString &path, const QString &code) const
    {
        qsizetype count = 0;
        for (const RecordedRequest &request : m_server.requests()) {
            if (request.path == path && QString::fromUtf8(request.rawQuery).contains(code))
                ++count;
        }
        return count;
    }

    QJsonArray records() const
    {
        QFile file(libraryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(u"records"_s).toArray();
    }

    qsizetype lookupsFor(const QString &code) const
    {
        qsizetype count = 0;
        for (const RecordedRequest &request : m_server.requests()) {
            if (request.queryValue(u"query"_s).contains(code) || request.queryValue(u"barcode"_s).contains(code))
                ++count;
        }
        return count;
    }

    // Pixels of the duplicate panel's orange tint on the screen. With
    // SLEEVEBOX_E2E_SCREENSHOT set, the screen is kept in that file.
    qsizetype orangePixels()
    {
        const auto png = run(m_import, { u"-window"_s, u"root"_s, u"png:-"_s });
        QImage image;
        if (!png || !image.loadFromData(*png, "PNG"))
            return 0;
        if (const QString keep = qEnvironmentVariable("SLEEVEBOX_E2E_SCREENSHOT"); !keep.isEmpty())
            image.save(keep);
        image = image.convertToFormat(QImage::Format_RGB32);
        qsizetype count = 0;
        for (int y = 0; y < image.height(); y += 2) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb pixel = line[x];
                if (qRed(pixel) > qGreen(pixel) + 6 && qGreen(pixel) > qBlue(pixel) + 6 && qRed(pixel) > 200)
                    ++count;
            }
        }
        return count;
    }

    QTemporaryDir m_home;
    FixtureServer m_server;
    QProcess m_display;
    QProcess m_app;
    QString m_xvfb;
    QString m_xdotool;
    QString m_import;
    QString m_displayName;
};

TEST_F(ScanEndToEnd, TypedBarcodesBecomeOneCopyAndAnOwnedBarcodeAddsNothing)
{
    m_server.addReply(u"/ws/2/release"_s, CannedReply::json(musicBrainzAnswer()));
    m_server.addReply(u"/database/search"_s, CannedReply::json(discogsAnswer()));
    startApplication();
    ASSERT_FALSE(HasFatalFailure());

    // A short code is refused where it is typed: no lookup, nothing saved.
    scan(u"12345"_s);
    // A known barcode becomes a copy of the release, with the typed barcode.
    scan(kBarcode);
    ASSERT_TRUE(waitFor([&] { return !records().isEmpty(); })) << "no copy was saved";
    QJsonArray saved = records();
    ASSERT_EQ(saved.size(), 1) << "the short code added nothing, the barcode one copy";
    const QJsonObject copy = saved.first().toObject();
    EXPECT_EQ(copy.value(u"artist"_s).toString(), u"The Example Band"_s);
    EXPECT_EQ(copy.value(u"title"_s).toString(), u"Example Album"_s);
    EXPECT_EQ(copy.value(u"barcodeOriginal"_s).toString(), kBarcode);
    EXPECT_EQ(lookupsFor(u"12345"_s), 0) << "a refused code is never looked up";
    // Covers shown on the way are fetched from the same server; only lookups count here.
    const qsizetype lookups = lookupsFor(kBarcode);
    EXPECT_GT(lookups, 0);
    if (!m_import.isEmpty()) {
        EXPECT_LT(orangePixels(), 4000) << "nothing is reported as owned before the second scan";
    }

    // The same barcode again is reported as owned and adds nothing.
    scan(kBarcode);
    if (m_import.isEmpty()) {
        ADD_FAILURE() << "ImageMagick's import is needed to see the window";
    } else {
        EXPECT_TRUE(waitFor([&] { return orangePixels() > 4000; })) << "the owned copy was not reported in the window";
    }
    EXPECT_EQ(records().size(), 1);
    EXPECT_EQ(lookupsFor(kBarcode), lookups) << "an owned barcode is not looked up again";
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

// Everything in the main window alone: a copy added by hand, codes typed after
// a refused one, and a barcode that finds nothing skipped so that the one
// waiting behind it is looked up and added. Under load the second burst often
// arrives while the window is disabled for the first copy's save: its keys must
// still reach the scanner field whole.
TEST_F(ScanEndToEnd, ManualRecordsRefusedCodesAndAScanThatFindsNothing)
{
    const QString unknown = u"9780201379624"_s;
    const QString second = u"5099902894225"_s;
    m_server.addReply(u"/ws/2/release"_s, CannedReply::json(musicBrainzNothing()));
    m_server.addReplyForQuery(u"/ws/2/release"_s, kBarcode, CannedReply::json(musicBrainzAnswer()));
    m_server.addReplyForQuery(
        u"/ws/2/release"_s, second, CannedReply::json(musicBrainzAnswer(second, u"Second Album"_s, u"2d4e6f80-1a2b-4c3d-8e9f-0a1b2c3d4e60"_s)));
    m_server.addReply(u"/database/search"_s, CannedReply::json(discogsAnswer()));
    startApplication();
    ASSERT_FALSE(HasFatalFailure());

    // New Manual Record adds a copy at once.
    ASSERT_TRUE(xdotool({ u"key"_s, u"ctrl+n"_s }));
    ASSERT_TRUE(waitFor([&] { return records().size() == 1; })) << "Ctrl+N added no copy";
    EXPECT_EQ(records().first().toObject().value(u"title"_s).toString(), u"Untitled record"_s);

    // A refused code stays selected: the two bursts after it replace it and
    // are both taken, the first added, the second looked up after it.
    ASSERT_TRUE(xdotool({ u"type"_s, u"--delay"_s, u"30"_s, u"12345"_s }));
    ASSERT_TRUE(xdotool({ u"key"_s, u"Return"_s }));
    burst(kBarcode);
    ASSERT_TRUE(waitFor([&] { return copyWithBarcode(kBarcode).has_value(); })) << "the first burst was not added";
    burst(unknown);
    const bool lookedUp = waitFor([&] { return requestsWith(u"/database/search"_s, unknown) > 0; });
    if (!lookedUp && !m_import.isEmpty())
        orangePixels(); // keeps a screenshot where SLEEVEBOX_E2E_SCREENSHOT names one
    ASSERT_TRUE(lookedUp) << "the second burst was not looked up";
    for (const RecordedRequest &request : m_server.requests())
        EXPECT_FALSE(QString::fromUtf8(request.rawQuery).contains(u"12345"_s)) << "a glued or refused code went out";

    // The unknown code waits for a decision and holds the next scan; Skip,
    // the fourth stop from the scanner field, lets it go on.
    scan(second);
    for (int tab = 0; tab < 4; ++tab)
        ASSERT_TRUE(xdotool({ u"key"_s, u"Tab"_s }));
    ASSERT_TRUE(xdotool({ u"key"_s, u"space"_s }));
    ASSERT_TRUE(waitFor([&] { return copyWithBarcode(second).has_value(); }))
        << "the barcode behind the skipped one was not added";
    EXPECT_EQ(copyWithBarcode(second)->value(u"title"_s).toString(), u"Second Album"_s);
    EXPECT_FALSE(copyWithBarcode(unknown).has_value()) << "the skipped code added nothing";
    EXPECT_EQ(records().size(), 3);
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

} // namespace
} // namespace sleevebox::test
