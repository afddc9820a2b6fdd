/*
 * Fills a combo box from a list of cameras, marking the matching one, and puts one name on both
 * name properties of a widget.
 */
#include "app/scan/camera_menu.h"

#include <QComboBox>

namespace sleevebox {

void showCameras(QComboBox &menu, const QList<CameraOption> &cameras, const QString &selectedID)
{
    menu.clear();
    int current = -1;
    for (const CameraOption &camera : cameras) {
        // count() before addItem() is the index the item will get; the first of equal ids wins,
        // and -1 leaves none chosen.
        if (current < 0 && camera.id == selectedID)
            current = menu.count();
        menu.addItem(camera.name, camera.id);
    }
    menu.setCurrentIndex(current);
}

void nameControl(QWidget *widget, const QString &name)
{
    widget->setObjectName(name);
    widget->setAccessibleName(name);
}

} // namespace sleevebox
