/*
 * Drives one shown KeptGroupBox through a chain of changes and, after each, compares the pixels in
 * its window with a box built from scratch. Box supplies both sides: a window laid out around a
 * group box with one changing line and one fixed line. The shown Box lives through the whole test
 * and so carries over whatever it kept from earlier steps, while a fresh one is made for every
 * comparison and has no such past.
 */
#include "app/widgets/kept_group_box.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// A box with a line in it, and the line's text.
struct Box {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Needs window to be declared first, as members initialise in that order. Box and line are
    // freed with the window through their parents.
    KeptGroupBox *box = new KeptGroupBox(window.get());
    QLabel *line = new QLabel(box);

    Box()
    {
        auto *around = new QVBoxLayout(window.get());
        around->addWidget(box);
        auto *inside = new QVBoxLayout(box);
        inside->addWidget(line);
        inside->addWidget(new QLabel(u"Stays as it is"_s, box));
    }
};

} // namespace

// A box whose parts repaint (a line's new text) or that changes itself
// (another title, size, colours, enabled state) shows in the window what a
// box made anew with the same content draws.
TEST(KeptGroupBox, ShowsWhatABoxMadeAnewDraws)
{
    Box shown;
    shown.box->setTitle(u"Copy"_s);
    shown.line->setText(u"Shelf A"_s);
    shown.window->resize(240, 100);
    shown.window->show();
    QApplication::setActiveWindow(shown.window.get());
    const auto colours = [&](const QColor &color) {
        QPalette palette = shown.box->palette();
        palette.setColor(QPalette::Window, color);
        shown.box->setPalette(palette);
    };
    struct Step {
        const char *what;
        std::function<void()> act;
    };
    // Steps build on each other, so their order matters: the fourth sets "Box B" while the box is
    // still dark cyan, titled "Copy" and 240 by 100.
    const QList<Step> steps = {
        { "a line's text", [&] { shown.line->setText(u"Box B"_s); } },
        { "the first text again", [&] { shown.line->setText(u"Shelf A"_s); } },
        { "other colours", [&] { colours(Qt::darkCyan); } },
        { "the line in them", [&] { shown.line->setText(u"Box B"_s); } },
        { "the old colours", [&] { colours(QApplication::palette().color(QPalette::Window)); } },
        { "the line in the old colours", [&] { shown.line->setText(u"Shelf A"_s); } },
        { "the line painted again", [&] { shown.line->update(); } },
        { "another title", [&] { shown.box->setTitle(u"Pressing"_s); } },
        { "the line under it", [&] { shown.line->setText(u"Box B"_s); } },
        { "taller", [&] { shown.window->resize(240, 130); } },
        { "the line in the taller box", [&] { shown.line->setText(u"Shelf A"_s); } },
        { "disabled", [&] { shown.box->setEnabled(false); } },
        { "the line disabled", [&] { shown.line->setText(u"Box B"_s); } },
        { "enabled", [&] { shown.box->setEnabled(true); } },
        { "the first look again", [&] {
             shown.box->setTitle(u"Copy"_s);
             shown.window->resize(240, 100);
         } },
        { "its line again", [&] { shown.line->setText(u"Shelf A"_s); } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Texts, palettes and sizes only schedule a repaint; it has to run before the window is
        // grabbed.
        QCoreApplication::processEvents();
        Box fresh;
        // Showing lays the fresh box out, and this attribute keeps it from covering the window
        // being grabbed.
        fresh.window->setAttribute(Qt::WA_DontShowOnScreen);
        // Whatever a step can change must be copied here, or the two would differ for that reason
        // alone.
        fresh.box->setTitle(shown.box->title());
        fresh.box->setPalette(shown.box->palette());
        fresh.box->setEnabled(shown.box->isEnabled());
        fresh.line->setText(shown.line->text());
        fresh.window->resize(shown.window->size());
        fresh.window->show();
        // Reads the pixels the window already holds; QWidget::grab() would paint again and could
        // hide stale ones.
        const QImage window = shown.window->screen()->grabWindow(shown.window->winId()).toImage();
        // Images of different formats never compare equal, so both are converted.
        EXPECT_EQ(window.convertToFormat(QImage::Format_RGB32),
            fresh.window->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}
