#include "app/shell/sleevebox_app.h"

#include "app/artists/artist_sort_names_view.h"
#include "app/desktop/search_collection.h"
#include "app/scan/scan_session.h"

#include "app/inspector/commit_field.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "app/browser/browse_state.h"
#include "app/boxes/storage_actions.h"
#include "app/updates/update_actions.h"
#include "app/shell/main_window.h"
#include "app/shell/quit_guard.h"
#include "app/shell/record_details_window.h"
#include "app/shell/window_input_hold.h"
#include "app/shell/window_keys.h"
#include "app/shell/window_placement.h"
#include "app/settings/settings_window.h"
#include "app/widgets/item_view_activation.h"
#include "app/widgets/line_edit_frame_style.h"
#include "app/widgets/wheel_guard.h"
#include "app/workspace/record_workspace_sheet.h"
#include "app/workspace/record_workspace_state.h"
#include "app/widgets/window_fit.h"
#include "platform/file_revealer.h"
#include "platform/instance_handover.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QSessionManager>
#include <QWindow>

namespace sleevebox {

using namespace Qt::StringLiterals;

SleeveboxApp::SleeveboxApp(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_guard(new QuitGuard(this))
    , m_exit([] { QCoreApplication::exit(0); })
    , m_revealer(std::make_unique<DesktopFileRevealer>())
{
    // Closing the last window goes through the guard instead.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Before any window: every field's frame is drawn from its kept pixmap.
    LineEditFrameStyle::installOnApplication();
    // First, so it sees each event last: the filters below still take Ctrl+W
    // and Ctrl+Q in a held Settings window.
    qApp->installEventFilter(this);
    qApp->installEventFilter(new WheelGuard(this));
    // Every window and sheet comes on screen within the screen's available area.
    qApp->installEventFilter(new WindowFit::ScreenFit(this));
    // Ctrl+W and Ctrl+Q in every other window and sheet too.
    qApp->installEventFilter(new WindowKeys([this] { requestQuit(); }, this));
    // A dialog or sheet opening or closing repaints no list that looks the same either way.
    qApp->installEventFilter(new ItemViewActivation(this));
    connect(qApp, &QGuiApplication::commitDataRequest, this, &SleeveboxApp::commitDataRequest, Qt::DirectConnection);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::alert)
            presentAlert();
        else if (member == AppModel::Member::systemNavigation)
            followNavigation();
        else if (member == AppModel::Member::isPreparingRecordChange && m_settingsHold)
            m_settingsHold->setHolding(m_model.isPreparingRecordChange());
    });
    // An installed update waits for this process to end.
    connect(&m_model.updates(), &UpdateActions::quitRequested, this, &SleeveboxApp::requestQuit);
    // Save and open panels asked for while no window is active.
    m_model.filePanels().setMainWindow(
        [self = QPointer<SleeveboxApp>(this)]() -> QWidget * { return self ? self->frontMainWindow() : nullptr; });
}

SleeveboxApp::~SleeveboxApp()
{
    m_settingsHold.reset();
    delete m_settings.data();
    for (const QPointer<RecordDetailsWindow> &window : std::as_const(m_details))
        delete window.data();
    for (const QPointer<MainWindow> &window : std::as_const(m_mainWindows))
        delete window.data();
}

bool SleeveboxApp::eventFilter(QObject *watched, QEvent *event)
{
    if (m_settings && m_settingsHold && m_settingsHold->refuses(watched, event))
        return true;
    return QObject::eventFilter(watched, event);
}

