#include "app/model/confirmer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace sleevebox {

MessageBoxConfirmer::MessageBoxConfirmer(QWidget *parent)
    : m_parent(parent)
{ }

bool MessageBoxConfirmer::confirm(const Request &request)
{
    QMessageBox box(m_parent ? m_parent.data() : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("confirmation"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    box.setInformativeText(request.informativeText);
    box.setWindowModality(box.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton *confirmButton = box.addButton(
        request.confirmLabel, request.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirmButton->setObjectName(QStringLiteral("confirm"));
    confirmButton->setAccessibleName(request.confirmLabel);
    QPushButton *cancelButton = box.addButton(request.cancelLabel, QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    cancelButton->setAccessibleName(request.cancelLabel);
    // Return chooses the confirming button, unless that removes data: then
    // Return cancels, so a key pressed out of habit loses nothing, also when
    // the destructive button has the focus. Escape and closing the box cancel.
    box.setDefaultButton(request.destructive ? cancelButton : confirmButton);
    if (request.destructive)
        confirmButton->setAutoDefault(false);
    box.setEscapeButton(cancelButton);
    box.exec();
    return box.clickedButton() == confirmButton;
}

} // namespace sleevebox
