#include "app/widgets/stepped_busy_bar.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// The animations a style started for a bar: they are the bar's children.
qsizetype animationsOf(const QProgressBar &bar)
{
    return bar.findChildren<QAbstractAnimation *>().size();
}

} // namespace

// The style's busy animation repaints a plain busy bar 60 times a second; the
// stepped bar draws its busy state without one and steps on its own timer,
// which runs only while it is busy and shown.
TEST(SteppedBusyBar, BusyStepsOnItsOwnTimerWithoutTheStylesAnimation)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *plain = new QProgressBar(&window);
    plain->setRange(0, 0);
    column->addWidget(plain);
    auto *bar = new SteppedBusyBar(&window);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    column->addWidget(bar);
    window.resize(300, 80);
    window.show();
    (void)window.grab();
    ASSERT_GT(animationsOf(*plain), 0) << "the style animates a plain busy bar";
    EXPECT_EQ(animationsOf(*bar), 0);
    EXPECT_TRUE(bar->isStepping());

    struct Case {
        const char *name;
        std::function<void()> change;
        bool stepping;
    };
    const Case cases[] = {
        { "counted",
            [&] {
                bar->setRange(0, 100);
                bar->setValue(40);
            },
            false },
        { "busy again", [&] { bar->setRange(0, 0); }, true },
        { "hidden", [&] { bar->hide(); }, false },
        { "shown", [&] { bar->show(); }, true },
        { "its window hidden", [&] { window.hide(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        if (window.isVisible())
            (void)window.grab();
        bar->step(); // what the timer does next
        EXPECT_EQ(bar->isStepping(), c.stepping);
        EXPECT_EQ(animationsOf(*bar), 0);
    }
}

// The block goes from one end to the other and back, drawn where it stands.
TEST(SteppedBusyBar, TheBlockGoesThereAndBack)
{
    SteppedBusyBar bar;
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    bar.resize(240, 20);
    bar.show();
    const int expected[] = { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1 };
    static_assert(SteppedBusyBar::positions == 6);
    QList<QImage> drawn;
    for (int at : expected) {
        EXPECT_EQ(bar.position(), at);
        drawn.append(bar.grab().toImage());
        bar.step();
    }
    // Each place draws alike every time and unlike its neighbours.
    EXPECT_EQ(drawn[1], drawn[9]);
    EXPECT_EQ(drawn[0], drawn[10]);
    for (int i = 1; i < 6; ++i)
        EXPECT_NE(drawn[i], drawn[i - 1]) << i;
}

// A bar draws its frames again once its size or colours change: it looks as a
// bar made anew with them does, never as it looked before.
TEST(SteppedBusyBar, ANewSizeOrPaletteDrawsAfresh)
{
    const auto made = [](const QSize &size, const QPalette &palette) {
        auto bar = std::make_unique<SteppedBusyBar>();
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setPalette(palette);
        bar->resize(size);
        bar->show();
        bar->step();
        return bar;
    };
    QPalette red = QPalette();
    red.setColor(QPalette::Highlight, Qt::red);
    const std::unique_ptr<SteppedBusyBar> bar = made(QSize(240, 20), QPalette());
    (void)bar->grab();
    struct Case {
        const char *name;
        QSize size;
        QPalette palette;
    };
    const Case cases[] = {
        { "narrower", QSize(120, 20), QPalette() },
        { "taller", QSize(120, 30), QPalette() },
        { "another highlight", QSize(120, 30), red },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = bar->grab().toImage();
        bar->resize(c.size);
        bar->setPalette(c.palette);
        const QImage now = bar->grab().toImage();
        EXPECT_NE(now, before);
        EXPECT_EQ(now, made(c.size, c.palette)->grab().toImage());
    }
}
