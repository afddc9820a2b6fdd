// The real main window over the fake drive, disc reader and music player and a
// loopback MusicBrainz, held open for a look under Xvfb (see README "Watching
// the app without a display"). Run it with "-platform xcb" and
// --gtest_also_run_disabled_tests; DISPLAY names the Xvfb screen,
// SLEEVEBOX_CD_LOOK_STOP a file whose creation ends the run, and
// SLEEVEBOX_CD_LOOK_NAME the disc's name ("Audio CD", which suggests nothing,
// when unset). Creating "<stop file>.names" prints where each "cd-" control is.
#include "audio_cd_harness.h"

#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(AudioCDLook, DISABLED_MainWindowWithADiscInTheDrive)
{
    const QString stop = qEnvironmentVariable("SLEEVEBOX_CD_LOOK_STOP");
    if (stop.isEmpty())
        GTEST_SKIP() << "SLEEVEBOX_CD_LOOK_STOP not set";
    QIcon::setFallbackThemeName(u"Adwaita"_s);
    AudioCDHarness h;
    h.server.addReply(u"/ws/2/discid/"_s + fixtureDisc().discID(),
        CannedReply::jsonFile(u"" SLEEVEBOX_TEST_DATA "/musicbrainz/discid_lookup.json"_s));
    ASSERT_TRUE(h.seed({ AudioCDHarness::copy(1, u"Kind of Blue"_s), AudioCDHarness::copy(2, u"Blue Train"_s),
        AudioCDHarness::copy(3, u"Blue Train"_s, MediaFormat::cd, [](RecordItem::Init &fields) {
            fields.catalogNumber = u"BST 1577"_s;
            fields.country = u"JP"_s;
        }) }));
    h.player.playing = AudioCDPlayback { .paused = false, .trackNumber = 3, .title = u"Intro"_s, .artist = u"Band"_s };
    SleeveboxApp app(*h.model);
    MainWindow *window = app.openMainWindow();
    window->setGeometry(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->availableSize()));
    window->show();
    h.insert(firstDrive, qEnvironmentVariable("SLEEVEBOX_CD_LOOK_NAME", u"Audio CD"_s));
    h.drives.setDiscs({ firstDrive });
    // Only a stuck run ends by the deadline.
    QDeadlineTimer deadline(15 * 60 * 1000);
    while (!QFile::exists(stop) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (QFile::remove(stop + u".names"_s)) {
            for (QWidget *widget : QApplication::allWidgets()) {
                if (widget->isVisible() && widget->objectName().startsWith(u"cd-"_s)) {
                    const QPoint at = widget->mapToGlobal(widget->rect().center());
                    std::printf("%s %d %d\n", qPrintable(widget->objectName()), at.x(), at.y());
                }
            }
            std::fflush(stdout);
        }
    }
    for (const RecordItem &record : h.model->records())
        std::printf("copy: %s\n", qPrintable(record.title()));
}

} // namespace
