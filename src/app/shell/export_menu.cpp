/*
 * Builds one set of import and export actions and puts the same objects into each menu it is
 * given, so a change of text, visibility or enabled state shows in all of them. refresh reads the
 * browse state and adjusts the entries that depend on the smart collection, the workspace and the
 * shown copies. A triggered action either calls the model's exports or opens a sheet, and the
 * stored sheet pointer keeps a second one from opening.
 */
#include "app/shell/export_menu.h"

#include "app/browser/browse_state.h"
#include "app/exports/export_actions.h"
#include "app/exports/markdown_export_view.h"
#include "app/model/app_model.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/smart_collection.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QAction *namedAction(QMenu *menu, const QString &name, const QString &title, const QString &symbol = {})
{
    QAction *action = menu->addAction(title);
    action->setObjectName(name);
    if (!symbol.isEmpty())
        action->setIcon(symbolIcon(QStringView(symbol)));
    return action;
}

} // namespace

ExportMenu::ExportMenu(AppModel &model, QWidget *window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    m_menu = new QMenu(tr("Import / Export"), window);
    m_menu->setObjectName(u"import-export-menu"_s);

    // The actions are owned by this object, not by a menu: addTo puts them into several menus, and
    // a menu that is deleted must not take them along.
    m_report = new QAction(symbolIcon(u"doc.richtext"), tr("Collection Report (PDF)..."), this);
    m_report->setObjectName(u"collectionReportAction"_s);
    connect(m_report, &QAction::triggered, this, &ExportMenu::makeCollectionReport);
    // Separators are actions of their own here, instead of QMenu::addSeparator, so that one object
    // serves each menu and can be hidden in all of them at once.
    m_reportSeparator = new QAction(this);
    m_reportSeparator->setSeparator(true);

    m_importCSV = new QAction(symbolIcon(u"square.and.arrow.down"), tr("Import CSV…"), this);
    m_importCSV->setObjectName(u"importCSVAction"_s);
    connect(m_importCSV, &QAction::triggered, this, &ExportMenu::importCSV);
    m_importDiscogs = new QAction(symbolIcon(u"square.and.arrow.down"), tr("Import from Discogs"), this);
    m_importDiscogs->setObjectName(u"importDiscogsAction"_s);
    m_importSeparator = new QAction(this);
    m_importSeparator->setSeparator(true);

    m_smart = new QMenu(window);
    m_smart->menuAction()->setObjectName(u"exportSmartCollectionMenu"_s);
    // The collection is read when the entry is triggered, so the export follows the current
    // selection, and without one nothing happens. The flag is false for CSV and true for Markdown.
    connect(namedAction(m_smart, u"exportSmartCollectionCSVAction"_s, tr("CSV")), &QAction::triggered, this, [this] {
        if (const auto collection = m_model.browse().selectedSmartCollection())
            m_model.exports().exportSmartCollection(*collection, false);
    });
    connect(namedAction(m_smart, u"exportSmartCollectionMarkdownAction"_s, tr("Markdown")), &QAction::triggered, this,
        [this] {
            if (const auto collection = m_model.browse().selectedSmartCollection())
                m_model.exports().exportSmartCollection(*collection, true);
        });
    m_smartSeparator = new QAction(this);
    m_smartSeparator->setSeparator(true);

    m_entire = new QMenu(tr("Export Entire Collection"), window);
    m_entire->menuAction()->setObjectName(u"exportEntireCollectionMenu"_s);
    connect(namedAction(m_entire, u"exportCSVAction"_s, tr("CSV"), u"tablecells"_s), &QAction::triggered, this,
        [this] { m_model.exports().exportCSV(); });
    connect(namedAction(m_entire, u"exportMarkdownAction"_s, tr("Markdown"), u"text.document"_s), &QAction::triggered,
        this, [this] { m_model.exports().exportMarkdown(); });

    m_shownRecords = new QAction(symbolIcon(u"text.document"), tr("Export Shown Records (Markdown)"), this);
    m_shownRecords->setObjectName(u"exportShownRecordsAction"_s);
    connect(m_shownRecords, &QAction::triggered, this, &ExportMenu::exportShownRecordsAsMarkdown);

    addTo(m_menu);

    // Search, filters, workspace and selection all change what is shown.
    connect(&m_model.browse(), &BrowseState::changed, this, &ExportMenu::refresh);
    // The submenu's title carries the collection's name and the last entry depends on there being
    // copies to show, so both members can make the entries stale.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::smartCollections || member == AppModel::Member::records)
            refresh();
    });
    // The shown list is computed when asked for; asking as the menu opens is exact.
    connect(m_menu, &QMenu::aboutToShow, this, &ExportMenu::refresh);
    refresh();
}

QAction *ExportMenu::smartCollectionMenu() const
{
    return m_smart->menuAction();
}

QToolButton *ExportMenu::makeToolbarButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"import-export"_s);
    button->setAccessibleName(tr("Import / Export"));
    button->setToolTip(tr("Import / Export"));
    button->setIcon(symbolIcon(u"arrow.up.arrow.down"));
    button->setFixedSize(34, 34);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    button->setMenu(m_menu);
    return button;
}

// Adds existing actions and creates none, so it can be called for any number of menus. The order
// of the calls is the order on screen.
void ExportMenu::addTo(QMenu *menu)
{
    menu->addAction(m_report);
    menu->addAction(m_reportSeparator);
    menu->addAction(m_importCSV);
    menu->addAction(m_importDiscogs);
    menu->addAction(m_importSeparator);
    menu->addAction(m_smart->menuAction());
    menu->addAction(m_smartSeparator);
    menu->addAction(m_entire->menuAction());
    menu->addAction(m_shownRecords);
}

void ExportMenu::refresh()
{
    const std::optional<SmartCollection> collection = m_model.browse().selectedSmartCollection();
    // A collection named Jazz gives the title "Export Jazz". Without a collection the title is
    // empty, so the entry is hidden, and its separator with it, or two separators would stand side
    // by side.
    m_smart->setTitle(collection ? tr("Export ") + collection->name : QString());
    m_smart->menuAction()->setVisible(collection.has_value());
    m_smartSeparator->setVisible(collection.has_value());
    // The workspace is tested first, so outside the collection the shown copies are not asked for.
    const bool collectionShown = m_model.browse().workspace() == CollectionWorkspace::collection;
    m_shownRecords->setEnabled(collectionShown && m_model.browse().hasShownRecords());
}

void ExportMenu::importCSV()
{
    // The QPointer turns null when the sheet is destroyed, so a new one can be opened then without
    // any handler for its closing.
    if (m_importSheet)
        return;
    m_importSheet = CSVImportView::present(m_model, m_window);
}

void ExportMenu::makeCollectionReport()
{
    if (m_reportSheet)
        return;
    m_reportSheet = CollectionReportView::present(m_model, m_window);
}

void ExportMenu::exportShownRecordsAsMarkdown()
{
    // The workspace is checked again although refresh disables the action, because this method is
    // public and can be called without it.
    if (m_sheet || m_model.browse().workspace() != CollectionWorkspace::collection)
        return;
    // The list is taken at this moment, and a request that could not be made opens no sheet.
    const auto request = MarkdownExportRequest::make(
        m_model.browse().filteredRecords(), {}, defaultMarkdownFields(), tr("Export Shown Records"));
    if (request)
        m_sheet = MarkdownExportView::present(m_model, *request, m_window);
}

} // namespace sleevebox
