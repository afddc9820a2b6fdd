/*
 * Moves the status between a running pass and rest: reportProgress enters or continues the syncing
 * phase, rest leaves it and clears what only a pass has. Neither touches lastAcknowledged or
 * nextRetry, which keep their values across both.
 */
#include "cloud/phone_cloud_sync_status.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString PhoneCloudSyncStatus::label(Phase phase)
{
    switch (phase) {
    case Phase::disconnected:
        return u"Not connected"_s;
    case Phase::syncing:
        return u"Syncing"_s;
    case Phase::current:
        return u"Up to date"_s;
    case Phase::pending:
        return u"Changes pending"_s;
    case Phase::paused:
        return u"Paused"_s;
    case Phase::attention:
        return u"Needs attention"_s;
    }
    return {};
}

void PhoneCloudSyncStatus::reportProgress(const PhoneCloudProgress &next, Timestamp now)
{
    // Tested before phase is set below, so only the report that enters syncing stamps the start.
    if (phase != Phase::syncing)
        startedAt = now;
    if (progress != next)
        lastProgressAt = now;
    progress = next;
    phase = Phase::syncing;
    message.reset();
}

void PhoneCloudSyncStatus::rest(Phase restPhase, std::optional<QString> restMessage)
{
    progress.reset();
    startedAt.reset();
    lastProgressAt.reset();
    phase = restPhase;
    message = std::move(restMessage);
}

} // namespace sleevebox
