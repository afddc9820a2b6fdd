/*
 * Builds the main window and keeps it in step with the app model. Signals from the model, browse
 * state, scan session and undo manager lead to refresh methods that read the current state anew,
 * so it does not matter which change came first. Pages are made when the deck asks for them. While
 * the model prepares a change, refreshPreparing holds input, notes the focus and shows an overlay,
 * with eventFilter applying the hold to each event; at the end it is all given back in a fixed
 * order.
 */
#include "app/shell/main_window.h"

#include "app/audiocd/audio_cd_bar.h"
#include "app/artists/owned_artists_view.h"
#include "app/health/collection_health_view.h"
#include "app/imports/discogs_import_view.h"
#include "app/health/health_review_sheet.h"
#include "app/insights/collection_insights_view.h"
#include "app/inspector/commit_field.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/scan/scan_session.h"
#include "app/model/undo_manager.h"
#include "app/updates/update_actions.h"
#include "app/reviews/bulk_value_view.h"
#include "app/scan/release_search_view.h"
#include "app/scan/scan_session_view.h"
#include "app/scan/scanner_input.h"
#include "app/widgets/symbol_icons.h"
#include "app/browser/collection_browser.h"
#include "app/browser/inspector_column.h"
#include "app/browser/record_table_view.h"
#include "app/scan/scan_panel.h"
#include "app/boxes/box_inventory_view.h"
#include "app/boxes/saved_boxes_view.h"
#include "app/listening/listening_view.h"
#include "app/planner/box_planner_view.h"
#include "app/reviews/bulk_music_view.h"
#include "app/loans/loans_view.h"
#include "app/boxes/storage_actions.h"
#include "app/sales/sales_view.h"
#include "app/wantlist/wantlist_view.h"
#include "app/shell/export_menu.h"
#include "app/shell/held_click.h"
#include "app/shell/save_status_bar.h"
#include "app/backup/backup_menu.h"
#include "app/backup/collection_backup_status_view.h"
#include "app/backup/backup_actions.h"
#include "app/shell/sidebar.h"
#include "app/shell/sleevebox_app.h"
#include "app/shell/welcome_sheet.h"
#include "app/shell/window_input_hold.h"
#include "app/shell/window_keys.h"
#include "app/shell/window_placement.h"
#include "core/base/settings_store.h"
#include "app/widgets/text_fields.h"
#include "app/shell/window_toolbar.h"
#include "app/shell/workspace_deck.h"
#include "app/batches/batches_view.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/window_fit.h"
#include "app/workspace/record_workspace_sheet.h"
#include "core/base/product.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// The workspace the app model shows now; every main window follows it.
CollectionWorkspace currentWorkspace(const AppModel &model)
{
    return model.browse().workspace();
}

QToolButton *toolbarButton(
    const QString &id, const QString &symbol, const QString &title, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(id);
    button->setAccessibleName(title);
    button->setText(title);
    button->setToolTip(help);
    button->setIcon(symbolIcon(QStringView(symbol)));
    // Icon buttons of one size, like the "Import / Export" menu beside them.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(34, 34);
    return button;
}

// The object name is what action() searches for later, so each one has to be unique within the
// window.
QAction *namedAction(QMenu *menu, const QString &name, const QString &title)
{
    QAction *action = menu->addAction(title);
    action->setObjectName(name);
    return action;
}

// A Markdown file the installed copy ships, or empty.
QString installedResource(const QString &name)
{
    // SUPPORT is looked up as SUPPORT.md in the application data folders. The result is empty when
    // no such file exists, and the callers deal with that differently: one leaves its entry out,
    // the other opens a web page.
    return QStandardPaths::locate(QStandardPaths::AppDataLocation, name + u".md"_s);
}

} // namespace

