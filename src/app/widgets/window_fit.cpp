/*
 * Moves and shrinks the program's windows so that they lie in their screen's available area, title
 * bar and borders included. ScreenFit watches the events: a show made by the program calls
 * fitToScreen(), which works on the frame, not on the bare client area. The real margins may be
 * unknown then, so those of another window stand in, and fittedWith() records what was used. Later
 * expose, move and resize events compare that record with the margins now reported and fit again
 * when they differ. Hiding a window drops its record.
 */
#include "app/widgets/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace sleevebox::WindowFit {

namespace {

QMargins ownFrameMargins(const QWidget &window)
{
    // Null margins mean either no native window yet or a frame not reported so far; callers treat
    // both as unknown.
    const QWindow *handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Windows and sheets; menus, tooltips and popups place themselves.
bool isFittedWindow(const QWidget &widget)
{
    if (!widget.isWindow())
        return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

// The margins each shown window was last fitted with, so it is fitted again
// once the window system has told its own.
struct Fitted {
    QPointer<QWidget> window;
    QMargins margins;
};

QHash<const QObject *, Fitted> &fittedWith()
{
    static QHash<const QObject *, Fitted> margins;
    return margins;
}

// Fits the window again when the window system has framed it since.
void refitWhenFramed(QWidget &window)
{
    const auto known = fittedWith().constFind(&window);
    const QMargins own = ownFrameMargins(window);
    // Null margins tell nothing new, and equal ones would repeat the fit on each move or resize.
    if (known != fittedWith().cend() && !own.isNull() && known->margins != own)
        fitToScreen(window);
}

} // namespace

QRect fitted(const QRect &frame, const QSize &minimum, const QRect &available)
{
    QRect result(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(minimum));
    // right() is left + width - 1. In an area 1920 wide from 0, a frame 400 wide at 1800 ends at
    // 2199, so it moves to end at 1919 and starts at 1520. One 2000 wide at 0 moves to -80 here
    // and the left check brings it back to 0, which is why left and top come last.
    if (result.right() > available.right())
        result.moveRight(available.right());
    if (result.bottom() > available.bottom())
        result.moveBottom(available.bottom());
    if (result.left() < available.left())
        result.moveLeft(available.left());
    if (result.top() < available.top())
        result.moveTop(available.top());
    return result;
}

QRect availableAreaFor(const QRect &frame)
{
    QScreen *best = QGuiApplication::screenAt(frame.center());
    if (!best) {
        qint64 largest = 0;
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect shared = screen->geometry().intersected(frame);
            // A screen without overlap gives 0 and cannot win, so `best` stays null and the
            // primary screen is taken.
            const qint64 area = qint64(shared.width()) * shared.height();
            if (area > largest) {
                largest = area;
                best = screen;
            }
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget &window)
{
    const QMargins own = ownFrameMargins(window);
    if (!own.isNull())
        return own;
    // The window system frames the program's windows alike.
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || !isFittedWindow(*other)
            || other->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        const QMargins margins = ownFrameMargins(*other);
        if (!margins.isNull())
            return margins;
    }
    return {};
}

void fitToScreen(QWidget &window)
{
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QMargins margins = window.windowFlags().testFlag(Qt::FramelessWindowHint) ? QMargins() : frameMargins(window);
    // Recorded before setGeometry(), whose move and resize events come back to refitWhenFramed():
    // finding these margins there keeps it from fitting over and over.
    fittedWith().insert(&window, Fitted { &window, margins });
    const QRect client = window.geometry();
    const QRect frame = client.marginsAdded(margins);
    const QRect available = availableAreaFor(frame);
    if (available.isEmpty())
        return;
    // The minimum size is the client's, so it grows by the margins: 400 x 300 under a title bar 30
    // high asks for a frame of 400 x 330.
    const QRect placed = fitted(frame, window.minimumSize().grownBy(margins), available);
    if (placed == frame)
        return;
    window.setGeometry(placed.marginsRemoved(margins));
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose) {
        // Mapped, so framed: a window placed where it asked to be hears of no
        // move when its frame is put around it.
        if (fittedWith().isEmpty() || !watched->isWindowType())
            return false;
        QWidget *exposed = nullptr;
        // The event goes to the QWindow, so its widget is looked up by handle. The refit waits
        // until after the loop, as it writes to the hash walked here.
        for (const Fitted &fitted : std::as_const(fittedWith())) {
            if (fitted.window && fitted.window->windowHandle() == watched) {
                exposed = fitted.window;
                break;
            }
        }
        if (exposed)
            refitWhenFramed(*exposed);
        return false;
    }
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::Hide)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!isFittedWindow(*window))
        return false;
    if (type == QEvent::Hide) {
        fittedWith().remove(window);
    } else if (type == QEvent::Show) {
        // Before it is mapped, so it comes on screen fitted.
        if (!event->spontaneous())
            fitToScreen(*window);
    } else if (window->isVisible()) {
        refitWhenFramed(*window);
    }
    return false;
}

} // namespace sleevebox::WindowFit
