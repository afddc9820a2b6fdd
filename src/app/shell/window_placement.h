#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QScreen;
class QVariant;
class QWidget;

namespace sleevebox::WindowPlacement {

// A window's frame put inside a screen's available area: no larger than the
// area (yet never below `minimum`), moved in where it pokes out. A frame
// larger than the area keeps its top left corner in it, so its title bar shows.
QRect fitted(const QRect &frame, const QSize &minimum, const QRect &available);

// A rectangle of `size` centred over `over`, then fitted into `available`.
QRect centred(const QSize &size, const QRect &over, const QRect &available);

// The available area of the screen under the frame's centre, else of the
// screen it overlaps most, else of the primary screen.
QRect availableAreaFor(const QRect &frame);

// Fits a top-level widget into the available area of its screen (its frame
// margins, once the window system has told them, are kept inside too). A
// maximised or full-screen window is the window system's to place.
void keepOnScreen(QWidget &window);

// Window geometry kept in a text setting (base64 of `QWidget::saveGeometry`);
// none for a value that is not such text or is larger than any geometry.
QVariant geometryValue(const QByteArray &geometry);
std::optional<QByteArray> geometryFrom(const QVariant &value);

// Splitter widths kept as a list of whole numbers; none unless the value
// holds exactly `count` widths that a screen could show.
QVariant widthsValue(const QList<int> &widths);
std::optional<QList<int>> widthsFrom(const QVariant &value, qsizetype count);

} // namespace sleevebox::WindowPlacement
