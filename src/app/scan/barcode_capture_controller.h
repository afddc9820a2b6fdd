#pragma once

#include "platform/camera_source.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace sleevebox {

class BarcodeReader;
class Clock;
class SettingsStore;

// What a camera sheet shows over the picture.
struct CameraScannerStatus {
    enum class Kind {
        unavailable, // no usable camera; `message` says why
        requestingPermission, // starting: waiting for the camera
        ready, // the chosen camera delivers frames
    };
    Kind kind = Kind::requestingPermission;
    QString message;

    static CameraScannerStatus unavailable(const QString &message) { return { Kind::unavailable, message }; }
    static CameraScannerStatus requestingPermission() { return { Kind::requestingPermission, {} }; }
    static CameraScannerStatus ready() { return { Kind::ready, {} }; }
    friend bool operator==(const CameraScannerStatus &, const CameraScannerStatus &) = default;
};

// Drives one camera for a camera sheet: reads product barcodes continuously
// from the video, or takes one frame as a JPEG photo. Cameras are opened on
// the main thread; frames are examined one at a time on a private serial
// queue, and frames arriving while one is examined are dropped. Every result
// is stamped with the configuration generation it came from and dropped on
// the main thread when that generation is over.
class BarcodeCaptureController : public QObject {
    Q_OBJECT

public:
    enum class Member { cameras, status, selectedCameraID };
    Q_ENUM(Member)

    static const QString selectedCameraKey; // "zq8.sleevebox.selectedCameraID"
    static const QString noCameraMessage;
    static const QString cannotOpenMessage;
    static const QString noVideoMessage;

    // The sources, reader, settings and clock must outlive the controller; the
    // clock is read on the frame queue.
    BarcodeCaptureController(bool continuous, bool photoMode, CameraSource &source, const BarcodeReader &reader,
        SettingsStore &settings, const Clock &clock, QObject *parent = nullptr);
    ~BarcodeCaptureController() override;

    const QList<CameraOption> &cameras() const { return m_cameras; }
    const CameraScannerStatus &status() const { return m_status; }
    const QString &selectedCameraID() const { return m_selectedCameraID; }
    bool isActive() const { return m_isActive; }
    bool continuous() const { return m_continuous; }
    bool photoMode() const { return m_photoMode; }

    // Main thread; each delivered code or photo.
    void setOnBarcode(std::function<void(const QString &)> handler) { m_onBarcode = std::move(handler); }
    void setOnPhoto(std::function<void(const QByteArray &)> handler) { m_onPhoto = std::move(handler); }

    void start();
    void stop();
    void selectCamera(const QString &id);
    void takePhoto();
    void refreshCamerasAndStart();
    void configure(const QString &cameraID);
    void cameraDevicesChanged();

    // Waits until the frame queue has handled everything given to it (tests,
    // and the controller's own teardown).
    void waitForFrameQueue();

Q_SIGNALS:
    void changed(sleevebox::BarcodeCaptureController::Member member);
    // The newest frame for the live picture, on the main thread while ready.
    void previewFrame(const sleevebox::CameraFrame &frame);

private:
    struct Queue;
    struct FrameGate;

    void setStatus(const CameraScannerStatus &status);
    void setCameras(const QList<CameraOption> &cameras);
    void setSelectedCameraID(const QString &id);
    void handleFrame(const CameraFrame &frame);
    void examine(const CameraFrame &frame);
    void onQueue(std::function<void()> work);
    void onMain(std::function<void()> work);
    void deliverBarcode(const QUuid &stamp, const QString &code);
    void deliverPhoto(const QUuid &stamp, const QByteArray &jpeg);

    const bool m_continuous;
    const bool m_photoMode;
    CameraSource &m_source;
    const BarcodeReader &m_reader;
    SettingsStore &m_settings;
    const Clock &m_clock;

    // Main thread.
    QList<CameraOption> m_cameras;
    CameraScannerStatus m_status = CameraScannerStatus::requestingPermission();
    QString m_selectedCameraID;
    std::function<void(const QString &)> m_onBarcode;
    std::function<void(const QByteArray &)> m_onPhoto;
    bool m_isActive = false;
    QUuid m_configurationID = QUuid::createUuid();
    std::optional<QUuid> m_photoRequestedFor; // a photo asked for before its configuration ran

    // The frame queue's state; touched only by tasks on m_queue.
    std::unique_ptr<Queue> m_queueState;
    std::unique_ptr<QThreadPool> m_queue;
    std::shared_ptr<FrameGate> m_frameGate;
    std::atomic<bool> m_examining { false };
    std::atomic<bool> m_previewPending { false };
};

} // namespace sleevebox
