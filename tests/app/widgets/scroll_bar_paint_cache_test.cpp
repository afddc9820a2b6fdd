#include "app/widgets/scroll_bar_paint_cache.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;

namespace {

// Fusion, counting how often it draws a scroll bar's groove and the rest of it.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    { }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override
    {
        // A bar drawn in strips counts once, at its top strip.
        const bool firstStrip = painter->worldTransform().dy() > -1;
        if (control == CC_ScrollBar && firstStrip) {
            if (option->subControls & SC_ScrollBarGroove)
                ++grooves;
            if (option->subControls & ~SC_ScrollBarGroove)
                ++draws;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int grooves = 0;
    mutable int draws = 0;
};

// Largest difference of one colour channel between two paints of the same size.
int difference(const QPixmap &a, const QPixmap &b)
{
    const QImage x = a.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.toImage().convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 256;
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            most = std::max(
                { most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return most;
}

// A plain vertical bar beside one with the cache, each with its counting style, shown.
struct TwoBars {
    TwoBars()
    {
        auto *row = new QHBoxLayout(&host);
        row->addWidget(plain);
        row->addWidget(cached);
        ScrollBarPaintCache::install(cached);
        cached->setStyle(&style);
        plain->setStyle(&plainStyle);
        host.resize(80, 400);
        host.show();
    }
    CountingStyle style;
    CountingStyle plainStyle;
    QWidget host;
    QScrollBar *plain = new QScrollBar(Qt::Vertical);
    QScrollBar *cached = new QScrollBar(Qt::Vertical);
};

} // namespace

// A bar with the cache looks like a plain one after every change of what it
// shows, and draws itself again only when one happened.
TEST(ScrollBarPaintCache, PaintsAsThePlainBarAfterEachChangeAndDrawsOnlyOnAChange)
{
    TwoBars bars;
    CountingStyle &style = bars.style;
    QScrollBar *plain = bars.plain;
    QScrollBar *cached = bars.cached;

    // Whether the slider and buttons, and the groove, are drawn again.
    struct Step {
        const char *name;
        std::function<void(QScrollBar *)> change;
        bool redraws;
        bool groove;
    };
    const QList<Step> steps {
        { "first paint", [](QScrollBar *bar) { bar->setRange(0, 5000); }, true, true },
        { "nothing changed", [](QScrollBar *) {}, false, false },
        { "value", [](QScrollBar *bar) { bar->setValue(1200); }, true, false },
        { "page step", [](QScrollBar *bar) { bar->setPageStep(800); }, true, false },
        { "range", [](QScrollBar *bar) { bar->setRange(0, 200); }, true, false },
        { "disabled", [](QScrollBar *bar) { bar->setEnabled(false); }, true, true },
        // As it was two paints ago: that paint is drawn again.
        { "enabled again", [](QScrollBar *bar) { bar->setEnabled(true); }, false, false },
        { "nothing changed again", [](QScrollBar *) {}, false, false },
        // The groove kept is still the disabled one: drawn again.
        { "inverted", [](QScrollBar *bar) { bar->setInvertedAppearance(true); }, true, true },
        { "palette",
            [](QScrollBar *bar) {
                QPalette palette = bar->palette();
                palette.setColor(QPalette::Button, Qt::darkCyan);
                bar->setPalette(palette);
            },
            true, true },
        { "height", [](QScrollBar *bar) { bar->setFixedHeight(250); }, true, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int before = style.draws;
        const int groovesBefore = style.grooves;
        step.change(plain);
        step.change(cached);
        QCoreApplication::processEvents();
        const QPixmap expected = plain->grab();
        const QPixmap shown = cached->grab();
        EXPECT_EQ(style.draws - before, step.redraws ? 1 : 0);
        EXPECT_EQ(style.grooves - groovesBefore, step.groove ? 1 : 0);
        EXPECT_LE(difference(shown, expected), 2);
    }
}

// Drawn from its kept groove, a bar looks like a plain one through lists of
// every length and position, either way round.
TEST(ScrollBarPaintCache, DrawnOverItsKeptGrooveLooksAsThePlainBarForEveryRangeAndPosition)
{
    for (const Qt::Orientation orientation : { Qt::Vertical, Qt::Horizontal }) {
        SCOPED_TRACE(orientation == Qt::Vertical ? "vertical" : "horizontal");
        CountingStyle style;
        CountingStyle plainStyle;
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        auto *plain = new QScrollBar(orientation);
        auto *cached = new QScrollBar(orientation);
        row->addWidget(plain);
        row->addWidget(cached);
        ScrollBarPaintCache::install(cached);
        cached->setStyle(&style);
        plain->setStyle(&plainStyle);
        for (QScrollBar *bar : { plain, cached }) {
            if (orientation == Qt::Vertical)
                bar->setFixedSize(16, 700);
            else
                bar->setFixedSize(700, 16);
        }
        host.show();

        struct Case {
            int maximum;
            int pageStep;
            int value;
            bool inverted;
        };
        const QList<Case> cases {
            { 0, 10, 0, false },
            { 10, 10, 0, false },
            { 10, 10, 10, false },
            { 200, 40, 100, false },
            { 200, 40, 200, true },
            { 5000, 800, 0, false },
            { 5000, 800, 2500, false },
            { 50000, 30, 1, false },
            { 50000, 30, 49999, false },
            { 50000, 30, 50000, true },
            { 3, 1, 2, false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.maximum << " page " << c.pageStep << " at " << c.value);
            for (QScrollBar *bar : { plain, cached }) {
                bar->setRange(0, c.maximum);
                bar->setPageStep(c.pageStep);
                bar->setValue(c.value);
                bar->setInvertedAppearance(c.inverted);
            }
            QCoreApplication::processEvents();
            const QPixmap expected = plain->grab();
            const QPixmap shown = cached->grab();
            EXPECT_LE(difference(shown, expected), 2);
        }
        // One groove for the whole table: only its slider and buttons were drawn again.
        EXPECT_EQ(style.grooves, 1);
    }
}

// A list shown again (another sidebar row, then back) brings its bar back as
// it was: the bar copies one of its last few paints and draws nothing, looking
// as the plain bar; one of a list too long ago is drawn again.
TEST(ScrollBarPaintCache, ABarShownLatelyComesBackWithoutADraw)
{
    TwoBars bars;
    CountingStyle &style = bars.style;
    QScrollBar *plain = bars.plain;
    QScrollBar *cached = bars.cached;

    // Lists of other lengths, each at its own place.
    const auto place = [&](int list, int value) {
        for (QScrollBar *bar : { plain, cached }) {
            bar->setRange(0, 1000 * (list + 1));
            bar->setValue(value);
        }
        QCoreApplication::processEvents();
    };
    const auto show = [&](int list) { place(list, 300 * list); };
    for (int list = 0; list < 4; ++list)
        show(list);
    struct Step {
        int list;
        bool draws;
    };
    const QList<Step> steps { { 0, false }, { 2, false }, { 1, false }, { 3, false }, { 40, true }, { 40, false } };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.list);
        const int before = style.draws;
        show(step.list);
        EXPECT_EQ(style.draws - before, step.draws ? 1 : 0);
        EXPECT_LE(difference(cached->grab(), plain->grab()), 2);
    }
    // A list scrolled on comes back at its last place.
    const auto drawsOf = [&](const std::function<void()> &step) {
        const int before = style.draws;
        step();
        EXPECT_LE(difference(cached->grab(), plain->grab()), 2);
        return style.draws - before;
    };
    EXPECT_EQ(drawsOf([&] { place(40, 77); }), 1);
    EXPECT_EQ(drawsOf([&] { show(2); }), 0);
    EXPECT_EQ(drawsOf([&] { place(40, 77); }), 0);
    // Many lists later the first is gone: drawn again.
    for (int list = 100; list < 120; ++list)
        show(list);
    const int before = style.draws;
    show(0);
    EXPECT_EQ(style.draws - before, 1);
}
