/*
 * Stands in for real cameras with state the test sets and frames it pushes by hand. An open is
 * recorded, then either parked for the test to answer or decided from the scripted failures and
 * the camera list. A successful one marks the id as running, and pushed frames reach the handler
 * only while an id is running.
 */
#pragma once

#include "platform/camera_source.h"

#include <QMetaObject>

#include <utility>

namespace sleevebox {

// Cameras for tests: a settable list, scripted open results, and frames the
// test pushes itself.
class FakeCameraSource final : public CameraSource {
public:
    using CameraSource::CameraSource;

    QList<CameraOption> cameras() override { return m_cameras; }
    QString missingCamerasReason() const override { return m_missingReason; }
    void open(const QString &id, OpenCompletion done) override
    {
        close();
        // Recorded before the outcome is known, so failed and held opens appear in opened() too.
        m_opened.append(id);
        if (m_holdOpens) {
            m_pending.append(std::move(done));
            return;
        }
        std::optional<CameraOpenError> error;
        if (m_failures.contains(id))
            error = m_failures.value(id);
        // CameraOption compares id and name, so the listed name is looked up to make the match
        // depend on the id. A scripted failure wins over this check.
        if (!error && !m_cameras.contains(CameraOption { id, nameOf(id) }))
            error = CameraOpenError { CameraOpenError::Kind::notFound, {} };
        if (!error)
            m_running = id;
        // Queued like the real source: the test must run the event loop before `done` is called,
        // though running() is already set.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
    }
    void close() override { m_running.clear(); }
    void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }

    void setCameras(const QList<CameraOption> &cameras, bool announce = true)
    {
        m_cameras = cameras;
        if (announce)
            Q_EMIT camerasChanged();
    }
    void setMissingCamerasReason(const QString &reason) { m_missingReason = reason; }
    void failOpening(const QString &id, const CameraOpenError &error) { m_failures.insert(id, error); }
    // Keeps open() waiting until finishOpen() answers it.
    void holdOpens(bool hold) { m_holdOpens = hold; }
    // Calls `done` directly, without the event loop. Entries stay in the list, so index 1 remains
    // the second held open after index 0 is answered.
    void finishOpen(int index, std::optional<CameraOpenError> error) { m_pending.at(index)(error); }

    // Delivers one frame as the system would, on the caller's thread.
    void push(const CameraFrame &frame)
    {
        if (m_handler && !m_running.isEmpty())
            m_handler(frame);
    }

    const QStringList &opened() const { return m_opened; }
    const QString &running() const { return m_running; }

private:
    QString nameOf(const QString &id) const
    {
        for (const CameraOption &camera : m_cameras) {
            if (camera.id == id)
                return camera.name;
        }
        return {};
    }

    QList<CameraOption> m_cameras;
    QString m_missingReason;
    QHash<QString, CameraOpenError> m_failures;
    bool m_holdOpens = false;
    QList<OpenCompletion> m_pending;
    QStringList m_opened;
    QString m_running;
    FrameHandler m_handler;
};

} // namespace sleevebox
