/*
 * Decides whether the process may end by asking the model whether a record change is being
 * prepared, whether the import preview is unwritten, and whether the scan queue holds unwritten
 * barcodes. With none of these the reply is to terminate. With a failed preview save alone the
 * user may choose to quit; otherwise a box with one button is shown and the reply is to cancel. No
 * answer is kept between requests, and each box goes through the replaceable presenter.
 */
#include "app/shell/quit_guard.h"

#include "app/imports/discogs_import_actions.h"
#include "app/imports/discogs_import_review.h"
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
    // Escape and closing the box count as this button, so dismissing the warning means staying
    // open.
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
    // The import preview is being written, or its last write failed (an
    // unreadable file is no unsaved work: nothing is written to it).
    if (const DiscogsImportReview *review = model->discogsImport().existingReview()) {
        if (review->saving() || (review->saveError() && !review->unreadableCheckpoint()))
            return true;
    }
    // Captured barcodes not yet in the queue file would be lost.
    return model->scanQueue().hasUnsavedChanges();
}

// Gives the error only when it is the sole reason to stay: a failed preview save plus one
// unwritten scan gives nullopt, and applicationShouldTerminate then shows the warning that offers
// no way out. The conditions mirror holdsUnsavedWork and must change with it, or a new kind of
// unsaved work would be lost behind "Quit Anyway".
std::optional<QString> QuitGuard::onlyFailedPreviewSave() const
{
    const QPointer<AppModel> model = m_model;
    if (!model || model->isPreparingRecordChange() || model->scanQueue().hasUnsavedChanges())
        return std::nullopt;
    const DiscogsImportReview *review = model->discogsImport().existingReview();
    if (!review || review->saving() || review->unreadableCheckpoint())
        return std::nullopt;
    return review->saveError();
}

QuitGuard::Reply QuitGuard::applicationShouldTerminate()
{
    if (!holdsUnsavedWork())
        return Reply::terminateNow;
    if (const std::optional<QString> saveError = onlyFailedPreviewSave()) {
        std::unique_ptr<QMessageBox> warning = makePreviewLossWarning(*saveError);
        m_present(*warning);
        // Only a click on the button that makePreviewLossWarning names quit-anyway ends the
        // process; no clicked button, a null here, cancels. The object name is compared because
        // the label is translated.
        const QAbstractButton *clicked = warning->clickedButton();
        return clicked && clicked->objectName() == u"quit-anyway"_s ? Reply::terminateNow : Reply::cancel;
    }
    return warnAndCancel();
}

std::unique_ptr<QMessageBox> QuitGuard::makePreviewLossWarning(const QString &saveError)
{
    auto box = std::make_unique<QMessageBox>();
    box->setObjectName(u"quit-preview-warning"_s);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("Unsaved collection, scan queue or import progress"));
    box->setInformativeText(saveError + u"\n\n"_s
        + tr("If you quit now, the changes to the Discogs import preview since it was last saved are lost. The saved "
             "preview keeps its last good state, and your collection is unchanged."));
    QPushButton *keep = box->addButton(tr("Keep Open"), QMessageBox::AcceptRole);
    QPushButton *quit = box->addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
    quit->setObjectName(u"quit-anyway"_s);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

QuitGuard::Reply QuitGuard::warnAndCancel()
{
    std::unique_ptr<QMessageBox> warning = makeWarning();
    m_present(*warning);
    return Reply::cancel;
}

} // namespace sleevebox
