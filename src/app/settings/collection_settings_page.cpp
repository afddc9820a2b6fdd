/*
 * Builds the pane once in the constructor and then repaints parts of it as the model publishes
 * changes. User actions go to the model or its storage actions, and the menu and rows change only
 * when the matching AppModel::changed arrives. Options and the default location refresh both menu
 * and rows, records and boxes refresh the menu alone, and a record change in preparation touches
 * enabled states alone. Each row's button carries its location and default mark as dynamic
 * properties, which the query methods read back from the current container.
 */
#include "app/settings/collection_settings_page.h"

#include "app/boxes/storage_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/symbol_icons.h"
#include "core/values/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionSettingsPage::CollectionSettingsPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_defaultLocation(new FullWidthMenu)
{
    setObjectName(u"settings-collection"_s);
    auto *page = new QVBoxLayout(this);

    QVBoxLayout *sorting = SettingsRows::addSection(page, tr("Artist sorting"), this);
    m_artistSortNames
        = named(new QPushButton(tr("Artist Sort Names…"), this), u"artistSortNames"_s, tr("Artist Sort Names"));
    m_artistSortNames->setEnabled(false);
    connect(m_artistSortNames, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, hence the test. window() hands over the
        // top-level window, so the sheet opens over that and not over this pane.
        if (m_openArtistSortNames)
            m_openArtistSortNames(window());
    });
    auto *sortingRow = new QHBoxLayout;
    sortingRow->addWidget(m_artistSortNames);
    sortingRow->addStretch(1);
    sorting->addLayout(sortingRow);

    QVBoxLayout *locations = SettingsRows::addSection(page, tr("Locations"), this);
    SettingsRows::addMenuRow(locations, tr("Default location"), u"defaultLocation"_s, m_defaultLocation.widget(), this);

    auto *entry = new QHBoxLayout;
    m_newLocation = named(new QLineEdit(this), u"newLocation"_s, tr("New location"));
    m_newLocation->setPlaceholderText(tr("New location"));
    m_add = named(new QToolButton(this), u"addLocation"_s, tr("Add location"));
    m_add->setIcon(symbolIcon(u"plus"));
    m_add->setToolTip(tr("Add location"));
    entry->addWidget(m_newLocation, 1);
    entry->addWidget(m_add);
    locations->addLayout(entry);
    // Return is not guarded: the model refuses what it cannot add.
    connect(m_newLocation, &QLineEdit::returnPressed, this, &CollectionSettingsPage::addLocation);
    connect(m_add, &QToolButton::clicked, this, &CollectionSettingsPage::addLocation);
    // The add button depends on the text being non-blank, so each edit has to re-evaluate it.
    connect(m_newLocation, &QLineEdit::textChanged, this, &CollectionSettingsPage::refreshEnabled);

    // Holds the place of the rows between the entry line and the caption. refreshRows() puts each
    // new container in here, so it must exist before the first call at the end of the constructor.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    locations->addLayout(m_rowsLayout);
    SettingsRows::addCaption(locations,
        tr("The default is assigned to new scans and manual records. Removing an option does not change existing "
           "records."),
        this);
    page->addStretch(1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::locationOptions:
        case AppModel::Member::defaultLocation:
            refreshMenu();
            refreshRows();
            break;
        case AppModel::Member::isPreparingRecordChange:
            // Only enabled states: the button that started the change is still on the stack.
            refreshEnabled();
            break;
        // The rows are built from the options and the default alone, so these members leave them
        // standing and only the menu's choices are read again.
        case AppModel::Member::records:
        case AppModel::Member::savedBoxes:
            refreshMenu();
            break;
        default:
            break;
        }
    });
    // The signal reports later changes only, so the first fill is done by hand.
    refreshMenu();
    refreshRows();
}

void CollectionSettingsPage::setArtistSortNamesOpener(std::function<void(QWidget *)> open)
{
    m_openArtistSortNames = std::move(open);
    // Passing an empty function disables the button again.
    m_artistSortNames->setEnabled(bool(m_openArtistSortNames));
}

QToolButton *CollectionSettingsPage::removeButton(const QString &name) const
{
    if (!m_rows)
        return nullptr;
    // Searches the current container only, so buttons of a replaced one that still awaits deletion
    // are not found. The name must match exactly, including case.
    for (QToolButton *button : m_rows->findChildren<QToolButton *>()) {
        if (button->property("location").toString() == name)
            return button;
    }
    return nullptr;
}

