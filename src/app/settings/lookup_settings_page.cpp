/*
 * Offers the automatic-add switch and the preferred release country, with an explanation that
 * follows the chosen country. Both controls write straight to the model, and a published change of
 * either setting runs refresh(), which sets the switch, the menu and the explanation together. The
 * two static functions use only their arguments and the region data, not the page's state.
 */
#include "app/settings/lookup_settings_page.h"

#include "app/model/app_model.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"
#include "core/lookup/region_names.h"
#include "core/lookup/release_country_preference.h"
#include "core/values/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

LookupSettingsPage::LookupSettingsPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_country(new FullWidthMenu)
{
    setObjectName(u"settings-lookup"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *scanning = SettingsRows::addSection(page, tr("Scanning"), this);
    m_autoAdd = named(new QCheckBox(tr("Auto-add when lookup finds one release"), this), u"autoAddSingleMatch"_s,
        tr("Auto-add when lookup finds one release"));
    scanning->addWidget(m_autoAdd);
    // Forwards every toggle without comparing it to the model, so refresh() has to silence the
    // checkbox while setting it.
    connect(m_autoAdd, &QCheckBox::toggled, this, [this](bool on) { m_model.setAutoAddSingleMatch(on); });
    SettingsRows::addCaption(
        scanning, tr("Turn this off if you want to confirm every pressing before it lands in the collection."), this);
    SettingsRows::addCaption(scanning,
        tr("Camera scans are processed locally. Choose between built-in and external cameras in the scanner window."),
        this);
    SettingsRows::addMenuRow(
        scanning, tr("Preferred release country"), u"preferredReleaseCountry"_s, m_country.widget(), this);
    m_explanation = SettingsRows::addCaption(scanning, QString(), this);
    m_explanation->setObjectName(u"releaseCountryExplanation"_s);
    page->addStretch(1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::autoAddSingleMatch || member == AppModel::Member::preferredReleaseCountry)
            refresh();
    });
    refresh();
}

QStringList LookupSettingsPage::countryCodes(const QLocale &locale)
{
    struct Named {
        QString code;
        QString name;
    };
    // Pairs each upper-case code with its display name first, so the sort compares ready names and
    // does not look them up at every comparison.
    QList<Named> codes;
    for (const QString &code : RegionNames::isoRegionCodes())
        codes.append({ code.toUpper(), ReleaseCountryPreference::displayName(code.toUpper(), locale) });
    // Orders by the name shown and not by the code: where the locale says Denmark and Germany, DK
    // comes before DE. Codes with equal names keep their original order.
    std::stable_sort(codes.begin(), codes.end(),
        [&locale](const Named &a, const Named &b) { return Text::localizedCompare(a.name, b.name, locale) < 0; });
    QStringList result;
    result.reserve(codes.size());
    for (const Named &entry : codes)
        result.append(entry.code);
    return result;
}

QString LookupSettingsPage::releaseCountryExplanation(const QString &setting)
{
    // The comparison is case-sensitive, so only upper-case "DK" gets the Danish text. An empty
    // setting means no preference, and any other value, such as "SE", falls through to the general
    // text.
    if (setting == u"DK")
        return tr("Ranks Danish, Scandinavian, German and broader European releases first, without hiding other "
                  "results.");
    if (setting.isEmpty())
        return tr("No country preference is applied, and all provider results remain available.");
    return tr("Ranks releases from the selected country and nearby markets first, without hiding other results.");
}

void LookupSettingsPage::refresh()
{
    {
        // Without the blocker, setChecked() would emit toggled and write the value just read back
        // into the model.
        const QSignalBlocker quiet(m_autoAdd);
        m_autoAdd->setChecked(m_model.autoAddSingleMatch());
    }
    const QLocale locale;
    const QString current = m_model.preferredReleaseCountry();
    // "No preference" stands first, outside the sorted countries, with the empty string as its
    // value. Choosing it stores an empty preference, which releaseCountryExplanation() recognises.
    QList<MenuField<QString>::Option> options { { tr("No preference"), QString() } };
    for (const QString &code : countryCodes(locale))
        options.append({ ReleaseCountryPreference::displayName(code, locale), code });
    m_country.update(tr("Preferred release country"),
        current.isEmpty() ? tr("No preference") : ReleaseCountryPreference::displayName(current, locale), current,
        options, [this](const QString &value) { m_model.setPreferredReleaseCountry(value); });
    // Uses the same stored value as the menu, so the caption always describes the country shown as
    // current.
    m_explanation->setText(releaseCountryExplanation(current));
}

} // namespace sleevebox
