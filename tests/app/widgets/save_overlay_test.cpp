#include "app/widgets/save_overlay.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sleevebox;

// The moving indicator waits a moment before it shows; its place is kept, so
// the panel does not change size when it appears, and each wait starts hidden.
TEST(SaveOverlay, TheIndicatorShowsLateInItsKeptPlaceAndStartsHiddenForEachWait)
{
    struct Case {
        const char *name;
        bool cancellable;
    };
    const QList<Case> cases = { { "window form with Cancel", true }, { "sheet form", false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(600, 400);
        auto *overlay = new SaveOverlay(QStringLiteral("Saving"), c.cancellable, &host);
        host.show();
        overlay->present(true);
        QWidget *indicator = overlay->findChild<QWidget *>(QStringLiteral("save-overlay-indicator"));
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_FALSE(indicator->isVisible());
        EXPECT_EQ(overlay->findChild<QPushButton *>(QStringLiteral("save-overlay-cancel")) != nullptr, c.cancellable);
        const QSize before = overlay->sizeHint();
        const QRect placed = overlay->geometry();

        indicator->show(); // what the delay does
        QCoreApplication::processEvents();
        EXPECT_TRUE(indicator->isVisible());
        EXPECT_EQ(overlay->sizeHint(), before);
        overlay->place();
        EXPECT_EQ(overlay->geometry(), placed);
        EXPECT_TRUE(overlay->geometry().contains(indicator->geometry().translated(overlay->pos())));

        overlay->present(false);
        overlay->present(true);
        EXPECT_FALSE(indicator->isVisible());
    }
}

namespace {

// The indicator of an overlay over a host of its own, stepped `steps` times.
struct Stepped {
    QWidget host;
    SaveOverlay *overlay = new SaveOverlay(QStringLiteral("Saving"), false, &host);
    QWidget *indicator = overlay->findChild<QWidget *>(QStringLiteral("save-overlay-indicator"));
    QTimer *steps = indicator ? indicator->findChild<QTimer *>(QStringLiteral("save-overlay-steps")) : nullptr;

    Stepped()
    {
        host.resize(400, 200);
        overlay->present(true);
        indicator->show(); // what the delay does
    }
    void step(int times)
    {
        for (int time = 0; time < times; ++time)
            QMetaObject::invokeMethod(steps, "timeout");
    }
};

QImage rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Every step the window shows, over two rounds to and fro, in an active and
// an inactive window, is the indicator's own drawing of that step made
// afresh by an indicator that never drew before.
TEST(SaveOverlay, EachStepShowsTheIndicatorAsDrawnAfresh)
{
    QWidget other;
    other.show();
    for (const bool active : { true, false }) {
        SCOPED_TRACE(active ? "active" : "inactive");
        Stepped shown;
        ASSERT_TRUE(shown.indicator && shown.steps);
        shown.host.show();
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(active ? &shown.host : &other);
        QCoreApplication::processEvents();
        ASSERT_EQ(shown.host.isActiveWindow(), active);
        for (int step = 1; step <= 28; ++step) {
            SCOPED_TRACE(step);
            shown.step(1);
            QCoreApplication::processEvents();
            const QRect place(shown.indicator->mapTo(&shown.host, QPoint()), shown.indicator->size());
            const QImage onScreen = shown.host.screen()->grabWindow(shown.host.winId()).toImage().copy(place);
            Stepped fresh;
            fresh.host.setAttribute(Qt::WA_DontShowOnScreen);
            fresh.host.show();
            QCoreApplication::processEvents();
            QApplication::setActiveWindow(active ? &shown.host : &other);
            fresh.step(step);
            EXPECT_EQ(rgb(onScreen), rgb(fresh.indicator->grab().toImage()));
        }
    }
}
