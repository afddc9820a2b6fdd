#pragma once

#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/model/sale_listing.h"

#include <QDialog>

#include <optional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sleevebox {

class AppModel;
class FullWidthMenu;

// The one sheet for a copy's listing (selling false) or for recording or
// editing its sale (selling true). It validates with the record types' own
// rules and saves only through the app model's sales actions.
class SalesEditor : public QDialog {
    Q_OBJECT

public:
    SalesEditor(AppModel &model, const RecordItem &record, const std::optional<SoldRecord> &sale, bool selling,
        const QString &currency, QWidget *parent = nullptr);

    SoldRecord sale() const;
    SaleListing listing() const;
    // The first problem that blocks saving, or nothing.
    std::optional<QString> validation() const;
    const std::optional<QString> &error() const { return m_error; }

    void save();

protected:
    void reject() override;

private:
    void refresh();
    void refreshBusy();
    Timestamp date() const;

    AppModel &m_model;
    RecordItem m_record;
    std::optional<SoldRecord> m_original;
    bool m_selling = false;
    QString m_currency;
    Timestamp m_initialDate;
    std::optional<QString> m_error;

    QLineEdit *m_amount = nullptr;
    QLineEdit *m_fees = nullptr;
    FullWidthMenu *m_currencyMenu = nullptr;
    QLabel *m_net = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_channel = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_overlay = nullptr;
};

} // namespace sleevebox
