/*
 * Runs one metadata lookup at a time and passes its answer to one of two callbacks. Each load()
 * gets a fresh ID, and an answer counts only while that ID is still current.
 */
#include "app/workspace/music_metadata_request.h"

#include <QPointer>

namespace sleevebox {

MusicMetadataRequest::MusicMetadataRequest(QObject *parent)
    : QObject(parent)
{ }

MusicMetadataRequest::~MusicMetadataRequest()
{
    // The lookup outlives nothing: its answer finds no request and is dropped.
    if (m_task)
        m_task->cancel();
}

void MusicMetadataRequest::setLoading(bool loading)
{
    m_isLoading = loading;
    Q_EMIT loadingChanged(loading);
}

void MusicMetadataRequest::load(Operation operation, std::function<void(const MusicMetadata &)> apply,
    std::function<void(const QString &)> failed)
{
    cancel();
    const QUuid id = QUuid::createUuid();
    m_requestID = id;
    const Cancellation task;
    m_task = task;
    setLoading(true);
    QPointer<MusicMetadataRequest> self(this);
    operation(task, [self, id, task, apply, failed](RemoteResult<MusicMetadata> result) {
        // Drops the answer if the request object is gone, or if cancel() or a newer load() has
        // changed the ID.
        if (!self || self->m_requestID != id)
            return;
        self->m_requestID.reset();
        self->m_task.reset();
        self->setLoading(false);
        if (result.ok() && !task.isCancelled())
            return apply(result.value());
        if (task.isCancelled() || (!result.ok() && result.error().isCancelled()))
            return failed(tr("The metadata lookup was interrupted. Choose Preview Source Metadata to try again."));
        failed(result.error().message());
    });
}

void MusicMetadataRequest::cancel()
{
    // The ID goes first, so an answer that arrives during the cancel call is already stale. A
    // reload emits loadingChanged(false) and then true.
    m_requestID.reset();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    if (m_isLoading)
        setLoading(false);
}

} // namespace sleevebox
