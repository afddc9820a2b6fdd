/*
 * Runs one device command at a time through the function it was given and turns its outcome into
 * the busy state, the error, a rising revision and their signals.
 */
#include "app/audiocd/audio_cd_controls_model.h"

#include <QPointer>

namespace sleevebox {

AudioCDControlsModel::AudioCDControlsModel(Execute execute, QObject *parent)
    : QObject(parent)
    , m_execute(std::move(execute))
{ }

void AudioCDControlsModel::clearError()
{
    m_error.reset();
    Q_EMIT errorChanged();
}

void AudioCDControlsModel::perform(AudioCDCommand command, const OpticalDisc &disc, std::function<void(bool)> done)
{
    if (m_busy) {
        // Dropped, not queued.
        if (done)
            done(false);
        return;
    }
    m_busy = true;
    m_error.reset();
    Q_EMIT busyChanged();
    Q_EMIT errorChanged();
    QPointer<AudioCDControlsModel> self(this);
    m_execute(command, disc, [self, done = std::move(done)](const std::optional<QString> &failure) {
        if (!self)
            return;
        if (failure) {
            self->m_error = *failure;
            Q_EMIT self->errorChanged();
        }
        // Both values change before either signal goes out, so a listener sees them in agreement;
        // done comes after the signals.
        self->m_busy = false;
        ++self->m_playbackRevision;
        Q_EMIT self->busyChanged();
        Q_EMIT self->playbackRevisionChanged();
        if (done)
            done(!failure);
    });
}

} // namespace sleevebox
