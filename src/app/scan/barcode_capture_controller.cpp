/*
 * Runs one camera through successive configurations and brings its codes, photos and preview
 * frames to the main thread. Nothing is opened until the controller has been started; each
 * configuration then takes a fresh id, opens the camera, and switches examination on through a
 * task on the frame queue. Frames enter from the source's handler, pass two atomic flags that
 * limit the pending work, and are examined on that queue. Results are posted back and compared
 * with the current id, so whatever an earlier camera left behind falls away.
 */
#include "app/scan/barcode_capture_controller.h"

#include "core/base/clock.h"
#include "core/base/settings_store.h"
#include "core/capture/barcode_detection_gate.h"
#include "platform/barcode_reader.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

namespace sleevebox {

const QString BarcodeCaptureController::selectedCameraKey = QStringLiteral("zq8.sleevebox.selectedCameraID");
const QString BarcodeCaptureController::noCameraMessage = QStringLiteral("No built-in or external camera was found.");
const QString BarcodeCaptureController::cannotOpenMessage = QStringLiteral("The selected camera could not be opened.");
const QString BarcodeCaptureController::noVideoMessage
    = QStringLiteral("The selected camera does not support video capture.");

// No lock is needed because the pool runs a single thread. Capture starts inactive, so frames are
// ignored until a camera has opened successfully.
struct BarcodeCaptureController::Queue {
    // Three identical reads, each at most 1 s after the one before; a frame
    // without a code 0.6 s after the last read re-arms.
    ContinuousBarcodeDetectionGate detectionGate { 3, 1.0, 0.6 };
    bool captureIsActive = false;
    QUuid captureConfigurationID = QUuid::createUuid();
    bool captureNextFrame = false;
    bool deliveredBarcode = false;
};

// The camera's frame handler outlives a controller when another sheet has not
// replaced it yet; the gate lets a handler still running finish before the
// controller goes, and stops later frames at the door.
struct BarcodeCaptureController::FrameGate {
    // Held for the whole of a frame call, and by the destructor while it clears the target.
    std::mutex mutex;
    BarcodeCaptureController *target = nullptr;
};

namespace {

// Encodes in memory. A null image, a failed write or empty output gives no value, and the caller
// then delivers nothing.
std::optional<QByteArray> jpeg(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    if (!writer.write(image) || data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace

BarcodeCaptureController::BarcodeCaptureController(bool continuous, bool photoMode, CameraSource &source,
    const BarcodeReader &reader, SettingsStore &settings, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_continuous(continuous)
    , m_photoMode(photoMode)
    , m_source(source)
    , m_reader(reader)
    , m_settings(settings)
    , m_clock(clock)
    , m_queueState(std::make_unique<Queue>())
    , m_queue(std::make_unique<QThreadPool>())
    , m_frameGate(std::make_shared<FrameGate>())
{
    m_frameGate->target = this;
    // One thread turns the pool into a serial queue: tasks run in the order they were given, which
    // configuring, stopping and taking a photo rely on.
    m_queue->setMaxThreadCount(1);
    m_queue->setObjectName(QStringLiteral("zq8.sleevebox.camera"));
    // A stored value of another type is ignored; the id then stays empty and the first camera
    // found is chosen later.
    const QVariant stored = m_settings.value(selectedCameraKey);
    if (stored.typeId() == QMetaType::QString)
        m_selectedCameraID = stored.toString();
    connect(&m_source, &CameraSource::camerasChanged, this, &BarcodeCaptureController::cameraDevicesChanged);
}

BarcodeCaptureController::~BarcodeCaptureController()
{
    {
        // The gate closes first, so no later frame can add a task. The lock is released before the
        // source is closed, which lets a handler waiting for it go on and find no target.
        std::lock_guard lock(m_frameGate->mutex);
        m_frameGate->target = nullptr;
    }
    if (m_isActive)
        m_source.close();
    // Queued tasks hold plain pointers to this object and its queue state, so they must finish
    // before the members are destroyed.
    m_queue->waitForDone();
}

void BarcodeCaptureController::onQueue(std::function<void()> work)
{
    m_queue->start(std::move(work));
}

void BarcodeCaptureController::onMain(std::function<void()> work)
{
    // Dropped when the controller is gone by then.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void BarcodeCaptureController::waitForFrameQueue()
{
    m_queue->waitForDone();
}

void BarcodeCaptureController::start()
{
    // Must be set before the cameras are refreshed, since refreshing and configuring both return
    // at once while inactive.
    m_isActive = true;
    // Device access stands in for a permission question: every camera this
    // user may open is usable, and one that cannot be opened says why.
    m_source.setFrameHandler([gate = m_frameGate](const CameraFrame &frame) {
        // Holding the lock during the call keeps the controller alive until it returns. The wait
        // is short, because handling a frame only posts work.
        std::lock_guard lock(gate->mutex);
        if (gate->target)
            gate->target->handleFrame(frame);
    });
    refreshCamerasAndStart();
}

void BarcodeCaptureController::refreshCamerasAndStart()
{
    if (!m_isActive)
        return;
    setCameras(m_source.cameras());
    if (m_cameras.isEmpty()) {
        // Only the shown selection is cleared. The stored setting is left alone, so a controller
        // created later can still find the remembered camera.
        setSelectedCameraID(QString());
        const QString reason = m_source.missingCamerasReason();
        setStatus(
            CameraScannerStatus::unavailable(reason.isEmpty() ? noCameraMessage : noCameraMessage + u' ' + reason));
        return;
    }
    const bool present = std::any_of(m_cameras.cbegin(), m_cameras.cend(),
        [this](const CameraOption &camera) { return camera.id == m_selectedCameraID; });
    // If the remembered camera A is gone and B and C are present, B is selected and also replaces
    // A in the settings.
    if (!present) {
        setSelectedCameraID(m_cameras.front().id);
        m_settings.setValue(selectedCameraKey, m_selectedCameraID);
    }
    // Runs even when the selection is unchanged, so each device change with a camera present
    // reopens it under a new id.
    configure(m_selectedCameraID);
}

void BarcodeCaptureController::selectCamera(const QString &id)
{
    if (id == m_selectedCameraID)
        return;
    // While inactive the choice is still stored, and the next start uses it.
    setSelectedCameraID(id);
    m_settings.setValue(selectedCameraKey, id);
    configure(id);
}

void BarcodeCaptureController::configure(const QString &cameraID)
{
    if (!m_isActive)
        return;
    const QUuid generation = QUuid::createUuid();
    // Replaced before the camera is opened, so an answer still due for an earlier opening no
    // longer matches.
    m_configurationID = generation;
    setStatus(CameraScannerStatus::requestingPermission());
    // Frames of the old camera are never examined in the new generation.
    Queue *queue = m_queueState.get();
    onQueue([queue] {
        queue->captureIsActive = false;
        queue->captureNextFrame = false;
    });
    QPointer<BarcodeCaptureController> self(this);
    m_source.open(cameraID, [self, generation, queue](std::optional<CameraOpenError> error) {
        // The answer can come after the controller was destroyed, stopped or configured again; in
        // each case it is ignored.
        if (!self || !self->m_isActive || self->m_configurationID != generation)
            return;
        if (error) {
            QString message = error->kind == CameraOpenError::Kind::noVideo ? noVideoMessage : cannotOpenMessage;
            if (!error->reason.isEmpty())
                message += u' ' + error->reason;
            self->m_source.close();
            self->setStatus(CameraScannerStatus::unavailable(message));
            return;
        }
        // A photo asked for while this camera was opening is carried into its first usable frame.
        // A request made for another configuration is forgotten.
        const bool photoRequested = self->m_photoRequestedFor == generation;
        self->m_photoRequestedFor.reset();
        BarcodeCaptureController *controller = self;
        self->onQueue([controller, queue, generation, photoRequested] {
            // Starting the count again keeps reads from two cameras apart: two reads from the old
            // one and one from the new do not add up to three.
            queue->detectionGate.reset();
            queue->deliveredBarcode = false;
            queue->captureConfigurationID = generation;
            queue->captureIsActive = true;
            queue->captureNextFrame = photoRequested;
            // Ready is posted only after the queue state is set, so frames are already being
            // examined when the status changes. The id is compared again because a stop or another
            // choice may have come in between.
            controller->onMain([controller, generation] {
                if (controller->m_isActive && controller->m_configurationID == generation)
                    controller->setStatus(CameraScannerStatus::ready());
            });
        });
    });
}

void BarcodeCaptureController::takePhoto()
{
    if (!m_isActive)
        return;
    const QUuid generation = m_configurationID;
    // If the opening has not been answered yet, the task below finds capture inactive and this
    // note carries the request. If it has been answered but ready is still on its way, the task
    // runs after activation and sets the flag itself.
    if (m_status.kind == CameraScannerStatus::Kind::requestingPermission)
        m_photoRequestedFor = generation; // honoured once this configuration succeeds
    Queue *queue = m_queueState.get();
    onQueue([queue, generation] {
        if (queue->captureIsActive && queue->captureConfigurationID == generation)
            queue->captureNextFrame = true;
    });
}

void BarcodeCaptureController::stop()
{
    m_isActive = false;
    // A new id makes results already posted to the main thread fail their comparison, even if the
    // controller is started again before they arrive.
    m_configurationID = QUuid::createUuid();
    m_photoRequestedFor.reset();
    Queue *queue = m_queueState.get();
    onQueue([queue] {
        queue->captureIsActive = false;
        queue->captureNextFrame = false;
        queue->deliveredBarcode = true;
    });
    m_source.close();
}

void BarcodeCaptureController::cameraDevicesChanged()
{
    // Posted rather than run directly, so the source's signal returns before its cameras are
    // listed and reopened.
    onMain([this] { refreshCamerasAndStart(); });
}

void BarcodeCaptureController::handleFrame(const CameraFrame &frame)
{
    // Any thread. Late frames are dropped: at most one is examined at a time.
    if (!m_previewPending.exchange(true)) {
        onMain([this, frame] {
            // Cleared before the signal, so the next preview can be queued while this one is being
            // drawn. Until then newer frames are skipped for the preview only.
            m_previewPending = false;
            if (m_isActive && m_status.kind == CameraScannerStatus::Kind::ready)
                Q_EMIT previewFrame(frame);
        });
    }
    // The flag covers both waiting and examination. If frames 2 and 3 arrive while 1 is in work
    // they are dropped, and 4 is taken once 1 is done.
    if (m_examining.exchange(true))
        return;
    onQueue([this, frame] {
        examine(frame);
        m_examining = false;
    });
}

void BarcodeCaptureController::examine(const CameraFrame &frame)
{
    Queue &queue = *m_queueState;
    if (!queue.captureIsActive)
        return;
    const QUuid stamp = queue.captureConfigurationID;
    if (m_photoMode) {
        // An invalid frame leaves the request standing for the next one; a valid frame uses it up,
        // so one request gives at most one photo.
        if (!queue.captureNextFrame || !frame.isValid())
            return;
        queue.captureNextFrame = false;
        if (const std::optional<QByteArray> data = jpeg(frame.picture()))
            deliverPhoto(stamp, *data);
        return;
    }
    // Outside continuous mode the first code ends reading until a camera is configured again.
    if (!m_continuous && queue.deliveredBarcode)
        return;
    const std::optional<QList<BarcodeObservation>> observations = m_reader.read(frame.imageForReading());
    // No result at all leaves the detection gate untouched, unlike an empty list, which counts as
    // a frame without a code.
    if (!observations)
        return;
    // Seconds as a fraction, the unit of the gate's limits: 1500 ms becomes 1.5.
    const auto now = [this] { return std::chrono::duration<double>(m_clock.elapsed()).count(); };
    if (observations->isEmpty()) {
        queue.detectionGate.observe(std::nullopt, now());
        return;
    }
    // Observations without a payload are skipped, and the loop ends at the first code the gate
    // lets through, so a frame delivers at most one.
    for (const BarcodeObservation &observation : *observations) {
        if (!observation.payload)
            continue;
        if (const std::optional<QString> code = queue.detectionGate.observe(*observation.payload, now())) {
            queue.deliveredBarcode = true;
            deliverBarcode(stamp, *code);
            return;
        }
    }
}

void BarcodeCaptureController::deliverBarcode(const QUuid &stamp, const QString &code)
{
    onMain([this, stamp, code] {
        // Checked on the main thread, where the id changes, so a stop made while this call was
        // waiting still holds the code back.
        if (m_isActive && m_configurationID == stamp && m_onBarcode)
            m_onBarcode(code);
    });
}

void BarcodeCaptureController::deliverPhoto(const QUuid &stamp, const QByteArray &jpeg)
{
    onMain([this, stamp, jpeg] {
        if (m_isActive && m_configurationID == stamp && m_onPhoto)
            m_onPhoto(jpeg);
    });
}

void BarcodeCaptureController::setStatus(const CameraScannerStatus &status)
{
    // Stored before the signal, so a slot that reads the status sees the new value. The signal is
    // sent even when the value is the same; the two setters below work alike.
    m_status = status;
    Q_EMIT changed(Member::status);
}

void BarcodeCaptureController::setCameras(const QList<CameraOption> &cameras)
{
    m_cameras = cameras;
    Q_EMIT changed(Member::cameras);
}

void BarcodeCaptureController::setSelectedCameraID(const QString &id)
{
    m_selectedCameraID = id;
    Q_EMIT changed(Member::selectedCameraID);
}

} // namespace sleevebox