MainWindow::MainWindow(SleeveboxApp &app, AppModel &model, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
    , m_model(model)
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Sleevebox"_s);
    // An accepted close deletes the window, so it has to be created with new, and a plain pointer
    // to it is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(1100, 620);
    // The default size; the application's `WindowFit::ScreenFit` fits it, with
    // its frame, into the room the screen has when it comes on screen.
    resize(1380, 820);

    // The frame comes before the menus because buildMenus uses m_exportMenu and m_toolbar, which
    // buildFrame creates. Both come before the connections, whose handlers use the controls
    // without testing for null.
    buildFrame();
    buildMenus();

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) { modelChanged(int(member)); });
    connect(&m_model.undoManager(), &UndoManager::changed, this, &MainWindow::refreshCommands);
    connect(&m_model.scan(), &ScanSession::changed, this, [this](ScanSession::Member member) {
        switch (member) {
        case ScanSession::Member::focusScannerNonce:
            refocusScanner();
            break;
        case ScanSession::Member::isLookingUp:
        case ScanSession::Member::candidates:
        case ScanSession::Member::duplicateRecordIDs:
            refreshCommands();
            break;
        default:
            break;
        }
    });
    // Members not named here fall to the default branch, so a new one refreshes the commands, at
    // worst needlessly, rather than leaving an action with an outdated state.
    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        switch (member) {
        case BrowseState::Member::workspace:
            refreshWorkspace();
            break;
        case BrowseState::Member::searchText:
            m_toolbar->setSearchText(m_model.browse().searchText());
            refreshCommands();
            break;
        case BrowseState::Member::insightsUseFilters:
        case BrowseState::Member::collectionNavigation:
            break;
        default:
            // "Delete Record…" reaches only a copy the list shows.
            refreshCommands();
            break;
        }
    });

    // Signals tell of changes and not of the state found at the start, so that state is applied by
    // hand once. refreshWorkspace selects the first page; when that is the collection,
    // scannerField has a field to return for the focus at the end of the constructor, and
    // otherwise that step is skipped.
    m_toolbar->setSearchText(m_model.browse().searchText());
    refreshWorkspace();
    refreshPreparing();
    refreshCommands();
    m_saveStatus->setStatus(m_model.saveStatus());
    // A hand-held scanner's code goes into the scanner field's text, then to the
    // scan entry, the same hand-off as typing it and pressing Return.
    installScannerInput(
        *this, m_model.browse(),
        [this](const QString &code) {
            // submitScan takes no code of its own, so the text has to be in the field before the
            // call.
            m_app.scannerInput().setText(code);
            m_app.submitScan();
        },
        [this](const QString &code) {
            // Only an open check shown on the boxes page takes the code.
            BoxInventoryView *inventory = m_boxes ? m_boxes->inventoryView() : nullptr;
            if (inventory && inventory->takesScans())
                inventory->scanCode(code);
        });
    connect(&m_model.storageActions(), &StorageActions::boxLinkNavigationChanged, this, &MainWindow::presentBoxLink);
    // Ready for a hand-held scanner from the first moment the window is active.
    if (ScannerBarcodeField *scanner = scannerField())
        scanner->lineEdit()->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow()
{
    // Fields commit while the window is still whole, so tearing down its
    // controls starts no change; and nothing the model announces from here on
    // reaches the window.
    CommitField::commitAll(this);
    // QObject's destructor would also cut these connections, but by then the members of this class
    // are gone, and a signal arriving in between would run a handler on them.
    for (QObject *source :
        std::initializer_list<QObject *> { &m_model, &m_model.browse(), &m_model.scan(), &m_model.undoManager() })
        disconnect(source, nullptr, this, nullptr);
}

