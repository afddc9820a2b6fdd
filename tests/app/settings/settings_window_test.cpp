#include "settings_fixture.h"

#include "app/shell/sleevebox_app.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(SettingsWindow, OnePagePerPaneInOrder)
{
    SettingsFixture f;
    EXPECT_EQ(f.window->paneTitles(),
        (QStringList { u"Desktop Search"_s, u"Audio CDs"_s,
            u"Collection"_s, u"Lookup"_s, u"Services"_s, u"Currency"_s, u"Backups"_s, u"Records"_s, u"About"_s }));
    f.window->show();
    for (const QString &title : f.window->paneTitles()) {
        f.window->showPane(title);
        EXPECT_EQ(f.window->currentPane(), title);
        QCoreApplication::processEvents();
        // Every menu field lies whole within the window at its opening size.
        for (FullWidthMenu *menu : f.window->findChildren<FullWidthMenu *>()) {
            if (!menu->isVisible())
                continue;
            SCOPED_TRACE(menu->objectName().toStdString());
            EXPECT_EQ(menu->width(), 240);
            EXPECT_LE(menu->mapTo(f.window.get(), QPoint(menu->width(), 0)).x(), f.window->width());
        }
    }
}

// The roads into the window from the real main window: the Edit menu's entry
// and the toolbar's button open one window and bring it forward again.
TEST(SettingsWindow, TheEditMenuAndTheToolbarOpenTheOneWindow)
{
    PinnedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    ModelHarness h;
    AppModel &model = h.start();
    SleeveboxApp app(model);
    app.setExit([] {});
    auto revealer = std::make_unique<FakeFileRevealer>();
    FakeFileRevealer *shown = revealer.get();
    app.setFileRevealer(std::move(revealer));
    MainWindow *window = app.openMainWindow();
    QAction *settings = window->action(u"settingsAction"_s);
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->shortcut().isEmpty());
    EXPECT_EQ(settings->text(), u"Settings…"_s);
    settings->trigger();
    SettingsWindow *opened = app.settingsWindow();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    opened->showPane(u"Records"_s);
    opened->close();

    QToolButton *button = window->findChild<QToolButton *>(u"settings"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), u"Settings"_s);
    button->click();
    EXPECT_EQ(app.settingsWindow(), opened);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->currentPane(), u"Records"_s);

    // The window reaches the app's file viewer.
    opened->findChild<QPushButton *>(u"showLibraryFile"_s)->click();
    EXPECT_EQ(shown->revealed, QStringList { model.store().fileURL() });
}

} // namespace

// The privacy text says where optional cloud sync keeps the collection.
TEST(SettingsWindow, ThePrivacyTextNamesTheCloudServer)
{
    SettingsFixture f;
    auto *text = f.window->findChild<QLabel *>(u"privacyText"_s);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(u"Camera scans are processed locally. Optional cloud sync stores your private "
                                        "collection on your cloud server. Keep a separate exported backup."_s));
}
