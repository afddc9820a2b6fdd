#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QVariant;
class QWidget;

namespace sleevebox::WindowPlacement {

// A rectangle of `size` centred over `over`, then fitted into `available`
// (the fitting itself is `WindowFit`, widgets/window_fit.h).
QRect centred(const QSize &size, const QRect &over, const QRect &available);

// Window geometry kept in a text setting (base64 of `QWidget::saveGeometry`);
// none for a value that is not such text or is larger than any geometry.
QVariant geometryValue(const QByteArray &geometry);
std::optional<QByteArray> geometryFrom(const QVariant &value);

// Splitter widths kept as a list of whole numbers; none unless the value
// holds exactly `count` widths that a screen could show.
QVariant widthsValue(const QList<int> &widths);
std::optional<QList<int>> widthsFrom(const QVariant &value, qsizetype count);

} // namespace sleevebox::WindowPlacement
