/*
 * Mirrors the search indexer in a checkbox, a status line and one button. User actions call the
 * indexer, and its two change signals both lead to showState(), which re-reads everything, so the
 * order in which they arrive does not matter.
 */
#include "app/settings/desktop_search_settings_page.h"

#include "app/desktop/search_collection.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

DesktopSearchSettingsPage::DesktopSearchSettingsPage(SearchCollection &search, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
{
    setObjectName(u"settings-desktop-search"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Desktop Search"), this);
    const QString toggleText = tr("Find my collection in desktop search");
    m_toggle = named(new QCheckBox(toggleText, this), u"desktopSearchToggle"_s, toggleText);
    section->addWidget(m_toggle);
    QLabel *caption = SettingsRows::addCaption(section,
        tr("Titles, artists, formats, condition and locations are shared with the desktop's local search index. "
           "Private notes and prices are excluded."),
        this);
    named(caption, u"desktopSearchCaption"_s, caption->text());
    // The app only writes the index; the desktop shows results through a provider.
    QLabel *provider = SettingsRows::addCaption(section,
        tr("Results show in GNOME Shell or KRunner only once the Sleevebox search provider (sleevebox-search) "
           "is installed."),
        this);
    named(provider, u"desktopSearchProvider"_s, provider->text());
    m_status = SettingsRows::addCaption(section, QString(), this);
    named(m_status, u"desktopSearchStatus"_s, tr("Desktop search status"));
    // The status is the outcome of a pass: set as text, never read as markup.
    m_status->setTextFormat(Qt::PlainText);
    auto *row = new QHBoxLayout;
    m_rebuild = named(new QPushButton(this), u"desktopSearchRebuild"_s, QString());
    // In a dialog, an auto-default button could be pressed by Return from another control; this
    // one must be clicked on purpose.
    m_rebuild->setAutoDefault(false);
    row->addWidget(m_rebuild);
    row->addStretch(1);
    section->addLayout(row);
    page->addStretch(1);

    // Passes on only a real difference, so a toggle to the state the indexer already has makes no
    // call.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_search.enabled())
            m_search.setEnabled(on);
    });
    // The same call serves both titles the button can have; showState() changes only the wording.
    connect(m_rebuild, &QPushButton::clicked, this, [this] { m_search.rebuild(); });
    connect(&m_search, &SearchCollection::enabledChanged, this, &DesktopSearchSettingsPage::showState);
    connect(&m_search, &SearchCollection::statusChanged, this, &DesktopSearchSettingsPage::showState);
    showState();
}

void DesktopSearchSettingsPage::showState()
{
    {
        // Setting the checkbox from the indexer's state must not come back as a user's toggle. The
        // blocker lives only in this inner scope, so later clicks are signalled again.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_search.enabled());
    }
    // The title follows the enabled state, and the accessible name is set with it so that a screen
    // reader announces the same action as the visible text.
    const QString title = m_search.enabled() ? tr("Rebuild Search Index") : tr("Remove Search Data");
    m_rebuild->setText(title);
    m_rebuild->setAccessibleName(title);
    m_status->setText(m_search.status());
    // An empty status hides the label, which then takes no room in the layout.
    m_status->setVisible(!m_search.status().isEmpty());
}

} // namespace sleevebox
