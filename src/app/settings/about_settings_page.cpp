/*
 * Builds a static settings pane with a privacy text and a row holding the version and links.
 * Everything happens in the constructor, and Qt's parent ownership cleans up the widgets.
 */
#include "app/settings/about_settings_page.h"

#include "app/settings/settings_rows.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/source_link.h"
#include "core/base/product.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

AboutSettingsPage::AboutSettingsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"settings-about"_s);
    auto *page = new QVBoxLayout(this);

    QVBoxLayout *privacy = SettingsRows::addSection(page, tr("Privacy"), this);
    QLabel *text = named(plainLabel(tr("Camera scans are processed locally. Optional cloud sync stores your private "
                                       "collection on your cloud server. Keep a separate exported backup. Currency "
                                       "conversion downloads public ECB rates without sending your amounts."),
                             this),
        u"privacyText"_s, QString());
    // The text is one long paragraph, and without wrapping it would force the page to the width of
    // a single line.
    text->setWordWrap(true);
    InspectorWidgets::makeSecondary(text);
    privacy->addWidget(text);
    // A null result from sourceLink means there is no link to show, and the layout is left without
    // a gap. The two links below follow the same rule.
    if (QLabel *link = sourceLink(Product::privacy(), tr("Privacy"), this))
        privacy->addWidget(link);

    QVBoxLayout *about = SettingsRows::addSection(page, tr("About"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(named(plainLabel(u"ZQ8 Sleevebox "_s + Product::version(), this), u"aboutVersion"_s, QString()));
    // Pushes the links to the right edge, away from the version.
    row->addStretch(1);
    if (QLabel *feedback = sourceLink(Product::feedback(), tr("Send feedback"), this))
        row->addWidget(feedback);
    if (QLabel *website = sourceLink(Product::website(), tr("Website"), this))
        row->addWidget(website);
    about->addLayout(row);
    page->addStretch(1);
}

} // namespace sleevebox
