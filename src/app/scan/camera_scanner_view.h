#pragma once

#include "app/scan/camera_services.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace sleevebox {

class BarcodeCaptureController;
class CameraPreview;

// The sheet through which a camera reads barcodes: the live picture with a
// guide frame, the camera choice, the camera's state over the picture, a
// banner for each confirmed code. Single mode closes after the first code;
// continuous mode counts its codes and shows the scan session's progress.
class CameraScannerView : public QDialog {
    Q_OBJECT

public:
    static constexpr int bannerMilliseconds = 1200;

    // `onScan` gets every code the camera confirms, on the main thread,
    // before the sheet closes itself in single mode.
    CameraScannerView(bool continuous, const CameraServices &services, std::function<void(const QString &)> onScan,
        QWidget *parent = nullptr);
    ~CameraScannerView() override;

    BarcodeCaptureController &controller() { return *m_capture; }
    int capturedCount() const { return m_capturedCount; }
    const std::optional<QString> &confirmedBarcode() const { return m_confirmedBarcode; }
    // The scan session's counters as the app model publishes them; the
    // presenting window passes each change on.
    void setSessionProgress(int captured, int resolved, int waiting);

    // The text shown for the controller's state.
    QString statusText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void accept(const QString &code);
    void refresh();
    void refreshCameras();
    void refreshSession();
    void placeOverlays();

    const bool m_continuous;
    Scheduler &m_scheduler;
    std::function<void(const QString &)> m_onScan;
    BarcodeCaptureController *m_capture;
    int m_capturedCount = 0;
    std::optional<QString> m_confirmedBarcode;
    int m_sessionCaptured = 0;
    int m_sessionResolved = 0;
    int m_sessionWaiting = 0;
    bool m_running = false;

    QComboBox *m_cameraMenu;
    QLabel *m_cameraName;
    QToolButton *m_closeButton;
    QWidget *m_pictureArea;
    CameraPreview *m_preview;
    QFrame *m_statusOverlay;
    QProgressBar *m_busy;
    QLabel *m_overlayIcon;
    QLabel *m_overlayText;
    QFrame *m_banner;
    QLabel *m_bannerCode;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    QLabel *m_separator;
    QLabel *m_capturedLabel;
    QPushButton *m_doneButton;
    QWidget *m_session;
    QProgressBar *m_sessionBar;
    QLabel *m_processedText;
    QLabel *m_waitingText;
};

} // namespace sleevebox
