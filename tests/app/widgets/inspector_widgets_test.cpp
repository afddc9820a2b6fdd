/*
 * Compares a link label's pixels on screen with those of a newly made label in the same state,
 * after each of a chain of changes. One label lives through all the steps, so anything it wrongly
 * keeps from an earlier step shows up as a difference. The expected image comes from a throwaway
 * label given the same palette, enabled state, size, title and address.
 */
#include "app/widgets/inspector_widgets.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sleevebox;

// A link shown again, changed meanwhile or not (another title or address,
// other colours, hidden and shown, disabled, focused, another width), shows in
// the window what it draws afresh.
TEST(InspectorWidgets, ALinkShownAgainShowsWhatItDrawsAfresh)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QLabel *link = InspectorWidgets::linkLabel(u"link"_s, &window);
    column->addWidget(link);
    column->addStretch(1);
    window.resize(300, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    const QUrl first(u"https://www.discogs.com/release/249504"_s);
    const QUrl second(u"https://musicbrainz.org/release/6a1f0fbc"_s);
    // Without a colour group, setColor() changes the active, inactive and disabled colours
    // together, so the later disabled step is affected too.
    const auto colours = [&](const QColor &color) {
        QPalette palette = link->palette();
        palette.setColor(QPalette::Link, color);
        link->setPalette(palette);
    };
    // The title and address describe the link as it stands after act has run; they must be kept in
    // step with it by hand, since the fresh label is built from them.
    struct Step {
        const char *what;
        std::function<void()> act;
        QString title;
        QUrl url;
    };
    // The same link made anew, with nothing kept yet.
    const auto drawnAfresh = [&](const Step &step) {
        // Has no parent, so the unique_ptr is its sole owner.
        std::unique_ptr<QLabel> fresh(InspectorWidgets::linkLabel(u"fresh"_s, nullptr));
        // Keeps this parentless label from appearing as a window of its own.
        fresh->setAttribute(Qt::WA_DontShowOnScreen);
        fresh->setPalette(link->palette());
        fresh->setEnabled(link->isEnabled());
        InspectorWidgets::setLink(fresh.get(), step.title, step.url);
        // Images of different sizes never compare equal, so the fresh label takes the size the
        // layout gave the link.
        fresh->resize(link->size());
        return fresh->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Order matters: going back to an earlier title, address or colour is what would reveal a
    // stale picture.
    const QList<Step> steps = {
        { "a link", [&] { InspectorWidgets::setLink(link, u"Open source"_s, first); }, u"Open source"_s, first },
        { "another title", [&] { InspectorWidgets::setLink(link, u"Find on Apple Music"_s, first); }, u"Find on Apple Music"_s, first },
        { "the first again", [&] { InspectorWidgets::setLink(link, u"Open source"_s, first); }, u"Open source"_s, first },
        { "painted again", [&] { link->update(); }, u"Open source"_s, first },
        { "another address", [&] {
             InspectorWidgets::setLink(link, u"Open source"_s, second);
             link->update();
         }, u"Open source"_s, second },
        { "other colours", [&] { colours(Qt::darkRed); }, u"Open source"_s, second },
        { "the old colours", [&] { colours(QApplication::palette().color(QPalette::Link)); }, u"Open source"_s, second },
        { "hidden", [&] { InspectorWidgets::setLink(link, u"Open source"_s, QUrl()); }, u"Open source"_s, QUrl() },
        { "shown again", [&] { InspectorWidgets::setLink(link, u"Open source"_s, second); }, u"Open source"_s, second },
        { "disabled", [&] { link->setEnabled(false); }, u"Open source"_s, second },
        { "enabled", [&] { link->setEnabled(true); }, u"Open source"_s, second },
        { "focused", [&] { link->setFocus(); }, u"Open source"_s, second },
        { "not focused", [&] { link->clearFocus(); }, u"Open source"_s, second },
        { "wider", [&] { window.resize(360, 120); }, u"Open source"_s, second },
        { "another title there", [&] { InspectorWidgets::setLink(link, u"Find on Apple Music"_s, first); }, u"Find on Apple Music"_s, first },
        { "the first there", [&] { InspectorWidgets::setLink(link, u"Open source"_s, second); }, u"Open source"_s, second },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Painting and layout are delivered as events, so they must run before the screen is read.
        QCoreApplication::processEvents();
        // The step with an empty address hides the link, which leaves no pixels to compare.
        if (!link->isVisible())
            continue;
        // Reads what is already on the screen. Grabbing the widget would paint it again and so
        // cover up a stale picture.
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        // The link's place within the window, used to cut it out of the whole window's image.
        const QRect place(link->mapTo(&window, QPoint()), link->size());
        // A focused link is drawn afresh, with its focus, by itself.
        const QImage expected = link->hasFocus() ? link->grab().toImage().convertToFormat(QImage::Format_RGB32)
                                                 : drawnAfresh(step);
        EXPECT_EQ(shown.copy(place).convertToFormat(QImage::Format_RGB32), expected);
    }
}
