#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace sleevebox::WindowFit {

// A window's frame put inside a screen's available area: no larger than the
// area (yet never below `minimum`), moved in where it pokes out. A frame
// larger than the area keeps its top left corner in it, so its title bar shows.
QRect fitted(const QRect &frame, const QSize &minimum, const QRect &available);

// The available area of the screen under the frame's centre, else of the
// screen it overlaps most, else of the primary screen.
QRect availableAreaFor(const QRect &frame);

// The margins the window system draws around a top-level window: its own once
// the window system has told them, else those of another framed window of the
// program (a window about to come on screen has none yet), else none.
QMargins frameMargins(const QWidget &window);

// Sizes and moves a top-level window so that its frame, margins included,
// lies in the available area of its screen. A maximised or full-screen
// window is the window system's to place.
void fitToScreen(QWidget &window);

// Fits every window and sheet of the program as it comes on screen, and once
// more when the window system has framed it (the margins are known only then).
// Installed on the application.
class ScreenFit : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace sleevebox::WindowFit
