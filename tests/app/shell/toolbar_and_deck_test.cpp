#include "app/widgets/text_fields.h"
#include "app/shell/window_toolbar.h"
#include "app/shell/workspace_deck.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <map>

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

namespace {

// A workspace's view with two fields, a window shortcut (Ctrl+K) and an
// application-wide action (Ctrl+L), each counting how often it fired.
struct FieldPage {
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    int shortcuts = 0;
    int actions = 0;
};

QWidget *fieldPage(FieldPage &page)
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    page.first = new QLineEdit(view);
    page.second = new QLineEdit(view);
    layout->addWidget(page.first);
    layout->addWidget(page.second);
    auto *shortcut = new QShortcut(QKeySequence(u"Ctrl+K"_qs), view);
    QObject::connect(shortcut, &QShortcut::activated, view, [&page] { ++page.shortcuts; });
    auto *action = new QAction(view);
    action->setShortcut(QKeySequence(u"Ctrl+L"_qs));
    action->setShortcutContext(Qt::ApplicationShortcut);
    view->addAction(action);
    QObject::connect(action, &QAction::triggered, view, [&page] { ++page.actions; });
    return view;
}

} // namespace

// A kept workspace behind the front one is out of reach: a field of it asked
// for the focus in code leaves the focus where the user types, and neither
// its shortcuts nor its actions fire. Brought forward again, its field that
// had the focus has it again and its keys work.
TEST(CollectionWorkspaceDeck, AKeptWorkspaceTakesNoFocusAndNoKeys)
{
    std::map<CollectionWorkspace, FieldPage> pages;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *deck = new CollectionWorkspaceDeck(
        [&pages](CollectionWorkspace workspace) { return fieldPage(pages[workspace]); }, &window);
    layout->addWidget(deck);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();

    FieldPage &collection = pages[CollectionWorkspace::collection];
    deck->setSelection(CollectionWorkspace::loans);
    FieldPage &loans = pages[CollectionWorkspace::loans];
    loans.second->setFocus(Qt::OtherFocusReason);
    deck->setSelection(CollectionWorkspace::collection);
    collection.first->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(collection.first, u"ab"_qs);
    ASSERT_EQ(QApplication::focusWidget(), collection.first);

    for (QLineEdit *field : { loans.first, loans.second }) {
        field->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), collection.first);
    }
    QTest::keyClicks(QApplication::focusWidget(), u"c"_qs);
    EXPECT_EQ(collection.first->text(), u"abc"_qs);
    EXPECT_TRUE(loans.first->text().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(collection.shortcuts, 1);
    EXPECT_EQ(collection.actions, 1);
    EXPECT_EQ(loans.shortcuts, 0);
    EXPECT_EQ(loans.actions, 0);
    // Tab goes round the front page and the window only.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(deck->view(CollectionWorkspace::loans)->isAncestorOf(QApplication::focusWidget()));
    }

    deck->setSelection(CollectionWorkspace::loans);
    EXPECT_EQ(QApplication::focusWidget(), loans.second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(loans.shortcuts, 1);
    EXPECT_EQ(collection.shortcuts, 1);
}

namespace {

// A page of a label, a field and a button, each naming the workspace and a round.
QWidget *textPage(CollectionWorkspace workspace)
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    for (QWidget *part : std::initializer_list<QWidget *> { new QLabel(view), new QLineEdit(view), new QPushButton(view) }) {
        part->setObjectName(toString(workspace));
        // No caret or focus frame where the windows' activations differ.
        part->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(part);
    }
    layout->addStretch(1);
    return view;
}

void writeRound(QWidget *page, int round)
{
    const QString text = page->objectName() + u" round "_qs + QString::number(round);
    page->findChild<QLabel *>()->setText(text);
    page->findChild<QLineEdit *>()->setText(text);
    page->findChild<QPushButton *>()->setText(text);
}

} // namespace

// A window of a deck of text pages, shown.
struct DeckWindow {
    QWidget window;
    CollectionWorkspaceDeck *deck = new CollectionWorkspaceDeck(textPage, &window);

    DeckWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(deck);
        window.resize(420, 300);
        window.show();
        QCoreApplication::processEvents();
    }

    QImage shown()
    {
        QCoreApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// Each change of workspace shows the page as a window showing it from the
// start draws it, what changed in it while it was kept behind included, going
// back and forth and to a page built on its first selection; a change of the
// page once shown shows too.
TEST(CollectionWorkspaceDeck, AWorkspaceBroughtForwardShowsAsDrawnAfresh)
{
    DeckWindow switched;
    const auto expectShownAsFresh = [&](CollectionWorkspace workspace, int round, const char *when) {
        SCOPED_TRACE(when + u" "_qs.toStdString() + toString(workspace).toStdString() + " " + std::to_string(round));
        DeckWindow fresh;
        fresh.deck->setSelection(workspace);
        writeRound(fresh.deck->view(workspace), round);
        EXPECT_EQ(switched.shown(), fresh.shown());
    };

    for (int round = 0; round < 3; ++round) {
        for (CollectionWorkspace workspace : { CollectionWorkspace::loans, CollectionWorkspace::collection }) {
            // Changed while behind (not built yet in the first round), then brought forward.
            if (QWidget *view = switched.deck->view(workspace))
                writeRound(view, round);
            switched.deck->setSelection(workspace);
            if (round == 0)
                writeRound(switched.deck->view(workspace), round);
            expectShownAsFresh(workspace, round, "brought forward");
            writeRound(switched.deck->view(workspace), round + 10);
            expectShownAsFresh(workspace, round + 10, "changed once shown");
        }
    }
}
