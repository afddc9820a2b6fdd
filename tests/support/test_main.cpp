// One main for every test executable: an offscreen application object and a
// private home, so no test reads or writes the user's data or settings.
#include "support/temporary_home.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("LC_ALL", "C.UTF-8");
    sleevebox::test::TemporaryHome home;
    // One screen of the size windows are looked at by hand: the platform's own
    // 800x600 is smaller than the main window's minimum size.
    const QString screens = home.filePath(QStringLiteral("offscreen-screens.json"));
    QFile config(screens);
    if (config.open(QIODevice::WriteOnly))
        config.write(R"({"screens":[{"name":"Offscreen","x":0,"y":0,"width":1600,"height":1000}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