SettingsWindow *SleeveboxApp::openSettings()
{
    if (!m_settings) {
        m_settings = new SettingsWindow(m_model, *m_revealer);
        m_settings->setArtistSortNamesOpener([this](QWidget *parent) {
            auto *sheet = new ArtistSortNamesView(m_model, parent);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
        // The whole window waits while a library change is being prepared. It
        // is held rather than disabled: disabling and enabling the window for
        // every change would repaint all of it twice.
        m_settingsHold = std::make_unique<WindowInputHold>(*m_settings, QList<QWidget *> { m_settings });
    }
    m_settingsHold->setHolding(m_model.isPreparingRecordChange());
    if (!m_settings->isVisible())
        placeOverFrontWindow(*m_settings);
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
    return m_settings;
}

void SleeveboxApp::placeOverFrontWindow(QWidget &window)
{
    MainWindow *front = frontMainWindow();
    if (!front)
        return;
    // The window system keeps it over the main window it belongs to.
    window.winId();
    if (QWindow *handle = window.windowHandle())
        handle->setTransientParent(front->windowHandle());
    const QRect over = front->frameGeometry();
    const QRect placed
        = WindowPlacement::centred(window.frameGeometry().size(), over, WindowFit::availableAreaFor(over));
    window.move(placed.topLeft());
}

void SleeveboxApp::setFileRevealer(std::unique_ptr<FileRevealer> revealer)
{
    // The open window keeps a reference to the one it was made with.
    delete m_settings.data();
    m_revealer = std::move(revealer);
}

MainWindow *SleeveboxApp::openMainWindow()
{
    auto *window = new MainWindow(*this, m_model);
    // The process's first window comes back as the last one was left.
    if (m_mainWindows.isEmpty())
        window->restoreLayout();
    m_mainWindows.append(window);
    window->show();
    return window;
}

RecordDetailsWindow *SleeveboxApp::openRecordDetails(const QUuid &recordID)
{
    RecordDetailsWindow *window = m_details.value(recordID);
    if (!window) {
        window = new RecordDetailsWindow(m_model, recordID);
        m_details.insert(recordID, window);
        connect(window, &RecordDetailsWindow::closing, this, [this, window](QCloseEvent *event) {
            if (!windowMayClose(window))
                event->ignore();
        });
        connect(window, &QObject::destroyed, this, [this, recordID] { m_details.remove(recordID); });
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QList<MainWindow *> SleeveboxApp::mainWindows() const
{
    QList<MainWindow *> windows;
    for (const QPointer<MainWindow> &window : m_mainWindows) {
        if (window)
            windows.append(window);
    }
    return windows;
}

MainWindow *SleeveboxApp::frontMainWindow() const
{
    if (m_front && m_front->isVisible())
        return m_front;
    for (MainWindow *window : mainWindows()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

void SleeveboxApp::followHandover(InstanceHandover &handover, const QString &startLink)
{
    connect(&handover, &InstanceHandover::linkReceived, this,
        [this](const QString &text) { m_model.storageActions().receiveBoxLinkText(text); });
    connect(&handover, &InstanceHandover::activationRequested, this, &SleeveboxApp::bringForward);
    if (!startLink.isEmpty())
        m_model.storageActions().receiveBoxLinkText(startLink);
}

void SleeveboxApp::bringForward()
{
    MainWindow *window = frontMainWindow();
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void SleeveboxApp::mainWindowShown(MainWindow *window)
{
    // From now on the guard knows the model; a request before any main window
    // was shown ends the process at once.
    m_guard->setModel(&m_model);
    if (!m_front)
        m_front = window;
    presentAlert();
    // A request made before any window was shown is served now.
    followNavigation();
    // The desktop search index follows the collection from the first window on.
    m_model.search().start(m_model);
}

void SleeveboxApp::followNavigation()
{
    const std::optional<SystemNavigation> &navigation = m_model.systemNavigation();
    // Each request is served once, by whichever window is up when it comes.
    if (!navigation || navigation->id == m_servedNavigation || mainWindows().isEmpty())
        return;
    m_servedNavigation = navigation->id;
    if (navigation->recordID)
        openRecordDetails(*navigation->recordID);
    else
        m_model.browse().setWorkspace(CollectionWorkspace::listening);
}

void SleeveboxApp::mainWindowActivated(MainWindow *window)
{
    m_front = window;
}

ScannerInput &SleeveboxApp::scannerInput()
{
    return m_model.scan().scannerInput();
}

void SleeveboxApp::submitScan()
{
    // The scan entry of the app model takes the code from the scanner input.
    m_model.scan().submitScan();
}

bool SleeveboxApp::othersVisible(QWidget *closing) const
{
    for (MainWindow *window : mainWindows()) {
        if (window != closing && window->isVisible())
            return true;
    }
    for (const QPointer<RecordDetailsWindow> &window : m_details) {
        if (window && window != closing && window->isVisible())
            return true;
    }
    return false;
}

bool SleeveboxApp::windowMayClose(QWidget *window)
{
    if (m_quitting)
        return true;
    if (othersVisible(window)) {
        // Its fields commit while the window is whole; a refused draft keeps it open.
        return CommitField::commitAll(window);
    }
    return requestQuit();
}

bool SleeveboxApp::commitEditsBeforeQuit(bool &refusedDrafts)
{
    const bool wasIdle = !m_model.isPreparingRecordChange();
    refusedDrafts = false;
    for (const QPointer<MainWindow> &window : std::as_const(m_mainWindows)) {
        if (window && !CommitField::commitAll(window))
            refusedDrafts = true;
        // A copy's workspace sheet holds its draft until "Save Changes".
        RecordWorkspaceSheet *sheet = window ? window->recordWorkspace() : nullptr;
        if (sheet && sheet->state().hasUnsavedChanges())
            refusedDrafts = true;
    }
    for (const QPointer<RecordDetailsWindow> &window : std::as_const(m_details)) {
        if (window && !CommitField::commitAll(window))
            refusedDrafts = true;
    }
    // A change that was running already is the guard's to report.
    if (!wasIdle || !m_model.isPreparingRecordChange())
        return true;
    bool saved = true;
    QEventLoop loop;
    connect(&m_model, &AppModel::recordChangeFinished, &loop, [this, &loop, &saved](bool success) {
        saved = saved && success;
        // Field edits that waited behind it run next.
        if (!m_model.isPreparingRecordChange())
            loop.quit();
    });
    m_savingBeforeQuit = true;
    loop.exec();
    m_savingBeforeQuit = false;
    return saved;
}

bool SleeveboxApp::requestQuit()
{
    // A second request while the first waits for its save is the same quit.
    if (m_savingBeforeQuit)
        return false;
    bool refusedDrafts = false;
    if (!commitEditsBeforeQuit(refusedDrafts))
        return false;
    if (refusedDrafts) {
        m_guard->warnAndCancel();
        return false;
    }
    if (m_guard->applicationShouldTerminate() == QuitGuard::Reply::cancel)
        return false;
    m_quitting = true;
    saveLayout();
    m_exit();
    return true;
}

void SleeveboxApp::commitDataRequest(QSessionManager &manager)
{
    const bool mayInteract = m_guard->holdsUnsavedWork() && manager.allowsInteraction();
    const bool mayEnd = sessionMayEnd(mayInteract);
    if (mayInteract)
        manager.release();
    if (!mayEnd)
        manager.cancel();
}

bool SleeveboxApp::sessionMayEnd(bool mayInteract)
{
    bool refusedDrafts = false;
    if (m_savingBeforeQuit || !commitEditsBeforeQuit(refusedDrafts))
        return false;
    if (refusedDrafts) {
        if (mayInteract)
            m_guard->warnAndCancel();
        return false;
    }
    const bool mayEnd = mayInteract ? m_guard->applicationShouldTerminate() == QuitGuard::Reply::terminateNow
                                    : !m_guard->holdsUnsavedWork();
    if (mayEnd)
        saveLayout();
    return mayEnd;
}

void SleeveboxApp::saveLayout()
{
    if (MainWindow *front = frontMainWindow())
        front->saveLayout();
}

void SleeveboxApp::presentAlert()
{
    const auto &alert = m_model.alert();
    if (!alert) {
        if (m_alertBox)
            m_alertBox->close();
        return;
    }
    MainWindow *front = frontMainWindow();
    if (!front)
        return; // shown once a main window is
    if (!m_alertBox || m_alertBox->parentWidget() != front) {
        delete m_alertBox.data();
        m_alertBox = new QMessageBox(front);
        m_alertBox->setObjectName(u"alert"_s);
        m_alertBox->setIcon(QMessageBox::Warning);
        m_alertBox->setTextFormat(Qt::PlainText);
        m_alertBox->setWindowModality(Qt::WindowModal);
        m_alertBox->setStandardButtons(QMessageBox::Ok);
        connect(m_alertBox, &QMessageBox::finished, this, [this] {
            if (m_model.alert())
                m_model.setAlert(std::nullopt);
        });
    }
    m_alertBox->setText(alert->title);
    m_alertBox->setInformativeText(alert->message);
    m_alertBox->open();
}

} // namespace sleevebox
