#pragma once

#include "app/model/alert_message.h"
#include "app/model/app_model.h"

#include <QObject>

namespace sleevebox::test {

// Another part of the app posts `alert` once the next change is being
// prepared, and that change is then cancelled: its own reason is "Change
// cancelled." (posted nowhere), and a window must neither show nor clear `alert`.
class UnrelatedAlertDuringChange {
public:
    const AlertMessage alert = AlertMessage::make(QStringLiteral("Backup failed"), QStringLiteral("The disk is full."));

    explicit UnrelatedAlertDuringChange(AppModel &model)
    {
        m_posting = QObject::connect(&model, &AppModel::changed, &model, [this, &model](AppModel::Member member) {
            if (m_posted || member != AppModel::Member::isPreparingRecordChange || !model.isPreparingRecordChange())
                return;
            m_posted = true;
            model.setAlert(alert);
            QMetaObject::invokeMethod(
                &model, [&model] { model.cancelRecordChange(); }, Qt::QueuedConnection);
        });
    }
    ~UnrelatedAlertDuringChange() { QObject::disconnect(m_posting); }
    UnrelatedAlertDuringChange(const UnrelatedAlertDuringChange &) = delete;
    UnrelatedAlertDuringChange &operator=(const UnrelatedAlertDuringChange &) = delete;

    bool posted() const { return m_posted; }

private:
    QMetaObject::Connection m_posting;
    bool m_posted = false;
};

} // namespace sleevebox::test
