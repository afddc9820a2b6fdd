/*
 * Runs the life of a modal sheet that saves one change through the app model. A subclass
 * constructor fills m_stack, places the error line and the buttons where it wants them, and calls
 * finishBuilding last. From then on the model's isPreparingRecordChange decides whether the
 * children take input and whether reject and closeEvent go through. run passes a completion to the
 * save, and the outcome either accepts the sheet or fills the error line.
 */
#include "app/loans/loan_sheet.h"

#include "app/loans/loans_ui.h"
#include "app/model/app_model.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/save_overlay.h"

#include <QCloseEvent>
#include <QLabel>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

LoanSheet::LoanSheet(AppModel &model, const QString &name, QSize size, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(name);
    setWindowModality(Qt::WindowModal);
    setFixedSize(size);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(24, 24, 24, 24);
    // Made here but not added to m_stack: the subclass has to place it, as ReturnLoanView does
    // below its date.
    m_errorLine = SalesUi::coloured(name + u"-error"_s, Qt::red, this);
    QFont caption = m_errorLine->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.88);
    m_errorLine->setFont(caption);
    m_errorLine->setWordWrap(true);
    m_errorLine->hide();
}

void LoanSheet::finishBuilding()
{
    // Qt stacks later children above earlier ones, so the overlay is created after the subclass
    // has built its widgets.
    m_overlay = new SaveOverlay(tr("Saving"), this);
    m_overlay->hide();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refreshBusy();
    });
    // refresh is pure virtual, so this call cannot move to the base constructor: it reaches the
    // override only once the subclass constructor is running.
    refresh();
    refreshBusy();
}

void LoanSheet::addHeading(const QString &symbol, const QString &title)
{
    QHBoxLayout *row = LoansUi::heading(symbol, title, objectName() + u"-heading"_s, this);
    row->addStretch(1);
    m_stack->addLayout(row);
}

QPushButton *LoanSheet::addButtons(const QString &confirm, const QString &confirmName)
{
    auto *buttons = new QHBoxLayout;
    auto *cancel = SalesUi::named(new QPushButton(tr("Cancel"), this), objectName() + u"-cancel"_s, tr("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &LoanSheet::reject);
    auto *button = SalesUi::named(new QPushButton(confirm, this), confirmName, confirm);
    button->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(button);
    m_stack->addLayout(buttons);
    return button;
}

void LoanSheet::refreshBusy()
{
    const bool busy = m_model.isPreparingRecordChange();
    for (QObject *child : children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget != m_overlay)
            widget->setEnabled(!busy);
    }
    m_overlay->present(busy);
    // The loop has enabled the confirm button along with its siblings; refresh disables it again
    // if the fields are still invalid.
    if (!busy)
        refresh();
}

void LoanSheet::run(const std::function<void(AppModel::Completion)> &save, const QString &fallback)
{
    if (m_model.isPreparingRecordChange())
        return;
    // The outcome may arrive after the sheet has been deleted, so the completion holds a guarded
    // pointer and then does nothing.
    save([self = QPointer<LoanSheet>(this), fallback](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (outcome.saved) {
            self->accept();
            return;
        }
        // Only this save's own alert explains its failure; the app's alert
        // may meanwhile hold another change's.
        self->m_error = outcome.failureMessage(fallback);
        self->m_errorLine->setText(*self->m_error);
        self->m_errorLine->show();
    });
}

void LoanSheet::reject()
{
    // No dismissal while the library change is being prepared.
    if (m_model.isPreparingRecordChange())
        return;
    QDialog::reject();
}

void LoanSheet::closeEvent(QCloseEvent *event)
{
    if (m_model.isPreparingRecordChange()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace sleevebox
