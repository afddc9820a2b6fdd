#include "app/shell/quit_guard.h"

#include "app/model/app_model.h"
#include "core/capture/scan_queue.h"

#include <QMessageBox>
#include <QPushButton>

namespace sleevebox {

using namespace Qt::StringLiterals;

QuitGuard::QuitGuard(QObject *parent)
    : QObject(parent)
    , m_present([](QMessageBox &box) { box.exec(); })
{ }

std::unique_ptr<QMessageBox> QuitGuard::makeWarning()
{
    auto box = std::make_unique<QMessageBox>();
    box->setObjectName(u"quit-warning"_s);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("Unsaved collection, scan queue or import progress"));
    box->setInformativeText(tr("Wait for the save to finish. If saving failed, retry or explicitly discard "
                               "the pending work in its window before quitting."));
    // One button only: there is no way to quit anyway from here.
    QPushButton *keep = box->addButton(tr("Keep Open"), QMessageBox::AcceptRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

bool QuitGuard::holdsUnsavedWork() const
{
    // No model means no main window was ever shown: nothing can be pending.
    const QPointer<AppModel> model = m_model;
    if (!model)
        return false;
    if (model->isPreparingRecordChange())
        return true;
    // Captured barcodes not yet in the queue file would be lost.
    return model->scanQueue().hasUnsavedChanges();
}

QuitGuard::Reply QuitGuard::applicationShouldTerminate()
{
    if (!holdsUnsavedWork())
        return Reply::terminateNow;
    return warnAndCancel();
}

QuitGuard::Reply QuitGuard::warnAndCancel()
{
    std::unique_ptr<QMessageBox> warning = makeWarning();
    m_present(*warning);
    return Reply::cancel;
}

} // namespace sleevebox
