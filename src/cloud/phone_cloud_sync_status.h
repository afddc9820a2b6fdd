#pragma once

#include "core/replica/phone_cloud_progress.h"
#include "core/values/timestamp.h"

#include <QString>

#include <optional>

namespace sleevebox {

// Where the cloud sync driver stands, as it publishes it: a phase with its
// label, a line beside it, the last confirmed time, the next retry and the
// running pass's progress with its start and last-progress times.
struct PhoneCloudSyncStatus {
    enum class Phase { disconnected, syncing, current, pending, paused, attention };

    Phase phase = Phase::disconnected;
    std::optional<QString> message;
    std::optional<Timestamp> lastAcknowledged;
    std::optional<Timestamp> nextRetry;
    std::optional<PhoneCloudProgress> progress;
    std::optional<Timestamp> startedAt;
    std::optional<Timestamp> lastProgressAt;

    PhoneCloudSyncStatus() = default;
    PhoneCloudSyncStatus(Phase phase, std::optional<QString> message)
        : phase(phase)
        , message(std::move(message))
    { }

    static QString label(Phase phase);
    QString label() const { return label(phase); }

    // A pass started or moved on: keeps the start while syncing and the
    // progress time while the progress is unchanged.
    void reportProgress(const PhoneCloudProgress &next, Timestamp now);
    // At rest without a pass.
    void rest(Phase phase, std::optional<QString> message);

    friend bool operator==(const PhoneCloudSyncStatus &, const PhoneCloudSyncStatus &) = default;
};

} // namespace sleevebox
