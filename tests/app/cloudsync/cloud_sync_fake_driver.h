#pragma once

#include "app/sync/cloud_sync_driver.h"
#include "core/store/cloud_library.h"

#include <QFuture>
#include <QPromise>

#include <optional>

namespace sleevebox::test {

// A driver that records what the controller asks and answers as a test says.
// A pass reads the library the controller handed over and reports "Syncing",
// then "Up to date" (or attention with the read's error).
class FakeCloudDriver final : public CloudSyncDriver {
public:
    explicit FakeCloudDriver(CloudLibrary &library)
        : m_library(library)
    { }

    QList<bool> starts; // the approvals
    QList<bool> passes; // userInitiated of each pass
    QList<bool> foreground;
    int pauses = 0;
    PhoneCloudSyncStatus::Phase pauseReaches = PhoneCloudSyncStatus::Phase::paused;
    bool resolveAnswer = true;
    int resolves = 0;
    // When set, a resolve waits for the test to answer it here.
    bool holdResolves = false;
    std::optional<QPromise<bool>> heldResolve;
    QList<PhoneCloudReviewChoices> resolvedChoices;
    int authorizations = 0;

    void setForeground(bool value) override { foreground.append(value); }
    void start(bool approve, bool) override { starts.append(approve); }
    void refresh(bool userInitiated) override
    {
        passes.append(userInitiated);
        report(PhoneCloudSyncStatus::Phase::syncing);
        m_library.cloudDocument().then(this, [this](const StoreResult<LibraryDocument> &read) {
            if (read)
                report(PhoneCloudSyncStatus::Phase::current);
            else
                report(PhoneCloudSyncStatus::Phase::attention, {}, read.error().message());
        });
    }
    void pause(std::function<void()> done) override
    {
        ++pauses;
        report(pauseReaches);
        done();
    }
    QFuture<bool> resolve(const PhoneCloudReplica::ConflictReview &, const PhoneCloudReviewChoices &choices) override
    {
        ++resolves;
        resolvedChoices.append(choices);
        if (holdResolves) {
            heldResolve.emplace();
            heldResolve->start();
            return heldResolve->future();
        }
        return QtFuture::makeReadyFuture(resolveAnswer);
    }
    QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> authorizeRecovery() override
    {
        ++authorizations;
        return QtFuture::makeReadyFuture(
            PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>(PhoneCloudFailure(PhoneCloudError::notEnabled)));
    }
    QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> recoveryPage(const std::optional<QByteArray> &) override
    {
        return QtFuture::makeReadyFuture(
            PgRecoveryResult<PhoneCloudRecoveryPage>(PhoneCloudFailure(PhoneCloudError::notEnabled)));
    }
    QFuture<PgRecoveryResult<CollectionBackup>> recoveryBackup(const PhoneCloudRecoveryPoint &) override
    {
        return QtFuture::makeReadyFuture(
            PgRecoveryResult<CollectionBackup>(PhoneCloudFailure(PhoneCloudError::notEnabled)));
    }

    void report(PhoneCloudSyncStatus::Phase phase,
        const std::optional<PhoneCloudReplica::ConflictReview> &review = std::nullopt,
        std::optional<QString> message = std::nullopt)
    {
        Q_EMIT changed(PhoneCloudSyncStatus(phase, std::move(message)), review);
    }

private:
    CloudLibrary &m_library;
};

// Makes fake drivers and keeps the last one and the library it was given.
struct FakeCloudDrivers {
    FakeCloudDriver *driver = nullptr;
    CloudLibrary *library = nullptr;
    int made = 0;

    CloudSyncDriverFactory factory()
    {
        return [this](CloudLibrary &given, const QString &) -> Result<std::unique_ptr<CloudSyncDriver>, QString> {
            ++made;
            library = &given;
            auto fake = std::make_unique<FakeCloudDriver>(given);
            driver = fake.get();
            return std::unique_ptr<CloudSyncDriver>(std::move(fake));
        };
    }
};

} // namespace sleevebox::test
