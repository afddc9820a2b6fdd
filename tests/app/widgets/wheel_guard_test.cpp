#include "app/widgets/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

void turnWheel(QWidget *over)
{
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

} // namespace

// Scrolling a panel over a menu field scrolls the panel; only a field the
// user focused takes the wheel.
TEST(WheelGuard, AnUnfocusedMenuInAPanelKeepsItsValueAndThePanelScrolls)
{
    WheelGuard guard;
    qApp->installEventFilter(&guard);
    QScrollArea area;
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    auto *menu = new QComboBox;
    menu->addItems({ QStringLiteral("EUR"), QStringLiteral("FJD"), QStringLiteral("USD") });
    stack->addWidget(menu);
    stack->addSpacing(2000);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    ASSERT_NE(menu->focusPolicy(), Qt::WheelFocus);

    turnWheel(menu);
    EXPECT_EQ(menu->currentIndex(), 0);
    EXPECT_GT(area.verticalScrollBar()->value(), 0) << "the panel scrolled instead";

    area.verticalScrollBar()->setValue(0);
    menu->setFocus();
    if (menu->hasFocus()) {
        turnWheel(menu);
        EXPECT_EQ(menu->currentIndex(), 1) << "a focused menu still takes the wheel";
    }
    qApp->removeEventFilter(&guard);
}
