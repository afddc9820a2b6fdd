#include "app/widgets/text_fields.h"
#include "app/shell/window_toolbar.h"
#include "app/shell/workspace_deck.h"

#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;

TEST(CollectionWindowToolbar, SearchWidthFollowsTheWindow)
{
    const QList<std::pair<int, int>> cases = { { 1380, 780 }, { 1100, 540 }, { 800, 300 }, { 2000, 780 }, { 0, 300 } };
    for (const auto &[window, width] : cases)
        EXPECT_EQ(CollectionWindowToolbar::searchWidth(window), width) << window;

    QMainWindow window;
    auto *toolbar = new CollectionWindowToolbar(new QWidget, &window);
    window.addToolBar(toolbar);
    window.resize(1100, 700);
    window.show();
    EXPECT_EQ(toolbar->searchField()->width(), 540);
    window.resize(1380, 700);
    EXPECT_EQ(toolbar->searchField()->width(), 780);
    EXPECT_EQ(toolbar->searchField()->height(), 32);
}

TEST(CollectionWindowToolbar, ShowsSearchOnlyWhereAskedAndKeepsTheCaret)
{
    QMainWindow window;
    auto *toolbar = new CollectionWindowToolbar(new QWidget, &window);
    window.addToolBar(toolbar);
    window.show();
    QSignalSpy edited(toolbar, &CollectionWindowToolbar::searchEdited);
    QTest::keyClicks(toolbar->searchField(), u"coltrane"_qs);
    EXPECT_EQ(edited.size(), 8);

    toolbar->searchField()->setCursorPosition(3);
    toolbar->setSearchText(u"coltrane"_qs);
    EXPECT_EQ(toolbar->searchField()->cursorPosition(), 3);
    toolbar->setSearchText(QString());
    EXPECT_EQ(toolbar->searchField()->text(), QString());

    toolbar->setShowsSearch(false);
    QCoreApplication::processEvents(); // the toolbar lays out its items later
    EXPECT_FALSE(toolbar->searchField()->isVisible());
    toolbar->setShowsSearch(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(toolbar->searchField()->isVisible());
    toolbar->setSearchEnabled(false);
    EXPECT_FALSE(toolbar->searchField()->isEnabled());
}

TEST(CollectionWorkspaceDeck, BuildsAWorkspaceWhenFirstSelectedAndKeepsItAlive)
{
    QList<CollectionWorkspace> built;
    CollectionWorkspaceDeck deck([&built](CollectionWorkspace workspace) -> QWidget * {
        built.append(workspace);
        return new QLabel(toString(workspace));
    });
    deck.show();
    EXPECT_EQ(built, QList<CollectionWorkspace> { CollectionWorkspace::collection });

    deck.setSelection(CollectionWorkspace::loans);
    deck.setSelection(CollectionWorkspace::collection);
    deck.setSelection(CollectionWorkspace::loans);
    EXPECT_EQ(built, (QList<CollectionWorkspace> { CollectionWorkspace::collection, CollectionWorkspace::loans }));
    EXPECT_TRUE(deck.currentWidget()->isAncestorOf(deck.view(CollectionWorkspace::loans)));
    QWidget *hidden = deck.view(CollectionWorkspace::collection);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_TRUE(deck.view(CollectionWorkspace::loans)->isEnabled());
    EXPECT_EQ(deck.visited().size(), 2);
}

TEST(CollectionWorkspaceDeck, AWorkspaceWithoutAViewLeavesTheFrontAsItIs)
{
    CollectionWorkspaceDeck deck([](CollectionWorkspace workspace) -> QWidget * {
        return workspace == CollectionWorkspace::collection ? new QLabel : nullptr;
    });
    deck.setSelection(CollectionWorkspace::sales);
    EXPECT_EQ(deck.selection(), CollectionWorkspace::sales);
    EXPECT_TRUE(deck.currentWidget()->isAncestorOf(deck.view(CollectionWorkspace::collection)));
}
