#pragma once

#include "app/widgets/menu_field.h"

#include <QLocale>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace sleevebox {

class AppModel;

// The "Lookup" pane: "Scanning" with the auto-add toggle and the preferred
// release country with its explanation.
class LookupSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit LookupSettingsPage(AppModel &model, QWidget *parent = nullptr);

    QCheckBox *autoAddToggle() const { return m_autoAdd; }
    FullWidthMenu *releaseCountryMenu() const { return m_country.widget(); }
    QLabel *explanation() const { return m_explanation; }

    // Every ISO region code, ordered by its display name in the locale.
    static QStringList countryCodes(const QLocale &locale = QLocale());
    static QString releaseCountryExplanation(const QString &setting);

private:
    void refresh();

    AppModel &m_model;
    QCheckBox *m_autoAdd = nullptr;
    MenuField<QString> m_country;
    QLabel *m_explanation = nullptr;
};

} // namespace sleevebox
