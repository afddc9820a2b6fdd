/*
 * Builds the currency section of the settings and keeps it in step with the conversion service.
 * User actions go straight to the service, and its changed() signal leads back to refreshView(),
 * which sets the controls from the service's state. The widgets hold no choice of their own, so a
 * change made elsewhere shows up here too.
 */
#include "app/currency/currency_settings.h"

#include "app/currency/currency_conversion.h"
#include "app/widgets/currency_rate_status.h"
#include "core/values/currency_codes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

CurrencySettings::CurrencySettings(CurrencyConversion &conversion, QWidget *parent)
    : QWidget(parent)
    , m_conversion(conversion)
{
    setObjectName(u"currencySettings"_s);
    auto *column = new QVBoxLayout(this);

    m_convert = new QCheckBox(u"Convert amounts for display"_s, this);
    m_convert->setObjectName(u"convertAmounts"_s);
    m_convert->setAccessibleName(m_convert->text());
    column->addWidget(m_convert);

    m_details = new QWidget(this);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout();
    m_currency = new QComboBox(m_details);
    m_currency->setObjectName(u"displayCurrency"_s);
    m_currency->setAccessibleName(u"Display currency"_s);
    m_currency->setFixedWidth(240);
    // The frozen list is already in ascending order.
    m_currency->addItems(CurrencyCodes::common());
    form->addRow(u"Display currency"_s, m_currency);
    details->addLayout(form);

    auto *row = new QHBoxLayout();
    m_status = new CurrencyRateStatus(m_conversion, m_details);
    m_refresh = new QToolButton(m_details);
    m_refresh->setObjectName(u"refreshExchangeRates"_s);
    // The theme's refresh symbol; the style's own where no theme provides it.
    m_refresh->setIcon(QIcon::fromTheme(u"view-refresh"_s, style()->standardIcon(QStyle::SP_BrowserReload)));
    m_refresh->setToolTip(u"Refresh exchange rates"_s);
    m_refresh->setAccessibleName(u"Refresh exchange rates"_s);
    row->addWidget(m_status, 1);
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    details->addLayout(row);
    column->addWidget(m_details);
    column->addStretch();

    connect(m_convert, &QCheckBox::toggled, this, [this](bool on) { m_conversion.setEnabled(on); });
    // textActivated comes only from a choice by the user, not from setCurrentIndex(), so showing
    // the service's currency does not store it again.
    connect(m_currency, &QComboBox::textActivated, this, [this](const QString &code) { m_conversion.setCurrency(code); });
    // Forced, so the button also works within the hour after an attempt or the day after a
    // download.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_conversion.refresh(true); });
    connect(&m_conversion, &CurrencyConversion::changed, this, &CurrencySettings::refreshView);
    refreshView();
}

void CurrencySettings::refreshView()
{
    // setChecked() would otherwise emit toggled and call setEnabled() again, writing the settings
    // and rebuilding the refresh triggers just because the view was updated.
    const QSignalBlocker blockToggle(m_convert);
    const QSignalBlocker blockMenu(m_currency);
    m_convert->setChecked(m_conversion.enabled());
    m_details->setVisible(m_conversion.enabled());
    // A currency that is not in the list gives index -1: the box shows no selection, while the
    // service keeps its currency.
    m_currency->setCurrentIndex(m_currency->findText(m_conversion.currency()));
    m_refresh->setEnabled(!m_conversion.isRefreshing());
}

} // namespace sleevebox
