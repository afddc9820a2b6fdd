// The built application under Xvfb with a private home, its release services
// pointed at a loopback stand-in of MusicBrainz and Discogs, barcodes typed
// into its scanner field with xdotool, and the library file read afterwards.
#include "desktop_session.h"

#include <QImage>
#include <QJsonArray>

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

class ScanEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.findPrograms());
        ASSERT_TRUE(m_server.start());
        m_session.startDisplay();
    }

    QString libraryPath() const { return m_session.libraryPath(); }

    // The release services point at the test's server.
    void startApplication()
    {
        const QString base = m_server.baseUrl().toString();
        m_session.writeSettings({
            { u"zq8.sleevebox.musicBrainzBaseURL"_s, base },
            { u"zq8.sleevebox.musicBrainzWebsiteURL"_s, base },
            { u"zq8.sleevebox.coverArtArchiveBaseURL"_s, base },
            { u"zq8.sleevebox.discogsAPIBaseURL"_s, base },
            { u"zq8.sleevebox.discogsWebsiteURL"_s, base },
        });
        m_app = m_session.startApplication();
        ASSERT_NE(m_app, nullptr);
    }

    bool xdotool(const QStringList &arguments) { return m_session.xdotool(arguments); }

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
        const auto png = m_session.screenshot();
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

    DesktopSession m_session;
    FixtureServer m_server;
    QProcess *m_app = nullptr;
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
    EXPECT_LT(orangePixels(), 4000) << "nothing is reported as owned before the second scan";

    // The same barcode again is reported as owned and adds nothing.
    scan(kBarcode);
    EXPECT_TRUE(waitFor([&] { return orangePixels() > 4000; })) << "the owned copy was not reported in the window";
    EXPECT_EQ(records().size(), 1);
    EXPECT_EQ(lookupsFor(kBarcode), lookups) << "an owned barcode is not looked up again";
    EXPECT_EQ(m_app->state(), QProcess::Running);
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
    m_server.addReplyForQuery(u"/ws/2/release"_s, second,
        CannedReply::json(musicBrainzAnswer(second, u"Second Album"_s, u"2d4e6f80-1a2b-4c3d-8e9f-0a1b2c3d4e60"_s)));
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
    if (!lookedUp)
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
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
} // namespace sleevebox::test
