/*
 * Shows the default paid currency as a menu and embeds the separate conversion settings widget
 * below it. A choice is written to the model, whose change signal then leads to refresh(), which
 * rebuilds the menu from the model's value.
 */
#include "app/settings/currency_settings_page.h"

#include "app/currency/currency_settings.h"
#include "app/model/app_model.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"
#include "core/values/currency_codes.h"
#include "core/values/currency_names.h"

#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

CurrencySettingsPage::CurrencySettingsPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_currency(new FullWidthMenu)
{
    setObjectName(u"settings-currency"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Currency"), this);
    SettingsRows::addMenuRow(section, tr("Default paid currency"), u"defaultPaidCurrency"_s, m_currency.widget(), this);
    SettingsRows::addCaption(section,
        tr("This currency is assigned to the purchase price of new records. Discogs estimates keep their own "
           "currency."),
        this);
    section->addWidget(new CurrencySettings(m_model.currencyConversion(), this));
    page->addStretch(1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::defaultPaidCurrency)
            refresh();
    });
    refresh();
}

QString CurrencySettingsPage::currencyLabel(const QString &code, const QLocale &locale)
{
    // The code always leads the label, so a list ordered by code stays in order whatever the
    // locale calls the currencies.
    const std::optional<QString> name = CurrencyNames::localizedName(code, locale);
    return name ? code + u" - "_s + *name : code;
}

void CurrencySettingsPage::refresh()
{
    // One default-constructed locale, the application's default, serves the current label and all
    // options, so both name a currency alike.
    const QLocale locale;
    const QString current = m_model.defaultPaidCurrency();
    QList<MenuField<QString>::Option> options;
    // The frozen list is already in ascending order.
    for (const QString &code : CurrencyCodes::common())
        options.append({ currencyLabel(code, locale), code });
    // The current label is made from the stored code and not looked up among the options, so a
    // currency outside the common list still gets its label.
    m_currency.update(tr("Default paid currency"), currencyLabel(current, locale), current, options,
        [this](const QString &value) { m_model.setDefaultPaidCurrency(value); });
}

} // namespace sleevebox
