/*
 * Lists the system's cameras, runs one at a time through a Qt capture session and passes its
 * frames to a single handler. Opening first closes the previous camera, then picks a format, wires
 * sink and camera, and starts. Results come back through the event loop, while frames bypass it
 * and arrive on the thread the sink signals from. The handler is therefore the state shared
 * between threads, guarded by a mutex.
 */
#include "platform/camera_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QDir>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QPointer>
#include <QVideoSink>

#include <unistd.h>

namespace sleevebox {

namespace {

// 1280x720 where the camera offers it (the highest frame rate up to 30),
// else its largest size.
QCameraFormat preferredFormat(const QCameraDevice &device)
{
    QCameraFormat best;
    for (const QCameraFormat &format : device.videoFormats()) {
        const QSize size = format.resolution();
        const bool hd = size == QSize(1280, 720);
        const bool bestHd = best.resolution() == QSize(1280, 720);
        if (best.isNull()) {
            // The first format is taken whatever its size, so the result is null only when the
            // device lists none; open() reports that as noVideo.
            best = format;
        } else if (hd != bestHd) {
            // A 1280x720 format displaces a 1920x1080 best, and once held it is not given up for a
            // larger size.
            if (hd)
                best = format;
        } else if (hd) {
            if (format.maxFrameRate() <= 30.5f && format.maxFrameRate() > best.maxFrameRate())
                best = format;
        } else if (qint64(size.width()) * size.height()
            > qint64(best.resolution().width()) * best.resolution().height()) {
            best = format;
        }
    }
    return best;
}

QString accessReason(const QString &path)
{
    return QStringLiteral("This user may not open %1. Add the user to the \"video\" group and log in again.").arg(path);
}

} // namespace

QtCameraSource::QtCameraSource(QObject *parent)
    : CameraSource(parent)
{
    connect(&m_devices, &QMediaDevices::videoInputsChanged, this, &CameraSource::camerasChanged);
}

QtCameraSource::~QtCameraSource()
{
    // Clearing the handler first waits for a delivery in progress, so no frame reaches it while
    // the camera is torn down.
    setFrameHandler({});
    close();
}

QList<CameraOption> QtCameraSource::cameras()
{
    QList<CameraOption> options;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        options.append({ QString::fromUtf8(device.id()), device.description() });
    return options;
}

QString QtCameraSource::missingCamerasReason() const
{
    return unreadableDevicesReason(QStringLiteral("/dev"));
}

QString QtCameraSource::unreadableDevicesReason(const QString &folder)
{
    // Device nodes are not regular files; QDir::System is what makes them appear in the listing.
    const QFileInfoList nodes
        = QDir(folder).entryInfoList({ QStringLiteral("video*") }, QDir::System | QDir::Files, QDir::Name);
    if (nodes.isEmpty())
        return {};
    for (const QFileInfo &node : nodes) {
        // One node that opens for reading and writing is enough to rule out permissions as the
        // cause, so the reason stays empty.
        if (::access(QFile::encodeName(node.filePath()).constData(), R_OK | W_OK) == 0)
            return {};
    }
    return accessReason(nodes.front().filePath());
}

void QtCameraSource::open(const QString &id, OpenCompletion done)
{
    // The running camera is stopped even if the new id then turns out to be unknown or refused.
    close();
    QCameraDevice device;
    for (const QCameraDevice &candidate : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(candidate.id()) == id)
            device = candidate;
    }
    // Queued, so `done` does not run before open() has returned, even for immediate failures.
    // Since the call is posted to this object, it is dropped if the source is destroyed first.
    auto finish = [this, done = std::move(done)](std::optional<CameraOpenError> error) {
        QMetaObject::invokeMethod(
            this, [done, error] { done(error); }, Qt::QueuedConnection);
    };
    if (device.isNull()) {
        finish(CameraOpenError { CameraOpenError::Kind::notFound, {} });
        return;
    }
    // Device nodes refuse before Qt Multimedia says anything useful about why.
    if (id.startsWith(u'/') && QFileInfo::exists(id) && ::access(QFile::encodeName(id).constData(), R_OK | W_OK) != 0) {
        finish(CameraOpenError { CameraOpenError::Kind::cannotOpen, accessReason(id) });
        return;
    }
    const QCameraFormat format = preferredFormat(device);
    if (format.isNull()) {
        finish(CameraOpenError { CameraOpenError::Kind::noVideo, {} });
        return;
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_sink = std::make_unique<QVideoSink>();
    m_camera = new QCamera(device, this);
    m_camera->setCameraFormat(format);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink.get());
    // The sink may signal on the system's streaming thread; frames go
    // straight to the handler, which drops them while it is busy.
    connect(
        m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(),
        [this](const QVideoFrame &frame) { deliver(frame); }, Qt::DirectConnection);
    // Shared by both lambdas below, so whichever signal comes first decides the result. An error
    // after the camera became active does not call `done` again.
    auto reported = std::make_shared<bool>(false);
    QPointer<QCamera> camera(m_camera);
    connect(m_camera, &QCamera::activeChanged, this, [finish, reported, camera](bool active) {
        if (active && !*reported && camera) {
            *reported = true;
            finish(std::nullopt);
        }
    });
    connect(m_camera, &QCamera::errorOccurred, this, [finish, reported](QCamera::Error, const QString &text) {
        if (!*reported) {
            *reported = true;
            finish(CameraOpenError { CameraOpenError::Kind::cannotOpen, text });
        }
    });
    // Started only after the connections exist, so a signal raised during start() is not missed.
    m_camera->start();
}

void QtCameraSource::close()
{
    if (m_camera) {
        // Disconnecting first keeps signals raised by stop() from reaching the lambdas of open().
        // The camera is then detached from the session before it is deleted.
        m_camera->disconnect(this);
        m_camera->stop();
        m_session->setCamera(nullptr);
        m_session->setVideoSink(nullptr);
        delete m_camera;
        m_camera = nullptr;
    }
    m_sink.reset();
    m_session.reset();
}

void QtCameraSource::setFrameHandler(FrameHandler handler)
{
    // Blocks until a running handler returns, after which the old one is not called again. A
    // handler must not call this itself: the mutex is not recursive.
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

void QtCameraSource::deliver(const QVideoFrame &frame)
{
    // Held while the handler runs, which keeps frames one at a time; a slow handler holds up the
    // delivering thread and setFrameHandler().
    std::lock_guard lock(m_handlerMutex);
    if (m_handler && frame.isValid())
        m_handler(CameraFrame(frame));
}

} // namespace sleevebox