// Creates the toolbar, then the content from top to bottom: the audio CD strip, the sidebar beside
// the page deck, a divider and the status row. The objects that hold input come last, because they
// are given widgets made earlier.
void MainWindow::buildFrame()
{
    auto *actions = new QWidget;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    m_scanSessionButton
        = toolbarButton(u"scan-session"_s, u"barcode.viewfinder"_s, tr("Scan Session"), tr("Scan Session"), actions);
    connect(m_scanSessionButton, &QToolButton::clicked, this, &MainWindow::showScanSession);
    m_findRelease = toolbarButton(u"find-release"_s, u"text.magnifyingglass"_s, tr("Find Release"),
        tr("Find a release by artist, title or catalog number"), actions);
    connect(m_findRelease, &QToolButton::clicked, this, &MainWindow::showReleaseSearch);
    m_addManualRecord = toolbarButton(
        u"add-manual-record"_s, u"plus"_s, tr("Add a manual record"), tr("Add a manual record"), actions);
    connect(m_addManualRecord, &QToolButton::clicked, &m_model.scan(), &ScanSession::addManualRecord);
    actionRow->addWidget(m_scanSessionButton);
    actionRow->addWidget(m_findRelease);
    actionRow->addWidget(m_addManualRecord);
    m_exportMenu = new ExportMenu(m_model, this);
    actionRow->addWidget(m_exportMenu->makeToolbarButton(actions));
    connect(m_exportMenu->importDiscogsAction(), &QAction::triggered, this, &MainWindow::openDiscogsImport);
    QToolButton *settings = toolbarButton(u"settings"_s, u"gearshape"_s, tr("Settings"), tr("Settings"), actions);
    connect(settings, &QToolButton::clicked, this, [this] { m_app.openSettings(); });
    actionRow->addWidget(settings);
    m_toolbar = new CollectionWindowToolbar(actions, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    connect(m_toolbar, &CollectionWindowToolbar::searchEdited, this,
        [this](const QString &text) { m_model.browse().setSearchText(text); });
    // m_collection is null until the collection page is first shown, and it stays set while
    // another page is in front, so both conditions are needed before focus may move into it.
    connect(m_toolbar, &CollectionWindowToolbar::searchResultsRequested, this, [this] {
        if (m_collection && currentWorkspace(m_model) == CollectionWorkspace::collection)
            m_collection->focusFirstResult();
    });

    auto *central = new QWidget(this);
    central->setObjectName(u"main-window-content"_s);
    auto *stack = new QVBoxLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The strip of an audio CD in a drive, above everything else.
    stack->addWidget(new AudioCDBar(
        m_model,
        [this](const QUuid &id) {
            // Each request gets a fresh id, so two requests for the same copy in a row still
            // differ.
            setQuickViewRequest(RecordQuickViewRequest { QUuid::createUuid(), { id } });
        },
        central));

    auto *split = new QSplitter(Qt::Horizontal, central);
    m_split = split;
    split->setObjectName(u"main-window-split"_s);
    split->setChildrenCollapsible(false);
    m_sidebar = new Sidebar(m_model, split);
    m_sidebar->setMinimumWidth(300);
    m_sidebar->setMaximumWidth(360);
    connect(m_sidebar, &Sidebar::boxPlannerRequested, this, &MainWindow::showBoxPlanner);
    connect(m_sidebar, &Sidebar::valueReviewRequested, this, &MainWindow::showValueReview);
    connect(m_sidebar, &Sidebar::musicReviewRequested, this, &MainWindow::showMusicReview);
    // The deck gets a function instead of finished pages, so a workspace that is not visited costs
    // nothing.
    m_deck = new CollectionWorkspaceDeck(
        [this](CollectionWorkspace workspace) { return workspaceContent(workspace); }, split);
    m_deck->setMinimumWidth(760);
    split->addWidget(m_sidebar);
    split->addWidget(m_deck);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // 320 + 1060 is the default width of 1380. At the window's minimum of 1100 the sidebar's 300
    // and the deck's 760 take 1060, which leaves 40 for the handle. Further width goes to the
    // deck, whose stretch factor is 1 against 0.
    split->setSizes({ 320, 1060 });
    stack->addWidget(split, 1);

    auto *divider = new QFrame(central);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto *statusRow = new QWidget(central);
    m_statusRow = statusRow;
    statusRow->setObjectName(u"status-row"_s);
    auto *row = new QHBoxLayout(statusRow);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(0);
    // The scanning status and the scanner field are the scan panel's.
    m_saveStatus = new CollectionSaveStatusBar(statusRow);
    row->addWidget(m_saveStatus, 1);
    row->addWidget(new CollectionBackupStatusButton(m_model.backup().status(), statusRow));
    stack->addWidget(statusRow);
    setCentralWidget(central);

    m_overlay = new SaveOverlay(this);
    // The list names the content and the toolbar. The overlay is a direct child of the window and
    // belongs to neither, which keeps its Cancel button out of the held part.
    m_inputHold = std::make_unique<WindowInputHold>(*this, QList<QWidget *> { central, m_toolbar });
    m_heldClick = new HeldClick(*this, [this](const QWidget *widget) { return m_inputHold->holds(widget); });
    // Installed on the application, the filter also sees events for other windows and their
    // controls, so its handlers must check what an event belongs to. It uses m_inputHold and
    // m_heldClick from the first event on, so both have to exist before this line.
    qApp->installEventFilter(this);
    m_scannerHold = new ScannerKeyHold(*this);
    m_overlay->hide();
    // The change may have ended by the time the click on Cancel is handled; then there is nothing
    // left to cancel.
    connect(m_overlay, &SaveOverlay::cancelRequested, this, [this] {
        if (m_model.isPreparingRecordChange())
            m_model.cancelRecordChange();
    });
}

// Makes a new page on each call and is meant to run once per workspace, as the deck's callback.
// Calling it again for the boxes or the collection would point m_boxes or m_collection at a page
// other than the one in the deck.
QWidget *MainWindow::workspaceContent(CollectionWorkspace workspace)
{
    // The other workspaces arrive with their own subsystems.
    if (workspace == CollectionWorkspace::sales)
        return new SalesView(m_model);
    if (workspace == CollectionWorkspace::loans)
        return new LoansView(m_model);
    if (workspace == CollectionWorkspace::wantlist)
        return new WantlistView(m_model);
    if (workspace == CollectionWorkspace::boxes) {
        // Remembered because scanned codes and box links are passed to this page from outside it.
        m_boxes = new SavedBoxesView(m_model);
        return m_boxes;
    }
    if (workspace == CollectionWorkspace::insights)
        return new CollectionInsightsView(m_model);
    if (workspace == CollectionWorkspace::listening)
        return new ListeningView(m_model, ListeningView::playNextTab, true);
    if (workspace == CollectionWorkspace::health) {
        auto *health = new CollectionHealthView(m_model, HealthIssue::covers, true);
        connect(health, &CollectionHealthView::reviewRequested, this, [this](const HealthReviewRequest &request) {
            auto *sheet = new HealthReviewSheet(
                m_model, request.records, request.metadata, request.missingCovers, request.sortNamesOnly, this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
        return health;
    }
    if (workspace == CollectionWorkspace::batches)
        return new CollectionBatchesView(m_model, [this](const QUuid &id) { openRecordDetails(id); });
    if (workspace == CollectionWorkspace::artists)
        return new OwnedArtistsView(
            m_model, [this](const QUuid &id) { openRecordDetails(id); },
            [this](const QUuid &id) {
                setQuickViewRequest(RecordQuickViewRequest { QUuid::createUuid(), { id } });
            });
    // A workspace with no branch above gives no page, so a new enum value needs its own branch
    // before this test.
    if (workspace != CollectionWorkspace::collection)
        return nullptr;
    // The collection page is remembered because the scanner field, the search results and the
    // inspector are reached through it. Its inspector is used a few lines below, so it has to
    // exist as soon as the browser is constructed.
    m_collection = new CollectionBrowser(m_model);
    connect(m_collection, &CollectionBrowser::openRecordRequested, this,
        [this](const QUuid &id) { openRecordDetails(id); });
    connect(m_collection, &CollectionBrowser::openWorkspaceRequested, this,
        [this](const QUuid &id, RecordWorkspaceTab tab) { openRecordWorkspace(id, tab); });
    connect(m_collection, &CollectionBrowser::quickViewRequested, this, [this](const QList<QUuid> &ids) {
        setQuickViewRequest(RecordQuickViewRequest { QUuid::createUuid(), ids });
    });
    // The bulk edit panel's tools review exactly the selected copies.
    connect(m_collection->inspector(), &InspectorColumn::musicReviewRequested, this,
        [this] { BulkMusicView::present(m_model, CollectionReportScope::selected, this); });
    connect(m_collection->inspector(), &InspectorColumn::valueReviewRequested, this,
        [this] { BulkValueView::present(m_model, CollectionReportScope::selected, this); });
    return m_collection;
}

// Shows the box named by a link from outside the window. Switching the workspace comes first:
// through the browse state's signal it leads to refreshWorkspace, which has the page built and
// m_boxes set. Without that the first link would find m_boxes null and select nothing.
void MainWindow::presentBoxLink()
{
    // With no link presented, as after the dismissal at the end of this method, there is nothing
    // to show.
    const std::optional<QString> name = m_model.storageActions().boxLinkNavigation().presentedLocation;
    if (!name)
        return;
    m_model.browse().setWorkspace(CollectionWorkspace::boxes);
    // An unknown name leaves a status message and no more. The window still comes forward and the
    // link is still dismissed, so a mistyped box does not hold up the links behind it.
    if (m_boxes && !m_boxes->selectBoxNamed(*name))
        m_model.setStatusMessage(tr("No saved box is named %1.").arg(*name));
    raise();
    activateWindow();
    // Shown: a link that waits is presented next.
    m_model.storageActions().dismissPresentedBoxLink();
}

// Returns null until the collection page has been built, so callers have to test the result. The
// field itself belongs to the scan panel inside the page's inspector.
ScannerBarcodeField *MainWindow::scannerField() const
{
    InspectorColumn *inspector = m_collection ? m_collection->inspector() : nullptr;
    return inspector ? inspector->scanPanel()->scannerField() : nullptr;
}

RecordWorkspaceSheet *MainWindow::recordWorkspace() const
{
    return qobject_cast<RecordWorkspaceSheet *>(m_recordWorkspace.data());
}

void MainWindow::openRecordDetails(const QUuid &recordID)
{
    openRecordWorkspace(recordID, RecordWorkspaceTab::details);
}

// Opens one sheet at a time: a request made while another is open is dropped, unlike the tools
// further down, which bring their open sheet to the front. An id that is no longer among the
// model's records opens nothing.
void MainWindow::openRecordWorkspace(const QUuid &recordID, RecordWorkspaceTab tab)
{
    if (m_recordWorkspace)
        return;
    for (const RecordItem &record : m_model.records()) {
        if (record.id() != recordID)
            continue;
        m_recordWorkspace = new RecordWorkspaceSheet(m_model, { record, tab }, this);
        m_recordWorkspace->setAttribute(Qt::WA_DeleteOnClose);
        m_recordWorkspace->open();
        return;
    }
}

// Both opening and closing pass through here. The presenter is made on first use and kept; when it
// reports that it closed, the method runs again with no request, so m_quickViewRequest does not go
// on naming a view that has gone.
void MainWindow::setQuickViewRequest(const std::optional<RecordQuickViewRequest> &request)
{
    if (!m_quickView) {
        m_quickView = new RecordQuickViewPresenter(
            m_model, [this](const QUuid &id) { openRecordDetails(id); }, this);
        connect(m_quickView, &RecordQuickViewPresenter::closed, this, [this] { setQuickViewRequest(std::nullopt); });
    }
    m_quickViewRequest = request;
    m_quickView->present(m_quickViewRequest, this);
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(u"menu-file"_s);
    m_newManualRecord = namedAction(file, u"newManualRecordAction"_s, tr("New Manual Record"));
    m_newManualRecord->setShortcut(QKeySequence::New);
    connect(m_newManualRecord, &QAction::triggered, &m_model.scan(), &ScanSession::addManualRecord);
    QAction *focusScanner = namedAction(file, u"focusScannerAction"_s, tr("Focus Scanner"));
    focusScanner->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(focusScanner, &QAction::triggered, this, [this] {
        // The order matters, because refocusScanner does nothing outside the collection. The new
        // id makes each request a change of value, so asking twice in a row moves the focus twice.
        m_model.browse().setWorkspace(CollectionWorkspace::collection);
        m_model.setFocusScannerNonce(QUuid::createUuid());
    });
    file->addSeparator();
    m_exportMenu->addTo(file);
    file->addSeparator();
    (new BackupMenu(m_model, this))->addTo(file);
    file->addSeparator();
    QAction *close = namedAction(file, u"closeWindowAction"_s, tr("Close Window"));
    // setShortcuts takes all of the platform's keys for closing, where setShortcut would take just
    // the first.
    close->setShortcuts(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction *quit = namedAction(file, u"quitAction"_s, tr("Quit"));
    quit->setShortcuts(WindowKeys::quitKeys());
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, &m_app, &SleeveboxApp::requestQuit);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(u"menu-edit"_s);
    m_undo = namedAction(edit, u"undoAction"_s, tr("Undo"));
    m_undo->setShortcut(QKeySequence::Undo);
    // The argument tells the direction: false undoes, true redoes.
    connect(m_undo, &QAction::triggered, this, [this] { m_model.prepareHistoryChange(false); });
    m_redo = namedAction(edit, u"redoAction"_s, tr("Redo"));
    m_redo->setShortcut(QKeySequence::Redo);
    connect(m_redo, &QAction::triggered, this, [this] { m_model.prepareHistoryChange(true); });
    edit->addSeparator();
    // The toolbar's search field, in a workspace that shows it.
    QAction *find = namedAction(edit, u"findAction"_s, tr("Find…"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        // These are the two workspaces for which refreshWorkspace shows the search field. The
        // pairs have to stay the same, or Find would give the focus to a hidden field.
        const CollectionWorkspace workspace = currentWorkspace(m_model);
        if (workspace != CollectionWorkspace::collection && workspace != CollectionWorkspace::insights)
            m_model.browse().setWorkspace(CollectionWorkspace::collection);
        m_toolbar->show();
        // A field the workspace switch just brought back is shown by the
        // toolbar's layout on the next turn; a hidden one takes no focus.
        QLineEdit *field = m_toolbar->searchField();
        // The field is the timer's context object, so the call is dropped if the field is
        // destroyed before the next turn.
        QTimer::singleShot(0, field, [field] {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        });
    });
    edit->addSeparator();
    m_deleteRecord = namedAction(edit, u"deleteRecordAction"_s, tr("Delete Record…"));
    connect(m_deleteRecord, &QAction::triggered, this, [this] { m_model.deleteSelectedRecord(); });
    edit->addSeparator();
    QAction *settings = namedAction(edit, u"settingsAction"_s, tr("Settings…"));
    // The desktop's key where it has one, else the Ctrl+, other Linux programs use.
    settings->setShortcut(QKeySequence::keyBindings(QKeySequence::Preferences).isEmpty()
            ? QKeySequence(Qt::CTRL | Qt::Key_Comma)
            : QKeySequence(QKeySequence::Preferences));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] { m_app.openSettings(); });

    QMenu *view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(u"menu-view"_s);
    // The toolbar's own action is used, so its check mark follows the toolbar when it is hidden
    // some other way too, and Find can show it again with no extra bookkeeping.
    QAction *toolbar = m_toolbar->toggleViewAction();
    toolbar->setObjectName(u"showToolbarAction"_s);
    toolbar->setText(tr("Show Toolbar"));
    view->addAction(toolbar);
    QAction *fullScreen = namedAction(view, u"fullScreenAction"_s, tr("Enter Full Screen"));
    fullScreen->setShortcut(QKeySequence::FullScreen);
    // The exclusive or flips the full-screen bit alone. A maximized window has state 2; with the
    // full-screen bit 4 it becomes 6, and the next use brings it back to 2, still maximized.
    connect(fullScreen, &QAction::triggered, this, [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });

    QMenu *window = menuBar()->addMenu(tr("&Window"));
    window->setObjectName(u"menu-window"_s);
    QAction *newWindow = namedAction(window, u"newWindowAction"_s, tr("New Window"));
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(newWindow, &QAction::triggered, &m_app, [this] { m_app.openMainWindow(); });
    QAction *minimize = namedAction(window, u"minimizeAction"_s, tr("Minimize"));
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimize, &QAction::triggered, this, &QWidget::showMinimized);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(u"menu-help"_s);
    connect(namedAction(help, u"helpAction"_s, tr("Sleevebox Help")), &QAction::triggered, this,
        [] { QDesktopServices::openUrl(Product::help()); });
    // Looked up once while the menu is built, so the entry is missing for the life of the window
    // when the file is. The privacy text is looked up at each click instead, since its entry has a
    // web page to fall back on.
    const QString support = installedResource(u"SUPPORT"_s);
    if (!support.isEmpty()) {
        connect(namedAction(help, u"offlineHelpAction"_s, tr("Offline Help…")), &QAction::triggered, this,
            [support] { QDesktopServices::openUrl(QUrl::fromLocalFile(support)); });
    }
    help->addSeparator();
    connect(namedAction(help, u"feedbackAction"_s, tr("Sleevebox Feedback…")), &QAction::triggered, this,
        [] { QDesktopServices::openUrl(Product::feedback()); });
    connect(namedAction(help, u"privacyAction"_s, tr("Privacy…")), &QAction::triggered, this, [] {
        const QString privacy = installedResource(u"PRIVACY"_s);
        QDesktopServices::openUrl(privacy.isEmpty() ? Product::privacy() : QUrl::fromLocalFile(privacy));
    });
    help->addSeparator();
    UpdateActions &updates = m_model.updates();
    QAction *check = namedAction(help, u"checkForUpdatesAction"_s, tr("Check for Updates…"));
    connect(check, &QAction::triggered, &updates, &UpdateActions::checkForUpdatesManually);
    QAction *updateTo = namedAction(help, u"updateToVersionAction"_s, QString());
    connect(updateTo, &QAction::triggered, &updates, &UpdateActions::promptForUpdate);
    // One function serves both the signal and the first call below. It captures the two actions as
    // pointers; they belong to this window's menu, and with the window as context the connection
    // ends together with it. An available version 2.1 would read "Update to 2.1", and with none
    // the entry is hidden.
    auto refreshUpdates = [&updates, check, updateTo] {
        check->setEnabled(!updates.isCheckingForUpdate() && !updates.isUpdating());
        const auto &available = updates.availableUpdate();
        updateTo->setVisible(available.has_value());
        updateTo->setEnabled(!updates.isUpdating());
        updateTo->setText(available ? tr("Update to %1").arg(available->version) : QString());
    };
    connect(&updates, &UpdateActions::changed, this, refreshUpdates);
    refreshUpdates();
}

QAction *MainWindow::action(const QString &name) const
{
    // The search goes down through all descendants, so entries owned by the export menu are found
    // as well. An unknown name gives null.
    return findChild<QAction *>(name);
}

void MainWindow::modelChanged(int member)
{
    // The member arrives as an int and is turned back into the enum here; the connection in the
    // constructor does the opposite cast.
    switch (AppModel::Member(member)) {
    case AppModel::Member::saveStatus:
        m_saveStatus->setStatus(m_model.saveStatus());
        break;
    case AppModel::Member::isPreparingRecordChange:
        refreshPreparing();
        refreshCommands();
        break;
    case AppModel::Member::focusScannerNonce:
        refocusScanner();
        break;
    default:
        break;
    }
}

void MainWindow::refreshWorkspace()
{
    const CollectionWorkspace workspace = currentWorkspace(m_model);
    // Asked before setSelection, which may build the page. No view before and one after means that
    // it was built just now; on later visits both are present and no memory is released.
    const bool built = m_deck->view(workspace) != nullptr;
    m_deck->setSelection(workspace);
    // A page's first build frees on the workers what it worked with: those
    // pages go back once its workers are done, not kept by every heap.
    if (!built && m_deck->view(workspace))
        m_model.releaseFreedMemoryWhenIdle();
    m_toolbar->setWorkspace(workspace);
    // Finding and adding a copy by hand come and go with the collection.
    m_findRelease->setVisible(workspace == CollectionWorkspace::collection);
    m_addManualRecord->setVisible(workspace == CollectionWorkspace::collection);
    m_toolbar->setShowsSearch(
        workspace == CollectionWorkspace::collection || workspace == CollectionWorkspace::insights);
    // Delete Record depends on the workspace, so its state has to be worked out again after the
    // switch.
    refreshCommands();
}

// At the start of a change the scanner keys and a press on its way are caught and the focus is
// noted, then input is held and the overlay shown. At the end the hold is lifted first, because
// replayed keys and clicks would otherwise be refused. The scanner keys follow, then the focus,
// then the kept click.
void MainWindow::refreshPreparing()
{
    // Nothing of the window takes input while a change is prepared, except the
    // overlay's "Cancel". The controls keep their look and state, so the end of
    // a change repaints only what it changed.
    const bool preparing = m_model.isPreparingRecordChange();
    // A hand-held scanner may be typing into the scanner field meanwhile.
    if (preparing) {
        ScannerBarcodeField *scanner = scannerField();
        m_scannerHold->begin(scanner ? scanner->lineEdit() : nullptr);
        m_heldClick->changeBegan();
        // The control with the focus keeps it; one the change hides or a
        // shortcut moves it from gets it back when the window takes input again.
        if (!m_focusBeforePreparing) {
            // Noted once per stretch of changes. When a replayed key starts the next change before
            // restoreFocus has finished its work, the control from the first one is still stored
            // and must not be replaced by whatever has the focus in between.
            m_focusBeforePreparing = focusWidget();
            // A Tab whose move the change cut short gives the next field the
            // Tab's focus (a line edit then selects its text, as in any form).
            const bool tabbed = m_lastFocusEvent == QEvent::FocusOut
                && (m_lastFocusReason == Qt::TabFocusReason || m_lastFocusReason == Qt::BacktabFocusReason);
            // For example, Tab leaves a field, whose edit starts a change before the next field
            // hears of the focus. The last event is then a FocusOut with the Tab reason, and that
            // reason is kept. After a plain FocusIn the last event does not match, and the neutral
            // reason is used.
            m_focusReasonAfterPreparing = tabbed ? m_lastFocusReason : Qt::OtherFocusReason;
        }
    }
    m_inputHold->setHolding(preparing);
    m_overlay->setVisible(preparing);
    if (preparing) {
        placeOverlay();
        m_overlay->raise();
    } else {
        m_scannerHold->end();
        restoreFocus();
        // Both calls above can start another change, the first by a replayed Return and the second
        // by taking the focus from an edited field. The click then stays kept, and the end of that
        // change delivers it.
        if (!m_model.isPreparingRecordChange())
            m_heldClick->changeEnded();
    }
}

void MainWindow::restoreFocus()
{
    // A replayed scanner Return may have started the next change: it waits for that one.
    if (m_model.isPreparingRecordChange())
        return;
    // Emptied before setFocus runs, because moving the focus may begin a change of its own, and
    // that one has to note its control afresh.
    QWidget *focus = std::exchange(m_focusBeforePreparing, nullptr);
    // A control the change hid or disabled, or one the held scanner keys went
    // to meanwhile, is left as it is.
    if (!focus || focus->window() != this || !focus->isVisible() || !focus->isEnabled() || focus->hasFocus())
        return;
    focus->setFocus(m_focusReasonAfterPreparing);
}

// Runs for each event before its receiver gets it. The bookkeeping comes first and lets the event
// pass; only the hold at the end can stop one, by returning true. The work is kept small, because
// this covers the whole application.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::LayoutRequest)
        ++m_layoutRequests;
    else if (type == QEvent::UpdateRequest && watched == this)
        layOutBeforePaint();
    // The last focus event of this window's controls: a change that starts
    // while a Tab moves the focus cuts it short before the next field hears of it.
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        // Noted here because a change may start inside the handling of this very event, and
        // refreshPreparing reads both values then.
        m_lastFocusEvent = type;
        m_lastFocusReason = static_cast<QFocusEvent *>(event)->reason();
    }
    // The click keeper has to look before the hold refuses, since a refused press is just the one
    // it should keep. After the return below it would never learn of it.
    m_heldClick->watch(watched, event, m_inputHold->pressTarget(watched, event));
    if (m_inputHold->refuses(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::layOutBeforePaint()
{
    // Qt hands a new size hint on to one ancestor per pass of the event loop
    // and paints between the passes: another copy in the inspector painted its
    // column once for each level its new height went up. Every level is laid
    // out first, so the window paints once, as it will look.
    for (int pass = 0; pass < 64; ++pass) {
        // eventFilter raises the count for each layout request it sees delivered, so a round that
        // leaves it unchanged found none waiting. If three rounds each lead to another request,
        // the count rises three times and the fourth round ends the loop. The limit of 64 stops
        // layouts that keep asking each other.
        const quint64 before = m_layoutRequests;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (m_layoutRequests == before)
            break;
    }
    // A control shown since the last paint (by a layout just now, or by a
    // change of workspace) asks for its own paint on a later turn of the
    // loop, after this paint has already drawn it: asked now, it joins this one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

// Works out the menu and button states from the current state alone, so it can be called at any
// time and any number of times. Callers need not say what changed.
void MainWindow::refreshCommands()
{
    UndoManager &undo = m_model.undoManager();
    const bool idle = !m_model.isPreparingRecordChange();
    m_undo->setText(undo.undoMenuItemTitle());
    m_undo->setEnabled(idle && undo.canUndo());
    m_redo->setText(undo.redoMenuItemTitle());
    m_redo->setEnabled(idle && undo.canRedo());
    m_newManualRecord->setEnabled(idle);
    // A copy that is selected but not shown does not count, so a filter that hides it also
    // disables the action.
    m_deleteRecord->setEnabled(idle && currentWorkspace(m_model) == CollectionWorkspace::collection
        && m_model.browse().shownSelectedRecordID().has_value());
    const ScanSession &scan = m_model.scan();
    // Finding a release waits while a lookup runs or its candidates or duplicates are still
    // listed. These are the three scan members whose changes the constructor connects to this
    // method. A change being prepared does not disable the button, as the input hold covers the
    // toolbar then.
    m_findRelease->setEnabled(
        !scan.isLookingUp() && scan.candidates().isEmpty() && scan.duplicateRecordIDs().isEmpty());
}

void MainWindow::placeOverlay()
{
    m_overlay->adjustSize();
    const QSize size = m_overlay->sizeHint();
    // Bottom centre of the window's content, above the status row.
    const QRect area = centralWidget()->geometry();
    // The overlay and the central widget share the window as parent, so their coordinates agree.
    // With the content's bottom at 799, a status row of 30 and an overlay of 200 by 60 around
    // centre 690, bottom is 769, the left edge 590 and the top 769 - 60 - 12 = 697.
    const int bottom = area.bottom() - m_statusRow->height();
    m_overlay->setGeometry(
        area.center().x() - size.width() / 2, bottom - size.height() - 12, size.width(), size.height());
}

void MainWindow::showScanSession()
{
    // Done even when the sheet is already open, so that the collection is behind it and can take
    // the scanner focus once it closes.
    m_model.browse().setWorkspace(CollectionWorkspace::collection);
    if (m_scanSession) {
        m_scanSession->raise();
        return;
    }
    auto *sheet = new ScanSessionView(m_model, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_scanSession = sheet;
    // Back in the window, its own scanner field takes the focus again.
    connect(sheet, &QDialog::finished, this, [this] {
        // Cleared before the focus is requested: refocusScanner gives up while m_scanSession is
        // set, so in the other order the request would be lost.
        m_scanSession = nullptr;
        m_model.setFocusScannerNonce(QUuid::createUuid());
    });
    sheet->open();
}

ScanSessionView *MainWindow::scanSessionSheet() const
{
    return m_scanSession;
}

ReleaseSearchView *MainWindow::releaseSearchSheet() const
{
    return m_releaseSearch;
}

void MainWindow::showReleaseSearch()
{
    if (m_releaseSearch) {
        m_releaseSearch->raise();
        return;
    }
    auto *sheet = new ReleaseSearchView(m_model, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_releaseSearch = sheet;
    // No pointer is cleared here, since refocusScanner does not look at this sheet.
    connect(sheet, &QDialog::finished, this, [this] { m_model.setFocusScannerNonce(QUuid::createUuid()); });
    sheet->open();
}

BoxPlannerView *MainWindow::boxPlannerSheet() const
{
    // The cast holds because showBoxPlanner stores a BoxPlannerView; storing a sheet of another
    // type there would break it.
    return static_cast<BoxPlannerView *>(m_boxPlanner.data());
}

void MainWindow::showBoxPlanner()
{
    if (m_boxPlanner) {
        m_boxPlanner->raise();
        return;
    }
    auto *sheet = new BoxPlannerView(m_model, std::nullopt, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_boxPlanner = sheet;
    sheet->open();
}

void MainWindow::showMusicReview()
{
    if (m_musicReview) {
        m_musicReview->raise();
        return;
    }
    // From the sidebar the tool gets the filtered scope, while the inspector's button in
    // workspaceContent passes the selected one. That other sheet is not stored in m_musicReview,
    // so it is not the one raised here.
    m_musicReview = BulkMusicView::present(m_model, CollectionReportScope::filtered, this);
}

void MainWindow::showValueReview()
{
    if (m_valueReview) {
        m_valueReview->raise();
        return;
    }
    m_valueReview = BulkValueView::present(m_model, CollectionReportScope::filtered, this);
}

QDialog *MainWindow::valueReviewSheet() const
{
    return m_valueReview;
}

void MainWindow::openDiscogsImport()
{
    if (m_discogsImport) {
        m_discogsImport->raise();
        return;
    }
    m_discogsImport = DiscogsImportView::present(m_model, this);
}

DiscogsImportView *MainWindow::discogsImportWindow() const
{
    return static_cast<DiscogsImportView *>(m_discogsImport.data());
}

BulkMusicView *MainWindow::musicReviewSheet() const
{
    return static_cast<BulkMusicView *>(m_musicReview.data());
}

// Requests arrive here from the model, the scan session and the first showing of the window.
// Outside the collection they are dropped and not kept for later, so a caller that needs the field
// switches the workspace first.
void MainWindow::refocusScanner()
{
    // While the scan session sheet is shown, focus requests are its field's.
    if (currentWorkspace(m_model) != CollectionWorkspace::collection || m_scanSession)
        return;
    ScannerBarcodeField *scanner = scannerField();
    if (!scanner)
        return;
    focusScannerField(*scanner->lineEdit());
}

// Saved layouts are found under these strings, so with a changed key the window would open at its
// default size and the stored value would stay unused.
const QString MainWindow::geometryKey = u"zq8.sleevebox.mainWindowGeometry"_s;
const QString MainWindow::splitWidthsKey = u"zq8.sleevebox.mainWindowSplitWidths"_s;

void MainWindow::saveLayout()
{
    SettingsStore &settings = m_model.settings();
    settings.setValue(geometryKey, WindowPlacement::geometryValue(saveGeometry()));
    settings.setValue(splitWidthsKey, WindowPlacement::widthsValue(m_split->sizes()));
}

void MainWindow::restoreLayout()
{
    const SettingsStore &settings = m_model.settings();
    // The geometry is restored before the pane widths, because a new window width makes the
    // splitter share out its space again and would undo widths set earlier. A missing or rejected
    // value leaves the size from the constructor, and the fitting is skipped. It is needed after a
    // restore because the screen may be smaller than the one the value was saved on.
    const std::optional<QByteArray> geometry = WindowPlacement::geometryFrom(settings.value(geometryKey));
    if (geometry && restoreGeometry(*geometry))
        WindowFit::fitToScreen(*this);
    if (const auto widths = WindowPlacement::widthsFrom(settings.value(splitWidthsKey), m_split->count()))
        m_split->setSizes(*widths);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window is shown again after being hidden, so work meant for its first appearance needs
    // this flag.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_app.mainWindowShown(this);
        refocusScanner();
    }
    // Every time the window comes on screen, after the scanner refocus had its turn.
    QTimer::singleShot(0, this, &MainWindow::offerWelcome);
}

// --- Welcome ------------------------------------------------------------------------

void MainWindow::offerWelcome()
{
    // A window that was hidden again by now offers nothing.
    SettingsStore &settings = m_model.settings();
    // Checked when the timer fires and not when the window was shown, so several queued offers end
    // up with one sheet at most.
    if (m_welcome || !isVisible() || WelcomeSheet::wasShown(settings) || !m_model.offersFirstImport())
        return;
    // Marked before the sheet opens, so another main window that checks the same settings
    // meanwhile does not offer it too, and closing it without a choice still counts.
    WelcomeSheet::markShown(settings);
    auto *sheet = new WelcomeSheet(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_welcome = sheet;
    // The choice is read while the sheet still exists and copied into the timer's function. By the
    // next turn the sheet may have been deleted, as it deletes itself on closing, and reading it
    // then would touch freed memory.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_welcome = nullptr;
        // A turn later, so the chosen tool opens once the sheet has gone.
        QTimer::singleShot(0, this, [this, action = sheet->action()] { followWelcome(action); });
    });
    sheet->open();
}

WelcomeSheet *MainWindow::welcomeSheet() const
{
    return m_welcome;
}

void MainWindow::followWelcome(const QString &action)
{
    // An action that matches none of the three, such as an empty one, opens nothing.
    if (action == WelcomeSheet::discogs)
        openDiscogsImport();
    else if (action == WelcomeSheet::csv)
        m_exportMenu->importCSV();
    else if (action == WelcomeSheet::scan)
        showScanSession();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The application has the last word on closing. When it says no, the event is ignored and the
    // window stays; otherwise the base class handles the close, and the window is deleted
    // afterwards.
    if (!m_app.windowMayClose(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The overlay is in no layout, so it has to be moved by hand when the window's size changes.
    // While hidden it can be left where it is, because refreshPreparing places it after showing
    // it.
    if (m_overlay->isVisible())
        placeOverlay();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains activation and when it loses it; the second test
    // keeps the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_app.mainWindowActivated(this);
}

} // namespace sleevebox
