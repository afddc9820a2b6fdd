#pragma once

#include "platform/camera_frame.h"

#include <QList>
#include <QMediaDevices>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace sleevebox {

// A video camera as the system lists it.
struct CameraOption {
    QString id; // unique and stable while the camera is connected
    QString name; // shown to the user

    friend bool operator==(const CameraOption &, const CameraOption &) = default;
};

// Why a camera could not be started.
struct CameraOpenError {
    enum class Kind {
        notFound, // no camera with that id
        cannotOpen, // the device exists but could not be opened
        noVideo, // it opened but offers no video
    };
    Kind kind = Kind::cannotOpen;
    // What the system says about it, for the user; may be empty.
    QString reason;
};

// The cameras of this computer and the frames of the one that runs. Lives on
// the main thread; frames arrive on whatever thread the system delivers them.
class CameraSource : public QObject {
    Q_OBJECT

public:
    using FrameHandler = std::function<void(const CameraFrame &)>;
    using OpenCompletion = std::function<void(std::optional<CameraOpenError>)>;

    using QObject::QObject;

    virtual QList<CameraOption> cameras() = 0;
    // Why no camera is listed when the system can tell (device nodes this
    // user may not open); empty otherwise.
    virtual QString missingCamerasReason() const { return {}; }
    // Closes any running camera, then opens `id` at 1280x720 where offered,
    // else at its largest size, and starts it. `done` runs once on the main
    // thread: nothing when frames flow, else the failure.
    virtual void open(const QString &id, OpenCompletion done) = 0;
    virtual void close() = 0;
    // Receives every frame of the running camera; may run on any thread, one
    // frame at a time. An empty handler stops delivery.
    virtual void setFrameHandler(FrameHandler handler) = 0;

Q_SIGNALS:
    // A camera was connected or disconnected.
    void camerasChanged();
};

// Cameras through Qt Multimedia.
class QtCameraSource final : public CameraSource {
    Q_OBJECT

public:
    explicit QtCameraSource(QObject *parent = nullptr);
    ~QtCameraSource() override;

    QList<CameraOption> cameras() override;
    QString missingCamerasReason() const override;
    void open(const QString &id, OpenCompletion done) override;
    void close() override;
    void setFrameHandler(FrameHandler handler) override;

    // The video device nodes under `folder` that this user may not open,
    // when there are nodes and none of them can be opened.
    static QString unreadableDevicesReason(const QString &folder);

private:
    void deliver(const QVideoFrame &frame);

    QMediaDevices m_devices;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    QCamera *m_camera = nullptr;
    std::mutex m_handlerMutex;
    FrameHandler m_handler;
};

} // namespace sleevebox
