#include "app/widgets/shown_refresh.h"

#include <QStackedWidget>
#include <QWidget>

#include <gtest/gtest.h>

using namespace sleevebox;

// A view kept hidden behind another does no work for a change; it catches up
// once, when it comes on screen. A view never shown refreshes at once.
TEST(ShownRefresh, AHiddenViewRefreshesOnceWhenShownAgain)
{
    QStackedWidget deck;
    auto *front = new QWidget;
    auto *kept = new QWidget;
    deck.addWidget(front);
    deck.addWidget(kept);
    int refreshes = 0;
    ShownRefresh refresh(kept, [&] { ++refreshes; });

    refresh.request();
    EXPECT_EQ(refreshes, 1) << "never shown yet: at once";

    deck.show();
    deck.setCurrentWidget(kept);
    refresh.request();
    EXPECT_EQ(refreshes, 2) << "on screen: at once";

    deck.setCurrentWidget(front);
    refresh.request();
    refresh.request();
    EXPECT_EQ(refreshes, 2) << "hidden: waits";
    EXPECT_TRUE(refresh.isPending());

    deck.setCurrentWidget(kept);
    EXPECT_EQ(refreshes, 3) << "shown again: once";
    EXPECT_FALSE(refresh.isPending());

    deck.setCurrentWidget(front);
    deck.setCurrentWidget(kept);
    EXPECT_EQ(refreshes, 3) << "nothing changed meanwhile: no work";
}

// A page of a window on screen that was never opened waits like a hidden one.
TEST(ShownRefresh, APageNeverOpenedInAShownWindowWaitsUntilShown)
{
    QStackedWidget deck;
    auto *front = new QWidget;
    auto *page = new QWidget;
    deck.addWidget(front);
    deck.addWidget(page);
    deck.show();
    int refreshes = 0;
    ShownRefresh refresh(page, [&] { ++refreshes; });

    refresh.request();
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(refresh.isPending());

    deck.setCurrentWidget(page);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(refresh.isPending());
}
