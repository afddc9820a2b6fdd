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

} // namespace

// A bar with the cache looks like a plain one after every change of what it
// shows, and draws itself again only when one happened.
TEST(ScrollBarPaintCache, PaintsAsThePlainBarAfterEachChangeAndDrawsOnlyOnAChange)
{
    CountingStyle style;
    CountingStyle plainStyle;
    QWidget host;
    auto *row = new QHBoxLayout(&host);
    auto *plain = new QScrollBar(Qt::Vertical);
    auto *cached = new QScrollBar(Qt::Vertical);
    row->addWidget(plain);
    row->addWidget(cached);
    ScrollBarPaintCache::install(cached);
    cached->setStyle(&style);
    plain->setStyle(&plainStyle);
    host.resize(80, 400);
    host.show();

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
        { "enabled again", [](QScrollBar *bar) { bar->setEnabled(true); }, true, true },
        { "nothing changed again", [](QScrollBar *) {}, false, false },
        { "inverted", [](QScrollBar *bar) { bar->setInvertedAppearance(true); }, true, false },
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
