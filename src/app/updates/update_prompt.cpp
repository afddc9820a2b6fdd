/*
 * Asks in a modal box whether to install an update and turns the button pressed into an Answer.
 */
#include "app/updates/update_prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace sleevebox {

using namespace Qt::StringLiterals;

UpdateActions::Answer askAboutUpdate(const UpdateInfo &update)
{
    // Without an active window the parent is null and the box stands on its own.
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(u"updatePrompt"_s);
    box.setWindowTitle(u"Sleevebox"_s);
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(QObject::tr("A new version of Sleevebox is available"));
    box.setInformativeText(
        QObject::tr("Version %1 is ready. Sleevebox will update itself and relaunch.").arg(update.version));
    QPushButton *updateNow = box.addButton(QObject::tr("Update Now"), QMessageBox::AcceptRole);
    updateNow->setObjectName(u"updateNowButton"_s);
    box.addButton(QObject::tr("Later"), QMessageBox::RejectRole)->setObjectName(u"laterButton"_s);
    // Return accepts the update, as the default button is the accepting one.
    box.setDefaultButton(updateNow);
    box.exec();
    // Anything but a click on the update button counts as later, so closing the box or pressing
    // Escape does not start an install.
    return box.clickedButton() == updateNow ? UpdateActions::Answer::updateNow : UpdateActions::Answer::later;
}

} // namespace sleevebox
