#pragma once

#include "app/scan/camera_services.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace sleevebox {

class AppModel;
class AutomaticScanner;
class CameraScannerView;
class CandidatePanel;
class DuplicatePanel;
class EmptyStatePanel;
class ScanBatchPicker;
class ScannerBarcodeField;

// The progress strip of a scanning session: what needs attention now, how many
// of the captured barcodes are processed, and a bar that turns green when all are.
class ScanSessionProgress : public QWidget {
    Q_OBJECT

public:
    explicit ScanSessionProgress(AppModel &model, QWidget *parent = nullptr);

    QString progressLabel() const;
    QString progressSymbol() const;
    void refresh();

    QLabel *label() const { return m_label; }
    QLabel *countText() const { return m_count; }
    QProgressBar *bar() const { return m_bar; }

private:
    AppModel &m_model;
    QLabel *m_icon;
    QLabel *m_label;
    QLabel *m_count;
    QProgressBar *m_bar;
};

// The "Scan Session" sheet over a main window: one barcode after another is
// typed, read by a hand-held scanner or the camera, looked up and reviewed in
// place (suggestions, owned copies, no release found, the copy just added).
// Showing it begins the app model's scanning session and closing it ends it.
class ScanSessionView : public QDialog {
    Q_OBJECT

public:
    enum class Outcome { lookingUp, duplicates, candidates, noRelease, added, ready };

    explicit ScanSessionView(AppModel &model, QWidget *parent = nullptr);
    ~ScanSessionView() override;

    // The cameras of the camera sheet; the real ones are made on first use.
    void setCameraServices(const CameraServices &services) { m_cameraServices.set(services); }

    bool usesQueue() const { return m_usesQueue; }
    Outcome outcome() const { return m_outcome; }

    ScannerBarcodeField *scannerField() const { return m_scanner; }
    QPushButton *queueModeButton() const { return m_queueMode; }
    QPushButton *reviewModeButton() const { return m_reviewMode; }
    QToolButton *undoButton() const { return m_undo; }
    QPushButton *doneButton() const { return m_done; }
    QToolButton *cameraButton() const { return m_camera; }
    QWidget *queueRow() const { return m_queueRow; }
    QLabel *queueCount() const { return m_queueCount; }
    QLabel *queueFirst() const { return m_queueFirst; }
    ScanSessionProgress *progress() const { return m_progress; }
    DuplicatePanel *duplicatePanel() const { return m_duplicates; }
    CandidatePanel *candidatePanel() const { return m_candidates; }
    EmptyStatePanel *emptyState() const { return m_empty; }
    QWidget *noReleaseRow() const { return m_noReleaseRow; }
    QLabel *addedTitle() const { return m_addedTitle; }
    QLabel *addedArtist() const { return m_addedArtist; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *refusalLabel() const { return m_refusal; }
    CameraScannerView *cameraSheet() const;
    AutomaticScanner *automaticScanner() const { return m_automatic; }

    void openCamera();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildSingleReview();
    QWidget *buildOutcomeArea();
    void setUsesQueue(bool usesQueue);
    void refocusScanner();
    void submitCode(const QString &code);
    void submitField();
    void refresh();
    void refreshOutcome();
    void refreshAdded();
    CameraServices cameraServices();

    AppModel &m_model;
    bool m_usesQueue = false;
    bool m_sessionOpen = false;
    Outcome m_outcome = Outcome::ready;
    WindowCameraServices m_cameraServices;

    QPushButton *m_queueMode = nullptr;
    QPushButton *m_reviewMode = nullptr;
    QToolButton *m_undo = nullptr;
    QPushButton *m_done = nullptr;
    QStackedWidget *m_modeArea = nullptr;
    ScanBatchPicker *m_batch = nullptr;
    ScannerBarcodeField *m_scanner = nullptr;
    QProgressBar *m_lookupSpinner = nullptr;
    QToolButton *m_camera = nullptr;
    QWidget *m_queueRow = nullptr;
    QLabel *m_queueCount = nullptr;
    QLabel *m_queueFirst = nullptr;
    ScanSessionProgress *m_progress = nullptr;
    QStackedWidget *m_outcomeArea = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    DuplicatePanel *m_duplicates = nullptr;
    CandidatePanel *m_candidates = nullptr;
    QWidget *m_noRelease = nullptr;
    EmptyStatePanel *m_noReleaseState = nullptr;
    QWidget *m_noReleaseRow = nullptr;
    QWidget *m_added = nullptr;
    QWidget *m_addedCoverHolder = nullptr;
    QLabel *m_addedTitle = nullptr;
    QLabel *m_addedArtist = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_refusal = nullptr;
    AutomaticScanner *m_automatic = nullptr;
    QPointer<CameraScannerView> m_cameraSheet;
};

} // namespace sleevebox
