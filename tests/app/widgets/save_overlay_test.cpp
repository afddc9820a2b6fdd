#include "app/widgets/save_overlay.h"

#include <QApplication>
#include <QPushButton>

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
