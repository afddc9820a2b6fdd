#include "app/shell/window_input_hold.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// A window with a held part and a free part (as the save overlay is), each
// with a field, a button and a window shortcut; the hold sees every event of
// the application first, as the main window's filter gives them to it.
struct HeldWindow : QObject {
    QWidget window;
    QWidget *held = new QWidget(&window);
    QWidget *free = new QWidget(&window);
    QLineEdit *heldField = new QLineEdit(held);
    QLineEdit *freeField = new QLineEdit(free);
    QPushButton *heldButton = new QPushButton(QStringLiteral("Held"), held);
    QPushButton *freeButton = new QPushButton(QStringLiteral("Free"), free);
    int heldClicks = 0;
    int freeClicks = 0;
    int heldShortcuts = 0;
    int freeShortcuts = 0;
    WindowInputHold hold { window, { held } };

    HeldWindow()
    {
        auto *rows = new QVBoxLayout(&window);
        rows->addWidget(held);
        rows->addWidget(free);
        for (QWidget *part : { held, free }) {
            auto *column = new QVBoxLayout(part);
            for (QWidget *child : part->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                column->addWidget(child);
        }
        connect(heldButton, &QPushButton::clicked, this, [this] { ++heldClicks; });
        connect(freeButton, &QPushButton::clicked, this, [this] { ++freeClicks; });
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_1), heldButton), &QShortcut::activated, this,
            [this] { ++heldShortcuts; });
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_2), freeButton), &QShortcut::activated, this,
            [this] { ++freeShortcuts; });
        qApp->installEventFilter(this);
        window.resize(300, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~HeldWindow() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override { return hold.refuses(watched, event); }

    // As the window system delivers a click: to the window, which hands it on.
    void click(QWidget *control)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
            window.mapFromGlobal(control->mapToGlobal(control->rect().center())));
    }
};

} // namespace

// While holding, the held part takes no click (nor the focus a click gives),
// no key and no shortcut; the free part takes them all. Once the hold ends,
// the held part takes them again.
TEST(WindowInputHold, RefusesInputToTheHeldPartOnlyWhileHolding)
{
    HeldWindow w;
    w.freeField->setFocus();
    w.hold.setHolding(true);
    EXPECT_TRUE(w.hold.holds(w.heldField));
    EXPECT_FALSE(w.hold.holds(w.freeField));

    w.click(w.heldField);
    EXPECT_TRUE(w.freeField->hasFocus()) << "a refused click moves no focus";
    w.click(w.heldButton);
    EXPECT_EQ(w.heldClicks, 0);
    w.heldField->setFocus();
    QTest::keyClicks(w.heldField, QStringLiteral("lost"));
    EXPECT_TRUE(w.heldField->text().isEmpty());
    QTest::keyClick(w.heldField, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(w.heldShortcuts, 0);
    QTest::keyClick(w.heldField, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(w.freeShortcuts, 1) << "a shortcut of the free part still works";
    w.click(w.freeButton);
    EXPECT_EQ(w.freeClicks, 1);
    w.click(w.freeField);
    QTest::keyClicks(w.freeField, QStringLiteral("kept"));
    EXPECT_EQ(w.freeField->text(), QStringLiteral("kept"));

    w.hold.setHolding(false);
    EXPECT_FALSE(w.hold.holds(w.heldField));
    w.click(w.heldField);
    EXPECT_TRUE(w.heldField->hasFocus());
    QTest::keyClicks(w.heldField, QStringLiteral("typed"));
    EXPECT_EQ(w.heldField->text(), QStringLiteral("typed"));
    w.click(w.heldButton);
    EXPECT_EQ(w.heldClicks, 1);
    QTest::keyClick(w.heldField, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(w.heldShortcuts, 1);
}
