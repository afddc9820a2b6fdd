/*
 * Shows one copy by looking it up again by id at each relevant model change and switching a stack
 * between the details page and a notice that the copy is gone. The details page is made at the
 * first successful lookup and then reused, also when a copy disappears and comes back.
 */
#include "app/shell/record_details_window.h"

#include "app/inspector/record_detail_view.h"
#include "app/model/app_model.h"
#include "app/boxes/storage_actions.h"
#include "app/currency/currency_conversion.h"
#include "app/inspector/record_editing.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStackedLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

RecordDetailsWindow::RecordDetailsWindow(AppModel &model, const QUuid &recordID, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_recordID(recordID)
{
    setObjectName(u"system-record"_s);
    setWindowTitle(tr("Record Details"));
    // An accepted close destroys the window, so a plain pointer kept elsewhere would dangle.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(720, 480);
    resize(900, 720);

    m_pages = new QStackedLayout(this);
    m_missing = new QLabel(tr("This copy is no longer in the collection."), this);
    m_missing->setObjectName(u"record-details-missing"_s);
    m_missing->setTextFormat(Qt::PlainText);
    m_missing->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_missing->setMargin(20);
    m_pages->addWidget(m_missing);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::storageLayout
            || member == AppModel::Member::savedBoxes)
            refresh();
    });
    refresh();
}

void RecordDetailsWindow::refresh()
{
    const auto record = m_model.recordEditing().record(m_recordID);
    if (!record) {
        m_pages->setCurrentWidget(m_missing);
        return;
    }
    if (!m_details) {
        // No actions: "Done" and Escape close this window.
        m_details = new RecordDetailView(*record, m_model, {}, m_model.storageActions().physicalAddress(*record), this);
        m_pages->addWidget(m_details);
    } else {
        m_details->setRecord(*record, m_model.storageActions().physicalAddress(*record));
    }
    m_pages->setCurrentWidget(m_details);
}

void RecordDetailsWindow::closeEvent(QCloseEvent *event)
{
    // A listener may ignore the event to keep the window open; it must be connected directly,
    // since the event lives only during this call. The base handler accepts the event, so running
    // it after a refusal would undo that refusal.
    Q_EMIT closing(event);
    if (event->isAccepted())
        QWidget::closeEvent(event);
}

} // namespace sleevebox
