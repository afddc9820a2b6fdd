/*
 * Opens a bare main window, checks its title and least width, and closes it.
 */
#include "app/main_window.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(MainWindow, OpensWithItsTitleAndClosesCleanly)
{
    auto *window = new sleevebox::MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sleevebox"));
    EXPECT_GE(window->width(), 1100);
    EXPECT_TRUE(window->close());
    // Closing only posts the deletion, so it is carried out here and the destructor runs within
    // the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
