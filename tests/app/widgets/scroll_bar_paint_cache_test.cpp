#include "app/widgets/scroll_bar_paint_cache.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;

namespace {

// Fusion, counting how often it draws a scroll bar.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    { }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override
    {
        if (control == CC_ScrollBar)
            ++draws;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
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

    struct Step {
        const char *name;
        std::function<void(QScrollBar *)> change;
        bool redraws;
    };
    const QList<Step> steps {
        { "first paint", [](QScrollBar *bar) { bar->setRange(0, 5000); }, true },
        { "nothing changed", [](QScrollBar *) {}, false },
        { "value", [](QScrollBar *bar) { bar->setValue(1200); }, true },
        { "page step", [](QScrollBar *bar) { bar->setPageStep(800); }, true },
        { "range", [](QScrollBar *bar) { bar->setRange(0, 200); }, true },
        { "disabled", [](QScrollBar *bar) { bar->setEnabled(false); }, true },
        { "enabled again", [](QScrollBar *bar) { bar->setEnabled(true); }, true },
        { "nothing changed again", [](QScrollBar *) {}, false },
        { "inverted", [](QScrollBar *bar) { bar->setInvertedAppearance(true); }, true },
        { "palette",
            [](QScrollBar *bar) {
                QPalette palette = bar->palette();
                palette.setColor(QPalette::Button, Qt::darkCyan);
                bar->setPalette(palette);
            },
            true },
        { "height", [](QScrollBar *bar) { bar->setFixedHeight(250); }, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int before = style.draws;
        step.change(plain);
        step.change(cached);
        QCoreApplication::processEvents();
        const QPixmap expected = plain->grab();
        const QPixmap shown = cached->grab();
        EXPECT_EQ(style.draws - before, step.redraws ? 1 : 0);
        EXPECT_LE(difference(shown, expected), 2);
    }
}
