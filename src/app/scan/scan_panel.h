#pragma once

#include "app/scan/camera_services.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace sleevebox {

class AppModel;
class CameraScannerView;
class ScanBatchPicker;
class ScannerBarcodeField;

// A status line of at most two lines, cut in the middle so that the start and
// the end of a long message stay readable.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    // The height of two lines of its font, which it always keeps.
    int twoLineHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    QString m_fullText;
};

// The scan panel at the top of the collection's inspector column: the scanner
// field with its camera, the scanning status, the auto-add switch, the scan
// batch, the waiting barcodes and, for a scan that found nothing to choose,
// the ways past it (Retry, Add Manually, Skip). It reads the scan session and
// calls its actions; it keeps no scan state of its own.
class ScanPanel : public QFrame {
    Q_OBJECT

public:
    explicit ScanPanel(AppModel &model, QWidget *parent = nullptr);
    ~ScanPanel() override;

    // The cameras of the camera sheet; the machine's are made on first use.
    void setCameraServices(const CameraServices &services) { m_cameraServices.set(services); }

    ScannerBarcodeField *scannerField() const { return m_scanner; }
    QToolButton *cameraButton() const { return m_camera; }
    QProgressBar *lookupIndicator() const { return m_lookingUp; }
    MiddleElidedLabel *statusLabel() const { return m_status; }
    QCheckBox *autoAddSwitch() const { return m_autoAdd; }
    ScanBatchPicker *batchPicker() const { return m_batch; }
    QLabel *queueLabel() const { return m_queue; }
    QWidget *recoveryRow() const { return m_recovery; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *addManuallyButton() const { return m_addManually; }
    QPushButton *skipButton() const { return m_skip; }
    CameraScannerView *cameraSheet() const;

    // The single-capture camera sheet; its code is handed to the scan entry.
    void openCamera();
    void refresh();

private:
    // When the ways past a barcode that found nothing show: at once, or once
    // the step of the scan that led here is over.
    enum class Recovery { now, afterStep };
    void refresh(Recovery recovery);
    QWidget *buildHeader();
    QWidget *buildScannerRow();
    QWidget *buildRecoveryRow();
    void submit();
    void submitCode(const QString &code);
    // A barcode found nothing to choose and nothing is looked up.
    bool offersRecovery() const;

    AppModel &m_model;
    WindowCameraServices m_cameraServices;
    QToolButton *m_camera = nullptr;
    QProgressBar *m_lookingUp = nullptr;
    ScannerBarcodeField *m_scanner = nullptr;
    MiddleElidedLabel *m_status = nullptr;
    QCheckBox *m_autoAdd = nullptr;
    ScanBatchPicker *m_batch = nullptr;
    QLabel *m_queue = nullptr;
    QWidget *m_recovery = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_addManually = nullptr;
    QPushButton *m_skip = nullptr;
    QPointer<CameraScannerView> m_cameraSheet;
    bool m_recoveryPending = false;
};

} // namespace sleevebox