QStringList CollectionSettingsPage::listedLocations() const
{
    QStringList listed;
    if (!m_rows)
        return listed;
    // Reads the properties set in refreshRows() and not the visible labels: "Attic" with the
    // default mark is listed as "Attic (Default)".
    for (QToolButton *button : m_rows->findChildren<QToolButton *>()) {
        const QString name = button->property("location").toString();
        listed.append(button->property("default").toBool() ? name + u" (Default)"_s : name);
    }
    return listed;
}

void CollectionSettingsPage::addLocation()
{
    const QString typed = m_newLocation->text();
    // The callback holds a guarded pointer and its own copy of the text, so a result that arrives
    // after the page is destroyed touches nothing.
    QPointer<CollectionSettingsPage> self(this);
    m_model.storageActions().addLocation(typed, [self, typed](bool added) {
        // Text typed since the add stays.
        if (self && added && self->m_newLocation->text() == typed)
            self->m_newLocation->clear();
    });
}

void CollectionSettingsPage::refreshMenu()
{
    const QString current = m_model.defaultLocation();
    // The empty string is the value behind "None": choosing it sets an empty default location, and
    // an empty default shows as "None" below.
    QList<MenuField<QString>::Option> options { { tr("None"), QString() } };
    for (const QString &name : m_model.browse().locationChoices(current))
        options.append({ name, name });
    m_defaultLocation.update(tr("Default location"), current.isEmpty() ? tr("None") : current, current, options,
        [this](const QString &value) { m_model.setDefaultLocation(value); });
}

void CollectionSettingsPage::refreshRows()
{
    // The default goes last in the comparison key, so a new default alone also forces a rebuild:
    // options A and B with default A give A, B, A, and with default B they give A, B, B.
    QStringList shown = m_model.locationOptions();
    shown.append(m_model.defaultLocation());
    if (m_rows && shown == m_rowsShown)
        return;
    m_rowsShown = std::move(shown);
    // A fresh container; the old one goes later, as one of its buttons may be
    // delivering the click that led here.
    if (m_rows) {
        // deleteLater() waits for the event loop; without hiding, the old rows would stay visible
        // beside the new ones until then.
        m_rows->hide();
        m_rows->deleteLater();
    }
    m_rows = new QWidget(this);
    auto *column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);
    for (const QString &name : m_model.locationOptions()) {
        auto *row = new QHBoxLayout;
        row->addWidget(InspectorWidgets::plainLabel(name, m_rows));
        row->addStretch(1);
        // A default that is not among the saved options marks no row.
        const bool isDefault = name == m_model.defaultLocation();
        if (isDefault)
            row->addWidget(InspectorWidgets::captionLabel(tr("Default"), m_rows));
        const QString help = tr("Remove ") + name;
        auto *trash = named(new QToolButton(m_rows), u"removeLocation"_s, help);
        trash->setIcon(symbolIcon(u"trash"));
        trash->setToolTip(help);
        trash->setAutoRaise(true);
        trash->setProperty("location", name);
        trash->setProperty("default", isDefault);
        // The name is captured by value because the button outlives this loop. The click removes
        // no widget itself: the row goes when the model publishes the changed options.
        connect(trash, &QToolButton::clicked, this, [this, name] { m_model.storageActions().removeLocation(name); });
        row->addWidget(trash);
        column->addLayout(row);
    }
    m_rowsLayout->addWidget(m_rows);
    // New buttons start enabled, so they must be matched to the model in case a record change is
    // being prepared right now.
    refreshEnabled();
}

void CollectionSettingsPage::refreshEnabled()
{
    // Creates and deletes no widgets, which keeps it usable while a row's button is still
    // delivering its click. Adding needs an idle model and non-blank text; the row buttons need
    // only the idle model.
    const bool idle = !m_model.isPreparingRecordChange();
    m_add->setEnabled(idle && !Text::isBlank(m_newLocation->text()));
    if (m_rows) {
        for (QToolButton *button : m_rows->findChildren<QToolButton *>())
            button->setEnabled(idle);
    }
}

} // namespace sleevebox
