#include "app/widgets/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;

namespace {

void turnWheel(QWidget *over)
{
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

// A long panel with a field at its top and a line edit below it, active as
// for a user, with the guard installed on the application.
struct Panel {
    WheelGuard guard;
    QScrollArea area;
    QWidget *field = nullptr;
    QLineEdit *other = nullptr;

    explicit Panel(QWidget *made)
        : field(made)
    {
        qApp->installEventFilter(&guard);
        auto *content = new QWidget;
        auto *stack = new QVBoxLayout(content);
        stack->addWidget(field);
        other = new QLineEdit;
        stack->addWidget(other);
        stack->addSpacing(2000);
        area.setWidget(content);
        area.resize(300, 200);
        area.show();
        QApplication::setActiveWindow(&area);
        QCoreApplication::processEvents();
    }
    ~Panel() { qApp->removeEventFilter(&guard); }

    int scrolled() const { return area.verticalScrollBar()->value(); }
};

struct Kind {
    const char *name;
    std::function<QWidget *()> make;
    std::function<QString(QWidget *)> value;
};

QList<Kind> kinds()
{
    return {
        { "menu",
            [] {
                auto *menu = new QComboBox;
                menu->addItems({ QStringLiteral("CD"), QStringLiteral("Vinyl"), QStringLiteral("Cassette") });
                return menu;
            },
            [](QWidget *field) { return static_cast<QComboBox *>(field)->currentText(); } },
        { "number",
            [] {
                auto *number = new QSpinBox;
                number->setRange(0, 10);
                number->setValue(5);
                return number;
            },
            [](QWidget *field) { return static_cast<QSpinBox *>(field)->text(); } },
        { "date",
            [] { return new QDateEdit(QDate(2024, 5, 17)); },
            [](QWidget *field) { return static_cast<QDateEdit *>(field)->text(); } },
    };
}

} // namespace

// Scrolling a panel over a menu field scrolls the panel; only a field the
// user clicked takes the wheel.
TEST(WheelGuard, AnUnfocusedMenuInAPanelKeepsItsValueAndThePanelScrolls)
{
    auto *menu = new QComboBox;
    menu->addItems({ QStringLiteral("EUR"), QStringLiteral("FJD"), QStringLiteral("USD") });
    Panel panel(menu);
    ASSERT_NE(menu->focusPolicy(), Qt::WheelFocus);

    turnWheel(menu);
    EXPECT_EQ(menu->currentIndex(), 0);
    EXPECT_GT(panel.scrolled(), 0) << "the panel scrolled instead";

    panel.area.verticalScrollBar()->setValue(0);
    QTest::mouseClick(menu, Qt::LeftButton);
    // The click opened the list; closing it leaves the menu focused and chosen.
    menu->hidePopup();
    ASSERT_TRUE(menu->hasFocus());
    turnWheel(menu);
    EXPECT_EQ(menu->currentIndex(), 1) << "a clicked menu still takes the wheel";
}

// After Tab the field has the focus, yet the wheel meant for the panel
// scrolls it; clicking the field (or opening its list) gives it the wheel
// until the focus leaves it.
TEST(WheelGuard, AFieldReachedByTabLeavesTheWheelToThePanel)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Panel panel(kind.make());
        QWidget *field = panel.field;
        const QString before = kind.value(field);

        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        for (int notch = 0; notch < 5; ++notch)
            turnWheel(field);
        EXPECT_EQ(kind.value(field), before) << "the wheel changed a field the user only tabbed to";
        EXPECT_GT(panel.scrolled(), 0);

        // Clicked, it takes the wheel.
        panel.area.verticalScrollBar()->setValue(0);
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(8, field->height() / 2));
        if (auto *menu = qobject_cast<QComboBox *>(field))
            menu->hidePopup();
        ASSERT_TRUE(field->hasFocus());
        turnWheel(field);
        EXPECT_NE(kind.value(field), before) << "a clicked field takes the wheel";
        EXPECT_EQ(panel.scrolled(), 0);

        // Left by Tab and reached again by Tab, it is only focused again.
        const QString changed = kind.value(field);
        panel.other->setFocus(Qt::TabFocusReason);
        field->setFocus(Qt::BacktabFocusReason);
        turnWheel(field);
        EXPECT_EQ(kind.value(field), changed);
    }
}

// A menu whose list was opened from the keyboard takes the wheel too.
TEST(WheelGuard, AMenuOpenedFromTheKeyboardTakesTheWheel)
{
    auto *menu = new QComboBox;
    menu->addItems({ QStringLiteral("CD"), QStringLiteral("Vinyl"), QStringLiteral("Cassette") });
    Panel panel(menu);
    menu->setFocus(Qt::TabFocusReason);
    menu->showPopup();
    menu->hidePopup();
    ASSERT_TRUE(menu->hasFocus());
    turnWheel(menu);
    EXPECT_EQ(menu->currentIndex(), 1);
}
