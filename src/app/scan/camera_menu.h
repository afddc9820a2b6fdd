#pragma once

#include "platform/camera_source.h"

#include <QList>
#include <QString>

class QComboBox;
class QWidget;

namespace sleevebox {

// The camera menu of both camera sheets: the cameras in order, the selected
// one chosen, or none (its placeholder "Choose camera") when none matches.
void showCameras(QComboBox &menu, const QList<CameraOption> &cameras, const QString &selectedID);

// Gives a control its identifier as object name and accessible name.
void nameControl(QWidget *widget, const QString &name);

} // namespace sleevebox
