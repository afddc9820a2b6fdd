#pragma once

#include "app/inspector/record_quick_view.h"
#include "app/workspace/record_workspace_tab.h"
#include "app/model/collection_workspace.h"

#include <QEvent>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QMessageBox;
class QSplitter;
class QToolButton;

class QDialog;

namespace sleevebox {

class AppModel;
class CollectionBrowser;
class ExportMenu;
class CollectionSaveStatusBar;
class CollectionWindowToolbar;
class CollectionWorkspaceDeck;
class RecordWorkspaceSheet;
class ReleaseSearchView;
class BoxPlannerView;
class BulkMusicView;
class DiscogsImportView;
class ScanSessionView;
class SaveOverlay;
class SavedBoxesView;
class ScannerBarcodeField;
class ScannerKeyHold;
class HeldClick;
class Sidebar;
class SleeveboxApp;
class WelcomeSheet;
class WindowInputHold;

// The main window: sidebar and workspace deck side by side, the toolbar with the
// search field, the status row with the save status and the scanner field.
// Several may be open; each has its own view state over the one app model.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(SleeveboxApp &app, AppModel &model, QWidget *parent = nullptr);
    ~MainWindow() override;

    QAction *action(const QString &name) const;
    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    CollectionWindowToolbar *windowToolbar() const { return m_toolbar; }
    CollectionWorkspaceDeck *deck() const { return m_deck; }
    ExportMenu *exportMenu() const { return m_exportMenu; }
    // Opens the record workspace of a copy on its details tab; ignored while
    // one is up or when no copy has that id.
    void openRecordDetails(const QUuid &recordID);
    void openRecordWorkspace(const QUuid &recordID, RecordWorkspaceTab tab);
    RecordWorkspaceSheet *recordWorkspace() const;
    // The scan panel's field; none until the collection workspace was shown.
    ScannerBarcodeField *scannerField() const;
    SaveOverlay *saveOverlay() const { return m_overlay; }
    ScannerKeyHold *scannerKeyHold() const { return m_scannerHold; }
    // The window's quick-view request: setting one opens the panel, clearing it
    // closes it, and closing the panel clears it.
    const std::optional<RecordQuickViewRequest> &quickViewRequest() const { return m_quickViewRequest; }
    void setQuickViewRequest(const std::optional<RecordQuickViewRequest> &request);
    RecordQuickViewPresenter *quickView() const { return m_quickView; }
    // The boxes workspace; none until it was shown.
    SavedBoxesView *boxesView() const { return m_boxes; }

    // The settings that keep the window's frame and its sidebar's width.
    static const QString geometryKey; // "zq8.sleevebox.mainWindowGeometry"
    static const QString splitWidthsKey; // "zq8.sleevebox.mainWindowSplitWidths"
    // Keeps the window's size, place and sidebar width in the settings.
    void saveLayout();
    // Takes back what was kept, never off-screen; the default size stays
    // where nothing (or nothing readable) was kept.
    void restoreLayout();
    QSplitter *splitter() const { return m_split; }

    // Gives the scanner field the focus a turn later; one that has it keeps
    // it, so a hand-held scanner's keys never land elsewhere meanwhile.
    void refocusScanner();

    // The "Scan Session" sheet (switching to the collection first) and the
    // "Find Release" sheet.
    void showScanSession();
    void showReleaseSearch();
    ScanSessionView *scanSessionSheet() const;
    ReleaseSearchView *releaseSearchSheet() const;
    // The "Box Planner" sheet, made without a plan; raised when already shown.
    void showBoxPlanner();
    // The "Import from Discogs" window over the app model's preview; raised
    // when already shown.
    void openDiscogsImport();
    DiscogsImportView *discogsImportWindow() const;
    // The bulk music review over the matching copies.
    void showMusicReview();
    BulkMusicView *musicReviewSheet() const;
    // The bulk value review over the matching copies; raised when already shown.
    void showValueReview();
    QDialog *valueReviewSheet() const;
    BoxPlannerView *boxPlannerSheet() const;

    // The greeting of a new, empty library, offered once each time the window
    // comes on screen until it was shown; none while it is not up.
    void offerWelcome();
    WelcomeSheet *welcomeSheet() const;
    QToolButton *scanSessionButton() const { return m_scanSessionButton; }
    QToolButton *findReleaseButton() const { return m_findRelease; }
    QToolButton *addManualRecordButton() const { return m_addManualRecord; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildFrame();
    QWidget *workspaceContent(CollectionWorkspace workspace);
    void modelChanged(int member);
    void refreshWorkspace();
    void refreshPreparing();
    // Gives the focus back to the control that had it before a change.
    void restoreFocus();
    void refreshCommands();
    void placeOverlay();
    // Runs the pending layouts, and those they hand on, before a paint.
    void layOutBeforePaint();
    // Shows the box a link named, in the boxes workspace.
    void presentBoxLink();
    // Opens the tool chosen in the welcome sheet, which has closed by now.
    void followWelcome(const QString &action);

    SleeveboxApp &m_app;
    QPointer<QDialog> m_recordWorkspace;
    AppModel &m_model;
    CollectionWindowToolbar *m_toolbar = nullptr;
    Sidebar *m_sidebar = nullptr;
    QSplitter *m_split = nullptr;
    CollectionWorkspaceDeck *m_deck = nullptr;
    CollectionBrowser *m_collection = nullptr;
    SavedBoxesView *m_boxes = nullptr;
    CollectionSaveStatusBar *m_saveStatus = nullptr;
    QWidget *m_statusRow = nullptr;
    SaveOverlay *m_overlay = nullptr;
    ScannerKeyHold *m_scannerHold = nullptr;
    HeldClick *m_heldClick = nullptr;
    std::unique_ptr<WindowInputHold> m_inputHold;
    QPointer<QWidget> m_focusBeforePreparing;
    Qt::FocusReason m_focusReasonAfterPreparing = Qt::OtherFocusReason;
    QEvent::Type m_lastFocusEvent = QEvent::None;
    Qt::FocusReason m_lastFocusReason = Qt::OtherFocusReason;
    quint64 m_layoutRequests = 0;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QAction *m_deleteRecord = nullptr;
    QAction *m_newManualRecord = nullptr;
    QToolButton *m_findRelease = nullptr;
    QToolButton *m_addManualRecord = nullptr;
    QToolButton *m_scanSessionButton = nullptr;
    ExportMenu *m_exportMenu = nullptr;
    QPointer<ScanSessionView> m_scanSession;
    QPointer<ReleaseSearchView> m_releaseSearch;
    QPointer<QDialog> m_boxPlanner;
    QPointer<QDialog> m_musicReview;
    QPointer<QDialog> m_valueReview;
    QPointer<WelcomeSheet> m_welcome;
    QPointer<QDialog> m_discogsImport;
    bool m_shownOnce = false;
    std::optional<RecordQuickViewRequest> m_quickViewRequest;
    RecordQuickViewPresenter *m_quickView = nullptr;
};

} // namespace sleevebox
