// One main for every test executable: an offscreen application object and a
// private home, so no test reads or writes the user's data or settings.
#include "support/temporary_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Crash tests run this program again as children and kill them, so a child's
// folders are never removed by the child: its home is made inside its parent's,
// and its temporary folder inside its home, so they go with the parent's home.
constexpr char kChildHomes[] = "SLEEVEBOX_TEST_CHILD_HOMES";

int main(int argc, char **argv)
{
    qputenv("LC_ALL", "C.UTF-8");
    const QString parentFolder = qEnvironmentVariable(kChildHomes);
    if (parentFolder.isEmpty())
        qputenv("SLEEVEBOX_TEST_SYSTEM_TMPDIR", QFile::encodeName(QDir::tempPath()));
    sleevebox::test::TemporaryHome home(parentFolder);
    if (!parentFolder.isEmpty()) {
        QDir(home.path()).mkpath(QStringLiteral("tmp"));
        qputenv("TMPDIR", QFile::encodeName(home.filePath(QStringLiteral("tmp"))));
    }
    qputenv(kChildHomes, QFile::encodeName(home.filePath(QStringLiteral("children"))));
    // One screen of the size windows are looked at by hand: the platform's own
    // 800x600 is smaller than the main window's minimum size. A test executable
    // that looks at a laptop's screen sets SLEEVEBOX_TEST_SCREEN (say
    // "1366x768") while its statics are made, before this runs.
    int width = 1600;
    int height = 1000;
    const QList<QByteArray> asked = qgetenv("SLEEVEBOX_TEST_SCREEN").split('x');
    if (asked.size() == 2 && asked[0].toInt() > 0 && asked[1].toInt() > 0) {
        width = asked[0].toInt();
        height = asked[1].toInt();
    }
    const QString screens = home.filePath(QStringLiteral("offscreen-screens.json"));
    QFile config(screens);
    if (config.open(QIODevice::WriteOnly))
        config.write(QStringLiteral(R"({"screens":[{"name":"Offscreen","x":0,"y":0,"width":%1,"height":%2}]})")
                         .arg(width)
                         .arg(height)
                         .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
