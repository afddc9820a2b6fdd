#pragma once

#include "app/widgets/menu_field.h"

#include <QLocale>
#include <QWidget>

namespace sleevebox {

class AppModel;

// The "Currency" pane: the default paid currency and the display-currency
// settings.
class CurrencySettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit CurrencySettingsPage(AppModel &model, QWidget *parent = nullptr);

    FullWidthMenu *defaultPaidCurrencyMenu() const { return m_currency.widget(); }

    // "DKK - Danish Krone"; the bare code when the locale has no name for it.
    static QString currencyLabel(const QString &code, const QLocale &locale = QLocale());

private:
    void refresh();

    AppModel &m_model;
    MenuField<QString> m_currency;
};

} // namespace sleevebox
