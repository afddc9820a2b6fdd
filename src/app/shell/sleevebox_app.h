#pragma once

#include "app/model/scanner_input.h"
#include "app/shell/main_window.h"
#include "app/settings/settings_window.h"
#include "app/shell/record_details_window.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

class QMessageBox;
class QSessionManager;
class QWidget;

namespace sleevebox {

class AppModel;
class FileRevealer;
class InstanceHandover;
class MainWindow;
class QuitGuard;
class RecordDetailsWindow;
class WindowInputHold;

// The application: the one app model shown in any number of main windows, the
// per-copy "Record Details" windows, the alert of the model, and the quit guard
// on every road out (Quit, closing the last window, the session ending).
class SleeveboxApp : public QObject {
    Q_OBJECT

public:
    // Ends the event loop; tests replace it.
    using Exit = std::function<void()>;

    explicit SleeveboxApp(AppModel &model, QObject *parent = nullptr);
    ~SleeveboxApp() override;

    AppModel &model() { return m_model; }
    QuitGuard &quitGuard() { return *m_guard; }
    void setExit(Exit exit) { m_exit = std::move(exit); }

    MainWindow *openMainWindow();
    // One window per copy: asking again brings the open one forward.
    RecordDetailsWindow *openRecordDetails(const QUuid &recordID);
    QList<MainWindow *> mainWindows() const;
    RecordDetailsWindow *recordDetails(const QUuid &recordID) const { return m_details.value(recordID); }
    // The one Settings window: asking again brings the open one forward.
    SettingsWindow *openSettings();
    SettingsWindow *settingsWindow() const { return m_settings; }
    // Shows files in the desktop's file viewer (tests set a fake).
    void setFileRevealer(std::unique_ptr<FileRevealer> revealer);
    // The main window that shows the model's alert.
    MainWindow *frontMainWindow() const;
    // Later processes hand over here: a link (and the one this process was
    // started with) opens its box, a start without one brings the front
    // window forward.
    void followHandover(InstanceHandover &handover, const QString &startLink);
    // Shows the front main window over the others, restored when minimised.
    void bringForward();

    // The barcode entry line's text, shared by every scanner field.
    ScannerInput &scannerInput();
    void submitScan();

    // Called by the windows.
    void mainWindowShown(MainWindow *window);
    void mainWindowActivated(MainWindow *window);
    // Closing the last window is a request to quit and may be refused.
    bool windowMayClose(QWidget *window);

    // The session is ending (log-out, shutdown): refused like Quit; the warning
    // only when the session lets the application ask.
    bool sessionMayEnd(bool mayInteract);

public Q_SLOTS:
    // True when the process is ending.
    bool requestQuit();

protected:
    // The Settings window's input while a change is prepared.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Commits the fields being edited in every window before the guard decides;
    // a change that this starts is waited for. Refused drafts are reported
    // through `refusedDrafts`; false when the change failed (its alert shows).
    bool commitEditsBeforeQuit(bool &refusedDrafts);
    void presentAlert();
    // Opens the "Record Details" window or the workspace the model's
    // navigation request names.
    void followNavigation();
    void commitDataRequest(QSessionManager &manager);
    // Centres a window coming on screen over the front main window, within
    // the screen, and ties it to that window.
    void placeOverFrontWindow(QWidget &window);
    // Keeps the front main window's size, place and sidebar width.
    void saveLayout();
    bool othersVisible(QWidget *closing) const;

    AppModel &m_model;
    QuitGuard *m_guard = nullptr;
    Exit m_exit;
    QList<QPointer<MainWindow>> m_mainWindows;
    QPointer<MainWindow> m_front;
    QHash<QUuid, QPointer<RecordDetailsWindow>> m_details;
    QPointer<QMessageBox> m_alertBox;
    std::unique_ptr<FileRevealer> m_revealer;
    QPointer<SettingsWindow> m_settings;
    // Keeps the Settings window from taking input while a change is prepared.
    std::unique_ptr<WindowInputHold> m_settingsHold;
    bool m_quitting = false;
    QUuid m_servedNavigation;
    bool m_savingBeforeQuit = false;
};

} // namespace sleevebox
