#pragma once

#include "app/wantlist/wantlist_sheet.h"
#include "core/library/wanted_release.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace sleevebox {

// "Mark as Acquired": asks what was paid, where the copy is kept and its
// grades, then turns the wanted entry into an owned copy through the app
// model. It opens with an empty price and the model's default currency and
// location, never the entry's target price or currency.
class AcquireWantedView : public WantlistSheet {
    Q_OBJECT

public:
    AcquireWantedView(AppModel &model, const WantedRelease &item, QWidget *parent = nullptr);

    QLabel *ownedNotice() const { return m_owned; }
    QLineEdit *amountField() const { return m_amount; }
    FullWidthMenu *currencyMenu() const { return m_currencyMenu; }
    FullWidthMenu *locationMenu() const { return m_locationMenu; }
    FullWidthMenu *conditionMenu() const { return m_conditionMenu; }
    FullWidthMenu *sleeveMenu() const { return m_sleeveMenu; }
    QPushButton *addButton() const { return m_add; }

    void add();

private:
    void refresh();

    WantedRelease m_item;
    QString m_currency;
    QString m_location;
    MediaCondition m_condition = MediaCondition::unknown;
    MediaCondition m_sleeve = MediaCondition::unknown;

    QLabel *m_owned = nullptr;
    QLineEdit *m_amount = nullptr;
    FullWidthMenu *m_currencyMenu = nullptr;
    FullWidthMenu *m_locationMenu = nullptr;
    FullWidthMenu *m_conditionMenu = nullptr;
    FullWidthMenu *m_sleeveMenu = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_amountProblem = nullptr;
};

} // namespace sleevebox
