#pragma once

#include "app/model/app_model_harness.h"
#include "app/shell/main_window.h"
#include "app/shell/quit_guard.h"
#include "app/shell/sleevebox_app.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace sleevebox::test {

// The File menu's item of that object name; none when it has no such item.
inline QAction *fileMenuAction(MainWindow *window, const QString &name)
{
    for (QAction *menu : window->menuBar()->actions()) {
        if (!menu->menu() || menu->menu()->objectName() != QStringLiteral("menu-file"))
            continue;
        for (QAction *action : menu->menu()->actions()) {
            if (action->objectName() == name)
                return action;
        }
    }
    return nullptr;
}

// The application over a harness model; quitting and the quit warning are
// recorded instead of ending the process or blocking.
struct ShellHarness {
    ModelHarness models;
    std::unique_ptr<SleeveboxApp> app;
    int exits = 0;
    QStringList warnings; // text, informative text and buttons of each warning

    SleeveboxApp &start(bool servicesEnabled = false)
    {
        AppModel &model = models.start(servicesEnabled);
        app = std::make_unique<SleeveboxApp>(model);
        app->setExit([this] { ++exits; });
        app->quitGuard().setPresenter([this](QMessageBox &box) {
            QStringList buttons;
            for (QAbstractButton *button : box.buttons())
                buttons.append(button->text());
            warnings.append(box.text() + u'|' + box.informativeText() + u'|' + buttons.join(u','));
        });
        return *app;
    }

    AppModel &model() { return *models.model; }

    // Starts a change and leaves it being prepared.
    void startChange(const QString &title = QStringLiteral("Changed"))
    {
        LibraryDocument document = model().libraryDocument();
        QList<RecordItem> records = document.records();
        if (!records.isEmpty()) {
            RecordItem::Init fields = samples::init();
            fields.id = records.first().id();
            fields.title = title;
            records[0] = RecordItem(fields);
        }
        document.setRecords(records);
        model().prepareRecordChange(document, QStringLiteral("Edit Record"), false, [](bool) {});
    }
};

// The real main window over two copies ("Kind of Blue" and "Milestones"),
// active as for a user, so focus and shortcuts work as they do on a desktop.
struct TwoCopyWindow {
    ShellHarness h;
    MainWindow *window = nullptr;

    TwoCopyWindow()
    {
        SleeveboxApp &app = h.start();
        EXPECT_TRUE(h.models.addRecord(1, QStringLiteral("Kind of Blue")));
        EXPECT_TRUE(h.models.addRecord(2, QStringLiteral("Milestones")));
        window = app.openMainWindow();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
};

} // namespace sleevebox::test
